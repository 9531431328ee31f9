// The vector logarithm against std::log: within one unit in the last place
// over the whole range of normal numbers (log-uniform draws, values close to
// 1 where the result is small, the mantissa boundaries at sqrt(2) and
// sqrt(2)/2 where the reduction switches, powers of two), for every count of
// values (the tail of fewer than four) and in place; and the results of
// std::log itself for values that are not positive normal numbers.
#include "data/vector_log.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// |a - b| in units of the last place of b.
double ulps(double a, double b) {
  const double unit = std::nextafter(std::fabs(b), HUGE_VAL) - std::fabs(b);
  return std::fabs(a - b) / unit;
}

std::vector<double> draws(const std::string& kind, std::mt19937_64& rng, long n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> x(static_cast<size_t>(n));
  for (double& v : x) {
    const double r = u(rng);
    if (kind == "log-uniform")
      v = std::exp((r - 0.5) * 2.0 * 700.0);
    else if (kind == "site likelihoods")
      v = std::pow(10.0, -40.0 * r);
    else if (kind == "close to 1")
      v = 1.0 + (r - 0.5) * std::pow(10.0, -1.0 - 15.0 * u(rng));
    else if (kind == "near sqrt(2)")
      v = std::sqrt(2.0) * (1.0 + (r - 0.5) * 1e-6) * std::ldexp(1.0, static_cast<int>(u(rng) * 100) - 50);
    else if (kind == "near sqrt(2)/2")
      v = std::sqrt(0.5) * (1.0 + (r - 0.5) * 1e-6);
    else
      v = std::ldexp(1.0, static_cast<int>(r * 2040) - 1020);
  }
  return x;
}

TEST(VectorLog, WithinOneUnitOfStdLogOverTheRange) {
  std::mt19937_64 rng(20261228);
  for (const char* kind :
       {"log-uniform", "site likelihoods", "close to 1", "near sqrt(2)", "near sqrt(2)/2", "powers of two"}) {
    const std::vector<double> x = draws(kind, rng, 200001);
    std::vector<double> out(x.size());
    log_values(x.data(), out.data(), static_cast<long>(x.size()));
    double worst = 0.0;
    long differ = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      const double want = std::log(x[i]);
      if (out[i] != want) ++differ;
      worst = std::max(worst, want == 0.0 ? std::fabs(out[i]) * 1e300 : ulps(out[i], want));
    }
    EXPECT_LE(worst, 1.0) << kind;
    // Both round the same exact value: they mostly agree to the bit.
    EXPECT_LT(differ, static_cast<long>(x.size()) / 10) << kind;
  }
}

TEST(VectorLog, EveryCountAndInPlace) {
  std::mt19937_64 rng(7);
  const std::vector<double> x = draws("site likelihoods", rng, 23);
  for (long n = 0; n <= 23; ++n) {
    std::vector<double> out(24, -7.0);
    log_values(x.data(), out.data(), n);
    for (long i = 0; i < n; ++i) EXPECT_LE(ulps(out[static_cast<size_t>(i)], std::log(x[static_cast<size_t>(i)])), 1.0);
    EXPECT_EQ(out[static_cast<size_t>(n)], -7.0) << "wrote past " << n;
    std::vector<double> same(x.begin(), x.begin() + n);
    log_values(same.data(), same.data(), n);
    for (long i = 0; i < n; ++i) EXPECT_EQ(same[static_cast<size_t>(i)], out[static_cast<size_t>(i)]);
  }
}

TEST(VectorLog, ValuesThatAreNotPositiveNormalNumbersTakeStdLog) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each special value beside ordinary ones in its group of four.
  const std::vector<double> x = {0.5, 0.0,    2.0,     -0.0,        -1.0,    3.0,      inf,   -inf,
                                 nan, 1e-310, DBL_MIN, DBL_MIN / 2, DBL_MAX, DBL_TRUE_MIN, 1.0, 0.25};
  std::vector<double> out(x.size());
  log_values(x.data(), out.data(), static_cast<long>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    const double want = std::log(x[i]);
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(out[i])) << x[i];
    else if (std::isinf(want))
      EXPECT_EQ(out[i], want) << x[i];
    else
      EXPECT_LE(ulps(out[i], want), 1.0) << x[i];
  }
  EXPECT_EQ(out[14], 0.0);
}

}  // namespace
