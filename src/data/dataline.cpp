// Data lines of individuals: names, sequences, alleles, hapmap blocks.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/options.h"
#include "data/data_external.h"
#include "data/datafile.h"
#include "data/datainput.h"
#include "data/individuals.h"
#include "data/mutationmodel.h"
#include "sampler/world.h"

namespace {

// Gene copies of one hapmap locus in one population; beyond any sample.
constexpr long hapmap_copy_limit = 100000;

bool is_blank(int c) { return c == ' ' || c == '\t'; }

std::string joined_sites(const sitearray &sites, long count) {
  std::string out;
  for (long i = 0; i < count && i < (long)sites.size(); ++i) out += sites[i];
  return out;
}

// Makes room for entry `count - 1` of a population (hapmap blocks may hold
// more gene copies than the population line announced).
void ensure_entries(data *d, long pop, long count) {
  // Entries are only added, never cut, so names and sites already stored stay in place.
  if ((long)d->yy[pop].size() >= count) return;
  long old = (long)d->yy[pop].size();
  d->yy[pop].resize(count, std::vector<genecopies>(d->header_loci));
  d->indnames[pop].resize(count, std::vector<std::string>(d->loci > 0 ? d->loci : 1));
  for (long i = old; i < count; ++i)
    for (long s = 0; s < d->header_loci; ++s)
      d->yy[pop][i][s][0].assign(2, std::string());  // hapmap loci have one site
}

}  // namespace

// Reads a fixed-width name field: blanks count towards the width and stay in the name, while a tab
// ends the field early and is dropped. Line ends and # comments are passed over without counting,
// so empty and comment lines may stand before an individual. With width 10, "ind1", a tab and
// "ACGT" give the name "ind1" and leave the sequence unread.
void read_indname(FILE *infile, data *d, long pop, long entry, long locus, long width) {
  std::string name;
  long taken = 0;
  while (taken < width) {
    int c = data_getc(infile);
    if (c == EOF)
      data_usererror("The data file ends inside the name of individual %li of population %li\n",
                     entry + 1, pop + 1);
    if (c == '#') {
      data_skip_line(infile);
      continue;
    }
    if (c == '\t') break;
    if (c == '\n' || c == '\r') continue;
    name.push_back((char)c);
    ++taken;
  }
  d->indnames[pop][entry][locus] = name;
}

namespace {

// Strips the padding of the fixed-width field for messages only; the stored name keeps it.
std::string shown_name(const std::string &raw) {
  std::string name = raw;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  return name;
}

// A sequence whose line ended before the declared sites and whose next
// lines do not continue it: reported at the line where it began, since
// reading on would take the following names and lines for bases.
[[noreturn]] void sequence_too_short(const data *d, long pop, long entry, long locus, long line,
                                     long found, long sites, long next_line) {
  data_usererror("Line %li: the sequence of individual %li (%s) of population %li at locus %li "
                 "has %li of the %li sites the sites line declares, and line %li does not "
                 "continue it\n",
                 line, entry + 1, shown_name(d->indnames[pop][entry][locus]).c_str(), pop + 1,
                 locus + 1, found, sites, next_line);
}

// Microsatellite alleles are repeat numbers; with a repeat-length line they
// are fragment lengths, which may carry decimals. '?' is missing data.
void check_repeat_allele(const data *d, const std::string &allele, long pop, long entry,
                         long locus, long line, long name_locus = 0) {
  if (allele.empty() || allele == "?") return;
  // repeat_length may be shorter than the number of loci; a locus beyond its end, or with length
  // 0, is checked as holding plain repeat numbers.
  const bool fragments = locus < (long)d->repeat_length.size() && d->repeat_length[locus] > 0;
  bool ok = true;
  if (fragments) {
    char *end = nullptr;
    std::strtod(allele.c_str(), &end);
    // The whole text must be used up by the conversion: "120.5" passes, "120x" and "-4" do not.
    ok = end != allele.c_str() && *end == '\0' && allele[0] != '-';
  } else {
    // Digits alone are accepted here, so a sign or a decimal point also fails.
    for (char c : allele) ok = ok && std::isdigit((unsigned char)c);
  }
  if (!ok)
    data_usererror("Line %li: the allele %s of individual %li (%s) of population %li at locus "
                   "%li is not a %s; microsatellite alleles are %s, '?' marks a missing allele\n",
                   line, allele.c_str(), entry + 1,
                   shown_name(d->indnames[pop][entry][name_locus]).c_str(), pop + 1, locus + 1,
                   fragments ? "fragment length" : "repeat number",
                   fragments ? "fragment lengths (the repeat-length line is given)"
                             : "whole numbers of repeats");
}

// Single-type microsatellite files (Brownian or stepwise).
bool is_repeat_type(const data *d) {
  return d->one_type && !d->sublocus_type.empty() &&
         (d->sublocus_type[0] == 'm' || d->sublocus_type[0] == 'b');
}

// After the alleles of every locus only blanks or a comment may follow: more
// items mean the header line and the data disagree on the number of loci.
void check_line_ends(const data *d, const std::string &line, size_t p, long pop, long entry,
                     long lineno) {
  while (p < line.size() && std::isspace((unsigned char)line[p])) ++p;
  if (p >= line.size() || line[p] == '#') return;
  data_usererror("Line %li holds alleles of more than the %li loci the header line declares for "
                 "individual %li (%s) of population %li: %s\n",
                 lineno, d->header_loci, entry + 1, shown_name(d->indnames[pop][entry][0]).c_str(),
                 pop + 1, line.substr(p, 40).c_str());
}

// Digits count as position numbers, so "1 ACGT 5 ACGT" yields eight bases. The line end is left
// out because read_ind_seq has to count lines and read_site has to stop there.
bool skipped_in_sequence(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\\' || (c != EOF && std::isdigit(c));
}

}  // namespace

