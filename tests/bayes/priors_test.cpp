// Prior densities, draws, proposal kernels and their Hastings terms.
#include "bayes/priors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "config/options.h"
#include "foundation/tools.h"
#include "sampler/tree.h"
#include "sampler/world.h"

#include "common/ks.h"

namespace {

// A record of n positions, all with the same bounds, mean and window.
std::unique_ptr<bayes> make_record(long n, double min, double max, double mean, double window) {
  auto b = std::make_unique<bayes>();
  bayes_alloc_arrays(b.get(), n);
  for (long i = 0; i < n; i++) {
    b->min[i] = min;
    b->max[i] = max;
    b->mean[i] = b->priormean[i] = mean;
    b->window[i] = window;
    b->map[i] = bayes_map{i, i};
  }
  return b;
}

void seed(uint32_t s) { sfmt_init_gen_rand(&sfmt_stream, s); }

// Next uniform of the stream without consuming it.
double peek_uniform() {
  sfmt saved = sfmt_stream;
  const double u = randum();
  sfmt_stream = saved;
  return u;
}


}  // namespace

TEST(PriorKernels, UniformReflectsOnceAtTheBounds) {
  auto b = make_record(1, 0.0, 0.1, 0.05, 0.01);
  seed(7);
  for (int i = 0; i < 200; i++) {
    const double value = 0.099;
    const double U = peek_uniform();
    double u = -1.0;
    const double got = propose_uni_b(b.get(), 0, &u, value);
    double expect = value + (U - 0.5) * 0.01;
    if (expect > 0.1) expect = 0.2 - expect;
    EXPECT_DOUBLE_EQ(got, expect);
    EXPECT_DOUBLE_EQ(u, U);  // the kernel stores its uniform
  }
  // The hand case: U = 0.9 from 0.099 proposes 0.103, reflected to 0.097.
  const double reflected = 2 * 0.1 - (0.099 + (0.9 - 0.5) * 0.01);
  EXPECT_NEAR(reflected, 0.097, 1e-15);
}

TEST(PriorKernels, MultiplierFactorsAndFolding) {
  auto b = make_record(1, 0.001, 10.0, 1.0, 2.0);
  struct Case {
    double u, value, expect, stored;
  } cases[] = {
      {0.0, 4.0, 2.0, 0.5},
      {0.75, 4.0, 4.0 * std::sqrt(2.0), std::sqrt(2.0)},
      {0.5, 3.0, 3.0, 1.0},
      // 8 * sqrt(2) exceeds 10 and folds to 100 / (8 sqrt 2).
      {0.75, 8.0, 100.0 / (8.0 * std::sqrt(2.0)), std::sqrt(2.0)},
      // 0.0015 / 2 falls below 0.001 and folds to 0.001^2 / 0.00075.
      {0.0, 0.0015, 1e-6 / 0.00075, 0.5},
  };
  for (const Case &c : cases) {
    double u = c.u;
    const double got = propose_mult_b(b.get(), 0, &u, c.value);
    EXPECT_NEAR(got, c.expect, 1e-12) << c.u << " " << c.value;
    EXPECT_NEAR(u, c.stored, 1e-12);
    EXPECT_LE(got, 10.0);
  }
  // Unfolded, the Hastings term is the log of the factor.
  EXPECT_NEAR(hastings_ratio_mult(b.get(), 0, 4.0 * std::sqrt(2.0), 4.0, 2.0, std::sqrt(2.0)),
              std::log(std::sqrt(2.0)), 1e-12);
}

