/*
 * Compares the numerical routines with closed forms, stored constants and each other, and then
 * checks the sort comparators. Exact equality is used where a particular branch, constant or limit
 * must be hit, and a tolerance where an approximation is being measured. Calls that stop the
 * program or might loop forever run in a child process, and their status, output or returned value
 * is inspected afterwards.
 */
#include "foundation/numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "child.h"
#include "foundation/sorting.h"
#include "foundation/watterson.h"
#include "sampler/tree.h"

TEST(Numerics, LogFactorialTableAndBeyond) {
  EXPECT_EQ(logfac(0), 0.0);
  EXPECT_EQ(logfac(1), 0.0);
  EXPECT_EQ(logfac(2), 0.6931471805599453);
  EXPECT_EQ(logfac(30), 74.65823634883016);  // lgamma(31) is one ulp off this
  // From 31 on the value must be identical to lgamma(k + 1). The next line checks that the change
  // of method leaves no jump, since log 31! = log 30! + log 31.
  EXPECT_EQ(logfac(31), std::lgamma(32.0));
  EXPECT_NEAR(logfac(31), 74.65823634883016 + std::log(31.0), 1e-13);
  // Each value is checked against the one before it, so a single wrong table entry shows up at its
  // own index.
  for (long k = 1; k <= 30; ++k) EXPECT_NEAR(logfac(k), logfac(k - 1) + std::log(double(k)), 1e-13) << k;
}

TEST(Numerics, RunningMeanAndStandardDeviation) {
  double mean, m2;
  long n;
  // The three calls share mean, m2 and n and must run in the order start, calc per value, end.
  // During the pass m2 is an accumulator; after the end call it holds the standard deviation. For
  // 1 to 4 the squared deviations sum to 5, and sqrt(5 / 3) = 1.29099.
  onepass_mean_std_start(&mean, &m2, &n);
  for (double x : {1.0, 2.0, 3.0, 4.0}) onepass_mean_std_calc(&mean, &m2, &n, x);
  onepass_mean_std_end(&mean, &m2, &n);
  EXPECT_DOUBLE_EQ(mean, 2.5);
  EXPECT_DOUBLE_EQ(m2, 1.2909944487358056);
  EXPECT_EQ(n, 4);
  onepass_mean_std_start(&mean, &m2, &n);
  onepass_mean_std_calc(&mean, &m2, &n, 7.0);
  onepass_mean_std_end(&mean, &m2, &n);
  EXPECT_EQ(mean, 7.0);
  // One value has no sample deviation, because the divisor n - 1 is 0; -999 marks that case.
  EXPECT_EQ(m2, -999.0);
}

TEST(Numerics, IncompleteGammaAgainstClosedForms) {
  struct gamma_case {
    double x, shape, p;
  } cases[] = {
      {2.0, 1.0, 0.8646647167633873},   // 1 - e^-2, continued fraction
      {3.0, 2.0, 0.8008517265285442},   // 1 - 4 e^-3, continued fraction
      {1.0, 2.0, 0.26424111765711533},  // series
      {10.0, 5.0, 0.9707473119230389},  // continued fraction
      {0.5, 3.0, 0.014387677966970687}, // series: 1 - e^-0.5 (1 + 0.5 + 0.125)
  };
  for (auto c : cases) {
    EXPECT_NEAR(incompletegamma(c.x, c.shape), c.p, 1e-13) << c.x << " " << c.shape;
    EXPECT_NEAR(logincompletegamma(c.x, c.shape), std::log(c.p), 1e-12) << c.x << " " << c.shape;
    // The upper tail is 1 - p, so log1p(-p) gives its expected logarithm without first rounding 1
    // - p.
    EXPECT_NEAR(logupperincompletegamma(c.x, c.shape), std::log1p(-c.p), 1e-11) << c.x << " " << c.shape;
  }
  EXPECT_EQ(incompletegamma(0.0, 2.0), 0.0);
  // The logarithm of a zero probability is reported as the most negative finite float, not as
  // minus infinity.
  EXPECT_EQ(logincompletegamma(0.0, 2.0), -3.4028234663852886e38);
  EXPECT_EQ(incompletegamma(2e8, 5.0), 1.0);
  EXPECT_EQ(logincompletegamma(2e8, 5.0), 0.0);
  // Far lower tail: P rounds to 0 below e^-88, its log does not.
  EXPECT_EQ(incompletegamma(1e-10, 5.0), 0.0);
  // For tiny x, P is close to x^a / Gamma(a + 1). Here that gives a logarithm of about -115.13 -
  // 4.79 = -119.92, well below the -88 limit.
  EXPECT_NEAR(logincompletegamma(1e-10, 5.0), 5.0 * std::log(1e-10) - std::lgamma(6.0), 1e-6);
  // Shape above 1000: the normal approximation, P near 1/2 at the mean.
  EXPECT_NEAR(incompletegamma(2000.0, 2000.0), 0.5, 0.01);
  // With x equal to the shape, the cube root of x / shape is 1 and 1 / (9 * 2000) = 1 / 18000
  // remains. The argument is about 0.0075, so P is near 0.503 and not exactly one half.
  EXPECT_EQ(incompletegamma(2000.0, 2000.0),
            alnorm(3.0 * std::sqrt(2000.0) * (1.0 + 1.0 / 18000.0 - 1.0), 0));
}