// Fills the sites of one gene copy from index `first` up to the declared number, across as many
// lines as that takes, and returns the index reached. The storage must already have its full size,
// since sites are assigned and not appended. On return the stream stands at the first character of
// the next item, ready for read_indname.
long read_ind_seq(FILE *infile, data *d, options *opt, long locus, long pop, long entry,
                  long first) {
  long sites = d->seq->sublocus_sites[locus];
  auto &store = d->yy[pop][entry][locus][0];
  if (opt->print_data_flag) std::printf("%s|", d->indnames[pop][entry][locus].c_str());
  const long start_line = data_line_number(infile);
  long line = start_line;
  long on_start_line = -1;  // bases on the first line, known once it ends
  long j = first;
  while (j < sites) {
    int c = data_getc(infile);
    if (c == '\n') {
      // Set when the first line ends and left alone afterwards, because `line` has moved past
      // start_line by then.
      if (line == start_line) on_start_line = j - first;
      ++line;
      continue;
    }
    if (skipped_in_sequence(c)) continue;
    if (c == EOF)
      data_usererror("The data file ends inside the sequence of individual %li (%s) of "
                     "population %li at locus %li (after %li of %li sites; the sequence begins "
                     "on line %li)\n",
                     entry + 1, shown_name(d->indnames[pop][entry][locus]).c_str(), pop + 1,
                     locus + 1, j, sites, start_line);
    c = std::toupper(c);
    if (opt->print_data_flag) std::putchar(c);
    if (is_accepted_base(c)) {
      store[j] = std::string(1, (char)c);
      ++j;
      continue;
    }
    if (line != start_line)
      sequence_too_short(d, pop, entry, locus, start_line, on_start_line, sites, line);
    std::printf("ERROR: BAD BASE: %c AT POSITION %5ld OF INDIVIDUUM %3li in POPULATION %ld\n", c,
                j, entry + 1, pop + 1);
    if (entry > 0)
      std::printf("Last complete sequences was in population %li, individual %li and locus "
                  "%li:\n%s",
                  pop + 1, entry, locus + 1, d->indnames[pop][entry - 1][locus].c_str());
    if (entry > 0)
      std::printf("%s\n", joined_sites(d->yy[pop][entry - 1][locus][0], sites).c_str());
    std::fflush(stdout);
    std::exit(1);
  }
  // The rest of the line may hold blanks, position numbers and a ';' only:
  // anything else means the sites line and the data disagree.
  int c = data_getc(infile);
  long extra = 0;
  bool more = false;
  while (c != '\n' && c != EOF) {
    if (c == '#') {  // a comment closes the line
      data_skip_line(infile);
      break;
    }
    if (!skipped_in_sequence(c) && c != ';') {
      more = true;
      ++extra;
    }
    c = data_getc(infile);
  }
  if (more) {
    if (line != start_line)
      sequence_too_short(d, pop, entry, locus, start_line, on_start_line, sites, line);
    data_usererror("Line %li: the sequence of individual %li (%s) of population %li at locus %li "
                   "is longer than the %li sites the sites line declares (the line holds %li "
                   "more characters of data)\n",
                   line, entry + 1, shown_name(d->indnames[pop][entry][locus]).c_str(), pop + 1,
                   locus + 1, sites, extra);
  }
  // Empty lines and leading blanks must go before the next name is read, since read_indname would
  // count the blanks as part of its fixed width.
  do {
    c = data_getc(infile);
  } while (c == ' ' || c == '\t' || c == '\n' || c == ';');
  // This character opens the next name or item and has to be read again there.
  if (c != EOF) data_unread(infile, std::string(1, (char)c));
  if (opt->print_data_flag) std::printf("\n");
  return j;
}

