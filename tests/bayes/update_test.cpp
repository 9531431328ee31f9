// The Metropolis-Hastings parameter update on a fixed genealogy.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "foundation/tools.h"
#include "sampler/tree.h"
#include "sampler/world.h"

#include "common/ks.h"

namespace {

// A chain on a fixed, hand-built time list: numpop populations, uniform
// priors on every Theta and immigration rate, the data ignored.
struct fixed_chain {
  world w;
  worldoptions wo;
  worlddata wd;
  bayes b;
  timelist tl;
  std::vector<nodelet> nodes;
  std::vector<std::vector<long>> rows;

  fixed_chain(long numpop, const std::string &custm2, double theta_max, double mig_max, double window_theta,
              double window_mig) {
    w.wopt = &wo;
    w.wdata = &wd;
    w.cold = 1;
    w.heat = 1.0;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.loci = 1;
    w.increment = 10;
    wo.lsteps = 100;
    wo.custm2 = custm2;
    wo.mu_rates = {1.0};
    wo.lmu_rates = {0.0};
    for (long j = 0; j < numpop; j++) {
      w.mstartlist.push_back((int)mstart(j, numpop));
      w.mendlist.push_back((int)mend(j, numpop));
    }
    b.numpop2 = w.numpop2;
    bayes_alloc_arrays(&b, w.numpop2);
    setup_bayes_map_text(b.map.data(), wo.custm2.c_str(), numpop, 0, w.numpop2, nullptr);
    std::vector<int> kinds(w.numpop2, UNIFORMPRIOR);
    which_prior_kinds(kinds.data(), w.numpop2);
    for (long i = 0; i < w.numpop2; i++) {
      const bool theta = i < numpop;
      b.min[i] = theta ? 1e-5 : 0.0;
      b.max[i] = theta ? theta_max : mig_max;
      b.mean[i] = b.priormean[i] = 0.5 * b.max[i];
      b.window[i] = theta ? window_theta : window_mig;
    }
    b.matrix_ordered = wo.custm2.c_str();
    w.bayes = &b;
    w.param0.assign(w.numpop2, 0.0);
    for (long i = 0; i < w.numpop2; i++) w.param0[i] = i < numpop ? 0.01 : 10.0;
    w.likelihood = {-100.0};
    w.G = 0;
    w.treetimes = &tl;
    precalc_world(&w);
  }
  void add(char type, long pop, long actualpop, double age, std::vector<long> lineages) {
    nodelet n;
    n.type = type;
    n.pop = pop;
    n.actualpop = actualpop;
    n.tyme = age;
    nodes.push_back(n);
    rows.push_back(lineages);
  }
  void finish() {
    tl.numpop = w.numpop;
    tl.used = (long)nodes.size();
    tl.entries.resize(nodes.size());
    for (size_t k = 0; k < nodes.size(); k++) {
      tl.entries[k].eventnode = &nodes[k];
      tl.entries[k].age = nodes[k].tyme;
      tl.entries[k].lineages = rows[k].data();
    }
    b.lnpgparam = probg_treetimes(&w);
  }
};

// Five tips in one population coalescing at the given ages.
void five_tip_genealogy(fixed_chain *c, const double ages[4]) {
  for (int i = 0; i < 5; i++) c->add('t', 0, 0, 0.0, {5});
  long n = 5;
  for (int k = 0; k < 4; k++, n--) c->add('i', 0, 0, ages[k], {n});
  c->add('r', 0, 0, ages[3], {1});
  c->finish();
}

// Two tips and the root: no interval, so the genealogy term is 0 and the
// updates see the prior only. The lineage rows have a count per population
// of the chain (all in population 0).
void flat_genealogy(fixed_chain *c) {
  std::vector<long> two(static_cast<size_t>(c->w.numpop), 0), one = two;
  two[0] = 2;
  one[0] = 1;
  c->add('t', 0, 0, 0.0, two);
  c->add('t', 0, 0, 0.0, two);
  c->add('r', 0, 0, 0.5, one);
  c->finish();
}

// Two populations: a tip in each, a migration from 1 into 0 at 0.01, the
// coalescence at 0.03.
void two_population_genealogy(fixed_chain *c) {
  c->add('t', 0, 0, 0.0, {1, 1});
  c->add('t', 1, 1, 0.0, {1, 1});
  c->add('m', 0, 1, 0.01, {1, 1});
  c->add('i', 0, 0, 0.03, {2, 0});
  c->add('r', 0, 0, 0.03, {1, 0});
  c->finish();
}

}  // namespace