TEST(PriorDensities, RatioAndDensityAtTheBounds) {
  auto b = make_record(1, 1.0, 3.0, 2.0, 0.2);
  EXPECT_EQ(log_prior_ratio_uni(b.get(), 0, 3.0, 2.0), 0.0);
  EXPECT_EQ(log_prior_ratio_uni(b.get(), 0, 1.0, 2.0), 0.0);
  EXPECT_EQ(log_prior_ratio_uni(b.get(), 0, std::nextafter(3.0, 4.0), 2.0), BAYES_NEG_FLT);
  EXPECT_EQ(log_prior_ratio_uni(b.get(), 0, std::nextafter(1.0, 0.0), 2.0), BAYES_NEG_FLT);
  EXPECT_EQ(log_prior_ratio_gamma(b.get(), 0, 3.5, 2.0), BAYES_NEG_FLT);
  EXPECT_NEAR(log_prior_ratio_mult(b.get(), 0, 2.5, 2.0), -0.25, 1e-15);  // mean 2
  EXPECT_EQ(log_prior_ratio_mult(b.get(), 0, 3.5, 2.0), BAYES_NEG_FLT);

  EXPECT_NEAR(log_prior_uni_b(b.get(), 0, 2.0), -std::log(2.0), 1e-15);
  EXPECT_EQ(log_prior_uni_b(b.get(), 0, 0.5), BAYES_NEG_FLT);

  // Gamma: x equal to min counts as outside; inside it matches the
  // uncached truncated density.
  b->alpha[0] = 2.0;
  b->beta[0] = 0.7;
  EXPECT_EQ(log_prior_gamma_b(b.get(), 0, 1.0), BAYES_NEG_FLT);
  EXPECT_NEAR(log_prior_gamma_b(b.get(), 0, 2.2), logpdf_truncgamma(2.0, 0.7, 1.0, 3.0, 2.2), 1e-12);
  const double hand = -2.2 / 0.7 + std::log(2.2) - std::lgamma(2.0) - 2.0 * std::log(0.7) -
                      std::log(incompletegamma(3.0 / 0.7, 2.0) - incompletegamma(1.0 / 0.7, 2.0));
  EXPECT_NEAR(log_prior_gamma_b(b.get(), 0, 2.2), hand, 1e-12);
  // A hyperprior changing the shape refreshes the cached normaliser.
  b->alpha[0] = 3.0;
  EXPECT_NEAR(log_prior_gamma_b(b.get(), 0, 2.2), logpdf_truncgamma(3.0, 0.7, 1.0, 3.0, 2.2), 1e-12);
}

// The multiplier kind's prior is the exponential with the prior's mean cut
// to the bounds: a density (it integrates to 1, also where exp(max / mean)
// overflows), and the log prior ratio of the acceptance is its difference.
TEST(PriorDensities, MultiplierPriorIsTheTruncatedExponentialOfItsRatio) {
  const struct {
    double min, max, mean;
  } cases[] = {{0.5, 2.0, 1.0}, {0.0, 5000.0, 500.0}, {1e-10, 1e10, 1.0}, {1.0, 10.0, 2.0}};
  for (const auto &c : cases) {
    auto b = make_record(1, c.min, c.max, c.mean, 2.0);
    // Trapezoid rule on a grid fine where the density falls.
    const double top = std::min(c.max, c.min + 60.0 * c.mean);
    const int n = 200000;
    const double h = (top - c.min) / n;
    double integral = 0.0;
    for (int i = 0; i <= n; i++) {
      const double x = c.min + i * h;
      const double v = std::exp(log_prior_mult_b(b.get(), 0, x));
      ASSERT_TRUE(std::isfinite(v)) << x;
      integral += (i == 0 || i == n) ? v / 2 : v;
    }
    EXPECT_NEAR(integral * h, 1.0, 1e-6) << c.min << " " << c.max;
    const double x1 = c.min + 0.3 * (top - c.min), x2 = c.min + 0.7 * (top - c.min);
    EXPECT_NEAR(log_prior_ratio_mult(b.get(), 0, x2, x1),
                log_prior_mult_b(b.get(), 0, x2) - log_prior_mult_b(b.get(), 0, x1), 1e-9);
    EXPECT_EQ(log_prior_mult_b(b.get(), 0, std::nextafter(c.max, 2 * c.max + 1)), BAYES_NEG_FLT);
  }
}

TEST(TruncatedGamma, MeanScaleAndQuantiles) {
  EXPECT_NEAR(find_beta_truncgamma(0.01, 1.0, 1e-10, 0.1), 0.01, 1e-6);
  EXPECT_NEAR(find_beta_truncgamma(3.0, 2.0, 0.0, 100.0), 1.5, 1e-5);
  // Untruncated the mean is a * b.
  EXPECT_NEAR(mean_truncgamma(2.0, 1.5, 0.0, 1e30), 3.0, 1e-9);
  // Truncated to (0, 1] with shape 1: the exponential mean on [0, 1].
  const double e1 = (1.0 - 2.0 * std::exp(-1.0)) / (1.0 - std::exp(-1.0));
  EXPECT_NEAR(mean_truncgamma(1.0, 1.0, 0.0, 1.0), e1, 1e-9);

  EXPECT_FLOAT_EQ(trunc_cdf_exp(0.5f, 4.0f, 2.0f, 0.0f, 0.0f), 0.5f);
  EXPECT_NEAR(trunc_cdf_exp(0.5f, 4.0f, 2.0f, 0.0f, 1.0f), 4.0f, 1e-5);
  EXPECT_FLOAT_EQ(trunc_cdf_uni(1.0f, 3.0f, 0.f, 0.f, 0.25f), 1.5f);
  // Gamma quantile: the median of shape 1 scale 1 on (0, 50) is ln 2.
  EXPECT_NEAR(trunc_cdf_gamma(0.0f, 50.0f, 1.0f, 1.0f, 0.5f), std::log(2.0), 2e-4);
}