// Reads the alleles of all loci from a single line, one blank-separated word per locus and one
// character per allele: "AB" gives the copies A and B. Unlike read_microalleles it does not go on
// to a following line.
void read_alleles(FILE *infile, data *d, long pop, long entry) {
  const bool repeats = is_repeat_type(d);
  std::string line;
  // Taken before the line is read, because reading it moves the number on.
  long lineno = data_line_number(infile);
  // At end of file the line comes back empty, and the first locus then reports a line with alleles
  // of 0 loci.
  data_read_line(infile, line);
  size_t p = 0;
  for (long l = 0; l < d->header_loci; ++l) {
    while (p < line.size() && std::isspace((unsigned char)line[p])) ++p;
    if (p >= line.size())
      data_usererror("Line %li holds alleles of %li loci for individual %li of population %li; "
                     "the header line declares %li loci\n",
                     lineno, l, entry + 1, pop + 1, d->header_loci);
    size_t e = p;
    while (e < line.size() && !std::isspace((unsigned char)line[e])) ++e;
    std::string word = line.substr(p, e - p);
    p = e;
    if (word.size() > 2)
      data_usererror("Line %li: the alleles %s of individual %li (%s) of population %li at locus "
                     "%li are more than two; without a delimiter in the header line each "
                     "allele is one character\n",
                     lineno, word.c_str(), entry + 1,
                     shown_name(d->indnames[pop][entry][0]).c_str(), pop + 1, l + 1);
    auto &copies = d->yy[pop][entry][l];
    copies[0][0] = word.substr(0, 1);
    // A single character stands for two equal copies: "A" is stored as A and A.
    copies[1][0] = word.size() > 1 ? word.substr(1, 1) : word.substr(0, 1);
    if (repeats) {
      check_repeat_allele(d, copies[0][0], pop, entry, l, lineno);
      check_repeat_allele(d, copies[1][0], pop, entry, l, lineno);
    }
  }
  check_line_ends(d, line, p, pop, entry, lineno);
}

// Reads one item per locus, two alleles joined by the delimiter, and goes on to further lines
// until every header locus has its item. With '.' as delimiter and three loci, "12.13 14.14"
// followed by a line "15.16" is one complete individual.
void read_microalleles(FILE *infile, data *d, options *opt, long pop, long entry) {
  (void)opt;
  std::string line;
  long lineno = data_line_number(infile);
  data_read_line(infile, line);
  size_t p = 0;
  const char delim = d->delimiter;
  for (long l = 0; l < d->header_loci; ++l) {
    while (p < line.size() && is_blank(line[p])) ++p;
    // A loop and not a single test, so that empty or blank lines between the parts are passed over
    // too.
    while (p >= line.size()) {
      // The line ended before all loci: the next line continues it.
      if (!data_read_line(infile, line))
        data_usererror("The data file ends in the alleles of individual %li of population %li "
                       "(line %li): %li of %li loci were read\n",
                       entry + 1, pop + 1, lineno, l, d->header_loci);
      p = 0;
      while (p < line.size() && is_blank(line[p])) ++p;
    }
    size_t e = p;
    while (e < line.size() && !is_blank(line[e])) ++e;
    std::string item = line.substr(p, e - p);
    p = e;
    std::string a1, a2;
    // Only the first delimiter splits. With '/' the item "12/13/14" gives "12" and "13/14", and
    // the repeat check then refuses the second part.
    size_t k = item.find(delim);
    if (k == std::string::npos) {
      a1 = item;
    } else {
      a1 = item.substr(0, k);
      a2 = item.substr(k + 1);
    }
    // An item without a second allele, such as "12" or "12/", stands for two equal copies.
    if (a2.empty()) a2 = a1;
    if (is_repeat_type(d)) {
      // The line was read through its end, which moved the line number on; the subtraction brings
      // it back to the item's own line.
      check_repeat_allele(d, a1, pop, entry, l, data_line_number(infile) - 1);
      check_repeat_allele(d, a2, pop, entry, l, data_line_number(infile) - 1);
    }
    auto &copies = d->yy[pop][entry][l];
    copies[0][0] = a1;
    copies[1][0] = a2;
  }
  check_line_ends(d, line, p, pop, entry, data_line_number(infile) - 1);
}

