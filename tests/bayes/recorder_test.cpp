// Recording posterior samples in memory and to the bayesallfile; the
// autocorrelation and effective-sample-size table.
#include "bayes/recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "allfile_chain.h"
#include "bayes/bayes.h"
#include "bayes/correlation.h"
#include "bayes/tables.h"
#include "common/printf_allfile_line.h"
#include "foundation/tools.h"
#include "sampler/world.h"

namespace {

// A cold chain with two populations and the rate modifier estimated.
struct rec_chain {
  world w;
  worldoptions wo;
  bayes b;
  rec_chain() {
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 2;
    b.numpop2 = 4;
    b.rate_on = 1;
    bayes_alloc_arrays(&b, 5);
    for (long i = 0; i < 5; i++) b.map[i] = bayes_map{i, i};
    w.bayes = &b;
    w.param0 = {0.01, 0.02, 100.0, 200.0, 1.0};
    wo.mu_rates = {1.5, 2.5};
    wo.lmu_rates = {0.0, 0.0};
    wo.inheritance_scalars = {1.0, 0.25};
    w.likelihood = {-12.5};
    w.G = 0;
    b.lnpgparam = -3.0;
    wo.custm2 = "****";
  }
};

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Recorder, InMemoryRowsAndGrowth) {
  rec_chain c;
  c.w.locus = 1;
  bayes_save(&c.w, 10);
  const double *row = c.b.samples.data();
  EXPECT_EQ(row[SAMPLE_LN_POST], -3.0);
  EXPECT_EQ(row[SAMPLE_LN_DATA_LIKE], -12.5);
  // Inheritance scalar 0.25 quarters the Thetas in the row only.
  EXPECT_DOUBLE_EQ(row[SAMPLE_VALUES + 0], 0.0025);
  EXPECT_DOUBLE_EQ(row[SAMPLE_VALUES + 1], 0.005);
  EXPECT_EQ(c.w.param0[0], 0.01);
  EXPECT_EQ(row[SAMPLE_VALUES + 2], 100.0);
  // The rate slot holds the locus's rate, not the vector's value.
  EXPECT_EQ(row[SAMPLE_VALUES + 4], 2.5);

  // Grows by 1000 rows after the 1st, 1001st and 2001st sample.
  EXPECT_EQ(c.b.samples_allocated, 1001);
  for (int i = 1; i < 1001; i++) bayes_save(&c.w, 10);
  EXPECT_EQ(c.b.samples_allocated, 2001);
  EXPECT_EQ(c.b.samples_used, 1001);
  // Emptied for the next locus, the block keeps its size.
  c.b.samples_used = 0;
  for (int i = 0; i < 500; i++) bayes_save(&c.w, 10);
  EXPECT_EQ(c.b.samples_allocated, 2001);
  EXPECT_EQ(c.b.samples.size(), 2001u * 7);
}

TEST(Recorder, BayesallfileIntervalAndLine) {
  struct Case {
    long interval;
    long samples;
    long lines;
  } cases[] = {{1, 5, 5}, {3, 10, 3}, {0, 4, 4}, {-2, 4, 4}};
  for (const Case &k : cases) {
    rec_chain c;
    c.wo.has_bayesmdimfile = 1;
    c.b.allfile_interval = k.interval;
    c.b.allfile_counts.assign(2, 0);
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_bayesallfile_test.txt";
    c.w.bayesmdimfile = znzopen(path.c_str(), "w", 0);
    ASSERT_NE(c.w.bayesmdimfile, nullptr);
    for (long i = 0; i < k.samples; i++) bayes_save(&c.w, (i + 1) * 100);
    Xznzclose(&c.w.bayesmdimfile);
    const std::string text = read_file(path);
    long lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, k.lines) << k.interval;
    EXPECT_EQ(c.b.samples_used, 0);
    EXPECT_EQ(c.b.samples_allocated, 1);
    EXPECT_EQ(c.b.allfile_counts[0], k.samples);
    if (k.interval == 3) {
      // The first line written is the third sample's.
      const std::string first = text.substr(0, text.find('\n'));
      EXPECT_EQ(first.substr(0, first.find('\t')), "300");
    }
  }
}

TEST(Recorder, LineColumnsAndDecimals) {
  struct Case {
    double v;
    int decimals;
  } cases[] = {{0.5, 4}, {5.0, 4}, {0.05, 5}, {5e-8, 10}, {5e-10, 20}, {123456.0, 0}, {5e9, 5},
               {150.0, 2}, {1500.0, 1}, {0.0005, 8}};
  for (const Case &c : cases) EXPECT_EQ(bayesallfile_decimals(c.v), c.decimals) << c.v;

  rec_chain c;
  c.b.map[1].target = 0;  // Theta_2 shares Theta_1: one column
  c.w.lnprior = -7.25;
  c.w.treelen = 0.125;
  std::vector<double> row = {-3.0, -12.5, 0.01, 0.01, 1e-16, 200.0, 1.5};
  const std::string line = bayesallfile_line(row.data(), &c.b, &c.w, 0, 1, 400);
  EXPECT_EQ(line, "400\t1\t2\t-3.000000\t-12.500000\t9.500000\t-7.250000\t0\t0.125000"
                  "\t0.01000\t0\t200.00\t1.5000\n");
}

