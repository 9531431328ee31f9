// The "Options" block of the PDF report drawn from a small option record,
// chain and data record.
#include <gtest/gtest.h>

#include <memory>

#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "pdf/pdf_options.h"
#include "pdf/pretty.h"
#include "pdf_test_util.h"
#include "sampler/world.h"

using pdftest::has_text;

namespace {

// Every test starts from the same sequence data run of two populations and three loci with all
// four matrix entries free, and then changes only the fields it is about. The option pointer o and
// the records w, wopt and d are filled before the document is started, since the drawing reads all
// of them.
struct OptionsFixture : pdftest::report_records {
  void SetUp() override {
    report_records::SetUp();
    o->datatype = 's';
    o->outfile_name = "myout.txt";
    o->seed_method = 2;
    o->seed = 4321;
    o->seed_used = 4321;
    // Population and locus counts are held in both w and d, so a test that changes one has to
    // change the other. numpop2 is numpop squared, here 2 x 2 = 4, which is also the length of the
    // two matrix strings.
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 3;
    wopt.custm = "****";
    wopt.custm2 = "****";
    d.numpop = 2;
    d.loci = 3;
    d.popnames = {"Northfield", "Southbay"};
    pdftest::fresh_document();
  }

  // Drawing gets the address of the global page position and moves it down, so a test that draws
  // twice has to start a fresh document in between.
  std::string draw(const char *file) {
    pdf_print_options(&w, o, &d, &pdf.page_height, &pdf.left_margin);
    return pdftest::written_bytes(file);
  }
};

TEST_F(OptionsFixture, SequenceRunShowsEverySubBlock) {
  const std::string bytes = draw("opt_seq.pdf");
  for (const char *text :
       {"Options", "Datatype:", "Random number seed:", "Start parameters:", "Theta values were generated",
        "Connection matrix:", "Order of parameters:", "<displayed>", "Mutation rate among loci:",
        "Mutation rate is constant for all loci", "Analysis strategy:", "Bayesian inference",
        "Proposal distributions for parameter", "Prior distribution for parameter", "Parameter", "Minimum",
        "Mean*", "Markov chain settings:", "Number of chains", "Recorded steps [a]", "Print options:\n",
        "Data file:", "mydata.txt", "Output file:", "myout.txt", "Print genealogies [only some for some data type]:",
        "None", "  1 Northfield     ", "  2 Southbay       ", " *"})
    EXPECT_TRUE(has_text(bytes, text)) << text;
  EXPECT_TRUE(has_text(bytes, "DNA sequence data\n"));
  // The seed is right-aligned in 20 characters: 16 blanks and the four digits of 4321.
  EXPECT_TRUE(has_text(bytes, "(from parmfile) " + std::string(16, ' ') + "4321"));
  // four free parameters, each with its line number
  EXPECT_EQ(pdftest::count_of(bytes, "(\\074displayed\\076) Tj"), 4);
  // Parameter numbers are four wide with a blank after them, so finding 4 but not 5 shows that the
  // numbering ends at the fourth parameter.
  EXPECT_TRUE(has_text(bytes, "   4 "));
  EXPECT_FALSE(has_text(bytes, "   5 "));
  // PDF heights count up from the bottom of the page, so a smaller value means that the block has
  // used up space.
  EXPECT_LT(pdf.page_height, static_cast<float>(pdf_page_height()));
}

TEST_F(OptionsFixture, PrintOptionsNameOnlyTheFilesThatAreWritten) {
  struct files_case {
    int bayes_file, bayes_allfile, temp;
    bool histogram_line, samples_line;
  };
  // The third case also keeps the two flags apart: with bayes_allfile set and bayes_file clear,
  // the histogram line must stay away.
  const files_case cases[] = {
      {0, 0, 0, false, false},
      {1, 1, 0, true, true},
      {0, 1, 1, false, false},  // a TEMP bayesallfile is removed after the run
  };
  for (const files_case &c : cases) {
    // Without a new document, lines drawn for the second case could still be found in the third,
    // where both must be absent.
    pdftest::fresh_document();
    o->bayes_file = c.bayes_file;
    o->bayes_allfile = c.bayes_allfile;
    o->bayesallfile_temp = c.temp;
    const std::string bytes = draw("opt_files.pdf");
    EXPECT_EQ(has_text(bytes, "Posterior distribution raw histogram file:"), c.histogram_line) << c.bayes_file;
    EXPECT_EQ(has_text(bytes, "Raw data from the MCMC run:"), c.samples_line) << c.bayes_allfile << c.temp;
  }
}

TEST_F(OptionsFixture, GenealogySummaryLeavesOutSeedStartAndChainLines) {
  // The data type alone switches the block to its summary form; seed, chain and matrix settings
  // stay as the fixture set them.
  o->datatype = 'g';
  const std::string bytes = draw("opt_g.pdf");
  EXPECT_TRUE(has_text(bytes, "Genealogy summary of an older run\n"));
  EXPECT_TRUE(has_text(bytes, "Connection matrix:"));
  EXPECT_TRUE(has_text(bytes, "Prior distribution for parameter"));
  EXPECT_TRUE(has_text(bytes, "Output file:"));
  for (const char *text : {"Random number seed:", "Start parameters:", "Markov chain settings:", "Haplotyping is turned on:"})
    EXPECT_FALSE(has_text(bytes, text)) << text;
}

TEST_F(OptionsFixture, InheritanceScalersShownOnlyWhenSomeDiffer) {
  o->inheritance_scalars = {1.0};
  o->inheritance_scalars_count = 1;
  std::string bytes = draw("opt_inh1.pdf");
  EXPECT_TRUE(has_text(bytes, "All loci use an inheritance scaler of 1.0"));

  pdftest::fresh_document();
  // Three loci with a list of two entries give the scalers 1.00, 0.25 and 0.25.
  o->inheritance_scalars = {1.0, 0.25};
  o->inheritance_scalars_count = 2;
  bytes = draw("opt_inh2.pdf");
  EXPECT_FALSE(has_text(bytes, "All loci use an inheritance scaler of 1.0"));
  EXPECT_EQ(pdftest::count_of(bytes, "(1.00) Tj"), 1);
  // the third locus takes the last entry of the list
  EXPECT_EQ(pdftest::count_of(bytes, "(0.25) Tj"), 2);
}

TEST_F(OptionsFixture, FixedMigrationRateHasNoParameterLine) {
  bayes b;
  // Position 2 of the map is the fixed rate. The same entry is the second character of custm,
  // which runs through the matrix row by row, but the third of custm2, which has the two diagonal
  // entries first. All three settings must name the same rate.
  b.map = {{0, 0}, {1, 1}, {2, BAYES_FIXED}, {3, 3}};
  w.bayes = &b;
  wopt.custm = "*0**";
  wopt.custm2 = "**0*";
  const std::string bytes = draw("opt_fixed.pdf");
  // b is local to this test while w belongs to the fixture, so the pointer is cleared before b
  // goes out of scope.
  w.bayes = nullptr;
  // The search is in the raw bytes, where the angle brackets stand as the octal escapes 074 and
  // 076. Three free parameters remain of four, and they are numbered without a gap, so no 4
  // appears.
  EXPECT_EQ(pdftest::count_of(bytes, "(\\074displayed\\076) Tj"), 3);
  EXPECT_TRUE(has_text(bytes, "   3 "));
  EXPECT_FALSE(has_text(bytes, "   4 "));
  EXPECT_TRUE(has_text(bytes, " 0"));
}

TEST_F(OptionsFixture, VaryingUserRatesWrapAfterFiveValuesAndHeatingTemperaturesRightAligned) {
  // Ten loci match the ten rates below and fill exactly two lines of five.
  w.loci = 10;
  d.loci = 10;
  o->mutation_own = 1;
  o->mutation_rates = {0.5, 0.6, 0.7, 0.8, 0.9, 1.1, 1.2, 1.3, 1.4, 1.5};
  o->heating = 1;
  o->heating_kind = 0;
  o->heated_chains = 4;
  o->heat[0] = 1.0;
  o->heat[1] = 1.5;
  o->heat[2] = 3.0;
  o->heat[3] = 1000000.0;
  o->heating_interval = 1;
  const std::string bytes = draw("opt_rates.pdf");
  EXPECT_TRUE(has_text(bytes, "Varying (user input)"));
  EXPECT_TRUE(has_text(bytes, "Rates per locus: "));
  // Each rate but the last is drawn with a comma and a blank, which is why the search for 1.50000
  // has neither.
  const auto first = pdftest::positions_of(bytes, "0.50000, ");
  const auto fifth = pdftest::positions_of(bytes, "0.90000, ");
  const auto sixth = pdftest::positions_of(bytes, "1.10000, ");
  const auto last = pdftest::positions_of(bytes, "1.50000");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(fifth.size(), 1u);
  ASSERT_EQ(sixth.size(), 1u);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_DOUBLE_EQ(first[0].first, 155);
  // Columns are 60 points apart: the fifth value is at 155 + 4 x 60 = 395, and the sixth goes back
  // to 155, one line of 15 points lower.
  EXPECT_DOUBLE_EQ(fifth[0].first, 395);
  EXPECT_DOUBLE_EQ(fifth[0].second, first[0].second);
  EXPECT_DOUBLE_EQ(sixth[0].first, 155);
  EXPECT_DOUBLE_EQ(sixth[0].second, first[0].second - 15);
  EXPECT_DOUBLE_EQ(last[0].second, sixth[0].second);

  EXPECT_TRUE(has_text(bytes, "Static heating scheme"));
  EXPECT_TRUE(has_text(bytes, "4 chains with  temperatures"));
  EXPECT_TRUE(has_text(bytes, "Swapping interval is 1\n"));
  const auto t1 = pdftest::positions_of(bytes, " 1.00 ");
  const auto t4 = pdftest::positions_of(bytes, "1000000.00 ");
  ASSERT_EQ(t1.size(), 1u);
  ASSERT_EQ(t4.size(), 1u);
  EXPECT_EQ(t1[0].second, t4[0].second);
  // With a common right edge the shorter text starts further right, so 1.00 must have a larger x
  // than 1000000.00 on the same line.
  EXPECT_GT(t1[0].first, t4[0].first);
}

TEST_F(OptionsFixture, ManyPopulationsWrapTheConnectionMatrix) {
  const long n = 18;
  w.numpop = n;
  d.numpop = n;
  d.popnames.clear();
  for (long i = 0; i < n; ++i)
    d.popnames.push_back("P" + std::to_string(i + 1));
  // Only the connection table is drawn here, from custm with its 18 x 18 = 324 entries; numpop2
  // and custm2 keep their values for two populations.
  wopt.custm = std::string(static_cast<size_t>(n * n), '*');
  // The table takes its height from this variable instead of the global page position. The checks
  // below compare heights only with each other, so the 600 enters none of them.
  float y = 600;
  pdf_print_connection_table(&y, &w, o, &d);
  const std::string bytes = pdftest::written_bytes("opt_conn.pdf");
  // The leading blank keeps the population name P17 from being counted as a column number.
  const auto seventeen = pdftest::positions_of(bytes, " 17");
  const auto eighteen = pdftest::positions_of(bytes, " 18");
  ASSERT_EQ(seventeen.size(), 1u);
  ASSERT_EQ(eighteen.size(), 1u);
  // In steps of 20 points from 160, number 17 is at 160 + 16 x 20 = 480, and 18 starts the second
  // header line.
  EXPECT_DOUBLE_EQ(seventeen[0].first, 480);
  EXPECT_DOUBLE_EQ(eighteen[0].first, 160);
  EXPECT_DOUBLE_EQ(eighteen[0].second, seventeen[0].second - 15);
  // every row: 16 cells on its first line, two on the next, at 165 and 185
  const auto cells = pdftest::positions_of(bytes, " *");
  // The full count is asserted first because the indexes below rely on the cells coming in drawing
  // order, with 0 to 17 forming the first row.
  ASSERT_EQ(cells.size(), static_cast<size_t>(n * n));
  // The sixteenth cell is at 165 + 15 x 20 = 465; the cells break one column earlier than the
  // header numbers, so both wraps are checked.
  EXPECT_DOUBLE_EQ(cells[15].first, 465);
  EXPECT_DOUBLE_EQ(cells[16].first, 165);
  EXPECT_DOUBLE_EQ(cells[17].first, 185);
  EXPECT_DOUBLE_EQ(cells[16].second, cells[0].second - 15);
}

}  // namespace
