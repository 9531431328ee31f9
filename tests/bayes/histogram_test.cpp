// Smoothing, summaries and the combination over loci on hand-made histograms.
#include "bayes/histogram.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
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

namespace {

// Exact summaries of a sorted sample: median (mean of the middle pair) and
// the shortest interval holding a share of the values.
double sample_median(const std::vector<double> &x) {
  const size_t n = x.size();
  return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}
std::pair<double, double> sample_hpd(const std::vector<double> &x, double share) {
  const auto n = static_cast<size_t>(x.size());
  const auto m = static_cast<size_t>(std::ceil(share * static_cast<double>(n)));
  std::pair<double, double> best{x.front(), x.back()};
  for (size_t i = 0; i + m - 1 < n; ++i)
    if (x[i + m - 1] - x[i] < best.second - best.first) best = {x[i], x[i + m - 1]};
  return best;
}

// Samples at the quantiles (i + 1/2)/n of a distribution: a sample without
// chance in it, whose summaries are known.
std::vector<double> quantile_sample(size_t n, const std::function<double(double)> &inverse) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = inverse((static_cast<double>(i) + 0.5) / static_cast<double>(n));
  return x;
}

double normal_inverse(double p) {
  // Bisection on the normal distribution function: slow and plain.
  double lo = -10.0, hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Bins the samples as the report does and summarises them.
param_hist binned(const std::vector<double> &x, int64_t bins, double lower, double upper) {
  const double width = (upper - lower) / static_cast<double>(bins);
  std::vector<float> d(static_cast<size_t>(bins), 0.0f);
  double sum = 0.0, sumsq = 0.0;
  fill_param_bins(x.data(), static_cast<int64_t>(x.size()), 1, bins, lower, upper, width, d.data(),
                  &sum, &sumsq);
  param_hist p(d);
  p.s = summarize_param_bins(p.density.data(), p.raw.data(), p.hpd50.data(), p.hpd95.data(), bins,
                             lower, upper, width, true, static_cast<int64_t>(x.size()));
  return p;
}

}  // namespace

// The median and the 50% and 95% limits are those of the samples, within one
// bin, whatever their shape: a narrow bell on a wide prior (the smoothing of
// old widened it by +-38 bins), a posterior piled against the lower bound,
// one piled against the upper bound, and two separate groups.
TEST(HpdSummary, LimitsAreThoseOfTheSamplesWithinOneBin) {
  const struct {
    const char *name;
    std::vector<double> x;
    double lower, upper;
  } cases[] = {
      {"narrow bell", quantile_sample(4000, [](double p) { return 10.0 + 2.0 * normal_inverse(p); }),
       0.0, 5000.0},
      {"against the lower bound",
       quantile_sample(3000, [](double p) { return -5.0 * std::log1p(-p); }), 0.0, 100.0},
      {"against the upper bound",
       quantile_sample(3000, [](double p) { return 1.0 - 0.1 * std::sqrt(1.0 - p); }), 0.0, 1.0},
      {"two groups",
       quantile_sample(2000, [](double p) { return p < 0.7 ? 20.0 + 10.0 * p : 70.0 + 3.0 * p; }),
       0.0, 100.0},
  };
  for (const auto &c : cases) {
    const int64_t bins = 1500;
    const double width = (c.upper - c.lower) / bins;
    std::vector<double> x = c.x;
    std::sort(x.begin(), x.end());
    const param_hist p = binned(x, bins, c.lower, c.upper);
    ASSERT_TRUE(p.s.valid) << c.name;
    EXPECT_NEAR(p.s.median, sample_median(x), width) << c.name;
    // Where a flat stretch makes many intervals about as short, binning may
    // pick another of them: each interval must hold its share of the samples
    // and be no longer than the shortest, within a bin.
    // The 50% interval is the shortest inside the 95% one, so that the two
    // nest; here they would nest anyway.
    for (const auto &[share, low, high] : {std::tuple{0.50, p.s.hpd50_low, p.s.hpd50_high},
                                           std::tuple{0.95, p.s.hpd95_low, p.s.hpd95_high}}) {
      const auto best = sample_hpd(x, share);
      const auto inside = std::count_if(x.begin(), x.end(), [&](double v) {
        return v >= low - width && v <= high + width;
      });
      EXPECT_GE(static_cast<double>(inside), std::ceil(share * static_cast<double>(x.size())))
          << c.name << " " << share;
      EXPECT_LE(high - low, best.second - best.first + width) << c.name << " " << share;
    }
    // The 95% interval is one of a kind here: it must be where the samples put it.
    const auto i95 = sample_hpd(x, 0.95);
    EXPECT_NEAR(p.s.hpd95_low, i95.first, width) << c.name;
    EXPECT_NEAR(p.s.hpd95_high, i95.second, width) << c.name;
    EXPECT_LE(p.s.hpd50_low, p.s.mode) << c.name;
    EXPECT_LE(p.s.mode, p.s.hpd50_high) << c.name;
    // The flags mark the bins of the intervals.
    for (int64_t k = 0; k < bins; ++k) {
      const double mid = c.lower + (static_cast<double>(k) + 0.5) * width;
      if (mid > i95.first + width && mid < i95.second - width) {
        ASSERT_EQ(p.hpd95[static_cast<size_t>(k)], '1') << c.name << " bin " << k;
      }
      if (mid < i95.first - width || mid > i95.second + width) {
        ASSERT_EQ(p.hpd95[static_cast<size_t>(k)], '0') << c.name << " bin " << k;
      }
    }
  }
}

