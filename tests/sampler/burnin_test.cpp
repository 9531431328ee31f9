// Burn-in stop rules, check intervals and window tuning.
#include "sampler/burnin.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/correlation.h"
#include "config/options.h"
#include "foundation/tools.h"
#include "sampler/world.h"

TEST(Burnin, CheckIntervalAndMinimumSteps) {
  struct Case {
    long total, interval, minimum;
  } cases[] = {{30000, 10000, 1000}, {200000, 20000, 1000}, {100000, 33333, 1000},
               {9999, 3333, 999},    {2, 1, 0},             {5000, 1666, 500}};
  for (const Case &c : cases) {
    EXPECT_EQ(burnin_check_interval(c.total), c.interval) << c.total;
    EXPECT_EQ(burnin_minimum_steps(c.total), c.minimum) << c.total;
  }
  // The variance ratio never stops before the minimum steps.
  EXPECT_EQ(burnin_variance_stop(1000, 30000, 1.0, 1.0, 0.01), 0);
  EXPECT_EQ(burnin_variance_stop(1001, 30000, 1.0, 1.0, 0.01), 1);
  EXPECT_EQ(burnin_variance_stop(5000, 30000, 1.02, 1.0, 0.01), 0);
  EXPECT_EQ(burnin_variance_stop(5000, 30000, 1.0, 0.0, 0.01), 0);
}

TEST(Burnin, WindowTuning) {
  // Up by 1.0101 above the target, down by 0.99 otherwise, capped at max,
  // never below a thousandth of the range.
  EXPECT_NEAR(autotune_window(1.0, 0.5, 0.44, 0.0, 10.0), 1.0101, 1e-12);
  EXPECT_NEAR(autotune_window(1.0, 0.3, 0.44, 0.0, 10.0), 0.99, 1e-12);
  EXPECT_EQ(autotune_window(10.0, 0.9, 0.44, 0.0, 10.0), 10.0);
  EXPECT_EQ(autotune_window(0.0100001, 0.1, 0.44, 0.0, 10.0), 0.01);
}

namespace {
// A cold chain of one population with one free Theta, fed by hand.
struct stop_chain {
  world w;
  worldoptions wo;
  bayes b;
  stop_chain(char mode) {
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = 1;
    w.numpop2 = 1;
    b.numpop2 = 1;
    bayes_alloc_arrays(&b, 1);
    b.map[0] = bayes_map{0, 0};
    b.min[0] = 0.0;
    b.max[0] = 1.0;
    b.window[0] = 0.1;
    w.bayes = &b;
    w.param0 = {0.5};
    w.likelihood = {-10.0};
    w.G = 0;
    wo.burnin_autostop = mode;
    wo.bayes_infer = 1;
    wo.autotune_acceptance = 0.44;
    w.varheat = 0.01;
    w.essminimum = 20.0;
  }
};

// Feeds the stop test with an independent series at every check of a
// burn-in of `total` updates; returns the update at which it stopped (0: none).
long run_checks(stop_chain &c, long total, double accepted_fraction) {
  sfmt_init_gen_rand(&sfmt_stream, 17);
  const long interval = 100;  // hand-made checks, denser than a real burn-in
  single_chain_var(&c.w, 0, nullptr, nullptr, nullptr);
  single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
  double var = 3.4028234663852886e38;
  std::vector<double> ac(2, 0.0), ess(2, 0.0);
  for (long i = interval; i <= total; i += interval) {
    c.w.param0[0] = randum();
    c.w.likelihood[0] = -10.0 + randum();
    c.b.tried[0] = i;
    c.b.accepted[0] = (long)(accepted_fraction * i);
    if (auto_stop_burnin(&c.w, i, total, &var, ac.data(), ess.data())) return i;
  }
  return 0;
}
}  // namespace