namespace {

[[noreturn]] void bad_base_mixed(data *d, int c, long pop, long entry, long locus, long sub) {
  // The gene copy being read is incomplete, so the one before it is shown as a landmark; its
  // one-based number equals `entry`. The first gene copy has no predecessor, and what is stored
  // for it so far is printed instead.
  long show = entry > 0 ? entry - 1 : entry;
  std::string sites = joined_sites(d->yy[pop][show][sub][0], (long)d->yy[pop][show][sub][0].size());
  if (entry == 0)
    std::printf("Error: BAD BASE:%c. failed in first individual in population %li, individual "
                "%li and locus %li:\n%s",
                c, pop + 1, 0L, locus + 1, d->indnames[pop][0][0].c_str());
  else
    std::printf("Error: BAD BASE:%c. Last complete sequences was in population %li, individual "
                "%li and locus %li:\n%s",
                c, pop + 1, entry, locus + 1, d->indnames[pop][show][0].c_str());
  std::printf("%s\n", sites.c_str());
  std::fflush(stdout);
  std::exit(1);
}

// Where a mixed-form line stands, for the messages of its sites.
struct line_place {
  long line;   // line number of the gene copy's line
  long locus;  // the locus being read (0-based)
  long sub;    // sublocus within the file (0-based)
  long read;   // sites of the sublocus read so far
  long sites;  // sites the sites line declares for the sublocus
};

[[noreturn]] void mixed_line_too_short(const data *d, long pop, long entry, const line_place &at) {
  data_usererror("Line %li: the line of individual %li (%s) of population %li ends after %li of "
                 "the %li sites the sites line declares for locus %li; the data of a gene copy "
                 "stand on one line\n",
                 at.line, entry + 1, shown_name(d->indnames[pop][entry][at.locus]).c_str(), pop + 1,
                 at.read, at.sites, at.locus + 1);
}

// Returns the next site of a mixed-form line: one upper-case base for a character model, otherwise
// a whole blank-separated word. Meeting the line end before a site ends the run, so a short line
// can never borrow data from the next gene copy.
std::string read_site(FILE *infile, data *d, options *opt, const mutationmodel &m, long pop,
                      long entry, const line_place &at) {
  if (m.charsite) {
    int c;
    do {
      c = data_getc(infile);
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\0' || c == '\\' ||
             (c != EOF && std::isdigit(c)));
    if (c == '\n' || c == EOF) mixed_line_too_short(d, pop, entry, at);
    c = std::toupper(c);
    if (opt->print_data_flag) std::putchar(c);
    if (!is_accepted_base(c)) bad_base_mixed(d, c, pop, entry, at.locus, at.sub);
    return std::string(1, (char)c);
  }
  int c;
  do {
    c = data_getc(infile);
  } while (c == ' ' || c == '\t' || c == '\r');
  if (c == '\n' || c == EOF) mixed_line_too_short(d, pop, entry, at);
  std::string word;
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
    word.push_back((char)c);
    c = data_getc(infile);
  }
  // The separator may be the line end. If it were kept here, the data_skip_line that closes
  // read_ind_seq_oneliner would swallow the next gene copy's line.
  if (c != EOF) data_unread(infile, std::string(1, (char)c));
  // In the mixed form the name is stored under every locus of the line, so the message looks it up
  // under this locus and not under the default 0.
  if (m.datatype == 'm' || m.datatype == 'b')
    check_repeat_allele(d, word, pop, entry, at.locus, at.line, at.locus);
  return word;
}

}  // namespace

