// Foreign data formats: a PHYLIP header "8 400" would be read as 8
// populations and 400 loci, and FASTA or NEXUS fail far from the cause.
#include "data/formatcheck.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "foundation/errors.h"

namespace {

std::string trimmed(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool is_count(const std::string &word)
{
    if (word.empty())
        return false;
    for (char c : word)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool starts_with_nocase(const std::string &s, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

std::string foreign_data_format(const std::string &first_line, const std::string &second_line)
{
    const std::string first = trimmed(first_line);
    if (!first.empty() && first[0] == '>')
        return "FASTA";
    if (starts_with_nocase(first, "#NEXUS"))
        return "NEXUS";
    // PHYLIP: a line of exactly two counts (taxa, sites), then a taxon name
    // and its sequence. Our own header with those two numbers is followed by
    // the sites line or a population line, both beginning with a number or
    // a bracket.
    std::istringstream words(first);
    std::string taxa, sites, more;
    if (words >> taxa >> sites && !(words >> more) && is_count(taxa) && is_count(sites)) {
        const std::string second = trimmed(second_line);
        std::istringstream w2(second);
        std::string name;
        if (w2 >> name && !std::isdigit(static_cast<unsigned char>(name[0])) && name[0] != '(' &&
            name[0] != '#')
            return "PHYLIP";
    }
    return "";
}

long data_file_population_count(const std::string &name)
{
    FILE *f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        return 0;
    char buffer[1024];
    long count = 0;
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
        const char *c = buffer;
        if (*c == '#')
            continue;  // a comment line
        while (*c == ' ' || *c == '\t')
            ++c;
        if (std::isalpha(static_cast<unsigned char>(*c)))
            ++c;  // the data type letter
        char *end = nullptr;
        const long n = std::strtol(c, &end, 10);
        if (end != c && n > 0)
            count = n;
        break;
    }
    std::fclose(f);
    return count;
}

void check_data_format(FILE *infile)
{
    if (infile == nullptr)
        return;
    const long start = std::ftell(infile);
    if (start < 0)
        return;
    std::string lines[2];
    int got = 0;
    char buffer[4096];
    std::string line;
    while (got < 2 && std::fgets(buffer, sizeof buffer, infile) != nullptr) {
        line += buffer;
        if (line.back() != '\n' && !std::feof(infile)) {
            // Only the start of a long line matters; skip the rest of it.
            int c;
            while ((c = std::fgetc(infile)) != EOF && c != '\n') {
            }
        }
        if (!trimmed(line).empty())
            lines[got++] = line;
        line.clear();
    }
    std::clearerr(infile);
    if (std::fseek(infile, start, SEEK_SET) != 0)
        return;
    const std::string format = foreign_data_format(lines[0], lines[1]);
    if (format.empty())
        return;
    std::fflush(stdout);
    usererror("The data file is in %s format, which Tolvary does not read.\n"
              "Tolvary reads its own data file: a header line with the data type letter, the number of\n"
              "populations, the number of loci and a title (e.g. \"s 2 3 my run\"); for sequences a line\n"
              "with the sites of each locus; then for each population a line with its number of\n"
              "individuals and its name, followed by one line per individual (name in 10 columns,\n"
              "then its data). The README's data-file section has an example for each data type.\n",
              format.c_str());
}