TEST(ParameterUpdate, SamplesThetaGivenTheGenealogyByEitherSampler) {
  // ln P(G | Theta) = -T/Theta - 4 ln Theta + const with T = sum of
  // n(n-1) times the interval lengths: under a uniform prior on [a, b] the
  // posterior is an inverse gamma of shape 3 and scale T truncated to [a, b].
  // A heated chain tempers only the data likelihood, which Theta does not
  // touch, so it samples the same posterior. The slice sampler counts every
  // step as accepted and adapts its width.
  const struct {
    bool slice;
    double heat;
    uint32_t seed;
    long steps, thin;
  } cases[] = {
      {false, 1.0, 4711, 120000, 40},
      {false, 0.25, 4711, 120000, 40},
      {true, 1.0, 99, 8000, 4},
  };
  const double T = 20 * 0.0005 + 12 * 0.001 + 6 * 0.002 + 2 * 0.005;
  const double a = 1e-5, bnd = 0.1;
  auto F = [&](double x) { return 1.0 - incompletegamma(T / x, 3.0); };  // inverse-gamma CDF
  auto cdf = [&](double x) { return (F(x) - F(a)) / (F(bnd) - F(a)); };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.slice ? "slice" : "Metropolis-Hastings") + " heat " + std::to_string(k.heat));
    sfmt_init_gen_rand(&sfmt_stream, k.seed);
    fixed_chain c(1, "*", 0.1, 0.0, 0.03, 0.0);
    c.w.heat = k.heat;
    if (k.slice) {
      c.wo.slice_sampling[0] = 1;
      c.wo.proposal_widths = {0.01, 1.0};
    }
    const double ages[4] = {0.0005, 0.0015, 0.0035, 0.0085};
    five_tip_genealogy(&c, ages);

    std::vector<double> draws;
    long accepted = 0;
    for (long s = 0; s < k.steps; s++) {
      const long kept = bayes_update(&c.w);
      if (k.slice) {
        EXPECT_EQ(kept, 1);
      }
      accepted += kept;
      if (s % k.thin == 0) draws.push_back(c.w.param0[0]);
    }
    EXPECT_LT(ks_distance(draws, cdf), ks_limit(draws.size()));
    EXPECT_EQ(c.b.accepted[0], accepted);
    if (k.slice) {
      EXPECT_EQ(c.b.accepted[0], k.steps);
      EXPECT_NE(c.wo.proposal_widths[0], 0.01);
    } else {
      EXPECT_EQ(c.b.tried[0], k.steps);
      EXPECT_GT(accepted, 10000);
      EXPECT_NEAR(c.w.lnprior, -std::log(0.1 - 1e-5), 1e-12);
    }
    // The record's density is that of the current value.
    EXPECT_NEAR(c.b.lnpgparam, probg_treetimes(&c.w), 1e-9);
  }
}

TEST(ParameterUpdate, FlatGenealogyTermSamplesThePriorByEitherSampler) {
  // With the genealogy term 0 the Metropolis-Hastings steps sample the
  // uniform prior, and the slice steps a gamma prior (shape 2, scale 0.01)
  // truncated to the bounds.
  const struct {
    bool slice;
    uint32_t seed;
    double window;
    long steps, thin;
  } cases[] = {
      {false, 8, 0.05, 60000, 20},
      {true, 123, 0.03, 12000, 4},
  };
  const double plo = incompletegamma(1e-5 / 0.01, 2.0), phi = incompletegamma(0.1 / 0.01, 2.0);
  for (const auto &k : cases) {
    SCOPED_TRACE(k.slice ? "slice, gamma prior" : "Metropolis-Hastings, uniform prior");
    sfmt_init_gen_rand(&sfmt_stream, k.seed);
    fixed_chain c(1, "*", 0.1, 0.0, k.window, 0.0);
    flat_genealogy(&c);
    if (k.slice) {
      const int kinds[1] = {GAMMAPRIOR};
      which_prior_kinds(kinds, 1);
      c.b.alpha[0] = 2.0;
      c.b.beta[0] = 0.01;
      c.wo.slice_sampling[0] = 1;
      c.wo.proposal_widths = {0.01, 1.0};
    }
    std::vector<double> draws;
    for (long s = 0; s < k.steps; s++) {
      bayes_update(&c.w);
      if (s % k.thin == 0) draws.push_back(c.w.param0[0]);
    }
    auto uniform = [](double x) { return (x - 1e-5) / (0.1 - 1e-5); };
    auto gamma = [&](double x) { return (incompletegamma(x / 0.01, 2.0) - plo) / (phi - plo); };
    EXPECT_LT(k.slice ? ks_distance(draws, gamma) : ks_distance(draws, uniform), ks_limit(draws.size()));
  }
}