// Reads one gene copy's line through all loci of its group and, within each, through the subloci
// in order. p is the position along the line's sites and is shared by successive subloci, so they
// must come in rising order of startsite until one starts again at 0.
void read_ind_seq_oneliner(FILE *infile, data *d, options *opt, world *w, long pop, long entry,
                           long first_locus, long end_locus) {
  if (opt->print_data_flag) std::printf("%s", d->indnames[pop][entry][0].c_str());
  const long line = data_line_number(infile);
  long p = 0;
  for (long L = first_locus; L < end_locus; ++L) {
    if (opt->print_data_flag) std::printf("|");
    for (long s = w->firstsublocus[L]; s < w->firstsublocus[L + 1]; ++s) {
      const mutationmodel &m = w->mutationmodels[s];
      // Only a sublocus that starts at 0 resets the position; the others carry on from where the
      // one before ended.
      if (m.startsite == 0) p = 0;
      auto &store = d->yy[pop][entry][s][0];
      while (p < m.numsites + m.startsite) {
        // While p is still before the sublocus, the difference is negative and the message shows 0
        // sites read.
        const line_place at{line, L, s, p - m.startsite < 0 ? 0 : p - m.startsite, m.numsites};
        std::string site = read_site(infile, d, opt, m, pop, entry, at);
        // Sites before startsite are read to move along the line but are not stored. After a
        // sublocus with sites 0 to 9, one with startsite 12 and numsites 5 drops positions 10 and
        // 11 and stores 12 to 16 at indices 0 to 4.
        if (p >= m.startsite) store[p - m.startsite] = site;
        ++p;
      }
      if (opt->print_data_flag) std::printf("|");
    }
  }
  // Whatever follows the last declared site is passed over, and the next name starts on a new
  // line.
  data_skip_line(infile);
  if (opt->print_data_flag) std::printf("\n");
}

// Reads one line of a group: the name first, then the data with the reader that fits the form of
// the file. The name must be stored before the data are read because the readers' error messages
// look it up.
void read_data_line(FILE *infile, data *d, options *opt, world *w, long pop, long entry,
                    long group) {
  long L0 = d->regions[group].first, L1 = d->regions[group].end;
  read_indname(infile, d, pop, entry, L0, opt->nmlength);
  // In the single-type form a sequence read here covers locus L0 only, while an allele line covers
  // all header loci at once.
  if (d->one_type) {
    switch (opt->datatype) {
      case 's': case 'n': case 'u': case 'f':
        read_ind_seq(infile, d, opt, L0, pop, entry, 0);
        break;
      case 'a': case 'b': case 'm':
        if (d->delimiter != '\0')
          read_microalleles(infile, d, opt, pop, entry);
        else
          read_alleles(infile, d, pop, entry);
        break;
      default:
        data_usererror("Wrong datatype, only the types a, m, s, h @\n       (electrophoretic "
                       "alleles, \n       microsatellite data,\n       sequence data,\n       "
                       "SNP polymorphism)\n       Hapmap data format\n        are allowed.\n");
    }
    return;
  }
  // The name stands once on the line but is wanted under each locus of the group; read_site looks
  // it up there by locus.
  const std::string name = d->indnames[pop][entry][L0];
  if (d->haplotyping) store_indname(name, pop, entry, L0, d);
  for (long L = L0 + 1; L < L1; ++L) {
    d->indnames[pop][entry][L] = name;
    if (d->haplotyping) store_indname(name, pop, entry, L, d);
  }
  read_ind_seq_oneliner(infile, d, opt, w, pop, entry, L0, L1);
}

