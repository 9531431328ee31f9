/*
 * Checks the data file reader from the header line to the stored sites, alleles and models. Most
 * tests write a short file as text, pass it through data_fixture::read() and compare the filled
 * data record; read_header() is also tested alone. Broken files go through tables of text, data
 * type and message, and expect_read_stops() runs each in a child process that must end with status
 * 1. The sections follow the input forms: sequences, allele lines, hapmap blocks, the mixed form
 * with its bracket shorthand, and the comment lines that carry models and haplotypes. Line numbers
 * in the expected messages count from 1 and include the header line.
 */
#include <gtest/gtest.h>

#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "data_test_util.h"

namespace {

// Joins the stored items of one gene copy. A sequence gives one base per item, while an allele is
// a single item holding its whole name. The copy index matters for allele data, where an
// individual has two copies on one line.
std::string sites(const data &d, long pop, long ind, long sub, int copy = 0) {
  std::string out;
  for (const auto &s : d.yy[pop][ind][sub][copy]) out += s;
  return out;
}

// ------------------------------------------------------------- header line

struct header_case {
  const char *line;
  // The data type set in the options before reading; `type` is the one expected in the options
  // afterwards.
  char parm_type;
  char type;
  long numpop, loci;
  // A null character means that the header names no delimiter.
  char delimiter;
  const char *title;
};

TEST(DataHeader, FormsOfTheHeaderLine) {
  // The fifth and sixth rows show when the options' type survives: without a letter, and with 'g'.
  // In the last row a comment line comes before the header and the capital N is stored as 'n'. A
  // missing title is expected as one blank.
  const header_case cases[] = {
      {"s 2 3 My run", 's', 's', 2, 3, '\0', " My run"},
      {"a 1 4 / run", 's', 'a', 1, 4, '/', "run"},
      {"a 1 4 run", 's', 'a', 1, 4, '\0', "run"},
      {"m 2 2 . title", 's', 'm', 2, 2, '.', " title"},
      {"2 3", 'n', 'n', 2, 3, '\0', " "},
      {"g 2 3", 's', 's', 2, 3, '\0', " "},
      {"# comment\nN 1 1", 's', 'n', 1, 1, '\0', " "},
  };
  for (const auto &c : cases) {
    data_fixture f;
    f.opt.datatype = c.parm_type;
    f.in = text_file(std::string(c.line) + "\n");
    read_header(f.in, &f.d, &f.opt);
    EXPECT_EQ(f.opt.datatype, c.type) << c.line;
    EXPECT_EQ(f.d.numpop, c.numpop) << c.line;
    EXPECT_EQ(f.d.header_loci, c.loci) << c.line;
    EXPECT_EQ(f.d.delimiter, c.delimiter) << c.line;
    EXPECT_EQ(f.opt.title, c.title) << c.line;
  }
}

TEST(DataHeader, LongTitleIsCutTo80Characters) {
  data_fixture f;
  f.in = text_file("s 1 1 " + std::string(200, 'x') + "\n");
  read_header(f.in, &f.d, &f.opt);
  EXPECT_EQ(f.opt.title.size(), 80u);
}

// A data file (text) read under the options' data type, and the pattern of
// the user error it must stop with.
struct header_error {
  // The complete file, with line ends written out; some cases leave out the last one on purpose.
  const char *text;
  char parm_type;
  // Used as a regular expression, so literal parentheses and brackets are escaped or matched by a
  // dot.
  const char *message;
};

// Each case stops the reader with exit status 1 and its message.
template <size_t N> void expect_read_stops(const header_error (&cases)[N]) {
  for (const auto &c : cases) {
    // The fixture is built inside the statement because the child process never returns from it.
    // The file text is printed with a failure to show which case it was.
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          data_fixture f;
          f.opt.datatype = c.parm_type;
          f.read(c.text);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.text;
  }
}

TEST(DataHeaderDeathTest, InvalidHeadersStopWithUserError) {
  const header_error cases[] = {
      {"<html>\n", 's', "This data file may contain an XML or HTML tag"},
      {"2 3\n", 'g', "Datatype is wrong, please use a valid data type!"},
      {"x 2 3\n", 'x', "Datatype is wrong, please use a valid data type!"},
      {"s 0 3\n", 's', "declares 0 populations in line 1"},
      {"s 2 -1\n", 's', "declares -1 loci in line 1"},
      {"s 2000 1\n", 's', "declares 2000 populations in line 1"},
      {"s two\n", 's', "needs the number of populations"},
      {"# no line end\ns 0 3", 's', "declares 0 populations in line 2"},
      {"", 's', "has no header line"},
  };
  expect_read_stops(cases);
}

// --------------------------------------------------------- sequence data

// Two populations, two loci of 4 and 3 sites; the second population's line
// gives one count per locus.
// Every locus is a block of its own, each line beginning with the name.
const char *kSequenceFile =
    "s 2 2 Two loci\n"
    "4 3\n"
    "2 North  Pop\n"
    "ind1      ac\n"
    "gt\n"
    "ind2      AC1GT ;\n"
    "ind1\tACG\n"
    "ind2      ACC\n"
    "1 1 South\n"
    "s1        TTTT\n"
    "s1        TTA\n";

TEST(DataSequence, ReadsNamesSitesAndCounts) {
  data_fixture f;
  f.read(kSequenceFile);
  const data &d = f.d;
  EXPECT_EQ(d.numpop, 2);
  EXPECT_EQ(d.loci, 2);
  // The run of two blanks inside the population name becomes one underscore.
  EXPECT_EQ(d.popnames[0], "North_Pop");
  EXPECT_EQ(d.popnames[1], "South");
  // The first index is the population, the second the locus. North's single number 2 serves both
  // loci, while South gives its 1 twice.
  EXPECT_EQ(d.numind[0][0], 2);
  EXPECT_EQ(d.numind[1][1], 1);
  EXPECT_EQ(d.seq->sublocus_sites[0], 4);
  EXPECT_EQ(d.seq->sublocus_sites[1], 3);
  EXPECT_EQ(d.line_groups, 2);
  // A region is a half-open range of loci: `end` is one past the last, so the second group holds
  // locus 1 alone.
  EXPECT_EQ(d.regions[1].first, 1);
  EXPECT_EQ(d.regions[1].end, 2);
  // Name fields keep their blanks; a tab ends a name early.
  EXPECT_EQ(d.indnames[0][0][0], "ind1      ");
  EXPECT_EQ(d.indnames[0][0][1], "ind1");
  // A sequence may continue on the next line; digits are skipped.
  EXPECT_EQ(sites(d, 0, 0, 0), "ACGT");
  EXPECT_EQ(sites(d, 0, 0, 1), "ACG");
  // The text was "AC1GT ;": the digit, the blank and the semicolon are not sites.
  EXPECT_EQ(sites(d, 0, 1, 0), "ACGT");
  EXPECT_EQ(sites(d, 0, 1, 1), "ACC");
  EXPECT_EQ(sites(d, 1, 0, 1), "TTA");
  EXPECT_EQ(f.w.mutationmodels[1].numsites, 3);
  // The entry after the last locus holds the total number of subloci, so the subloci of locus l
  // run from firstsublocus[l] up to, but not including, firstsublocus[l + 1].
  EXPECT_EQ(f.w.firstsublocus[2], 2);
  EXPECT_EQ(d.maxalleles[0], 4);
}

TEST(DataSequence, BlankLinesAndCommentsMayFollowTheLastPopulation) {
  data_fixture f;
  f.read("s 1 1\n4\n1 p\nind1      ACGT\n\n   \n# end of the data\n");
  EXPECT_EQ(f.d.numind[0][0], 1);
}

TEST(DataSequence, AncestralStateSequencesReadLikeSequences) {
  data_fixture f;
  f.read("f 1 1\n4\n1 pop\nind1      ACGT\n");
  EXPECT_EQ(f.opt.datatype, 'f');
  // The type letter 'f' is kept, but the sites are stored one character at a time as for 's'.
  EXPECT_EQ(f.w.mutationmodels[0].charsite, 1);
  EXPECT_EQ(sites(f.d, 0, 0, 0), "ACGT");
}

TEST(DataSequenceDeathTest, BadBaseNamesPositionAndPreviousIndividual) {
  // The position counts from 0 and the individual from 1: in "AC!T" the bad character is at
  // position 2 of individual 3. The sequence read before it is printed to help find the place.
  const header_error cases[] = {
      {"s 1 1\n4\n3 pop\nind1      ACGT\nind2      ACGA\nind3      AC!T\n", 's',
       "ERROR: BAD BASE: ! AT POSITION     2 OF INDIVIDUUM   3 in POPULATION 1\n"
       "Last complete sequences was in population 1, individual 2 and locus 1:\n"
       "ind2      ACGA"},
  };
  expect_read_stops(cases);
}

TEST(DataSequenceDeathTest, InconsistentFilesStopWithUserErrors) {
  // The counts are checked against the file itself. Twenty individuals of 40 sites would need 800
  // bases, far more than the text holds, so the reader stops on the declared size.
  const header_error cases[] = {
      {"s 1 2\n10\n1 p\nind1      ACGT\n", 's', "gives 1 site counts but the header line declares 2"},
      {"s 1 1\n10 20\n1 p\nind1      ACGT\n", 's', "gives 2 site counts"},
      {"s 1 1\nabc\n1 p\n", 's', "holds abc where the number of sites"},
      {"s 1 1\n0\n1 p\n", 's', "declares 0 sites"},
      {"s 1 1\n4\n2 p\nind1      ACGT\nind2      AC", 's', "ends inside the sequence"},
      {"s 1 1\n4\n1 p\nin", 's', "ends inside the name"},
      {"s 2 1\n4\n1 p\nind1      ACGT\n", 's', "ends before the line of population 2"},
      {"s 1 1\n4\npop\n", 's', "does not begin with the number of individuals"},
      {"s 1 1\n4\n999999999 pop\n", 's', "declares 999999999 individuals"},
      {"s 1 1\n40\n20 pop\nind1      ACGT\n", 's', "declares more data than the data file holds"},
      // one individual declared, two given: the second must not be dropped silently
      {"s 1 1\n4\n1 p\nind1      ACGT\nind2      ACGA\n", 's', "Line 5 of the data file holds data after the last population"},
      // an unlinked SNP that does not vary has no likelihood on any genealogy
      {"u 2 1\n3\n2 A\na1        ACG\na2        ACT\n1 B\nb1        TCG\n", 'u', "site 2 of locus 1 does not vary \\(every gene copy has C\\)"},
      {"u 1 1\n2\n2 A\na1        A?\na2        C?\n", 'u', "site 2 of locus 1 does not vary \\(no gene copy has a base\\)"},
  };
  expect_read_stops(cases);
}

// Files whose data do not agree with their counts, or hold what their data
// type cannot read. Each stops at the line where the fault stands, naming the
// individual, before anything is analysed.
TEST(DataReadingDeathTest, MalformedFilesNameTheLineAndTheIndividual) {
  const header_error cases[] = {
      // one base too many on the line
      {"s 1 1\n4\n2 p\nind1      ACGTA\nind2      ACGT\n", 's',
       "Line 4: the sequence of individual 1 \\(ind1\\) of population 1 at locus 1 is longer "
       "than the 4 sites the sites line declares \\(the line holds 1 more characters"},
      // the extra bases would become the next individual's name
      {"s 1 1\n4\n2 p\nind1      ACGTACGTOO\nind2      ACGT\n", 's',
       "Line 4: the sequence of individual 1 \\(ind1\\) .* is longer than the 4 sites"},
      // a second locus on one line
      {"s 1 2\n3 3\n1 p\nind1      ACG ACG\nind1      ACG\n", 's',
       "Line 4: the sequence of individual 1 \\(ind1\\) of population 1 at locus 1 is longer"},
      // too short: the next line begins with a name
      {"s 1 1\n4\n3 p\nind1      ACG\nind2      ACGT\nind3      ACGT\n", 's',
       "Line 4: the sequence of individual 1 \\(ind1\\) of population 1 at locus 1 has 3 of "
       "the 4 sites the sites line declares, and line 5 does not continue it"},
      // too short, and the next name is made of base letters
      {"s 1 1\n4\n2 p\nind1      AC\nCAT       ACGT\n", 's',
       "Line 4: the sequence of individual 1 \\(ind1\\) .* has 2 of the 4 sites .* line 5 "
       "does not continue it"},
      // too short before the next population's line
      {"s 2 1\n4\n2 North\nn1        ACGT\nn2        ACG\n1 South\ns1        ACGT\n", 's',
       "Line 5: the sequence of individual 2 \\(n2\\) of population 1 at locus 1 has 3 of the 4"},
      // the file ends inside a sequence
      {"s 1 1\n4\n2 p\nind1      ACGT\nind2      AC\n", 's',
       "The data file ends inside the sequence of individual 2 \\(ind2\\) of population 1 at "
       "locus 1 \\(after 2 of 4 sites; the sequence begins on line 5\\)"},
      // mixed form: one gene copy per line
      {"s 1 1\n(s4)\n2 p\nind1      ACG\nind2      ACGT\n", 's',
       "Line 4: the line of individual 1 \\(ind1\\) of population 1 ends after 3 of the 4 sites "
       "the sites line declares for locus 1"},
      {"s 1 2\n(s2) (a1)\n2 p\nind1      AC\nind2      AC B\n", 's',
       "Line 4: the line of individual 1 \\(ind1\\) of population 1 ends after 0 of the 1 sites "
       "the sites line declares for locus 2"},
      // allele lines with more than the declared loci, or more than two alleles
      {"a 1 2\n2 p\nind1      AB A C\nind2      AB AB\n", 's',
       "Line 3 holds alleles of more than the 2 loci the header line declares for individual 1 "
       "\\(ind1\\) of population 1: C"},
      {"m 1 1 .\n1 p\nind1      10.12 10.10\n", 's',
       "Line 3 holds alleles of more than the 1 loci .* individual 1 \\(ind1\\)"},
      {"a 1 1\n1 p\nind1      ABC\n", 's',
       "Line 3: the alleles ABC of individual 1 \\(ind1\\) of population 1 at locus 1 are more "
       "than two"},
      // microsatellite alleles are repeat numbers
      {"m 1 2 .\n2 p\nind1      12.x 10.12\nind2      10.10 11.11\n", 's',
       "Line 3: the allele x of individual 1 \\(ind1\\) of population 1 at locus 1 is not a "
       "repeat number"},
      {"b 1 1 /\n1 p\nind1      1a/12\n", 's', "Line 3: the allele 1a of individual 1 .* is not a repeat"},
      {"m 1 2\n1 p\nind1      12 1x\n", 's', "Line 3: the allele x of individual 1 .* at locus 2"},
      {"m 1 1 .\n#@M 2\n1 pop\nind1      100.10x\n", 's',
       "Line 4: the allele 10x .* is not a fragment length"},
      {"s 1 2\n(s2) (m1)\n1 p\nind1      AC 1x\n", 's',
       "Line 4: the allele 1x of individual 1 \\(ind1\\) of population 1 at locus 2 is not a "
       "repeat number"},
      // the options' data type cannot read the file
      {"s 1 1\n4\n1 p\nind1      ACGT\n", 'm',
       "The data file holds Sequence data \\(its header line, line 1, begins with 's'\\), but "
       "the options ask for Microsatellite data \\[Stepwise\\]"},
      {"a 1 1\n1 p\nind1      AB\n", 'n', "The data file holds Allelic data .* but the options "
       "ask for SNP data"},
  };
  expect_read_stops(cases);
}

// What still reads: a sequence over several lines, position numbers and a
// ';' after it, a comment closing its line; a related data type named by the
// header replaces the options' one with a warning.
TEST(DataReading, SequencesOverSeveralLinesAndRelatedTypes) {
  data_fixture f;
  // The first sequence has 4 + 2 bases on its first line and 6 on the next, which makes the
  // declared 12. The number 6 between them is skipped, and '-', '?' and 'N' count as sites.
  f.read("s 1 1\n12\n2 p\nind1      ACGT AC 6\nGT-?NN ;\nind2      ACGTACGTACGT # ok\n");
  EXPECT_EQ(sites(f.d, 0, 0, 0), "ACGTACGT-?NN");
  EXPECT_EQ(sites(f.d, 0, 1, 0), "ACGTACGTACGT");
  data_fixture g;
  // The options ask for 'b' and the header says 'm'. The two are close enough for the header to
  // win, whereas 's' data under 'm' stops the run.
  g.opt.datatype = 'b';
  g.read("m 1 1 .\n1 p\nind1      10.12\n");
  EXPECT_EQ(g.opt.datatype, 'm');
  data_fixture h;
  h.read("s 1 2\n(s2) (m1)\n1 p\nind1      AC 12\n");
  // One item with the whole number, not the two characters '1' and '2'.
  EXPECT_EQ(h.d.yy[0][0][1][0][0], "12");
}

// ------------------------------------------------------------ alleles

TEST(DataAlleles, WordsWithoutDelimiter) {
  data_fixture f;
  // Without a delimiter each letter is an allele: AB gives two copies, a single A stands for both
  // copies, and so does a single question mark.
  f.read("a 1 3\n2 pop\nind1      AB A ?\nind2      BB C AC\n");
  const data &d = f.d;
  EXPECT_EQ(sites(d, 0, 0, 0, 0), "A");
  EXPECT_EQ(sites(d, 0, 0, 0, 1), "B");
  EXPECT_EQ(sites(d, 0, 0, 1, 1), "A");
  EXPECT_EQ(sites(d, 0, 0, 2, 0), "?");
  EXPECT_EQ(sites(d, 0, 0, 2, 1), "?");
  // Allele lists in order of appearance, missing data left out.
  ASSERT_EQ(d.allele_names[0].size(), 2u);
  EXPECT_EQ(d.allele_names[0][1], "B");
  // Locus 3 shows A and C, and one more state is counted for alleles not seen.
  EXPECT_EQ(d.maxalleles[2], 3);
  EXPECT_EQ(findAllele(&d, "B", 0), 1);
  // An unknown or empty name gives the index just after the known alleles, here 2, and not an
  // error.
  EXPECT_EQ(findAllele(&d, "Z", 0), 2);
  EXPECT_EQ(findAllele(&d, "", 0), 2);
  EXPECT_EQ(f.w.mutationmodels[0].model, 10);
}

TEST(DataAlleles, DelimitedItemsAndLongNamesStayWhole) {
  data_fixture f;
  f.read("m 1 4 /\n#@M 0\n2 pop\nind1      12/14 12/ 12\n   /14\n"
         "ind2      1234567/12345678 1 1 1\n");
  const data &d = f.d;
  // The line "#@M 0" turns the repeat reading off, so the alleles stay as written.
  EXPECT_EQ(d.repeat_data, 0);
  EXPECT_EQ(sites(d, 0, 0, 0, 0) + "," + sites(d, 0, 0, 0, 1), "12,14");
  // A delimiter with nothing behind it repeats the first allele, so "12/" reads like a plain "12".
  EXPECT_EQ(sites(d, 0, 0, 1, 0) + "," + sites(d, 0, 0, 1, 1), "12,12");
  EXPECT_EQ(sites(d, 0, 0, 2, 0) + "," + sites(d, 0, 0, 2, 1), "12,12");
  // The item list continues on the next line; "/14" has an empty allele 1.
  EXPECT_EQ(sites(d, 0, 0, 3, 0) + "," + sites(d, 0, 0, 3, 1), ",14");
  // Alleles longer than six characters neither merge nor get cut.
  EXPECT_EQ(sites(d, 0, 1, 0, 0), "1234567");
  // The names in order of appearance are 12, 14, 1234567 and 12345678, which puts the last one at
  // index 3. Had the two long names been cut to six characters, they would have become one allele.
  EXPECT_EQ(findAllele(&d, "12345678", 0), 3);
  EXPECT_EQ(d.maxalleles[0], 200);
}

TEST(DataAllelesDeathTest, ShortAlleleLineStops) {
  // Two items for three declared loci: the missing one is reported and not filled in as unknown.
  const header_error cases[] = {{"a 1 3\n1 pop\nind1      AB A\n", 's', "Line 3 holds alleles of 2 loci"}};
  expect_read_stops(cases);
}

TEST(DataAlleles, RepeatLengthLineAndFragmentTranslation) {
  data_fixture f;
  // The repeat line may use commas, and an empty item takes the value before it, so "2,,4" means
  // 2, 2 and 4.
  f.read("m 1 3 .\n#@M 2,,4\n2 pop\nind1      100.102 7.7 8.8\nind2      104.104 7.7 8.8\n");
  const data &d = f.d;
  EXPECT_EQ(d.repeat_length[0], 2);
  EXPECT_EQ(d.repeat_length[1], 2);
  EXPECT_EQ(d.repeat_length[2], 4);
  // Origin 98: lattice points become repeat numbers from 10 on.
  EXPECT_EQ(sites(d, 0, 0, 0, 0), "11");
  EXPECT_EQ(sites(d, 0, 0, 0, 1), "12");
  EXPECT_EQ(sites(d, 0, 1, 0, 0), "13");
}

TEST(DataAllelesDeathTest, ImplausibleRepeatDataStop) {
  // Both values parse as numbers, so a plain syntax check would let them through; the reader has
  // to judge their size.
  const header_error cases[] = {
      {"m 1 1 .\n#@M 99999\n1 pop\nind1      100.102\n", 's', "repeat length 99999 of locus 1"},
      {"m 1 1 .\n#@M 2\n1 pop\nind1      1e300.102\n", 's', "allele 1e300 of locus 1 is not a fragment length"},
  };
  expect_read_stops(cases);
}

TEST(DataAlleles, RepeatLengthsRepeatTheLastValue) {
  data_fixture f;
  // Two lengths for three loci: the third locus takes the last one given, 4.
  f.read("m 1 3 .\n#@M 2 4\n1 pop\nind1      1.1 2.2 3.3\n");
  EXPECT_EQ(f.d.repeat_length[0], 2);
  EXPECT_EQ(f.d.repeat_length[1], 4);
  EXPECT_EQ(f.d.repeat_length[2], 4);
}

TEST(DataAlleles, MicrosatellitesWithoutRepeatLineAreRepeatNumbers) {
  data_fixture f;
  f.read("m 1 1 .\n1 pop\nind1      10.12\n");
  EXPECT_EQ(f.d.repeat_data, 1);
  // The line after the header is looked at for a repeat length. When it is not one, it must still
  // be read as the population line.
  EXPECT_EQ(f.d.popnames[0], "pop");
  EXPECT_EQ(f.d.allele_names[0].size(), 2u);
}

// ------------------------------------------------------------- hapmap

TEST(DataHapmap, SummaryBlockStoresGeneCopies) {
  data_fixture f;
  // A summary line gives the position, two alleles with their counts, and the total: 6 + 4 = 10.
  f.read("h 1 2\n4 pop\n1234 A 6 G 4 10\n# comment\n99 C 1 T 1 2\n");
  const data &d = f.d;
  // Ten copies although the population line announced four.
  EXPECT_EQ(d.numcopies[0][0], 10);
  EXPECT_EQ(d.numind[0][0], 10);
  std::string all;
  // Each gene copy becomes an individual of its own, the copies of the first allele before those
  // of the second.
  for (long i = 0; i < 10; ++i) all += d.yy[0][i][0][0][0];
  EXPECT_EQ(all, "AAAAAAGGGG");
  EXPECT_EQ(d.numcopies[0][1], 2);
  EXPECT_EQ(d.yy[0][1][1][0][0], "T");
}

TEST(DataHapmap, BlocksOfSeveralPopulations) {
  data_fixture f;
  // The second block repeats the same positions with other counts. The blank line between the
  // blocks is skipped.
  f.read("h 2 2\n10 A\n1234 A 6 G 4 10\n99 C 1 T 1 2\n\n8 B\n1234 A 2 G 6 8\n99 C 1 T 3 4\n");
  EXPECT_EQ(f.d.popnames[1], "B");
  EXPECT_EQ(f.d.numcopies[1][0], 8);
  // Population B has two copies of A, so index 2 is the first G.
  EXPECT_EQ(f.d.yy[1][2][0][0][0], "G");
}

TEST(DataHapmap, GenotypeTable) {
  data_fixture f;
  // The genotypes begin at the twelfth column; four named columns and seven others come before
  // them.
  f.read("h 1 1\n4 pop\nrs# alleles chrom pos a b c d e f g\n"
         "rs1 A/G chr1 500 x x x x x x x AA AG GG NN\n");
  // AA counts 2 A, AG one each, GG 2 G, the missing NN one each: 4 and 4.
  EXPECT_EQ(f.d.numcopies[0][0], 8);
  // With four copies of each base, index 3 is the last A and index 4 the first G.
  EXPECT_EQ(f.d.yy[0][3][0][0][0], "A");
  EXPECT_EQ(f.d.yy[0][4][0][0][0], "G");
}

TEST(DataHapmapDeathTest, ZeroTotalAndOvercountStop) {
  const header_error cases[] = {
      {"h 1 1\n4 pop\n1234 A 0 G 0 0\n", 's', "locus 1 of population 1 has a total count of 0"},
      {"h 1 1\n4 pop\n1234 A 12 G 0 10\n", 's', "counts 12 copies of one allele but only 10"},
      {"h 1 1\n4 pop\n1234 1 6 2 4 10\n", 's', "Line 3: the allele 1 of locus 1 in population 1 is not a base"},
  };
  expect_read_stops(cases);
}

// ------------------------------------------------------- mixed form

TEST(DataMixed, LineGroupsSubloci) {
  data_fixture f;
  // Parentheses enclose one locus, and a comma starts a new group of lines. The 3 in the header
  // counts subloci, while the record ends up with two loci.
  f.read("s 1 3\n(s4 a1), (n3)\n2 2 pop\n"
         "ind1:a    ACGT 12\n"
         "ind1:b    AC-T 14\n"
         "ind1:a    ACG\n"
         "ind1:b    ACC\n");
  const data &d = f.d;
  // The mixed form replaces the letter of the header by its own type, and the subloci carry their
  // own letters instead.
  EXPECT_EQ(f.opt.datatype, '@');
  EXPECT_EQ(d.mixed_form, 1);
  EXPECT_EQ(d.loci, 2);
  EXPECT_EQ(d.line_groups, 2);
  EXPECT_EQ(d.regions[0].end, 1);
  EXPECT_EQ(d.regions[1].first, 1);
  // Locus 1 holds subloci 0 and 1 and locus 2 holds sublocus 2, so the second locus starts at 2
  // and the closing entry is 3.
  EXPECT_EQ(f.w.firstsublocus[1], 2);
  EXPECT_EQ(f.w.firstsublocus[2], 3);
  // Four sequence sites and one allele site.
  EXPECT_EQ(d.locus_sites[0], 5);
  EXPECT_EQ(f.w.mutationmodels[1].datatype, 'a');
  EXPECT_EQ(sites(d, 0, 1, 0), "AC-T");
  EXPECT_EQ(sites(d, 0, 1, 1), "14");
  EXPECT_EQ(sites(d, 0, 1, 2), "ACC");
  // The allelic sublocus knows its states.
  EXPECT_EQ(d.maxalleles[1], 3);
  EXPECT_EQ(f.w.mutationmodels[1].numallelestates, 3);
  // Completed, it has uniform root weights; the spectra skip the mixed form.
  for (long l = 0; l < d.loci; ++l) finish_mutationmodel(&f.w, &f.d, &f.opt, l);
  EXPECT_DOUBLE_EQ(f.w.mutationmodels[1].allele_freq, 1.0 / 3);
  EXPECT_DOUBLE_EQ(f.w.mutationmodels[1].freqs[2], 1.0 / 3);
  EXPECT_GT(f.w.mutationmodels[2].freqs[freqa], 0.0);
}

TEST(DataMixed, BracketShorthandExpands) {
  EXPECT_EQ(expand_brackets("[3](s30)", 1, 10), "(0s10) (10s10) (20s10) ");
  // 31 sites are divided into two stretches of 15, rounded down, and from each the first 10 sites
  // are read, which gives the starts 0 and 15. Without the "o" part a window fills its whole
  // stretch.
  EXPECT_EQ(expand_brackets("[2o10](s31)", 1, 10), "(0s10) (15s10) ");
  EXPECT_EQ(expand_brackets("[1](s7)", 1, 10), "(0s7) ");
  // A locus written without brackets passes through unchanged.
  EXPECT_EQ(expand_brackets("(a1) [2](n4)", 1, 10), "(a1) (0n2) (2n2) ");
  // Random windows: sorted starts, each window of the given length.
  std::string random = expand_brackets("[3r10](s1000)", 1, 10);
  long a = -1, b = -1, c = -1, l1 = 0, l2 = 0, l3 = 0;
  // ASSERT is needed: if fewer than six numbers were read, the comparisons below would test the
  // initial values.
  ASSERT_EQ(std::sscanf(random.c_str(), "(%lds%ld) (%lds%ld) (%lds%ld)", &a, &l1, &b, &l2, &c, &l3),
            6)
      << random;
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);
  // The last possible start for a window of 10 in 1000 sites is 990.
  EXPECT_LE(c, 990);
  EXPECT_EQ(l1 + l2 + l3, 30);
}