TEST(ParameterUpdate, ConstraintsAndCounters) {
  // Two populations. Thetas linked ('m'), immigration rates symmetric
  // ('s'): every update keeps both ties, and the counters count under the
  // drawn position while the value moves at the target.
  sfmt_init_gen_rand(&sfmt_stream, 21);
  fixed_chain c(2, "mmss", 0.1, 100.0, 0.02, 20.0);
  two_population_genealogy(&c);
  // A rejected proposal leaves the vector as it was bit for bit, with the
  // migration tables and the prior sum of it.
  long rejected = 0;
  for (int s = 0; s < 2000; s++) {
    const std::vector<double> before = c.w.param0;
    const std::vector<double> tables_before = c.w.mig0list;
    const double prior_before = bayes_lnprior(&c.w);
    if (bayes_update(&c.w) == 0) {
      ++rejected;
      ASSERT_EQ(std::memcmp(before.data(), c.w.param0.data(), before.size() * sizeof(double)), 0) << s;
      ASSERT_EQ(c.w.mig0list, tables_before) << s;
      ASSERT_EQ(c.w.lnprior, prior_before) << s;
    }
    ASSERT_EQ(c.w.param0[0], c.w.param0[1]);
    ASSERT_EQ(c.w.param0[2], c.w.param0[3]);
  }
  EXPECT_GT(rejected, 0);
  long tried = 0;
  for (int i = 0; i < 4; i++) {
    EXPECT_GT(c.b.tried[i], 0) << i;
    tried += c.b.tried[i];
  }
  EXPECT_EQ(tried, 2000);
  // The migration tables follow the accepted rate.
  EXPECT_NEAR(c.w.mig0list[0], c.w.param0[2], 1e-12);
}

// Without data a step is still decided on the genealogy's density: this
// chain has no data, so NODATA on or off draws and accepts the same steps.
TEST(ParameterUpdate, FixedParametersAreNeverDrawnAndNodataDecidesAsWithoutData) {
  long accepted[2] = {0, 0};
  for (int nodata = 0; nodata < 2; nodata++) {
    sfmt_init_gen_rand(&sfmt_stream, 5);
    fixed_chain c(2, "c***", 0.1, 100.0, 0.02, 20.0);
    two_population_genealogy(&c);
    c.wo.nodata = nodata;
    for (int s = 0; s < 500; s++) accepted[nodata] += bayes_update(&c.w);
    EXPECT_EQ(c.b.tried[0], 0);
    EXPECT_EQ(c.w.param0[0], 0.01);
  }
  EXPECT_EQ(accepted[1], accepted[0]);
  EXPECT_LT(accepted[1], 500);
  // Every parameter fixed: the update returns at once.
  fixed_chain z(1, "0", 0.1, 0.0, 0.02, 0.0);
  flat_genealogy(&z);
  EXPECT_EQ(bayes_update(&z.w), 0);
  EXPECT_EQ(z.b.tried[0], 0);
}

TEST(ParameterUpdate, AcceptanceRule) {
  sfmt_init_gen_rand(&sfmt_stream, 1);
  EXPECT_EQ(bayes_accept(-1.0, -2.0, 1.0, 0.0), 1);
  EXPECT_EQ(bayes_accept(-2.0, -1.0, 1.0, 1.0), 1);  // exactly 0 accepts
  // A log ratio of ln 0.25 is accepted about a quarter of the time; a heat
  // of 0.5 makes that one half.
  long cold = 0, hot = 0;
  for (int i = 0; i < 20000; i++) {
    cold += bayes_accept(std::log(0.25), 0.0, 1.0, 0.0);
    hot += bayes_accept(std::log(0.25), 0.0, 0.5, 0.0);
  }
  EXPECT_NEAR(cold / 20000.0, 0.25, 0.015);
  EXPECT_NEAR(hot / 20000.0, 0.5, 0.015);
}

