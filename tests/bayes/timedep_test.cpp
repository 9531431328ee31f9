// Time-dependent multipliers: the density of the genealogy with rates that
// change at the element bounds, the multiplier update, and the sampler with
// the data ignored, which must return the priors of the parameters and of
// the multipliers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "../sampler/genealogy_fixture.h"
#include "uniform_bayes_fixture.h"
#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "bayes/timedep.h"
#include "sampler/mcmc1.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

using genealogy_test::chain;

// A chain of two populations with a random genealogy, k time elements of
// width `bin`, and a Bayesian record with uniform priors.
struct sky_chain {
  chain c;
  bayes b;
  sky_chain(const std::vector<long> &tips, long k, double bin, double theta_max, double mig_max,
            uint32_t seed, const std::vector<std::vector<double>> &mig = {{0, 1.0}, {1.0, 0}})
      : c({0.5 * theta_max, 0.5 * theta_max}, mig, tips, seed) {
    world &w = c.w;
    w.wopt->nodata = 0;
    w.heat = 1.0;
    w.wopt->lsteps = 100;
    w.increment = 10;
    w.timeelements = k;
    w.timeelement_bounds.assign(k, 0.0);
    for (long i = 1; i <= k - 2; ++i) w.timeelement_bounds[i] = i * bin;
    w.timeelement_bounds[k - 1] = DBL_MAX;
    w.timeparams.assign(w.numpop2, std::vector<double>(k, 1.0));
    bayes_test::set_uniform_bayes(b, w, theta_max, mig_max);
    precalc_world(&w);
    c.build();
    b.lnpgparam = probg_treetimes(&w);
  }
};

}  // namespace

// One factor on every element of a position is the same as that factor on
// the parameter itself; the cut intervals must add up to the uncut ones.
TEST(TimeDependentDensity, OneFactorOnEveryElementScalesTheParameter) {
  struct scase {
    long position;
    double factor;
  };
  const scase cases[] = {{0, 2.5}, {1, 0.2}, {2, 3.0}, {3, 0.5}};
  for (const scase &sc : cases) {
    sky_chain s({0, 0, 0, 1, 1}, 5, 0.01, 0.1, 20.0, 77);
    world &w = s.c.w;
    const double plain = probg_treetimes(&w);
    EXPECT_NEAR(probg_treetimes_sky(&w), plain, 1e-9) << "all multipliers 1";
    std::fill(w.timeparams[sc.position].begin(), w.timeparams[sc.position].end(), sc.factor);
    std::vector<double> scaled = w.param0;
    scaled[sc.position] *= sc.factor;
    const double expect = probg_treetimes_core(w.treetimes, scaled.data(), w.numpop, 0, nullptr, 0);
    SCOPED_TRACE(sc.position);
    EXPECT_NEAR(probg_treetimes(&w), expect, 1e-9);
    EXPECT_NE(probg_treetimes(&w), plain);
  }
}

// Two lineages in one population coalescing at t, Theta 0.01, multiplier f
// from the bound b on.
TEST(TimeDependentDensity, IntervalIsCutAtTheElementBound) {
  const double theta = 0.01, f = 4.0;
  for (double share : {0.3, 0.7, 1.5}) {
    chain c({theta}, {{0}}, {0, 0}, 5);
    c.build();
    world &w = c.w;
    bayes b;
    w.bayes = &b;
    const double t = crawlback(w.root->next)->tyme;
    const double bound = share * t;
    w.timeelements = 3;
    w.timeelement_bounds = {0.0, bound, DBL_MAX};
    w.timeparams.assign(1, {1.0, f, 1.0});
    double expect;
    if (bound < t)
      expect = -bound * 2 / theta - (t - bound) * 2 / (theta * f) + std::log(2 / (theta * f));
    else
      expect = -t * 2 / theta + std::log(2 / theta);
    SCOPED_TRACE(share);
    EXPECT_NEAR(probg_treetimes(&w), expect, 1e-9);
    EXPECT_DOUBLE_EQ(timeparam_at(&w, 0, 0.5 * bound), 1.0);
    EXPECT_DOUBLE_EQ(timeparam_at(&w, 0, bound), f);
    EXPECT_DOUBLE_EQ(timeparam_at(&w, 0, 1e300), f);
  }
}