TEST(TruncatedDraws, MatchTheirDistributions) {
  seed(11);
  const size_t N = 4000;
  struct Case {
    double a, b, lo, hi;
  } cases[] = {
      {1.0, 0.01, 1e-10, 0.1},  // exponential prior of a Theta
      {2.5, 1.0, 0.5, 6.0},
      {0.5, 2.0, 0.1, 3.0},     // shape below 1
      {2.0, 1.0, 40.0, 41.0},   // far tail: the bounded loop falls back
  };
  for (const Case &c : cases) {
    std::vector<double> draws(N);
    for (double &x : draws) {
      x = bounded_trunc_gamma(c.a, c.b, c.lo, c.hi);
      ASSERT_GT(x, c.lo);
      ASSERT_LT(x, c.hi);
    }
    const double plo = incompletegamma(c.lo / c.b, c.a), phi = incompletegamma(c.hi / c.b, c.a);
    auto cdf = [&](double x) { return (incompletegamma(x / c.b, c.a) - plo) / (phi - plo); };
    if (phi - plo > 1e-12) {
      EXPECT_LT(ks_distance(draws, cdf), ks_limit(N)) << c.a << " " << c.lo;
    } else {
      // Beyond double resolution of P: the draw still stays in the bounds
      // and leans to the lower one, as the density does.
      std::vector<double> sorted = draws;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_LT(sorted[N / 2], c.lo + 0.5);
    }
  }
  // Truncated exponential of a prior record (mean a) on [lo, hi].
  std::vector<double> draws(N);
  for (double &x : draws) x = trunc_random_exp(0.5f, 3.0f, 1.5f, 0.0f);
  auto cdf = [](double x) { return (std::exp(-0.5 / 1.5) - std::exp(-x / 1.5)) / (std::exp(-0.5 / 1.5) - std::exp(-3.0 / 1.5)); };
  EXPECT_LT(ks_distance(draws, cdf), ks_limit(N) + 1e-3);  // draws are single precision
  // A truncated exponential far in the tail ends too.
  const float far = trunc_random_exp(500.0f, 501.0f, 1.0f, 0.0f);
  EXPECT_GE(far, 500.0f);
  EXPECT_LE(far, 501.0f);
}

// A Metropolis-Hastings chain with a flat genealogy term: the table entries
// of one kind (kernel, Hastings term, prior ratio) must leave the prior of
// that kind invariant.
namespace {
std::vector<double> run_kernel_chain(bayes *b, int kind, double start, long steps) {
  std::vector<double> out;
  out.reserve(steps);
  double x = start;
  for (long s = 0; s < steps; s++) {
    double u = randum();
    double nv;
    double h;
    switch (kind) {
      case UNIFORMPRIOR:
        nv = propose_uni_b(b, 0, &u, x);
        check_min_max_param(&nv, b->min[0], b->max[0]);
        h = hastings_ratio_uni(b, 0, nv, x, b->window[0], u) + log_prior_ratio_uni(b, 0, nv, x);
        break;
      case MULTPRIOR:
        nv = propose_mult_b(b, 0, &u, x);
        check_min_max_param(&nv, b->min[0], b->max[0]);
        h = hastings_ratio_mult(b, 0, nv, x, b->window[0], u) + log_prior_ratio_mult(b, 0, nv, x);
        break;
      default:
        nv = propose_gamma_b(b, 0, x);
        h = hastings_ratio_gamma(b, 0, nv, x, b->window[0], u) + log_prior_ratio_gamma(b, 0, nv, x);
        break;
    }
    if (bayes_accept(0.0, 0.0, 1.0, h)) x = nv;
    out.push_back(x);
  }
  return out;
}

std::vector<double> thin(const std::vector<double> &v, size_t every) {
  std::vector<double> t;
  for (size_t i = 0; i < v.size(); i += every) t.push_back(v[i]);
  return t;
}
}  // namespace

