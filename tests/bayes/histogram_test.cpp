// Smoothing, summaries and the combination over loci on hand-made histograms.
#include "bayes/histogram.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

double sum_of(const std::vector<float> &v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// One parameter's bins with their flag strings, summarised as the report does.
struct param_hist {
  std::vector<float> density;
  std::vector<float> raw;
  std::vector<char> hpd50, hpd95;
  hpd_summary s;
  explicit param_hist(std::vector<float> d) : density(std::move(d)), raw(density) {
    hpd50.assign(density.size(), 'x');
    hpd95.assign(density.size(), 'x');
  }
  void summarize(double lower, double upper) {
    const auto bins = static_cast<int64_t>(density.size());
    s = summarize_param_bins(density.data(), raw.data(), hpd50.data(), hpd95.data(), bins, lower,
                             upper, (upper - lower) / static_cast<double>(bins));
  }
};

std::vector<float> spikes(size_t bins, std::vector<size_t> at) {
  std::vector<float> v(bins, 0.0f);
  for (size_t k : at) v[k] = 1.0f;
  return v;
}

}  // namespace

TEST(BayesSmooth, HalfWidthGrowsWithTheSquareRootOfTheBins) {
  const struct { int64_t bins, h; } cases[] = {{1, 5}, {16, 5}, {36, 6}, {1500, 38}, {2500, 50}};
  for (const auto &c : cases) EXPECT_EQ(smoothing_half_width(c.bins), c.h) << c.bins;
}

TEST(BayesSmooth, SpikeTakesTheKernelShapeAndKeepsItsMass) {
  // A single count in the middle of 41 bins, h = 5: the outermost weights are
  // zero, so 2h - 1 bins carry mass, shaped 1 - (k/h)^2.
  std::vector<float> v = spikes(41, {20});
  bayes_smooth(v.data(), 41, 5, 0);
  EXPECT_NEAR(sum_of(v), 1.0, 1e-6);
  int nonzero = 0;
  for (float x : v) nonzero += x > 0.0f;
  EXPECT_EQ(nonzero, 9);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_FLOAT_EQ(v[20 + k], v[20 - k]);
    EXPECT_NEAR(v[20 + k] / v[20], 1.0 - (k / 5.0) * (k / 5.0), 1e-6);
  }
}

TEST(BayesSmooth, EdgeModes) {
  // Edge mode 1 repeats the end values: a constant stays that constant.
  std::vector<float> v(30, 2.5f);
  bayes_smooth(v.data(), 30, 5, 1);
  for (float x : v) EXPECT_FLOAT_EQ(x, 2.5f);

  // Edge mode 0 pads with zeros: the total is kept, mass moves inward.
  std::vector<float> w(30, 2.5f);
  bayes_smooth(w.data(), 30, 5, 0);
  EXPECT_NEAR(sum_of(w), 75.0, 1e-4);
  EXPECT_LT(w[0], w[15]);
  EXPECT_LT(w[29], w[15]);
  EXPECT_GT(w[15], 2.5f);
  EXPECT_FLOAT_EQ(w[0], w[29]);

  // Nothing to do on an empty series.
  bayes_smooth(nullptr, 0, 5, 0);
}

TEST(HpdSummary, SpikeGivesNestedIntervalsAroundItsBin) {
  // 100 bins on [0, 10), all mass in bin 40, h = 10. The smoothed spike holds
  // bins 31..49; the 50% set is 37..43, the 95% set 32..48 (worked by hand
  // from the kernel weights 0.75 (1 - (k/10)^2)).
  param_hist p(spikes(100, {40}));
  p.summarize(0.0, 10.0);
  ASSERT_TRUE(p.s.valid);
  EXPECT_NEAR(p.s.mode, 4.05, 1e-9);
  EXPECT_NEAR(p.s.median, 4.05, 1e-9);
  EXPECT_NEAR(p.s.hpd50_low, 3.7, 1e-9);
  EXPECT_NEAR(p.s.hpd50_high, 4.4, 1e-9);
  EXPECT_NEAR(p.s.hpd95_low, 3.2, 1e-9);
  EXPECT_NEAR(p.s.hpd95_high, 4.9, 1e-9);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(p.hpd50[k], (k >= 37 && k <= 43) ? '1' : '0') << k;
    EXPECT_EQ(p.hpd95[k], (k >= 32 && k <= 48) ? '1' : '0') << k;
  }
  // The smoothed density integrates to 1, the raw copy is mass per bin.
  EXPECT_NEAR(sum_of(p.density) * 0.1, 1.0, 1e-5);
  EXPECT_FLOAT_EQ(p.raw[40], 1.0f);
  EXPECT_NEAR(sum_of(p.raw), 1.0, 1e-6);
}