TEST(Numerics, IncompleteGammaBadArgumentsStop) {
  // The pairs cover a negative x and a shape of zero. Each call needs its own child, because the
  // error exits with status 1.
  for (auto args : {std::pair{-1.0, 2.0}, std::pair{1.0, 0.0}}) {
    child_result r = run_child([args] { incompletegamma(args.first, args.second); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR failed in imcompletegamma(): wrong alpha or x\n"), std::string::npos);
  }
}

// NaN and infinite arguments: every function returns (within a second, in a
// child, so that a loop waiting for convergence fails the test instead of
// hanging it), NaN for NaN and the limit where there is one.
TEST(Numerics, NonFiniteArgumentsReturn) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct nonfinite_case {
    const char *call;
    std::function<double()> f;
    double expected;  // NaN: the result must be NaN
  } cases[] = {
      {"incompletegamma(NaN, 2)", [=] { return incompletegamma(nan, 2.0); }, nan},
      {"incompletegamma(3, NaN)", [=] { return incompletegamma(3.0, nan); }, nan},
      {"incompletegamma(0.5, NaN)", [=] { return incompletegamma(0.5, nan); }, nan},
      {"incompletegamma(inf, 2)", [=] { return incompletegamma(inf, 2.0); }, 1.0},
      {"incompletegamma(inf, 5000)", [=] { return incompletegamma(inf, 5000.0); }, 1.0},
      {"incompletegamma(2, inf)", [=] { return incompletegamma(2.0, inf); }, 0.0},
      {"incompletegamma(inf, inf)", [=] { return incompletegamma(inf, inf); }, nan},
      {"logincompletegamma(NaN, 2)", [=] { return logincompletegamma(nan, 2.0); }, nan},
      {"logincompletegamma(3, NaN)", [=] { return logincompletegamma(3.0, nan); }, nan},
      {"logincompletegamma(inf, 2)", [=] { return logincompletegamma(inf, 2.0); }, 0.0},
      {"logupperincompletegamma(NaN, 2)", [=] { return logupperincompletegamma(nan, 2.0); }, nan},
      {"logupperincompletegamma(3, NaN)", [=] { return logupperincompletegamma(3.0, nan); }, nan},
      {"logupperincompletegamma(inf, 2)", [=] { return logupperincompletegamma(inf, 2.0); },
       IMPOSSIBLE_FLOAT},
      {"alnorm(NaN, 0)", [=] { return alnorm(nan, 0); }, nan},
      {"alnorm(NaN, 1)", [=] { return alnorm(nan, 1); }, nan},
      {"alnorm(-inf, 0)", [=] { return alnorm(-inf, 0); }, 0.0},
      {"alnorm(inf, 0)", [=] { return alnorm(inf, 0); }, 1.0},
      {"alnorm(inf, 1)", [=] { return alnorm(inf, 1); }, 0.0},
      {"inverse_cumstd_normal(NaN)", [=] { return inverse_cumstd_normal(nan); }, nan},
      {"inverse_cumstd_normal(0)", [] { return inverse_cumstd_normal(0.0); }, -inf},
      {"inverse_cumstd_normal(1)", [] { return inverse_cumstd_normal(1.0); }, inf},
      {"inverse_cumstd_normal(-0.5)", [] { return inverse_cumstd_normal(-0.5); }, nan},
      {"inverse_cumstd_normal(inf)", [=] { return inverse_cumstd_normal(inf); }, nan},
      {"erfinv(NaN)", [=] { return erfinv(nan); }, nan},
      {"erfinv(1)", [] { return erfinv(1.0); }, inf},
      {"erfinv(-1)", [] { return erfinv(-1.0); }, -inf},
      {"logfac(huge)", [] { return logfac(9223372036854775807L); },
       std::lgamma(9223372036854775807.0 + 1.0)},
  };
  for (const auto &c : cases) {
    timed_value v = value_within(1, c.f);
    EXPECT_TRUE(v.returned) << c.call << " did not return";
    // Without a return there is no value to judge, so the case ends after its first failure.
    if (!v.returned) continue;
    // NaN is unequal to itself, so an expected NaN needs isnan; the other limits, infinities
    // included, compare with ==.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(v.value)) << c.call << " gave " << v.value;
    else
      EXPECT_EQ(v.value, c.expected) << c.call;
  }
}

TEST(Numerics, NormalTailQuantileAndErfinv) {
  EXPECT_NEAR(alnorm(0.0, 0), 0.5, 1e-12);
  // The second argument selects the tail: 1 gives the area above x, 0 the area below it.
  EXPECT_NEAR(alnorm(1.959963986120195, 1), 0.025, 1e-9);
  EXPECT_NEAR(alnorm(-1.0, 0), 0.15865525393145707, 1e-8);  // AS 66 is good to about 1e-8 here
  EXPECT_NEAR(alnorm(1.0, 0), 0.8413447460685429, 1e-8);
  EXPECT_EQ(alnorm(8.0, 0), 1.0);  // beyond 7 the lower-side tail is 0
  EXPECT_GT(alnorm(8.0, 1), 0.0);  // the upper side goes on to 18.66
  EXPECT_EQ(alnorm(19.0, 1), 0.0);

  EXPECT_EQ(inverse_cumstd_normal(0.5), 0.0);
  EXPECT_NEAR(inverse_cumstd_normal(0.975), 1.959963986120195, 1e-12);
  EXPECT_NEAR(inverse_cumstd_normal(0.025), -1.959963986120195, 1e-8);
  EXPECT_NEAR(inverse_cumstd_normal(0.001), -3.090232306167813, 1e-7);
  EXPECT_NEAR(inverse_cumstd_normal(0.999), 3.090232306167813, 1e-7);
  // 0.02425 belongs to the central region: the central formula at that p.
  const double q = 0.02425 - 0.5, r = q * q;
  // This is q times a polynomial in r, divided by another polynomial in r. The nesting fixes the
  // order of rounding, which matters because the result is compared for exact equality.
  const double central =
      (((((-3.969683028665376e+01 * r + 2.209460984245205e+02) * r - 2.759285104469687e+02) * r +
         1.383577518672690e+02) * r - 3.066479806614716e+01) * r + 2.506628277459239e+00) * q /
      (((((-5.447609879822406e+01 * r + 1.615858368580409e+02) * r - 1.556989798598866e+02) * r +
         6.680131188771972e+01) * r - 1.328068155288572e+01) * r + 1.0);
  // The boundary itself must take the central branch; a comparison changed from inclusive to
  // exclusive would send it to the tail formula.
  EXPECT_EQ(inverse_cumstd_normal(0.02425), central);

  EXPECT_NEAR(erfinv(0.5), 0.4769362762044699, 1e-8);
  // The argument is evaluated before printf writes, so the warning comes ahead of the bracketed
  // value in the output.
  child_result bad = run_child([] { printf("[%g]", erfinv(1.5)); });
  EXPECT_EQ(bad.out, "WARNING: erfinv received illegal value[-3.40282e+38]");
}

TEST(Numerics, Watterson) {
  // A second argument of 5 sums 1/k for k from 1 to 4, which is 2.08333, so the result is 4.8.
  // With an argument of 1 that sum has no terms, and 0 is expected below.
  EXPECT_DOUBLE_EQ(watterson(10, 5), 10.0 / (1.0 + 1.0 / 2 + 1.0 / 3 + 1.0 / 4));
  EXPECT_EQ(watterson(0, 1), 0.0);
}

TEST(Sorting, PairedSortOrdersByWeightThenValue) {
  double pairs[][2] = {{3, 1}, {1, 2}, {2, 1}, {5, 2}, {4, 2}};
  // The second column is the primary key and the first breaks ties: {2, 1} and {3, 1} come before
  // {1, 2}.
  paired_qsort2(pairs, 5);
  const double expected[][2] = {{2, 1}, {3, 1}, {1, 2}, {4, 2}, {5, 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pairs[i][0], expected[i][0]) << i;
    EXPECT_EQ(pairs[i][1], expected[i][1]) << i;
  }
}

TEST(Sorting, ComparatorsAndUnorderedValues) {
  long a = -5, b = 3;
  EXPECT_EQ(longcmp(&a, &b), -1);
  EXPECT_EQ(longcmp(&b, &a), 1);
  EXPECT_EQ(longcmp(&a, &a), 0);
  float f = 1.5f, g = 2.5f, nan = NAN;
  EXPECT_EQ(floatcmp(&f, &g), -1);
  EXPECT_EQ(floatcmp(&g, &f), 1);
  // An unordered pair counts as equal here, whereas agecmp below returns 1 when the second age is
  // NaN.
  EXPECT_EQ(floatcmp(&f, &nan), 0);
  timelist_entry young, old, unknown;
  young.age = 0.1;
  old.age = 0.7;
  unknown.age = NAN;
  EXPECT_EQ(agecmp(&young, &old), -1);
  EXPECT_EQ(agecmp(&old, &young), 1);
  EXPECT_EQ(agecmp(&old, &old), 0);
  EXPECT_EQ(agecmp(&young, &unknown), 1);
  timelist_entry list[3] = {old, young, old};
  // The ages are now 0.7, 0.1 and 0.4, so a correct ascending sort moves 0.1 to the front and 0.7
  // to the end.
  list[2].age = 0.4;
  qsort(list, 3, sizeof list[0], agecmp);
  EXPECT_EQ(list[0].age, 0.1);
  EXPECT_EQ(list[2].age, 0.7);
}
