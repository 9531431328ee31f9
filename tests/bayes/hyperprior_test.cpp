// Hyperprior schedule and redraws.
#include "bayes/hyperprior.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "foundation/tools.h"

TEST(Hyperprior, RedrawScheduleAndStatistics) {
  sfmt_init_gen_rand(&sfmt_stream, 3);
  bayes b;
  bayes_alloc_arrays(&b, 2);
  for (long i = 0; i < 2; i++) {
    b.min[i] = 0.001;
    b.max[i] = 2.0;
    b.mean[i] = 0.5;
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

TEST(Hyperprior, FarTailBoundsEndAndStayInside) {
  sfmt_init_gen_rand(&sfmt_stream, 4);
  // A lower bound of 10 lies far in the standard normal's tail.
  for (int k = 0; k < 20; k++) {
    double a, s;
    hyper_gamma(&a, &s, 12.0, 1.0, 10.0, 20.0, 1.0, 1.0);
    EXPECT_GE(a, 10.0);
    EXPECT_LE(a, 20.0);
    EXPECT_GT(s, 0.0);
  }
}