TEST(HpdSummary, TiesGoToTheLowerModeAndOnlyTheModesRunMakesTheInterval) {
  // Two equal peaks far apart: the mode is the lower one; both runs are
  // flagged, but the interval is the run around the mode.
  param_hist p(spikes(100, {20, 70}));
  p.summarize(0.0, 10.0);
  EXPECT_NEAR(p.s.mode, 2.05, 1e-9);
  EXPECT_NEAR(p.s.hpd50_low, 1.7, 1e-9);
  EXPECT_NEAR(p.s.hpd50_high, 2.4, 1e-9);
  EXPECT_EQ(p.hpd50[70], '1');
  EXPECT_EQ(p.hpd95[70], '1');
  EXPECT_LT(p.s.hpd95_high, 5.0);
}

TEST(HpdSummary, FlatPosteriorTiesAreInsideTheSets) {
  // Flat over 101 bins on [0, 101): after smoothing the bins 9..91 hold one
  // equal value; the mode is the first of them, ties at the threshold are
  // all inside the 50% set, and the median is the middle bin.
  param_hist p(std::vector<float>(101, 1.0f));
  p.summarize(0.0, 101.0);
  EXPECT_NEAR(p.s.mode, 9.5, 1e-9);
  EXPECT_NEAR(p.s.median, 50.5, 1e-9);
  EXPECT_NEAR(p.s.hpd50_low, 9.0, 1e-9);
  EXPECT_NEAR(p.s.hpd50_high, 92.0, 1e-9);
  EXPECT_LE(p.s.hpd95_low, p.s.hpd50_low);
  EXPECT_GE(p.s.hpd95_high, p.s.hpd50_high);
  EXPECT_GE(p.s.hpd95_low, 0.0);
  EXPECT_LE(p.s.hpd95_high, 101.0);
}

TEST(HpdSummary, PosteriorAgainstTheBoundsReachesTheBounds) {
  param_hist low(spikes(100, {0}));
  low.summarize(1.0, 2.0);
  EXPECT_NEAR(low.s.mode, 1.005, 1e-12);
  EXPECT_DOUBLE_EQ(low.s.hpd50_low, 1.0);
  EXPECT_DOUBLE_EQ(low.s.hpd95_low, 1.0);

  param_hist high(spikes(100, {99}));
  high.summarize(1.0, 2.0);
  EXPECT_DOUBLE_EQ(high.s.hpd50_high, 2.0);
  EXPECT_DOUBLE_EQ(high.s.hpd95_high, 2.0);
}

TEST(HpdSummary, EmptyHistogramIsNotAvailableAndHasNoNaN) {
  param_hist p(std::vector<float>(50, 0.0f));
  p.summarize(0.0, 1.0);
  EXPECT_FALSE(p.s.valid);
  for (float x : p.density) EXPECT_EQ(x, 0.0f);
  for (float x : p.raw) EXPECT_EQ(x, 0.0f);
  for (char c : p.hpd50) EXPECT_EQ(c, '0');
  EXPECT_FALSE(std::isnan(p.s.mode + p.s.median + p.s.hpd95_low + p.s.hpd95_high));
}

TEST(FillParamBins, BoundsAndNormalisation) {
  // 10 bins on [0, 1): a value below the bound counts in the first bin, one at
  // or above the upper bound in the last.
  const double values[] = {-0.5, 0.0, 0.05, 0.55, 0.999, 1.0, 3.0};
  std::vector<float> d(10, 0.0f);
  double sum = 0.0, sumsq = 0.0;
  const int64_t n = fill_param_bins(values, 7, 1, 10, 0.0, 1.0, 0.1, d.data(), &sum, &sumsq);
  EXPECT_EQ(n, 7);
  const float unit = 1.0f / (7.0f * 0.1f);
  EXPECT_FLOAT_EQ(d[0], 3 * unit);
  EXPECT_FLOAT_EQ(d[5], unit);
  EXPECT_FLOAT_EQ(d[9], 3 * unit);
  EXPECT_NEAR(sum_of(d) * 0.1, 1.0, 1e-6);
  EXPECT_NEAR(sum, 0.0 + 0.05 + 0.55 + 0.999 + 1.0 + 3.0 - 0.5, 1e-6);
  EXPECT_NEAR(sumsq, 0.25 + 0.0025 + 0.3025 + 0.998001 + 1.0 + 9.0, 1e-5);

  // Samples are rows of a block: the stride picks one column.
  const double rows[] = {0.15, 9.0, 0.25, 9.0};
  std::vector<float> e(10, 0.0f);
  sum = sumsq = 0.0;
  EXPECT_EQ(fill_param_bins(rows, 2, 2, 10, 0.0, 1.0, 0.1, e.data(), &sum, &sumsq), 2);
  EXPECT_FLOAT_EQ(e[1], 5.0f);
  EXPECT_FLOAT_EQ(e[2], 5.0f);

  // No samples: no bins and no division by zero.
  std::vector<float> z(10, 0.0f);
  sum = sumsq = 0.0;
  EXPECT_EQ(fill_param_bins(rows, 0, 2, 10, 0.0, 1.0, 0.1, z.data(), &sum, &sumsq), 0);
  for (float x : z) EXPECT_EQ(x, 0.0f);
}

