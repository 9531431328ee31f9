// Hyperprior schedule and redraws.
#include "bayes/hyperprior.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "foundation/tools.h"

#include "common/ks.h"

TEST(Hyperprior, RedrawScheduleAndStatistics) {
  sfmt_init_gen_rand(&sfmt_stream, 3);
  bayes b;
  bayes_alloc_arrays(&b, 2);
  for (long i = 0; i < 2; i++) {
    b.min[i] = 0.001;
    b.max[i] = 2.0;
    b.mean[i] = b.priormean[i] = 0.5;
    b.alpha[i] = b.alpha_start[i] = 2.0;
    b.beta[i] = 0.25;
  }
  b.hyper_on = 1;
  b.hyper_interval = 1000;
  init_hyperpriorrecord(&b.hyperpriors, 2);
  for (int k = 0; k < 2500; k++) {
    const double x = propose_gamma_b(&b, 0, 0.5);
    ASSERT_GT(x, 0.001);
    ASSERT_LT(x, 2.0);
  }
  const hyperprior &h = b.hyperpriors[0];
  EXPECT_EQ(h.calls, 2500);
  EXPECT_EQ(h.alpha_count, 3);  // at the 1st, 1001st and 2001st proposal
  EXPECT_EQ(h.pmean_count, 3);
  EXPECT_EQ(h.alpha_mean, 2.0);  // shape multiplier 0: the start shape stays
  EXPECT_EQ(h.alpha_spread, 0.0);
  EXPECT_GE(h.pmean_mean, 0.001);
  EXPECT_LE(h.pmean_mean, 2.0);
  EXPECT_EQ(b.hyperpriors[1].calls, 0);  // only the updated position counts
  // The new scale gives the drawn mean.
  EXPECT_NEAR(b.alpha[0] * b.beta[0], mean_truncgamma(b.alpha[0], b.beta[0], 0.0, 3.4e38), 1e-6);
  std::vector<hyperprior> recs = b.hyperpriors;
  hyperprior_finish(&recs);
  EXPECT_EQ(recs[0].alpha_spread, 0.0);
  EXPECT_EQ(recs[1].pmean_count, 0);
}

namespace {

struct hyper_case {
  const char *what;
  double min, max, mean, shape;
  double shape_factor;  // above 0: the shape moves too
};

// Distribution function of the value's prior given shape and scale.
double value_cdf(double x, double a, double s, double min, double max) {
  const double lo = incompletegamma(min / s, a), hi = incompletegamma(max / s, a);
  return (incompletegamma(x / s, a) - lo) / (hi - lo);
}

}  // namespace

// Without data the chain of (prior mean, shape, value) must sample the joint
// prior: the prior mean its hyperprior (the exponential with the configured
// mean, cut to the bounds), the shape its own, and the value, read right
// after the hyperparameters moved, the prior that they give. A redraw that
// ignores the value leaves the prior mean right but the pairs wrong; a
// redraw from a standard normal gets even the prior mean wrong.
TEST(Hyperprior, ChainWithoutDataSamplesTheJointPrior) {
  const hyper_case cases[] = {
      {"migration, exponential prior", 0.0, 100.0, 10.0, 1.0, 0.0},
      {"theta, gamma prior with moving shape", 1e-10, 0.1, 0.01, 2.0, 1.0},
  };
  for (const hyper_case &c : cases) {
    sfmt_init_gen_rand(&sfmt_stream, 11);
    bayes b;
    bayes_alloc_arrays(&b, 1);
    b.min[0] = c.min;
    b.max[0] = c.max;
    b.mean[0] = b.priormean[0] = c.mean;
    b.alpha[0] = b.alpha_start[0] = c.shape;
    b.beta[0] = find_beta_truncgamma(c.mean, c.shape, c.min, c.max);
    b.hyper_on = 1;
    b.hyper_interval = 1;
    b.hyper_alpha_factor = c.shape_factor;
    init_hyperpriorrecord(&b.hyperpriors, 1);
    std::vector<double> means, shapes, pits;
    double x = c.mean;
    const int steps = 60000, every = 20;
    for (int k = 0; k < steps; k++) {
      const double old = x;
      // No data: the independence draw from the prior is always accepted.
      x = propose_gamma_b(&b, 0, old);
      if (k % every != every - 1) continue;
      means.push_back(b.hyperpriors[0].prior_mean);
      shapes.push_back(b.alpha[0]);
      pits.push_back(value_cdf(old, b.alpha[0], b.beta[0], c.min, c.max));
    }
    const double limit = ks_limit(means.size());
    const double rate = 1.0 / c.mean, norm = 1.0 - std::exp(-rate * (c.max - c.min));
    EXPECT_LT(ks_distance(means, [&](double m) { return (1.0 - std::exp(-rate * (m - c.min))) / norm; }),
              limit)
        << c.what;
    EXPECT_LT(ks_distance(pits, [](double u) { return u; }), limit) << c.what;
    if (c.shape_factor > 0.0)
      EXPECT_LT(ks_distance(shapes, [&](double a) { return 1.0 - std::exp(-a / c.shape); }), limit)
          << c.what;
    else
      EXPECT_EQ(shapes.front(), c.shape);
    const hyperprior &h = b.hyperpriors[0];
    EXPECT_GT(h.accepted, h.tried / 10) << c.what;  // the moves do move
  }
}
