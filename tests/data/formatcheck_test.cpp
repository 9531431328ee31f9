#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/death.h"
#include "data/formatcheck.h"
#include "data_test_util.h"

namespace {

// The first lines of files people hand over by mistake, and of our own
// files whose first line could be taken for a foreign header.
TEST(FormatCheck, RecognisesForeignFormatsAndLeavesOurOwnAlone)
{
    struct format_case {
        const char *text;
        const char *format;
    };
    const format_case cases[] = {
        {">ind1 North\nACGTACGT\n>ind2\nACGTACGA\n", "FASTA"},
        {"\n  >ind1\nACGT\n", "FASTA"},
        {"#NEXUS\nbegin data;\n", "NEXUS"},
        {"#nexus\n\nBEGIN DATA;\n", "NEXUS"},
        {"8 400\nind1      ACGTACGTAC\n", "PHYLIP"},
        {"  8   400  \n\nind_1 ACGT\n", "PHYLIP"},
        {"8\t400\r\nind1\tACGT\r\n", "PHYLIP"},
        // Our own header lines.
        {"s 2 2 Sequence example\n8 5\n3 2 North Pop\n", ""},
        {"2 2\n8 5\n3 North\n", ""},                  // data type from the parmfile
        {"2 2\n(s20 s20)\n6 North\n", ""},            // mixed form
        {"2 2\n# comment\n8 5\n", ""},
        {"m 2 2 . Microsatellite example\n2 North\n", ""},
        {"2 2 title\nind1 ACGT\n", ""},               // a titled header is ours
        {"# a comment first\n>not fasta here\n", ""}, // our comment line
        {"", ""},
    };
    for (const format_case &c : cases) {
        std::string first, second;
        std::string text = c.text;
        size_t pos = 0;
        for (std::string *slot : {&first, &second}) {
            while (pos < text.size()) {
                size_t end = text.find('\n', pos);
                if (end == std::string::npos)
                    end = text.size();
                std::string line = text.substr(pos, end - pos);
                pos = end + 1;
                if (line.find_first_not_of(" \t\r") != std::string::npos) {
                    *slot = line;
                    break;
                }
            }
        }
        EXPECT_EQ(foreign_data_format(first, second), c.format) << c.text;
    }
}

TEST(FormatCheck, ForeignFileIsAUserErrorNamingItsFormat)
{
    struct file_case {
        const char *text;
        const char *regex;
    };
    const file_case cases[] = {
        {">ind1\nACGT\n", "ERROR: The data file is in FASTA format, which Tolvary does not read.\nTolvary reads its own"},
        {"#NEXUS\nbegin data;\n", "ERROR: The data file is in NEXUS format"},
        {"8 400\nind1      ACGT\n", "ERROR: The data file is in PHYLIP format.*README's data-file section"},
    };
    for (const file_case &c : cases) {
        FILE *f = text_file(c.text);
        EXPECT_DIES_WITH(check_data_format(f), c.regex);
        std::fclose(f);
    }
}

TEST(FormatCheck, OwnFileIsRewoundForTheReader)
{
    const std::string text = "\n\ns 2 2 title\n8 5\n3 2 North Pop\nind1      ACGTACGT\n";
    FILE *f = text_file(text);
    check_data_format(f);
    std::string rest;
    for (int c; (c = std::fgetc(f)) != EOF;)
        rest.push_back(static_cast<char>(c));
    EXPECT_EQ(rest, text);
    std::fclose(f);
}

// A PHYLIP file run as the data file ends with the message and writes no
// report, where it used to run as 8 populations and 400 loci.
TEST(FormatCheck, PhylipFileStopsTheRun)
{
    data_fixture f;
    f.opt.datatype = 's';
    EXPECT_DIES_WITH(f.read("8 400\nind1      ACGTACGTAC\nind2      ACGTACGTAA\n"),
                     "The data file is in PHYLIP format");
}

} // namespace