// The decision mostly comes from bounds of ln u; it must be a > ln u for
// every pair, most of all where a and ln u are a few ulps apart, where
// u - 1 and 1 - 1/u close in on ln u (u near 1), for tiny u and u = 0 or 1,
// and for a of -inf and NaN. A table of u, each with a at ln u, one and
// two ulps either side, at the bounds and beyond them, then random pairs.
TEST(ParameterUpdate, AcceptanceDecisionIsTheLogs) {
  const double inf = HUGE_VAL, nan = std::numeric_limits<double>::quiet_NaN();
  const double us[] = {0.0, 0x1p-64, 1e-300, 4.9e-324, 1e-10, 0.3, std::nextafter(0.5, 0.0), 0.5, 0.9,
                       1.0 - 0x1p-20, 1.0 - 0x1p-30, 1.0 - 0x1p-40, 1.0 - 0x1p-52, 1.0 - 0x1p-53, 1.0};
  auto check = [](double a, double u) {
    bookkeeping_speedups = false;
    const bool plain = log_ratio_accepts(a, u);
    bookkeeping_speedups = true;
    ASSERT_EQ(plain, a > std::log(u));
    ASSERT_EQ(log_ratio_accepts(a, u), plain) << "a " << a << " u " << u;
  };
  for (double u : us) {
    SCOPED_TRACE(u);
    const double l = std::log(u);
    std::vector<double> as = {l, -inf, nan, -1e300, -0.0, -745.0, u - 1.0, 1.0 - 1.0 / u};
    for (double x : {l, u - 1.0, 1.0 - 1.0 / u})
      for (double dir : {-inf, inf}) {
        double y = x;
        for (int k = 0; k < 2; ++k) as.push_back(y = std::nextafter(y, dir));
        as.push_back(x + (dir > 0 ? 0x1p-40 : -0x1p-40));
      }
    for (double a : as) check(a, u);
  }
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double u = unit(rng);
    const double spread = i % 2 ? 1e-12 : 3.0;
    const double a = std::log(u) + spread * (unit(rng) - 0.5);
    check(a, u);
  }
}

TEST(SliceUpdate, NarrowPriorLeavesTheValue) {
  fixed_chain c(1, "*", 0.1, 0.0, 0.03, 0.0);
  flat_genealogy(&c);
  c.wo.proposal_widths = {0.01, 1.0};
  c.b.min[0] = c.b.max[0] = 0.01;
  double v = 0.01;
  c.b.lnpgparam = -42.0;
  EXPECT_EQ(expslice(&v, 0, &c.w, log_prior_ratio_uni), -42.0);
  EXPECT_EQ(v, 0.01);
}

// The prior sum forms the uniform terms itself, keeping -ln(range) per
// position. Along steps that change one input at a time (a value, inside
// and outside its bounds, a bound, a range of 1 and one of 0, the kind and
// back, a multiplier prior's mean), with a fixed position (never summed)
// and two records in turn (as heated chains ask), the sum must be the
// plain sum of the table's terms bit for bit.
TEST(LogPrior, KeptTermsFollowEveryInput) {
  fixed_chain c(2, "*c**", 0.1, 100.0, 0.02, 20.0);
  fixed_chain other(2, "****", 0.2, 50.0, 0.02, 20.0);
  flat_genealogy(&c);
  flat_genealogy(&other);
  auto kinds = [](int k3) {
    const int k[4] = {UNIFORMPRIOR, UNIFORMPRIOR, UNIFORMPRIOR, k3};
    which_prior_kinds(k, 4);
  };
  struct step {
    const char *what;
    std::function<void(fixed_chain &)> change;
  };
  const std::vector<step> steps = {
      {"start", [](fixed_chain &) {}},
      {"a value", [](fixed_chain &f) { f.w.param0[0] = 0.03; }},
      {"a value outside its bounds", [](fixed_chain &f) { f.w.param0[2] = 120.0; }},
      {"back inside", [](fixed_chain &f) { f.w.param0[2] = 12.0; }},
      {"a lower bound", [](fixed_chain &f) { f.b.min[3] = 1.0; }},
      {"an upper bound", [](fixed_chain &f) { f.b.max[0] = 0.05; }},
      {"a bound back", [](fixed_chain &f) { f.b.max[0] = 0.1; }},
      {"a range of 1", [](fixed_chain &f) {
         f.b.min[2] = 10.0;
         f.b.max[2] = 11.0;
         f.w.param0[2] = 10.5;
       }},
      {"a range of 0", [](fixed_chain &f) {
         f.b.min[2] = f.b.max[2] = f.w.param0[2] = 10.5;
       }},
      {"a range again", [](fixed_chain &f) { f.b.min[2] = 0.0; }},
      {"the fixed position's value", [](fixed_chain &f) { f.w.param0[1] = 7.0; }},
      {"multiplier kind", [&kinds](fixed_chain &) { kinds(MULTPRIOR); }},
      {"its mean", [](fixed_chain &f) { f.b.mean[3] = 5.0; }},
      {"its value", [](fixed_chain &f) { f.w.param0[3] = 30.0; }},
      {"uniform again", [&kinds](fixed_chain &) { kinds(UNIFORMPRIOR); }},
  };
  for (const step &s : steps) {
    for (fixed_chain *f : {&c, &other}) {
      s.change(*f);
      const double kept = bayes_lnprior(&f->w);
      bookkeeping_speedups = false;
      const double plain = bayes_lnprior(&f->w);
      bookkeeping_speedups = true;
      ASSERT_EQ(std::bit_cast<uint64_t>(kept), std::bit_cast<uint64_t>(plain))
          << s.what << ": " << kept << " against " << plain;
    }
  }
}