TEST(CombineLoci, ProductOfPosteriorsOverThePrior) {
  // Four bins of width 1 on [0, 4) under a uniform prior 1/4. Bin 0 holds the
  // masses 0.02 and 0.05: F = ln 0.02 + ln 0.05 - ln(1/4). Bin 3 has no mass in
  // locus A, so it has no combined mass.
  const std::vector<float> a = {0.02f, 0.48f, 0.50f, 0.00f};
  const std::vector<float> b = {0.05f, 0.45f, 0.30f, 0.20f};
  const locus_bins loci[] = {{a.data(), 4, 0}, {b.data(), 4, 0}};
  const std::vector<double> lp(4, std::log(0.25));
  std::vector<float> d(4, -1.0f);
  double mean = -1.0;
  const double lognorm = combine_param_bins(loci, 2, 4, 0.0, 1.0, lp.data(), d.data(), &mean);

  const double e0 = 0.02 * 0.05 * 4, e1 = 0.48 * 0.45 * 4, e2 = 0.50 * 0.30 * 4;
  const double total = e0 + e1 + e2;
  EXPECT_NEAR(lognorm, std::log(total), 1e-6);
  EXPECT_NEAR(d[0], e0 / total, 1e-6);
  EXPECT_NEAR(d[1], e1 / total, 1e-6);
  EXPECT_NEAR(d[2], e2 / total, 1e-6);
  EXPECT_EQ(d[3], 0.0f);
  EXPECT_NEAR(sum_of(d) * 1.0, 1.0, 1e-6);
  EXPECT_NEAR(mean, (0.5 * e0 + 1.5 * e1 + 2.5 * e2) / total, 1e-6);
}

TEST(CombineLoci, ZeroMassInOneLocusIsZeroCombinedMass) {
  // Three loci under a gamma-like prior; bin 1 has mass only in the first
  // locus, bin 2 in all three. Only bin 2 survives, with F = sum ln m - 2 p.
  const std::vector<float> a = {0.0f, 0.1f, 0.9f};
  const std::vector<float> b = {0.5f, 0.0f, 0.5f};
  const std::vector<float> c = {0.0f, 0.0f, 1.0f};
  const locus_bins loci[] = {{a.data(), 3, 0}, {b.data(), 3, 0}, {c.data(), 3, 0}};
  const std::vector<double> lp = {-1.0, -2.0, -3.0};
  std::vector<float> d(3, -1.0f);
  double mean = 0.0;
  const double width = 0.5;
  const double lognorm = combine_param_bins(loci, 3, 3, 1.0, width, lp.data(), d.data(), &mean);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 0.0f);
  EXPECT_NEAR(d[2], 1.0 / width, 1e-6);
  EXPECT_NEAR(lognorm, std::log(0.9) + std::log(0.5) + 6.0 + std::log(width), 1e-5);
  EXPECT_NEAR(mean, 1.0 + 2.5 * width, 1e-9);

  // A locus whose bins start later in the combined layout lines up by shift.
  const std::vector<float> late = {0.5f, 0.5f};
  const locus_bins shifted[] = {{a.data(), 3, 0}, {late.data(), 2, 1}};
  combine_param_bins(shifted, 2, 3, 1.0, width, lp.data(), d.data(), &mean);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_GT(d[1], 0.0f);
  EXPECT_GT(d[2], d[1]);
}

TEST(CombineLoci, DisjointPosteriorsHaveNoMassAndNoNaN) {
  const std::vector<float> a = {1.0f, 0.0f};
  const std::vector<float> b = {0.0f, 1.0f};
  const locus_bins loci[] = {{a.data(), 2, 0}, {b.data(), 2, 0}};
  const std::vector<double> lp(2, 0.0);
  std::vector<float> d(2, -1.0f);
  double mean = -1.0;
  EXPECT_EQ(combine_param_bins(loci, 2, 2, 0.0, 1.0, lp.data(), d.data(), &mean), -FLT_MAX);
  EXPECT_EQ(d[0], 0.0f);
  EXPECT_EQ(d[1], 0.0f);
  EXPECT_EQ(mean, 0.0);
}