// Whether the density must cut its intervals: any multiplier of any
// element not exactly 1, with or without the bookkeeping speedups.
TEST(TimeDependentDensity, ActiveWhenAnyMultiplierDiffersFromOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct tcase {
    const char *what;
    std::vector<std::vector<double>> rows;
    int active;
  };
  const std::vector<tcase> cases = {
      {"no table", {}, 0},
      {"empty rows", {{}, {}}, 0},
      {"all 1", {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}}, 0},
      {"the last value just above 1", {{1.0, 1.0}, {1.0, std::nextafter(1.0, 2.0)}}, 1},
      {"a value just below 1", {{1.0, std::nextafter(1.0, 0.0)}, {1.0, 1.0}}, 1},
      {"the present-day element", {{2.0, 1.0}, {1.0, 1.0}}, 1},
      {"zero", {{1.0, 1.0}, {1.0, 0.0}}, 1},
      {"negative zero", {{1.0, -0.0}, {1.0, 1.0}}, 1},
      {"minus 1", {{1.0, 1.0, -1.0}}, 1},
      {"NaN", {{1.0}, {}, {nan}}, 1},
      {"infinity", {{1.0, HUGE_VAL}}, 1},
  };
  for (const tcase &tc : cases) {
    world w;
    w.timeparams = tc.rows;
    for (bool fast : {true, false}) {
      bookkeeping_speedups = fast;
      EXPECT_EQ(timeparams_active(&w), tc.active) << tc.what << (fast ? "" : " (plain)");
    }
    bookkeeping_speedups = true;
  }
}

TEST(TimeParamUpdate, ChangesOnlyFreeMultipliersOfEstimatedPositions) {
  // No immigration into population 1 from 0: position 2 ('0') is fixed.
  sky_chain s({0, 0, 1, 1}, 4, 0.02, 0.1, 10.0, 31, {{0, 0.0}, {1.0, 0}});
  world &w = s.c.w;
  ASSERT_EQ(s.b.map[2].target, BAYES_FIXED);
  long accepted_total = 0;
  for (int i = 0; i < 3000; ++i) {
    long accepted = -1;
    const double lnG = bayes_update_timeparam(&w, &accepted);
    ASSERT_TRUE(accepted == 0 || accepted == 1);
    accepted_total += accepted;
    ASSERT_NEAR(lnG, probg_treetimes(&w), 1e-9);
  }
  EXPECT_GT(accepted_total, 100);
  for (long pos = 0; pos < w.numpop2; ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(w.timeparams[pos][0], 1.0);  // present-day values stay the parameters
    EXPECT_EQ(w.timeparams[pos][3], 1.0);  // the element beyond the largest double
    for (long e = 1; e <= 2; ++e) {
      const double m = w.timeparams[pos][e];
      if (pos == 2) {
        EXPECT_EQ(m, 1.0);
      } else {
        EXPECT_NE(m, 1.0);
        EXPECT_GE(m, timeparam_min);
        EXPECT_LE(m, timeparam_max);
      }
    }
  }
}

TEST(TimeParamUpdate, LinkedPositionsShareTheirMultiplier) {
  sky_chain s({0, 0, 1, 1}, 3, 0.02, 0.1, 10.0, 32);
  world &w = s.c.w;
  // The second immigration rate carries the value of the first.
  s.b.map[3].target = 2;
  for (int i = 0; i < 500; ++i) {
    long accepted;
    bayes_update_timeparam(&w, &accepted);
  }
  EXPECT_NE(w.timeparams[2][1], 1.0);
  EXPECT_EQ(w.timeparams[2][1], w.timeparams[3][1]);
}

