/*
 * Checks the discrete gamma rate categories against known values and against properties that hold
 * for any shape. The tests size the output buffers and pass them to initgammacat, which fills one
 * rate and one log probability per category, so probabilities are exponentiated before use. The
 * text entry point, gamma_rates, is held to the same two-category values, but its probabilities
 * are compared directly, without exponentiating.
 */
#include "data/laguerre.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/child.h"

namespace {

// Both vectors need n entries, in the order the categories are returned, because the check indexes
// them up to n.
struct gamma_case {
  long n;
  double alpha;
  std::vector<double> rates, probs;
};

TEST(GammaCategories, QuadratureNodesAndWeights) {
  // The last two rows follow a normal curve of mean 1 and deviation 1/sqrt(alpha): alpha 100 gives
  // 1 - 0.1 and 1 + 0.1.
  const gamma_case cases[] = {
      {1, 0.7, {1.0}, {1.0}},
      {2, 0.5, {0.612574, 2.720759}, {0.816228, 0.183772}},
      {4, 1.0, {0.371646, 1.285818, 2.865589, 5.476947}, {0.446871, 0.477636, 0.074178, 0.001316}},
      {2, 100.0, {0.9, 1.1}, {0.5, 0.5}},
      {3, 400.0, {1.0 - std::sqrt(3.0) * 0.05, 1.0, 1.0 + std::sqrt(3.0) * 0.05},
       {1.0 / 6, 2.0 / 3, 1.0 / 6}},
  };
  for (const auto &c : cases) {
    std::vector<double> rates(c.n), logp(c.n);
    initgammacat(c.n, rates.data(), logp.data(), c.alpha, 1.0);
    for (long i = 0; i < c.n; ++i) {
      EXPECT_NEAR(rates[i], c.rates[i], 2e-6) << "n=" << c.n << " alpha=" << c.alpha << " i=" << i;
      EXPECT_NEAR(std::exp(logp[i]), c.probs[i], 2e-6) << "n=" << c.n << " alpha=" << c.alpha;
    }
  }
}

TEST(GammaCategories, MeanRateIsOneForEveryCount) {
  for (long n = 1; n <= 9; ++n)
    for (double alpha : {0.1, 0.5, 2.0, 50.0, 150.0}) {
      std::vector<double> rates(n), logp(n);
      initgammacat(n, rates.data(), logp.data(), alpha, 1.0);
      double sum = 0, mean = 0;
      for (long i = 0; i < n; ++i) {
        sum += std::exp(logp[i]);
        // For n=2 and alpha=0.5 this adds 0.816228 * 0.612574 and 0.183772 * 2.720759, about 0.5
        // each.
        mean += std::exp(logp[i]) * rates[i];
      }
      EXPECT_NEAR(sum, 1.0, 1e-6) << n << " " << alpha;
      EXPECT_NEAR(mean, 1.0, 1e-6) << n << " " << alpha;
    }
}

// A shape no quadrature suits still ends: the root searches are bounded.
TEST(GammaCategories, EveryShapeReturns) {
  for (double alpha : {std::nan(""), -0.5, -3.0, -1e300, DBL_MIN, 1e99, 1e300, HUGE_VAL}) {
    for (long n : {2L, 4L, 9L}) {
      // The lambda copies n and alpha and owns its buffers, so it uses nothing of this loop's
      // frame.
      timed_value v = value_within(2, [=] {
        std::vector<double> rates(n), logp(n);
        initgammacat(n, rates.data(), logp.data(), alpha, 1.0);
        return rates[0];
      });
      EXPECT_TRUE(v.returned) << "n=" << n << " alpha=" << alpha;
    }
  }
}

TEST(GammaCategories, ScaleMultipliesTheRates) {
  double r1[3], r2[3], l[3];
  initgammacat(3, r1, l, 0.8, 1.0);
  initgammacat(3, r2, l, 0.8, 2.5);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r2[i], 2.5 * r1[i], 1e-12);
}

TEST(GammaCategories, ShapeFromText) {
  double rates[2], probs[2];
  gamma_rates(rates, probs, 2, "0.5");
  EXPECT_NEAR(rates[0], 0.612574, 2e-6);
  EXPECT_NEAR(probs[1], 0.183772, 2e-6);
  // No digits, or a shape of 0: no rate variation.
  for (const char *text : {"none", "0"}) {
    gamma_rates(rates, probs, 2, text);
    EXPECT_DOUBLE_EQ(rates[0], 1.0) << text;
    EXPECT_DOUBLE_EQ(rates[1], 1.0) << text;
    EXPECT_NEAR(probs[0], 0.5, 1e-6) << text;
  }
  // A leading point is skipped: ".5" reads as 5.
  double r5[2], p5[2];
  gamma_rates(rates, probs, 2, ".5");
  gamma_rates(r5, p5, 2, "5");
  EXPECT_DOUBLE_EQ(rates[0], r5[0]);
}

}  // namespace