TEST(DataMixed, BracketLociReadTheirStretchOfTheLine) {
  data_fixture f;
  // Six sites in two stretches of 3 give the windows 0 to 1 and 3 to 4 of ACGTCA, that is AC and
  // TC. Both loci are cut from one sequence that stands in the file once.
  f.read("s 1 2\n[2o2](s6)\n1 pop\nind1      ACGTCA\n");
  EXPECT_EQ(f.w.mutationmodels[1].startsite, 3);
  EXPECT_EQ(f.w.mutationmodels[1].charsite, 1);
  EXPECT_EQ(sites(f.d, 0, 0, 0), "AC");
  EXPECT_EQ(sites(f.d, 0, 0, 1), "TC");
}

TEST(DataMixedDeathTest, BrokenSitesLinesStop) {
  // Most rows end right after the sites line, so it must be refused before a population is read.
  // The two rows with "describes" compare the number of subloci with the header: three against 2,
  // then three against 4.
  const header_error cases[] = {
      {"s 1 3\n[0](s30)\n", 's', "asks for 0 loci"},
      {"s 1 3\n[3(s30)\n", 's', "has no closing ']'"},
      {"s 1 3\n[3]\n", 's', "is not followed by"},
      {"s 1 3\n[3](s30\n", 's', "has no closing ')'"},
      {"s 1 3\n[3](x30)\n", 's', "Problem with assigning in handle_bracket()"},
      {"s 1 3\n(s4 a1), (n3\n", 's', "has no closing ')'"},
      {"s 1 2\n(s4 a1), (n3)\n", 's', "describes more subloci than the 2"},
      {"s 1 4\n(s4 a1), (n3)\n", 's', "describes 3 subloci but the header line declares 4"},
      {"s 1 2\n(s4) ()\n", 's', "Locus 2 in the sites line .line 2. has no sublocus"},
      {"s 1 1\n(12)\n", 's', "has no data type letter"},
      {"s 1 3\n(s4),,(s3)\n", 's', "Line group 2 of the sites line .line 2. holds no locus"},
      {"s 1 1\n(s0)\n", 's', "has no sites"},
  };
  expect_read_stops(cases);
}

