// Prior record defaults, prior list lookup and the normal variate.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include "bayes/prior.h"
#include "foundation/random.h"

TEST(PriorRecord, SetOptionPriorFillsAGroupRecord) {
  prior p{};
  prior other{};
  // The link, the kind and extra_a are filled in before the call, so the checks below can tell a
  // field that is overwritten from one that is left alone.
  p.next = &other;
  p.priorkind = GAMMAPRIOR;
  p.extra_a = 1;
  prior *r = set_option_prior(&p, SPLITSTDPRIOR, 700, 1e-7, 100.0, 0.01);
  EXPECT_EQ(r, &p);
  EXPECT_EQ(p.next, nullptr);  // detaches what followed
  EXPECT_EQ(p.paramnumber, -1);
  EXPECT_EQ(p.paramtype, SPLITSTDPRIOR);
  EXPECT_STREQ(p.typename_, "SPLITSTD");
  EXPECT_DOUBLE_EQ(p.delta, (100.0 - 1e-7) / 10.0);
  EXPECT_DOUBLE_EQ(p.alpha, -1.0);
  EXPECT_EQ(p.posteriorbins, 700);
  EXPECT_EQ(p.priorkind, GAMMAPRIOR);  // kind and pair fields are kept
  EXPECT_EQ(p.extra_a, 1);
}

TEST(PriorRecord, UnknownTypeIsInternalError) {
  prior p{};
  // The statement runs in a child process, and the pattern is matched against its stderr only.
  // Pointing stdout at stderr there lets the message match whichever stream it is printed to, and
  // leaves the parent's stdout as it was.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_option_prior(&p, 5, 10, 0, 1, 0.5);
      },
      ::testing::ExitedWithCode(1), "ERROR unknown prior in check_bayes_priors\\(\\)");
}

TEST(PriorRecord, GetPriorListReturnsLastOfTheFirstRun) {
  // THETA, THETA, MIG, THETA, RATE
  prior p[5]{};
  // The lone THETA at index 3 separates the possible lookups: the first match would be p[0], the
  // last match overall p[3], and the end of the first run p[1].
  const int types[5] = {THETAPRIOR, THETAPRIOR, MIGPRIOR, THETAPRIOR, RATEPRIOR};
  for (int i = 0; i < 5; ++i) {
    p[i].paramtype = types[i];
    p[i].next = i < 4 ? &p[i + 1] : nullptr;
  }
  EXPECT_EQ(get_prior_list(&p[0], THETAPRIOR), &p[1]);
  EXPECT_EQ(get_prior_list(&p[0], MIGPRIOR), &p[2]);
  EXPECT_EQ(get_prior_list(&p[0], RATEPRIOR), &p[4]);
  EXPECT_EQ(get_prior_list(&p[0], SPLITPRIOR), nullptr);
  EXPECT_EQ(get_prior_list(nullptr, THETAPRIOR), nullptr);
}

TEST(NormalRand, BoxMullerCosineBranchFromTwoDraws) {
  sfmt_init_gen_rand(&sfmt_stream, 4711);
  const double u1 = randum();
  const double u2 = randum();
  const double u3 = randum();
  const double u4 = randum();
  // Reseeding rewinds the stream, so the two normal_rand calls consume the same four values as u1
  // to u4.
  sfmt_init_gen_rand(&sfmt_stream, 4711);
  const double pi = std::acos(-1.0);
  EXPECT_DOUBLE_EQ(normal_rand(), std::cos(2 * pi * u2) * std::sqrt(-2 * std::log(u1)));
  // nothing is carried over: the next call uses the next two draws
  EXPECT_DOUBLE_EQ(normal_rand(), std::cos(2 * pi * u4) * std::sqrt(-2 * std::log(u3)));
}

TEST(NormalRand, MomentsOfManyDraws) {
  sfmt_init_gen_rand(&sfmt_stream, 99);
  const int n = 40000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const double x = normal_rand();
    sum += x;
    sum2 += x * x;
  }
  const double mean = sum / n;
  // With 40000 draws the standard error is 1/200 = 0.005 for the mean and about 0.007 for the
  // variance, so both tolerances are nearly six standard errors or more.
  EXPECT_NEAR(mean, 0.0, 0.03);
  EXPECT_NEAR(sum2 / n - mean * mean, 1.0, 0.04);
}