TEST(PriorKernels, FlatTargetSamplesThePrior) {
  seed(2024);
  {
    // Uniform prior on [1, 3] with a window of half the range.
    auto b = make_record(1, 1.0, 3.0, 2.0, 1.0);
    auto draws = thin(run_kernel_chain(b.get(), UNIFORMPRIOR, 2.0, 200000), 50);
    EXPECT_LT(ks_distance(draws, [](double x) { return (x - 1.0) / 2.0; }), ks_limit(draws.size()));
  }
  {
    // Multiplier: the exponential of mean 2 cut to [1, 10]; moves folded at
    // both bounds included.
    auto b = make_record(1, 1.0, 10.0, 2.0, 3.0);
    auto draws = thin(run_kernel_chain(b.get(), MULTPRIOR, 2.0, 400000), 50);
    const double norm = 1.0 - std::exp(-4.5);
    EXPECT_LT(ks_distance(draws, [&](double x) { return (1.0 - std::exp(-(x - 1.0) / 2.0)) / norm; }),
              ks_limit(draws.size()));
  }
  {
    // Gamma kind: an independence sampler from the truncated gamma.
    auto b = make_record(1, 0.1, 5.0, 1.5, 0.0);
    b->alpha[0] = 3.0;
    b->beta[0] = 0.5;
    auto draws = thin(run_kernel_chain(b.get(), GAMMAPRIOR, 1.0, 4000), 1);
    const double plo = incompletegamma(0.1 / 0.5, 3.0), phi = incompletegamma(5.0 / 0.5, 3.0);
    EXPECT_LT(ks_distance(draws, [&](double x) { return (incompletegamma(x / 0.5, 3.0) - plo) / (phi - plo); }),
              ks_limit(draws.size()));
  }
}

TEST(PriorTables, InstallByKindAndRejectUnknown) {
  const int kinds[] = {UNIFORMPRIOR, EXPPRIOR, WEXPPRIOR, MULTPRIOR, GAMMAPRIOR};
  which_prior_kinds(kinds, 5);
  ASSERT_EQ(log_prior_ratio.size(), 5u);
  EXPECT_EQ(propose_new[0], &propose_uni_newparam);
  EXPECT_EQ(propose_new[1], &propose_exp_newparam);
  EXPECT_EQ(propose_new[2], &propose_expb_newparam);
  EXPECT_EQ(propose_new[3], &propose_mult_newparam);
  EXPECT_EQ(propose_new[4], &propose_gamma_newparam);
  EXPECT_EQ(hastings_ratio[3], &hastings_ratio_mult);
  EXPECT_EQ(log_prior_1[4], &log_prior_gamma1);
  const int bad[] = {NORMALPRIOR};
  EXPECT_EXIT(which_prior_kinds(bad, 1), ::testing::ExitedWithCode(1), "");
}

namespace {
// A chain with numpop populations, the rate flag and `events` divergence
// events, enough for the prior expansion.
struct prior_chain {
  world w;
  bayes b;
  options o{};
  prior_chain(long numpop, int rate, long events) {
    init_options(&o);
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    b.rate_on = rate;
    b.numpop2 = w.numpop2;
    bayes_alloc_arrays(&b, w.numpop2 + rate + 2 * events);
    w.bayes = &b;
  }
};
}  // namespace

TEST(CheckBayesPriors, DefaultRecordsByPosition) {
  prior_chain c(3, 0, 0);
  check_bayes_priors(&c.o, nullptr, &c.w);
  ASSERT_EQ(c.o.prior_count, 9);
  ASSERT_EQ(c.o.priors.size(), 9u);
  for (long i = 0; i < 9; i++) {
    const prior *p = c.o.priors[i].get();
    if (i < 3) {
      EXPECT_EQ(p->paramtype, THETAPRIOR);
      EXPECT_DOUBLE_EQ(p->min, 1e-10 + 1e-15);
      EXPECT_DOUBLE_EQ(p->max, 0.1);
    } else {
      EXPECT_EQ(p->paramtype, MIGPRIOR);
      EXPECT_DOUBLE_EQ(p->min, 0.0);
      EXPECT_DOUBLE_EQ(p->max, 5000.0);
    }
    EXPECT_EQ(p->posteriorbins, 1500);
    EXPECT_EQ(p->next, i + 1 < 9 ? c.o.priors[i + 1].get() : nullptr);
    EXPECT_NE(p->draw, nullptr);
    EXPECT_NE(p->quantile, nullptr);
  }
}