namespace {

// Gene copies of one hapmap locus, stored as allele 1 then allele 2.
void store_hapmap_locus(data *d, options *opt, long pop, long locus, char allele1,
                        char allele2, double count1, double total) {
  long s = opt->random_subset;
  long line_count = d->numind[pop][locus];
  // A random subset applies only when it is smaller than the number announced for the population;
  // otherwise the total from the data replaces that number. Either way numind now counts gene
  // copies, and later loops over this locus run over gene copies.
  if (s > 0 && s < line_count) {
    d->numcopies[pop][locus] = s;
    d->numind[pop][locus] = s;
  } else {
    d->numcopies[pop][locus] = (long)total;
    d->numind[pop][locus] = (long)total;
  }
  d->seq->sublocus_sites[locus] = 1;
  long c = d->numcopies[pop][locus];
  // The number of copies can exceed the entries made so far, so room is made before the sites are
  // written.
  ensure_entries(d, pop, c);
  // Scales the first allele's share to the copies kept and rounds to the nearest whole number.
  // With count1 30, total 40 and 10 copies kept, 7.5 + 0.5 gives 8 copies of allele 1 and 2 of
  // allele 2. Callers must pass a total above 0.
  long k = (long)std::floor((double)c * count1 / total + 0.5);
  k = std::min(std::max(k, 0L), c);
  for (long i = 0; i < c; ++i) d->yy[pop][i][locus][0][0] = std::string(1, i < k ? allele1 : allele2);
}

// Returns the next word outside comments, so a # comment may stand between any two items. It never
// returns false: the end of the file ends the run, which is why callers ignore the result.
bool read_hapmap_word(FILE *infile, std::string &word, long pop, long locus) {
  while (true) {
    if (!data_read_word(infile, word))
      data_usererror("The data file ends inside the hapmap data of locus %li of population %li\n",
                     locus + 1, pop + 1);
    if (word[0] != '#') return true;
    std::printf("%s\n", word.c_str());
    data_skip_line(infile);
  }
}

double hapmap_number(const std::string &word, long pop, long locus, long lineno) {
  char *end = nullptr;
  double v = std::strtod(word.c_str(), &end);
  // The negated comparison also refuses NaN, which fails every ordering test. The upper limit
  // bounds the number of entries store_hapmap_locus can create.
  if (end == word.c_str() || !(v >= 0.0) || v > (double)hapmap_copy_limit)
    data_usererror("Line %li: the hapmap count %s of locus %li in population %li is not a "
                   "count between 0 and %li\n",
                   lineno, word.c_str(), locus + 1, pop + 1, hapmap_copy_limit);
  return v;
}

// Hapmap alleles are bases: their frequencies are base frequencies.
char hapmap_base(char c, long pop, long locus, long lineno) {
  char b = (char)std::toupper((unsigned char)c);
  // '?' is refused separately, because an allele with a frequency has to be a real base whatever
  // is_accepted_base allows in sequences.
  if (!is_accepted_base(b) || b == '?')
    data_usererror("Line %li: the allele %c of locus %li in population %li is not a base letter\n",
                   lineno, c, locus + 1, pop + 1);
  return b;
}

}  // namespace

// Reads six words per locus: position, allele, count, allele, count, total. Line breaks between
// them do not matter. The counts are turned into individual gene copies by store_hapmap_locus.
void read_hapmap(FILE *infile, data *d, options *opt, long pop) {
  for (long i = 0; i < d->header_loci; ++i) {
    std::string pos, a1, c1, a2, c2, tot;
    read_hapmap_word(infile, pos, pop, i);
    // Reading a word leaves its separator unread, so this is still the line of the position word.
    long lineno = data_line_number(infile);
    read_hapmap_word(infile, a1, pop, i);
    read_hapmap_word(infile, c1, pop, i);
    read_hapmap_word(infile, a2, pop, i);
    read_hapmap_word(infile, c2, pop, i);
    read_hapmap_word(infile, tot, pop, i);
    double count1 = hapmap_number(c1, pop, i, lineno);
    // The second count is checked and printed, but the stored copies follow from count1 and total
    // alone: allele 2 takes what allele 1 leaves.
    double count2 = hapmap_number(c2, pop, i, lineno);
    double total = hapmap_number(tot, pop, i, lineno);
    // The total is a divisor below and in store_hapmap_locus, so 0 has to stop here.
    if (total <= 0.0)
      data_usererror("Line %li: locus %li of population %li has a total count of 0 in the "
                     "hapmap data\n",
                     lineno, i + 1, pop + 1);
    if (count1 > total)
      data_usererror("Line %li: locus %li of population %li counts %s copies of one allele but "
                     "only %s in all\n",
                     lineno, i + 1, pop + 1, c1.c_str(), tot.c_str());
    char b1 = hapmap_base(a1[0], pop, i, lineno), b2 = hapmap_base(a2[0], pop, i, lineno);
    a1[0] = b1;
    a2[0] = b2;
    if (opt->print_data_flag) {
      std::printf("%20li|", std::atol(pos.c_str()));
      std::printf(" freq[%c]=%f freq[%c]=%f\n", a1[0], count1 / total, a2[0], count2 / total);
    }
    store_hapmap_locus(d, opt, pop, i, a1[0], a2[0], count1, total);
  }
}