TEST(DataMixedDeathTest, BadBaseInFirstAndLaterEntries) {
  // In the first row no sequence has been completed, so there is none to print. In the second the
  // message ends with the sequence of the first individual.
  const header_error cases[] = {
      {"s 1 1\n(s4)\n2 pop\nind1      AC!T\n", 's',
       "Error: BAD BASE:!. failed in first individual in population 1, individual 0 and locus 1"},
      {"s 1 1\n(s4)\n2 pop\nind1      ACGT\nind2      AC!T\n", 's',
       "Error: BAD BASE:!. Last complete sequences was in population 1, individual 1 and locus "
       "1:\nind1      ACGT"},
  };
  expect_read_stops(cases);
}

// --------------------------------------------------------- model lines

TEST(DataComments, ModelAndHaplotypingLines) {
  data_fixture f;
  f.opt.haplotyping = 1;
  // A model line gives the locus number from 1, a letter, the model name and its values. The lines
  // come in the order 3, 2, 1 to show that the number decides and not the position.
  f.read("s 1 3\n4 4 4\n#$ 3 s F84 2.0\n#$ 2 x F81\n#$ 1 s M 2 0.5 0.9\n#% ind1: 11 1\n"
         "1 pop\nind1      ACGT\nind1      ACGT\nind1      ACGT\n");
  const mutationmodel &m3 = f.w.mutationmodels[2];
  EXPECT_EQ(m3.model, 3);
  EXPECT_EQ(m3.ttratio, 2.0);
  EXPECT_EQ(m3.params[0], 3.0);
  EXPECT_EQ(m3.params[1], 3.0);
  EXPECT_EQ(m3.params[2], 1.0);
  // The three parameters are still provisional. They are completed once the base frequencies are
  // known, and this flag then changes to 1.
  EXPECT_EQ(m3.params_final, 0);
  EXPECT_EQ(m3.rescale, 1);
  EXPECT_EQ(m3.from_datafile, 1);
  EXPECT_EQ(f.w.mutationmodels[1].model, 2);
  // The line for locus 2 has the letter x where the others have s, and its rescale flag is off.
  EXPECT_EQ(f.w.mutationmodels[1].rescale, 0);
  // Tune 0.5 is taken, upchance 0.9 is refused.
  EXPECT_EQ(f.w.mutationmodels[0].model, 8);
  EXPECT_EQ(f.w.mutationmodels[0].params[0], 0.5);
  // Out-of-range values are refused one by one, so the valid tune beside it is still used.
  EXPECT_EQ(f.w.mutationmodels[0].params[2], 0.0);
  ASSERT_EQ(f.d.haplist_count, 1);
  EXPECT_EQ(f.d.haplist[0].name, "ind1");
  EXPECT_EQ(f.d.haplist[0].states[0], "11");
  EXPECT_EQ(f.d.haplist[0].states[1], "1");
  // The haplotype line gives states for two of three loci; the third stays empty.
  EXPECT_EQ(f.d.haplist[0].states[2], "");
}