TEST(CheckBayesPriors, RateAndDivergencePositions) {
  prior_chain c(2, 1, 1);
  check_bayes_priors(&c.o, nullptr, &c.w);
  ASSERT_EQ(c.o.priors.size(), 7u);
  EXPECT_EQ(c.o.priors[4]->paramtype, RATEPRIOR);
  EXPECT_EQ(c.o.priors[5]->paramtype, SPLITPRIOR);
  EXPECT_EQ(c.o.priors[6]->paramtype, SPLITSTDPRIOR);
  EXPECT_DOUBLE_EQ(c.o.priors[5]->min, 1e-7);
  EXPECT_DOUBLE_EQ(c.o.priors[6]->min, 1e-7 + 1e-15);
}

TEST(CheckBayesPriors, MissingGroupRecordsComeFromTheirOwnType) {
  // A list of only a gamma Theta record and a migration record without
  // bins: the Thetas share the Theta record, migration rates never take it,
  // a missing rate record falls back to the default of its type.
  prior_chain c(2, 1, 0);
  c.o.priors.clear();
  prior *t = insert_option_prior(&c.o, nullptr);
  set_option_prior(t, THETAPRIOR, 300, 0.0, 0.2, 0.05);
  t->priorkind = GAMMAPRIOR;
  t->alpha = 2.0;
  prior *m = insert_option_prior(&c.o, t);
  set_option_prior(m, MIGPRIOR, 0, 0.0, 100.0, 10.0);
  check_bayes_priors(&c.o, nullptr, &c.w);
  ASSERT_EQ(c.o.priors.size(), 5u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(c.o.priors[i]->priorkind, GAMMAPRIOR);
    EXPECT_EQ(c.o.priors[i]->posteriorbins, 300);
    EXPECT_GT(c.o.priors[i]->beta, 0.0);
  }
  for (int i = 2; i < 4; i++) {
    EXPECT_EQ(c.o.priors[i]->paramtype, MIGPRIOR);
    EXPECT_DOUBLE_EQ(c.o.priors[i]->max, 100.0);
    EXPECT_EQ(c.o.priors[i]->posteriorbins, 1500);
  }
  EXPECT_EQ(c.o.priors[4]->paramtype, RATEPRIOR);
  EXPECT_DOUBLE_EQ(c.o.priors[4]->max, 1e10);
}

// The uniform log prior keeps -ln(range) per position; it must follow the
// bounds bit for bit when they change (a hyperprior or a restart may move
// them) and never hand one position's value to another. Steps: two positions
// with different ranges in turn, a position's bounds moved and moved back,
// a range of 1 (log 0) and one just below it.
TEST(PriorDensities, UniformLogPriorFollowsChangedBounds) {
  struct step {
    long pos;
    double min, max;
  };
  const std::vector<step> steps = {{0, 0.0, 0.1},  {1, 0.0, 5.0},  {0, 0.0, 0.1},   {1, 0.0, 5.0},
                                   {0, 0.0, 0.25}, {0, 0.0, 0.1},  {1, 1.0, 2.0},   {1, 1.0, std::nextafter(2.0, 1.0)},
                                   {0, 0.05, 0.1}, {1, 0.0, 5.0}};
  auto b = make_record(2, 0.0, 1.0, 0.5, 0.1);
  for (size_t i = 0; i < steps.size(); i++) {
    const step &s = steps[i];
    b->min[s.pos] = s.min;
    b->max[s.pos] = s.max;
    const double x = 0.5 * (s.min + s.max);
    const double kept = log_prior_uni_b(b.get(), s.pos, x);
    bookkeeping_speedups = false;
    const double plain = log_prior_uni_b(b.get(), s.pos, x);
    bookkeeping_speedups = true;
    const double want = -std::log(s.max - s.min);
    EXPECT_EQ(std::memcmp(&kept, &want, sizeof kept), 0) << "step " << i << ": " << kept << " against " << want;
    EXPECT_EQ(std::memcmp(&plain, &want, sizeof plain), 0) << "step " << i;
  }
}