TEST(TimeParamUpdate, TwoElementsLeaveNothingToChange) {
  sky_chain s({0, 0, 1, 1}, 2, 0.01, 0.1, 10.0, 33);
  world &w = s.c.w;
  for (int i = 0; i < 50; ++i) {
    long accepted = 1;
    EXPECT_NEAR(bayes_update_timeparam(&w, &accepted), probg_treetimes(&w), 1e-12);
    EXPECT_EQ(accepted, 0);
  }
  EXPECT_FALSE(timeparams_active(&w));
}

// Genealogy, parameter and multiplier updates together with the data
// ignored: the target is prior(parameters) x prior(multipliers) x
// P(G | parameters, multipliers), so every marginal must be its prior. A
// density that disagreed with the rates the genealogy proposal draws with in
// some element would shift the multipliers of that element.
TEST(TimeParamUpdate, SamplerReturnsThePriorsWithoutData) {
  sfmt_init_gen_rand(&sfmt_stream, 99);
  const double theta_max = 0.1, mig_max = 4.0;
  sky_chain s({0, 0, 1, 1}, 4, 0.01, theta_max, mig_max, 41);
  world &w = s.c.w;
  std::vector<std::vector<double>> thetas(2), logm(8);
  for (long cycle = 0; cycle < 250000; ++cycle) {
    tree_update(&w, 0, 0);
    bayes_update(&w);
    long accepted;
    bayes_update_timeparam(&w, &accepted);
    if (cycle % 5) continue;
    for (long p = 0; p < 2; ++p) thetas[p].push_back(w.param0[p]);
    for (long pos = 0; pos < 4; ++pos)
      for (long e = 1; e <= 2; ++e) logm[pos * 2 + e - 1].push_back(std::log(w.timeparams[pos][e]));
  }
  auto check = [](std::vector<double> v, double lo, double hi, const std::string &what) {
    SCOPED_TRACE(what);
    double mean = 0;
    for (double x : v) mean += x;
    mean /= v.size();
    std::sort(v.begin(), v.end());
    const double range = hi - lo, tol = 0.06 * range;
    EXPECT_NEAR(mean, lo + 0.5 * range, tol);
    EXPECT_NEAR(v[v.size() / 4], lo + 0.25 * range, 1.5 * tol);
    EXPECT_NEAR(v[3 * v.size() / 4], lo + 0.75 * range, 1.5 * tol);
  };
  for (long p = 0; p < 2; ++p) check(thetas[p], 1e-4, theta_max, "Theta " + std::to_string(p));
  for (long i = 0; i < 8; ++i)
    check(logm[i], std::log(timeparam_min), std::log(timeparam_max),
          "ln multiplier of position " + std::to_string(i / 2) + " element " + std::to_string(i % 2 + 1));
}

TEST(TimeParamUpdate, ParameterUpdatesTakeTheDensityWithTheMultipliers) {
  // The parameter update asks once whether a multiplier is in use and takes
  // both densities accordingly. With multipliers in use, and with all at 1,
  // the kept density after every update must be the chain's density with
  // its multipliers, also after genealogy updates in between.
  for (const bool in_use : {true, false}) {
    SCOPED_TRACE(in_use ? "multipliers in use" : "all multipliers 1");
    sky_chain s({0, 0, 1, 1, 0, 1}, 4, 0.02, 0.1, 10.0, 35);
    world &w = s.c.w;
    if (in_use) {
      w.timeparams[0][1] = 3.0;
      w.timeparams[3][2] = 0.2;
      ASSERT_NE(probg_treetimes_sky(&w), probg_treetimes_constant(&w));
    }
    for (int i = 0; i < 400; ++i) {
      if (i % 3 == 0) tree_update(&w, 0, 0);
      bayes_update(&w);
      const double expect = in_use ? probg_treetimes_sky(&w) : probg_treetimes_constant(&w);
      ASSERT_NEAR(s.b.lnpgparam, expect, 1e-12 * std::fabs(expect)) << "update " << i;
    }
  }
}