TEST(Burnin, StopRulesOnHandMadeTraces) {
  {
    // ESS: an independent series reaches 20 after a few dozen checks.
    stop_chain c('e');
    const long stop = run_checks(c, 100000, 0.3);
    EXPECT_GT(stop, 0);
    ASSERT_EQ(c.w.burnin_stops_count, 1);
    EXPECT_GE(c.w.burnin_stops[0].minimal_ess, 20.0);
    EXPECT_EQ(c.w.burnin_stops[0].step, stop);
  }
  {
    // Acceptance 0.3 is outside 0.44 +- 0.05: no stop, one record at the end.
    stop_chain c('t');
    EXPECT_EQ(run_checks(c, 20000, 0.3), 0);
    ASSERT_EQ(c.w.burnin_stops_count, 1);
    EXPECT_EQ(c.w.burnin_stops[0].step, 20000);
    stop_chain d('t');
    EXPECT_EQ(run_checks(d, 20000, 0.45), 100);  // accepted/(tried+1) ~ 0.446
  }
  {
    // Variance ratio: settles once the running variance stops moving, never
    // before the minimum steps.
    stop_chain c('a');
    const long stop = run_checks(c, 100000, 0.3);
    EXPECT_GT(stop, 1000);
    ASSERT_EQ(c.w.burnin_stops_count, 1);
    const burnin_record &r = c.w.burnin_stops[0];
    EXPECT_LT(std::fabs(r.variance_new / r.variance_old - 1.0), 0.01);
  }
  {
    // No stop mode: nothing is recorded.
    stop_chain c(' ');
    EXPECT_EQ(run_checks(c, 2000, 0.3), 0);
    EXPECT_EQ(c.w.burnin_stops_count, 0);
  }
}

TEST(Burnin, AutotuneOnlyInColdBurnin) {
  stop_chain c('e');
  c.wo.autotune = 1;
  c.w.numpop2 = 1;  // m = max(2, 10) = 10
  c.b.tried[0] = 10;
  c.b.accepted[0] = 9;
  autotune_proposal(&c.w, 0);
  EXPECT_EQ(c.b.window[0], 0.1);  // not in burn-in
  c.w.in_burnin = 1;
  autotune_proposal(&c.w, 0);
  EXPECT_NEAR(c.b.window[0], 0.10101, 1e-12);
  c.b.tried[0] = 11;
  autotune_proposal(&c.w, 0);
  EXPECT_NEAR(c.b.window[0], 0.10101, 1e-12);  // only at multiples of m
  c.wo.nodata = 1;
  c.b.tried[0] = 20;
  autotune_proposal(&c.w, 0);
  EXPECT_NEAR(c.b.window[0], 0.10101, 1e-12);
}

TEST(Burnin, StopTableFromPresizedRecords) {
  // The chain set-up sizes the records ahead; the stops fill them in order
  // and the table prints the used ones with a positive old variance.
  stop_chain c('e');
  c.w.loci = 2;
  c.w.burnin_stops.assign(1, burnin_record{});
  c.w.burnin_stops_count = 0;
  double var = 2.0;
  std::vector<double> ac(2, 0.0), ess(2, 0.0);
  single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
  auto_stop_burnin(&c.w, 300, 300, &var, ac.data(), ess.data());  // last update: a record
  c.w.locus = 1;
  var = 4.0;
  auto_stop_burnin(&c.w, 300, 300, &var, ac.data(), ess.data());
  ASSERT_EQ(c.w.burnin_stops_count, 2);
  EXPECT_EQ(c.w.burnin_stops[1].locus, 1);

  options o{};
  o.burn_in_kind = 'e';
  o.replicate = 0;
  world *chains[1] = {&c.w};
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_burnin_stop.txt";
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  print_burnin_stop(f, chains, &o);
  std::fclose(f);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  EXPECT_NE(text.find("[Stopping criteria was: All effective MCMC sample sizes > 20.000000]"), std::string::npos);
  char row[256];
  const burnin_record &r = c.w.burnin_stops[0];
  std::snprintf(row, sizeof row, "%5li  %5li  %10li   %6.1f %6.4f %10.4f (%f/%f)\n", 1L, 0L, 300L, r.minimal_ess,
                r.mean_acceptance, r.variance_new / r.variance_old, r.variance_new, r.variance_old);
  EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_NE(text.find("\n    2      0"), std::string::npos) << text;
  EXPECT_NE(text.find("(*=worst)\n"), std::string::npos);
}