// The mode comes from a kernel density whose bandwidth follows the samples:
// a normal sample has its mode at its centre, and a sample piled against a
// bound has its mode in the first bin, because the kernel is reflected there
// instead of losing mass to zeros beyond the bound.
TEST(HpdSummary, ModeOfTheReflectedKernelDensity) {
  const param_hist bell = binned(
      quantile_sample(4000, [](double p) { return 300.0 + 40.0 * normal_inverse(p); }), 1000, 0.0,
      1000.0);
  EXPECT_NEAR(bell.s.mode, 300.0, 3.0);
  // Silverman's rule: 0.9 sd n^(-1/5) with sd 40 (the IQR/1.34 is about the same).
  EXPECT_NEAR(bell.s.bandwidth, 0.9 * 40.0 * std::pow(4000.0, -0.2), 0.3);

  const param_hist piled = binned(
      quantile_sample(3000, [](double p) { return -5.0 * std::log1p(-p); }), 1000, 0.0, 100.0);
  EXPECT_NEAR(piled.s.mode, 0.05, 1e-9);
  // The density integrates to 1 over the prior range.
  EXPECT_NEAR(sum_of(piled.density) * 0.1, 1.0, 1e-4);
}

TEST(KernelSmooth, ReflectionKeepsAFlatDensityFlatAndTheMass) {
  // Zero padding would pull the ends of a flat histogram down to half.
  std::vector<float> flat(200, 1.0f);
  reflected_kernel_smooth(flat.data(), 200, 7.5);
  for (float x : flat) EXPECT_NEAR(x, 1.0f, 1e-4);

  // A spike keeps its mass and takes the Gaussian shape.
  std::vector<float> v = spikes(101, {50});
  reflected_kernel_smooth(v.data(), 101, 4.0);
  EXPECT_NEAR(sum_of(v), 1.0, 1e-6);
  EXPECT_NEAR(v[54] / v[50], std::exp(-0.5), 1e-4);
  EXPECT_FLOAT_EQ(v[46], v[54]);

  // A spike in the first bin: its mirror image folds the lower tail back in.
  std::vector<float> edge = spikes(101, {0});
  reflected_kernel_smooth(edge.data(), 101, 4.0);
  EXPECT_NEAR(sum_of(edge), 1.0, 1e-6);
  EXPECT_GT(edge[0], edge[1]);
  EXPECT_NEAR(edge[3] / edge[0],
              (std::exp(-9.0 / 32.0) + std::exp(-16.0 / 32.0)) / (1.0 + std::exp(-1.0 / 32.0)),
              1e-4);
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