// Reads one row per SNP, tallies its genotypes into two allele counts and stores them as gene
// copies, the same result read_hapmap reaches from ready-made counts.
void read_hapmap_genotypes(FILE *infile, data *d, options *opt, long pop) {
  // read_popdata has already taken the 'r' that opens the column header line; this drops the rest
  // of it.
  data_skip_line(infile);
  for (long i = 0; i < d->loci; ++i) {
    std::string id, alleles, word;
    read_hapmap_word(infile, id, pop, i);
    long lineno = data_line_number(infile);
    read_hapmap_word(infile, alleles, pop, i);
    // The alleles are taken from positions 0 and 2, as in "A/G", so three characters are the least
    // that can be indexed.
    if (alleles.size() < 3)
      data_usererror("Line %li: the alleles %s of SNP %s are not written as A/G\n", lineno,
                     alleles.c_str(), id.c_str());
    char a1 = hapmap_base(alleles[0], pop, i, lineno), a2 = hapmap_base(alleles[2], pop, i, lineno);
    read_hapmap_word(infile, word, pop, i);
    std::string pos;
    read_hapmap_word(infile, pos, pop, i);
    if (opt->print_data_flag) std::printf("%20li|", std::atol(pos.c_str()));
    // Seven more columns stand between the position and the first genotype; they are read and
    // dropped.
    for (int k = 0; k < 7; ++k) read_hapmap_word(infile, word, pop, i);
    double n1 = 0.0, n2 = 0.0;
    // data_read_word is used directly because the end of the file is a normal end for the last
    // SNP, while read_hapmap_word would stop the run.
    while (data_read_word(infile, word)) {
      // Line ends are plain separators here, so a row ends only where a word looks like the start
      // of something new: one containing "rs" or beginning with a digit. That word goes back whole
      // for the next reader.
      if (word.find("rs") != std::string::npos || std::isdigit((unsigned char)word[0])) {
        data_unread(infile, word + " ");
        break;
      }
      char x = (char)std::toupper((unsigned char)word[0]);
      char y = word.size() > 1 ? (char)std::toupper((unsigned char)word[1]) : '\0';
      // Each letter adds one to exactly one of the sums, so a genotype always adds two. For
      // alleles A/G, "AA" adds 2 and 0, "AG" and "GA" add 1 and 1, and "GG" adds 0 and 2.
      n1 += (x == a1) + (y != a2);
      n2 += (y == a2) + (x != a1);
    }
    double total = n1 + n2;
    if (total <= 0.0)
      data_usererror("Line %li: SNP %s (locus %li) of population %li has no genotypes\n", lineno,
                     id.c_str(), i + 1, pop + 1);
    // The same limit that hapmap_number sets for counts given directly.
    if (total > (double)hapmap_copy_limit)
      data_usererror("Line %li: SNP %s has more than %li gene copies\n", lineno, id.c_str(),
                     hapmap_copy_limit);
    if (opt->print_data_flag)
      std::printf(" freq[%c]=%f freq[%c]=%f\n", a1, n1 / total, a2, n2 / total);
    store_hapmap_locus(d, opt, pop, i, a1, a2, n1, total);
  }
}

void read_popdata(FILE *infile, data *d, long pop, options *opt, world *w) {
  if (opt->datatype == 'h') {
    int c = data_getc(infile);
    while (c == '\n') c = data_getc(infile);
    // The first character tells the two hapmap layouts apart: 'r' opens the header line of a
    // genotype table, and anything else belongs to a table of counts and goes back to be read as
    // part of its first word.
    if (c == 'r') {
      read_hapmap_genotypes(infile, d, opt, pop);
    } else {
      if (c != EOF) data_unread(infile, std::string(1, (char)c));
      read_hapmap(infile, d, opt, pop);
    }
    return;
  }
  // The data stand group by group: all individuals of the first group come before the first
  // individual of the second. Swapping the loops would assign lines to the wrong loci.
  for (long g = 0; g < d->line_groups; ++g) {
    long L0 = d->regions[g].first;
    for (long j = 0; j < d->numind[pop][L0]; ++j) read_data_line(infile, d, opt, w, pop, j, g);
  }
}

