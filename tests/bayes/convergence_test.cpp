// Gelman-Rubin statistic between replicates, on a chain built by hand: one
// population (one compared parameter, Theta) or two (four), with the sample
// rows of the replicates of one locus stored one after another.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/convergence.h"
#include "bayes/recorder.h"
#include "sampler/world.h"

namespace {

struct chain {
  world w;
  worldoptions wo;
  bayes b;
  explicit chain(long numpop) {
    w.wopt = &wo;
    w.bayes = &b;
    w.cold = 1;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    b.numpop2 = w.numpop2;
    b.numparams = w.numpop2;
    wo.gelman = 1;
    wo.replicate = 1;
  }
  ~chain() {
    free_convergence(&w);
    w.bayes = nullptr;
  }
  // Appends the rows of one replicate: values[row][parameter].
  void add_replicate(const std::vector<std::vector<double>> &rows) {
    const long n = b.numparams;
    for (const auto &r : rows) {
      b.samples.resize(static_cast<size_t>((b.samples_used + 1) * (n + 2)), 0.0);
      double *row = b.samples.data() + b.samples_used * (n + 2);
      for (long k = 0; k < n; ++k) row[SAMPLE_VALUES + k] = r[static_cast<size_t>(k)];
      ++b.samples_used;
    }
  }
  std::string table(long r, long replicates) {
    char *text = nullptr;
    size_t size = 0;
    FILE *mem = open_memstream(&text, &size);
    FILE *saved = stdout;
    stdout = mem;
    convergence_after_replicate(&w, r, replicates);
    stdout = saved;
    std::fclose(mem);
    std::string out(text, size);
    free(text);
    return out;
  }
};

std::vector<std::vector<double>> series(std::initializer_list<double> values) {
  std::vector<std::vector<double>> rows;
  for (double v : values) rows.push_back({v});
  return rows;
}

}  // namespace

TEST(Convergence, IdenticalReplicatesGiveJustBelowOne) {
  chain c(1);
  const auto rows = series({0.01, 0.02, 0.015, 0.03, 0.025});
  c.add_replicate(rows);
  EXPECT_EQ(c.table(0, 2), "");  // nothing after the first replicate
  c.add_replicate(rows);
  const std::string out = c.table(1, 2);
  const double N = 10.0;
  const double expected = std::sqrt((N / 2 - 1) / (N / 2));
  const convergence_record *r = c.w.convergence;
  EXPECT_NEAR(r->pairs[1], expected, 1e-12);  // above the diagonal: mean
  EXPECT_NEAR(r->pairs[2], expected, 1e-12);  // below: largest
  EXPECT_EQ(r->counts[0], 5);
  EXPECT_EQ(r->counts[1], 5);
  EXPECT_NEAR(r->mean_r, std::sqrt(4.0 / 5.0), 1e-12);  // n-bar 5, B 0
  EXPECT_NE(out.find("Overall convergence:\nMean sqrt(R)    = 0.894427\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Pairwise"), std::string::npos) << "Sum setting shows no pairs";
}

// Replicates sampling different places give values far above 1; the table
// with the Pairs setting shows the mean above and the largest value below
// the diagonal, and "-N-" for the replicate not yet run.
TEST(Convergence, SeparatedReplicatesAndThePairsTable) {
  chain c(1);
  c.wo.gelmanpairs = 1;
  c.add_replicate(series({1.0, 1.1, 0.9, 1.0}));
  c.table(0, 3);
  c.add_replicate(series({5.0, 5.1, 4.9, 5.0}));
  const std::string out = c.table(1, 3);
  const convergence_record *r = c.w.convergence;
  EXPECT_GT(r->pairs[0 * 3 + 1], 5.0);
  EXPECT_NE(out.find("   1      2      3 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("------  "), std::string::npos) << out;
  EXPECT_NE(out.find("  -N-  \n*"), std::string::npos) << out;  // row 1: cell (1,3) empty
  EXPECT_NE(out.find(" -N-    -N-   ------ \n"), std::string::npos) << out;
}

// Four compared parameters of two populations; the largest value is the one
// of the parameter that differs between the replicates.
TEST(Convergence, LargestValueComesFromTheParameterThatDiffers) {
  chain c(2);
  std::vector<std::vector<double>> a, b;
  for (int i = 0; i < 50; ++i) {
    const double e = (i % 5 - 2) * 0.001;
    a.push_back({0.01 + e, 0.02 + e, 100 + 1000 * e, 200 + 1000 * e});
    b.push_back({0.01 - e, 0.02 - e, 100 - 1000 * e, 260 - 1000 * e});
  }
  c.add_replicate(a);
  c.table(0, 2);
  c.add_replicate(b);
  c.table(1, 2);
  const convergence_record *r = c.w.convergence;
  EXPECT_GT(r->pairs[2], 10.0);  // M_1->2 is apart
  EXPECT_LT(r->pairs[2] / 4.0, r->pairs[1]);
  EXPECT_GT(r->max_r, 10.0);
  // The three shared parameters count close to 1 in the mean.
  EXPECT_NEAR((r->pairs[1] * 4.0 - r->pairs[2]) / 3.0, 1.0, 0.02);
}

TEST(Convergence, OffWithoutReplicatesOrWithoutTheSetting) {
  for (int variant = 0; variant < 2; ++variant) {
    chain c(1);
    if (variant == 0) c.wo.replicate = 0;
    else c.wo.gelman = 0;
    c.add_replicate(series({1.0, 2.0}));
    c.table(0, 2);
    c.add_replicate(series({1.0, 2.0}));
    EXPECT_EQ(c.table(1, 2), "");
    EXPECT_EQ(c.w.convergence, nullptr);
  }
}

// With the bayesallfile on no rows stay in memory; the running values of
// each replicate give the same statistic as the rows would.
TEST(Convergence, RunningValuesMatchTheStoredRows) {
  chain rows(2), live(2);
  rows.wo.gelmanpairs = live.wo.gelmanpairs = 1;
  live.w.replicates = 3;
  std::string from_rows, from_live;
  for (long r = 0; r < 3; ++r) {
    std::vector<std::vector<double>> rep;
    for (int i = 0; i < 40; ++i)
      rep.push_back({0.01 + 0.001 * ((i * 7 + r) % 11), 0.02 + 0.002 * ((i * 3) % 5),
                     100.0 + 10.0 * ((i + r) % 9), 50.0 + r + (i % 4)});
    rows.add_replicate(rep);
    for (const auto &v : rep) convergence_sample(&live.w, v.data());
    from_rows += rows.table(r, 3);
    from_live += live.table(r, 3);
  }
  EXPECT_FALSE(from_rows.empty());
  EXPECT_EQ(from_live, from_rows);
  EXPECT_NEAR(live.w.convergence->mean_r, rows.w.convergence->mean_r, 1e-9);
}