TEST(DataComments, FreePartReleasesOnlyTheLocusSites) {
  data_fixture f;
  f.read(kSequenceFile);
  free_datapart(&f.d, &f.w, 0);
  EXPECT_TRUE(f.d.yy[0][0][0][0].empty());
  // The sites of the other locus and the names must outlive the release, as they are still needed
  // when the next locus is run.
  EXPECT_EQ(sites(f.d, 0, 0, 1), "ACG");
  EXPECT_EQ(f.d.indnames[0][0][0], "ind1      ");
  destroy_data(&f.d);
  EXPECT_TRUE(f.d.yy.empty());
  destroy_data(&f.d);  // a second release finds nothing to free
}

TEST(DataRecord, CreatedRecordIsEmptyAndReleasable) {
  data *d = nullptr;
  // The new record comes back both through the argument and as the return value.
  EXPECT_EQ(create_data(&d), d);
  EXPECT_EQ(d->numpop, 0);
  // With an empty allele list the index for an unknown name is 0, the length of the list.
  EXPECT_EQ(findAllele(d, "", 0), 0);
  destroy_data(d);
  // destroy_data() releases the contents and leaves the record itself to its owner, so both calls
  // are needed, in this order.
  delete d;
}

TEST(DataRecordDeathTest, SecondFillIsRefused) {
  // Filling a record that already holds sites is an error and not a silent replacement; the old
  // contents have to be released first.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        f.read(kSequenceFile);
        f.read(kSequenceFile);
      },
      ::testing::ExitedWithCode(1), "Problem with initialization of data matrix yy");
}

}  // namespace