// The to_chars writer against the printf writer it replaced, on rows that
// reach every branch of the columns: signed zeros, infinities and NaNs of
// the likelihoods, parameters at the decade bounds of their decimals, below
// the zero cut, at the top of the doubles, and a divergence time at the top
// of the floats. One buffer serves every row, as in a run.
TEST(Recorder, LineMatchesThePrintfWriterOnEdgeRows) {
  const double inf = INFINITY, nan = NAN;
  struct Case {
    double ln_post, ln_data, lnprior, treelen;
    std::vector<double> values;  // the 7 value positions (Theta_2 unused)
  } cases[] = {
      {-1234.56789, -1200.125, -7.25, 0.125, {0.0123456, 0, 123.456, 1e-16, 1.0, 0.5, 0.05}},
      {nan, -inf, -0.0, inf, {1e-15, 0, 0.1, 99.999996, 2.5, 0.0, 1e-9}},
      {-0.0, 1e300, 1e-300, -1e-7, {DBL_MAX, 0, 1e9, 999999999.5, 5e-324, -3.0, 1e22}},
      {0.0, -0.0, nan, -nan, {inf, 0, nan, 9.9999999e-9, 0.00099999, 1e-5, 123456789.5}},
  };
  allfile_chain c;
  std::string line;
  for (const Case &k : cases) {
    c.w.lnprior = k.lnprior;
    c.w.treelen = k.treelen;
    std::vector<double> row = {k.ln_post, k.ln_data};
    row.insert(row.end(), k.values.begin(), k.values.end());
    bayesallfile_line(line, row.data(), &c.b, &c.w, 1, 0, 123456789);
    EXPECT_EQ(line, printf_allfile::line(row.data(), &c.b, &c.w, 1, 0, 123456789));
  }
  // One column per shared value, D and S per event, three means, the
  // running value and the harmonic mean: 9 + 4 + 4 + 5 fields.
  long tabs = 0;
  for (char ch : line) tabs += ch == '\t';
  EXPECT_EQ(tabs, 21);

  // A mean of 1e60 is written whole (printf cells of 64 characters kept
  // its first 63 digits, without the point).
  c.w.bfmeans[c.w.locus * c.w.bfchains] = -1e60;
  bayesallfile_line(line, std::vector<double>(9, 1.0).data(), &c.b, &c.w, 1, 0, 1);
  char whole[128];
  std::snprintf(whole, sizeof whole, "\t%f\t", -1e60);
  EXPECT_NE(line.find(whole), std::string::npos) << line;
}

TEST(EssTable, RowsFormatsAndWarnings) {
  // Two populations, Theta_2 fixed at Theta_1 ('m'), one immigration rate
  // never moving (ESS 0), one locus.
  rec_chain c;
  c.b.rate_on = 0;
  bayes_alloc_arrays(&c.b, 4);
  for (long i = 0; i < 4; i++) c.b.map[i] = bayes_map{i, i};
  c.w.loci = 1;
  c.wo.custm2 = "mm**";
  c.b.map[1].target = 0;
  const double ac[5] = {0.1, 0.2, 1.0, 0.3, 0.4};
  const double ess[5] = {100.0, 50.0, 0.0, 30.0, 250.0};
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_ess_table.txt";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  print_bayes_ess(f, &c.w, 5, 2, ac, ess);
  std::fclose(f);
  const std::string text = read_file(path);
  const std::string expect =
      "  Parameter         Autocorrelation      Effective Sample size\n"
      "  ---------         ---------------      ---------------------\n"
      "  Theta_1=1 [m]       0.10000            100.00\n"
      "  Theta_2=1 [m]       0.10000            100.00\n"
      "  M_2->1                 1.00000                 0.00\n"
      "  M_1->2                 0.30000                30.00\n"
      "  Ln[Prob(D|P)]          0.40000               250.00\n"
      "\n";
  EXPECT_EQ(text, expect);
  // Short runs are warned of by the diagnostics, which name the locus and the
  // parameter; the table itself records nothing.
  EXPECT_EQ(c.w.warningstore, "");
}

TEST(AcceptanceTable, RowsAndLabels) {
  // Two populations, Theta_2 fixed ('0'), 3 of 10 Theta_1 proposals accepted.
  rec_chain c;
  c.b.rate_on = 0;
  bayes_alloc_arrays(&c.b, 4);
  c.wo.custm2 = "*0**";
  c.wo.usem = 1;
  c.w.accept_total = {3, 0, 5, 0, 0};
  c.w.tried_total = {10, 0, 20, 0, 0};
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_accept_table.txt";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  bayes_print_accept(f, &c.w);
  bayes_print_hyperprior(f, &c.w);  // hyperpriors off: nothing
  std::fclose(f);
  const std::string expect =
      "\n\n\nAcceptance ratios for all parameters and the genealogies\n"
      "---------------------------------------------------------------------\n\n"
      "Parameter           Accepted changes               Ratio\n"
      "Theta_1                      3/10                0.30000\n"
      "M_2->1                       5/20                0.25000\n";
  EXPECT_EQ(read_file(path), expect);
}
