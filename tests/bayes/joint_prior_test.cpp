// The genealogy update and the parameter update together, with the data
// ignored: the joint target is prior(parameters) x P(G | parameters), so the
// sampled parameters must follow their prior. Any disagreement between the
// rates the genealogy proposal draws with and the density the parameter
// update uses shows up here as a shifted marginal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../sampler/genealogy_fixture.h"
#include "uniform_bayes_fixture.h"
#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "sampler/mcmc1.h"
#include "sampler/world.h"
#include "common/batch_series.h"

namespace {

bool long_tests() {
  const char *e = std::getenv("TOLVARY_LONG_TESTS");
  return e != nullptr && std::string(e) == "1";
}

// A data-free chain of two populations with uniform priors on both Thetas
// and both immigration rates; the parameter update is a real
// Metropolis-Hastings step (not the accept-all of a NODATA run).
struct joint_chain {
  genealogy_test::chain c;
  bayes b;

  joint_chain(const std::vector<long> &tips, double theta_max, double mig_max, double mu, double h,
              uint32_t seed)
      : c({0.5 * theta_max, 0.5 * theta_max}, {{0, 0.5 * mig_max}, {0.5 * mig_max, 0}}, tips, seed) {
    world &w = c.w;
    w.wopt->nodata = 0;
    w.wopt->mu_rates = {mu};
    w.wopt->lmu_rates = {std::log(mu)};
    w.wopt->inheritance_scalars = {h};
    w.wopt->lsteps = 100;
    w.increment = 10;
    w.heat = 1.0;
    bayes_test::set_uniform_bayes(b, w, theta_max, mig_max);
    precalc_world(&w);
    c.build();
    b.lnpgparam = probg_treetimes(&w);
  }
};

using marginal = series;

const char *const names[4] = {"Theta_1", "Theta_2", "M_2->1", "M_1->2"};

void check_joint(const std::vector<long> &tips, double theta_max, double mig_max, double mu, double h,
                 long cycles, uint32_t seed) {
  joint_chain jc(tips, theta_max, mig_max, mu, h, seed);
  world &w = jc.c.w;
  marginal m[4];
  for (long s = 0; s < cycles; s++) {
    tree_update(&w, 0, 0);
    bayes_update(&w);
    if (s % 5 == 0)
      for (int p = 0; p < 4; p++) m[p].v.push_back(w.param0[p]);
  }
  for (int p = 0; p < 4; p++) {
    const double lo = jc.b.min[p], hi = jc.b.max[p];
    const double mean = 0.5 * (lo + hi);
    SCOPED_TRACE(names[p]);
    // Five batch-means standard errors, and never tighter than 2% of the
    // range: the chain mixes slowly near the upper bounds.
    const double tol = std::max(5.0 * m[p].se(40), 0.02 * (hi - lo));
    EXPECT_NEAR(m[p].mean(), mean, tol) << "mu " << mu << " h " << h;
    EXPECT_NEAR(m[p].quantile(0.25), lo + 0.25 * (hi - lo), 2 * tol);
    EXPECT_NEAR(m[p].quantile(0.75), lo + 0.75 * (hi - lo), 2 * tol);
  }
}

}  // namespace

TEST(JointPriorCheck, ParametersFollowTheirPriorWithoutData) {
  sfmt_init_gen_rand(&sfmt_stream, 1234);
  check_joint({0, 0, 1, 1}, 0.1, 50.0, 1.0, 1.0, 200000, 11);
}

TEST(JointPriorCheck, RateModifierAndInheritanceScalarKeepThePrior) {
  check_joint({0, 0, 1, 1}, 0.1, 50.0, 2.0, 0.25, 200000, 12);
}

TEST(JointPriorCheck, LONG_ParametersFollowTheirPriorWithoutData) {
  if (!long_tests()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  check_joint({0, 0, 0, 1, 1, 1}, 0.1, 500.0, 1.0, 1.0, 3000000, 21);
  check_joint({0, 0, 0, 1, 1, 1}, 0.1, 500.0, 0.5, 0.5, 3000000, 22);
}

// Tips sampled at different times: the intervals that end at a dated tip
// belong to the density as much as those that end at an event.
TEST(JointPriorCheck, DatedTipsKeepThePrior) {
  genealogy_test::chain c({0.05}, {{0}}, {}, 7);
  world &w = c.w;
  w.wopt->nodata = 0;
  w.heat = 1.0;
  bayes b;
  b.numpop2 = 1;
  bayes_alloc_arrays(&b, 1);
  setup_bayes_map_text(b.map.data(), w.wopt->custm2.c_str(), 1, 0, 1, nullptr);
  std::vector<int> kinds(1, UNIFORMPRIOR);
  which_prior_kinds(kinds.data(), 1);
  b.min[0] = 1e-4;
  b.max[0] = 0.1;
  b.mean[0] = b.priormean[0] = 0.05;
  b.window[0] = 0.03;
  b.matrix_ordered = w.wopt->custm2.c_str();
  w.bayes = &b;
  const std::vector<double> ages = {0.0, 0.0, 0.02, 0.05, 0.08};
  w.nodep.assign(2 * ages.size(), nullptr);
  for (size_t j = 0; j < ages.size(); ++j) {
    w.nodep[j] = allocate_tip_node((long)j, 0, 1, "t" + std::to_string(j));
    w.nodep[j]->tyme = ages[j];
  }
  precalc_world(&w);
  random_start_genealogy(&w, (long)ages.size());
  b.lnpgparam = probg_treetimes(&w);
  std::vector<double> v;
  for (long cycle = 0; cycle < 300000; ++cycle) {
    tree_update(&w, 0, 0);
    bayes_update(&w);
    if (cycle % 5 == 0) v.push_back(w.param0[0]);
  }
  double mean = 0;
  for (double x : v) mean += x;
  mean /= v.size();
  EXPECT_NEAR(mean, 0.05, 0.003);
  std::sort(v.begin(), v.end());
  EXPECT_NEAR(v[v.size() / 4], 0.025, 0.005);
  EXPECT_NEAR(v[3 * v.size() / 4], 0.075, 0.005);
}
