/*
 * Checks the text reports on the input data: the summary, the data echo, the allele spectra, the
 * site rates and weights, and the list of subsampled individuals. prepare() reads a fixture file
 * and completes the mutation models of each locus, and report_of() joins what the printers write
 * into one string. That string is compared with stored golden texts or searched for fragments.
 * Some printers write to f.w.outfile, so it must be open before report_of() is called.
 */
#include "data/summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/mutationmodel.h"
#include "data/sequence.h"
#include "data_test_util.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so a missing golden text shows
// up as a failed comparison.
std::string fixture_text(const std::string &name) {
  std::ifstream in(std::string(TOLVARY_TEST_DATA) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a fixture and completes its mutation models as the run start does.
void prepare(data_fixture &f, const char *name) {
  // The reader gets the text itself rather than a path, so the file name has to be set by hand.
  f.opt.infile_name = name;
  f.read(fixture_text(name));
  for (long l = 0; l < f.d.loci; ++l) {
    init_sequences_aliases(&f.w, &f.opt, &f.d, l);
    set_subloci_frequencies_alleles(&f.w, &f.opt, &f.d, l);
    finish_mutationmodel(&f.w, &f.d, &f.opt, l);
  }
  f.w.outfile = std::tmpfile();
}

// The summary, then (in the report) the data echo and the spectra.
std::string report_of(data_fixture &f) {
  // The summary goes to a stream of its own, while the echo and the spectra go to f.w.outfile; the
  // two texts are joined in that order. The call also has lasting effects: print_data_flag stays
  // set, and print_spectra() fills in allele states and excluded loci.
  FILE *out = std::tmpfile();
  print_data_summary(out, &f.w, &f.opt, &f.d);
  std::string text = file_text(out);
  std::fclose(out);
  f.opt.print_data_flag = 1;
  print_data(&f.w, &f.opt, &f.d);
  print_spectra(&f.w, &f.opt, &f.d);
  return text + file_text(f.w.outfile);
}

// Golden texts live beside the fixtures as golden.<fixture>.
TEST(DataSummary, GoldenTextsOfSequenceMicrosatelliteAndAllelicData) {
  for (const char *name : {"infile.seq2pop", "infile.msat2pop", "infile.allele1pop"}) {
    data_fixture f;
    prepare(f, name);
    std::string text = report_of(f);
    std::string golden = std::string("golden.") + name;
    // With this variable set the test rewrites the golden files in the data directory and compares
    // nothing, so it passes whatever the text is.
    if (std::getenv("TOLVARY_WRITE_GOLDEN") != nullptr) {
      std::ofstream(std::string(TOLVARY_TEST_DATA) + "/" + golden) << text;
      continue;
    }
    EXPECT_EQ(text, fixture_text(golden)) << name;
  }
}

TEST(DataSummary, SpectraSetAlleleStatesAndExcludeEmptySnpLoci) {
  data_fixture f;
  prepare(f, "infile.msat2pop");
  // The returned text is dropped: the call is made for the values that print_spectra() stores in
  // the models.
  report_of(f);
  const mutationmodel &m = f.w.mutationmodels[1];
  EXPECT_EQ(m.numstates, 3);
  EXPECT_EQ(m.numallelestates, 4);
  // The allele frequency is spread evenly over the allele states, 1/4 here, while freqs holds a
  // separate set of values.
  EXPECT_DOUBLE_EQ(m.allele_freq, 0.25);
  EXPECT_DOUBLE_EQ(m.freqs[0], 0.5);
  data_fixture snp;
  // The first locus has nothing but an unknown base and is marked to be skipped; the second has
  // one known base and stays.
  snp.read("n 1 2\n1 1\n1 pop\nind1      ?\nind1      A\n");
  snp.w.outfile = std::tmpfile();
  print_spectra(&snp.w, &snp.opt, &snp.d);
  EXPECT_EQ(snp.d.skiploci[0], 1);
  EXPECT_EQ(snp.d.skiploci[1], 0);
}

TEST(DataSummary, PopulationColumnWidthAndSubsampleBlock) {
  data_fixture f;
  f.read("a 2 1\n1 " + std::string(50, 'P') + "\nind1      AB\n1 Q\nq1        AA\n");
  f.w.outfile = std::tmpfile();
  std::string text = report_of(f);
  // The summary cuts the name of 50 letters to 40, and the subsample block below cuts it to 10 and
  // pads the short name Q to the same width.
  EXPECT_NE(text.find("  1 " + std::string(40, 'P') + "     1"), std::string::npos) << text;
  FILE *out = std::tmpfile();
  print_random_subset(out, &f.d, &f.opt);
  // Without subsampling the block shrinks to two line ends.
  EXPECT_EQ(file_text(out), "\n\n");
  std::fclose(out);
  f.opt.random_subset = 1;
  out = std::tmpfile();
  print_random_subset(out, &f.d, &f.opt);
  EXPECT_EQ(file_text(out),
            "\nData set was subsampled and used a random sample of size: 1\n\n"
            "Locus Population Individuals\n"
            "----- ---------- "
            "---------------------------------------------------------------------\n"
            "    1 PPPPPPPPPP ind1 \n"
            "      Q          q1 \n"
            "\n\n");
  std::fclose(out);
}

TEST(DataSummary, SiteRateTableAndWeightListing) {
  data_fixture f;
  f.opt.rates_count = 2;
  f.opt.rates = {0.5, 1.5};
  f.opt.prob_rates = {0.4, 0.6};
  prepare(f, "infile.seq2pop");
  std::string text = report_of(f);
  // The mean of these rates is 0.4 * 0.5 + 0.6 * 1.5 = 1.1, and the table shows them as given, not
  // scaled to mean 1. Each locus has one row per rate, and a blank line separates the loci.
  EXPECT_NE(text.find("Site Rate variation per locus\n"
                      "-----------------------------\n"
                      "\nLocus Sublocus Region type     Rate of change    Probability  Patch size\n" +
                      std::string(74, '-') + "\n"
                      "   1       1        1           0.500            0.400            1.000\n"
                      "   1       1        2           1.500            0.600            1.000\n\n"
                      "   2       1        1           0.500            0.400            1.000\n"),
            std::string::npos)
      << text;
  f.opt.weights = 1;
  // The weights are set directly in the models in place of a weight file, so the listing shows one
  // 2 per site.
  for (auto &m : f.w.mutationmodels) std::fill(m.weight.begin(), m.weight.end(), (int16_t)2);
  FILE *out = std::tmpfile();
  f.opt.print_data_flag = 1;
  print_weights(out, &f.w, &f.opt, 0);
  EXPECT_EQ(file_text(out), "\n    Sites are weighted as follows:\n\n             22222222\n\n");
  std::fclose(out);
}

TEST(DataSummary, ManyLociGiveTheOneLineSummary) {
  // The two values lie on either side of the limit: 500 loci still get the full table, and 501 get
  // the single line instead.
  for (long loci : {500L, 501L}) {
    data_fixture f;
    std::string text = "s 1 " + std::to_string(loci) + "\n";
    for (long l = 0; l < loci; ++l) text += "2 ";
    text += "\n1 pop\n";
    for (long l = 0; l < loci; ++l) text += "ind1      AC\n";
    f.read(text);
    f.w.outfile = std::tmpfile();
    std::string out = report_of(f);
    bool one_line = out.find("501 loci with minimal 2 and maximal 2 subloci\n") != std::string::npos;
    bool table = out.find("Total of all populations") != std::string::npos;
    EXPECT_EQ(one_line, loci == 501) << loci;
    EXPECT_EQ(table, loci == 500) << loci;
  }
}

}  // namespace

namespace {

TEST(DataSummary, MicrosatelliteRunsAreLabelledByTheirStepModel) {
  // The data type line and every sublocus name the step model in use, with
  // the multistep tune and upchance.
  struct row {
    int submodel;
    const char *datatype, *model;
  } rows[] = {{1, "Microsatellite data [Stepwise]", "Stepwise Model  [none]"},
              {2, "Microsatellite data [Multistep]", "Multistep Model [tune=0.300, upchance=0.400]"}};
  for (const row &r : rows) {
    data_fixture f;
    // The step model and its parameters are set before prepare(), so they are in place when the
    // data are read and the models completed. The stepwise case gets the same tune and upchance
    // but must print [none].
    f.opt.micro_submodel = r.submodel;
    f.opt.micro_tune = 0.3;
    f.opt.micro_pinc = 0.4;
    prepare(f, "infile.msat2pop");
    FILE *out = std::tmpfile();
    print_data_summary(out, &f.w, &f.opt, &f.d);
    const std::string text = file_text(out);
    std::fclose(out);
    EXPECT_NE(text.find(r.datatype), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("     1         1 ") + r.model), std::string::npos) << text;
    // The name of the other step model must not occur anywhere in the summary.
    EXPECT_EQ(text.find(r.submodel == 2 ? "Stepwise" : "Multistep"), std::string::npos) << text;
  }
}

}  // namespace