// Turns fragment lengths into repeat numbers by fitting a lattice with spacing n to the alleles of
// all populations together, so that they share one origin. Of n candidate origins the one with the
// least sum of squared distances wins. For lengths 100, 104 and 108 with n 4, origin 96 fits
// exactly and they become 11, 12 and 13. The texts are overwritten in place, so a second call for
// the same locus would take the repeat numbers for lengths.
void find_allele_repeatlength(data *d, long locus, long sublocus) {
  long n = d->repeat_length[locus];
  if (n <= 0) return;
  if (sublocus < 0) sublocus = locus;
  std::vector<std::string *> alleles;
  for (long p = 0; p < d->numpop; ++p)
    for (long i = 0; i < d->numind[p][locus] && i < (long)d->yy[p].size(); ++i)
      for (int k = 0; k < 2; ++k) {
        auto &sites = d->yy[p][i][sublocus][k];
        // Missing alleles are left out of the fit and keep their '?'. The pointers lead into the
        // stored data, which must not be resized before the results are written back.
        if (!sites.empty() && !sites[0].empty() && sites[0][0] != '?') alleles.push_back(&sites[0]);
      }
  if (alleles.empty()) return;
  std::vector<double> x;
  for (auto *a : alleles) {
    char *end = nullptr;
    double v = std::strtod(a->c_str(), &end);
    // Written as a negation so that NaN is refused along with values too large to convert.
    if (end == a->c_str() || !(std::fabs(v) < 1e9))
      data_usererror("The allele %s of locus %li is not a fragment length that can be turned "
                     "into repeats\n",
                     a->c_str(), locus + 1);
    x.push_back(v);
  }
  double xmin = *std::min_element(x.begin(), x.end());
  double xmax = *std::max_element(x.begin(), x.end());
  double best = DBL_MAX, origin = 0.0;
  bool found = false;
  for (long j = 0; j < n; ++j) {
    // Successive j shift the origin by one, which tries the possible offsets within a repeat: a
    // smallest length of 100 with n 4 gives 96, 97, 98 and 99. Lengths shorter than a repeat would
    // give a negative origin and are held at 0.
    double a = std::max(0.0, std::trunc(xmin - n + j));
    double u = std::trunc(j + xmax + n);
    double cost = 0.0;
    for (double v : x) {
      // Nearest lattice point a + k*n (k >= 0) below u.
      double k = std::floor((v - a) / n);
      double dist = DBL_MAX;
      // The nearest lattice point is either the one at or below the value or the next one up. For
      // 103 with origin 96 and n 4 these are 100 and 104, and the distance is 1.
      for (double kk : {k, k + 1.0}) {
        double lattice = a + kk * n;
        if (kk >= 0.0 && lattice < u) dist = std::min(dist, std::fabs(v - lattice));
      }
      // No usable lattice point near this value: the candidate gets the worst possible cost and
      // loses to one with a finite cost.
      if (dist == DBL_MAX) {
        cost = DBL_MAX;
        break;
      }
      cost += dist * dist;
    }
    // The strict comparison keeps the earliest origin on a tie, and `found` lets the first
    // candidate in even at the worst cost.
    if (!found || cost < best) {
      best = cost;
      origin = a;
      found = true;
    }
  }
  for (size_t i = 0; i < alleles.size(); ++i) {
    double c = (x[i] - origin) / n;
    double frac = c - std::floor(c);
    // A length between two lattice points is rounded at random in proportion to its distance: 103
    // with origin 96 and n 4 gives 1.75, which goes up when randum() is at least 0.25. One number
    // is drawn per allele even when the fit is exact, so leaving draws out would change the random
    // sequence that follows.
    long b = randum() >= 1.0 - frac ? 1 : 0;
    char text[64];
    // The fixed shift of 10 puts the stored numbers at 10 or above for lengths that are not
    // negative, as the origin never exceeds the smallest of them.
    std::snprintf(text, sizeof text, "%li", (long)std::floor(c) + b + 10);
    *alleles[i] = text;
  }
}

// Counts the gene copies of a locus in one population that are marked missing, looking at both
// copies of each entry. Only the first site of a copy decides, and copies with nothing stored,
// such as an unused second one, are not counted.
long find_missing(const data *d, long pop, long locus) {
  long missing = 0;
  if (pop < 0 || pop >= d->numpop || locus < 0) return 0;
  // The second bound guards against a numind larger than the entries actually stored.
  for (long i = 0; i < d->numind[pop][locus] && i < (long)d->yy[pop].size(); ++i)
    for (int k = 0; k < 2; ++k) {
      const auto &sites = d->yy[pop][i][locus][k];
      if (!sites.empty() && !sites[0].empty() && sites[0][0] == '?') ++missing;
    }
  return missing;
}
