// Divergence events: set-up from the custom matrix, the density terms of the
// genealogy prior (finite in the tails, -FLT_MAX when impossible), the
// divergence draw, and the proposal of new means and spreads.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "bayes/priors.h"
#include "common/death.h"
#include "genealogy_fixture.h"
#include "sampler/mcmc2.h"
#include "sampler/genealogy_support.h"
#include "sampler/speciate.h"

using genealogy_test::chain;

namespace {

constexpr double NEG_FLT = -3.4028234663852886e38;

species record(double dmax) {
  species s;
  s.Dmax = static_cast<float>(dmax);
  return s;
}

// log P(t < T < dmax) for T normal (D, S), by direct formula (fine away
// from the tails).
double log_mass(double t, double dmax, double D, double S) {
  auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  return std::log(Phi((dmax - D) / S) - Phi((t - D) / S));
}

}  // namespace

TEST(DivergenceDensities, WaitingTermsByCase) {
  struct row {
    const char* what;
    double t1, t2, D, S, dmax, expected;
  };
  const row rows[] = {
      {"no time passes", 0.3, 0.3, 0.5, 0.1, 1.0, 0.0},
      {"negative start", -0.1, 0.3, 0.5, 0.1, 1.0, NEG_FLT},
      {"end at the bound", 0.1, 1.0, 0.5, 0.1, 1.0, NEG_FLT},
      {"end beyond the bound", 0.1, 2.0, 0.5, 0.1, 1.0, NEG_FLT},
      {"middle", 0.2, 0.45, 0.5, 0.1, 1.0, log_mass(0.45, 1.0, 0.5, 0.1) - log_mass(0.2, 1.0, 0.5, 0.1)},
  };
  species s;
  for (const row& r : rows) {
    s = record(r.dmax);
    double v = log_prob_wait_speciate(&s, r.t1, r.t2, r.D, r.S);
    if (r.expected == NEG_FLT)
      EXPECT_EQ(v, NEG_FLT) << r.what;
    else
      EXPECT_NEAR(v, r.expected, 1e-9) << r.what;
  }
}

TEST(DivergenceDensities, TailsStayFiniteAndOrdered) {
  // Far above the mean erf is 1 in double precision; the log-space tail
  // still gives finite, decreasing values.
  species s = record(100.0);
  double prev = 0.0;
  for (double t2 : {2.0, 5.0, 10.0, 20.0, 40.0}) {
    double v = log_prob_wait_speciate(&s, 1.0, t2, 0.5, 0.1);
    ASSERT_TRUE(std::isfinite(v)) << t2;
    ASSERT_LT(v, prev) << t2;
    prev = v;
    double d = log_point_prob_speciate(&s, t2, 0.5, 0.1);
    ASSERT_TRUE(std::isfinite(d)) << t2;
    ASSERT_GT(d, NEG_FLT) << t2;
  }
  // hazard of a normal far in its upper tail grows like (t - D)/S^2
  double h = log_point_prob_speciate(&s, 30.0, 0.5, 0.1);
  EXPECT_NEAR(h, std::log((30.0 - 0.5) / 0.01), 0.01);
  EXPECT_EQ(log_point_prob_speciate(&s, 100.0, 0.5, 0.1), NEG_FLT);
  EXPECT_EQ(log_point_prob_speciate(&s, 150.0, 0.5, 0.1), NEG_FLT);
}

TEST(DivergenceDensities, PointDensityMatchesTruncatedNormal) {
  species s = record(1.0);
  for (double t : {0.1, 0.4, 0.5, 0.9}) {
    double direct = -(t - 0.5) * (t - 0.5) / (2 * 0.01) - 0.9189385332046728 - std::log(0.1) -
                    log_mass(t, 1.0, 0.5, 0.1);
    EXPECT_NEAR(log_point_prob_speciate(&s, t, 0.5, 0.1), direct, 1e-9) << t;
  }
}

TEST(DivergenceSetup, MatrixLettersByRuling) {
  // Upper case keeps the route open (estimated), lower case closes it.
  struct row {
    char letter;
    char kind;
    char rewritten;
  };
  const row rows[] = {{'D', 'd', '*'}, {'d', 'd', '0'}, {'T', 't', '*'}, {'t', 't', '0'}};
  for (const row& r : rows) {
    chain c({1.0, 1.0}, {{0, 1}, {1, 0}}, {0, 1});
    c.w.has_speciation = 1;
    c.w.wopt->custm2 = std::string("**") + "*" + r.letter;  // into 1 from 0
    ASSERT_EQ(init_speciesvector(&c.w), 1);
    fill_speciesvector(&c.w, nullptr);
    EXPECT_EQ(c.w.species[0].kind, r.kind);
    EXPECT_EQ(c.w.wopt->custm2[3], r.rewritten) << r.letter;
    EXPECT_EQ(c.w.species[0].from, 0);
    EXPECT_EQ(c.w.species[0].to, 1);
    EXPECT_EQ(c.w.species[0].histogram.size(), 100u);
    free_speciesvector(&c.w);
  }
}

TEST(DivergenceSetup, WaitTermOnlyForDescendantPopulations) {
  chain c({1.0, 1.0}, {{0, 0}, {0, 0}}, {0, 1});
  c.add_divergence(0, 1, 0.5, 0.1, 1.0);
  long lineages[2] = {3, 2};
  EXPECT_EQ(wait_D(0, lineages, &c.w, 0.1, 0.3), 0.0);
  species& s = c.w.species[0];
  EXPECT_NEAR(wait_D(1, lineages, &c.w, 0.1, 0.3), 2 * log_prob_wait_speciate(&s, 0.1, 0.3, 0.5, 0.1),
              1e-12);
  EXPECT_EQ(print_species_record(&c.w), "\t0.500000\t0.100000");
}

TEST(DivergenceDraw, TruncatedNormalAboveTheCurrentTime) {
  chain c({1.0, 1.0}, {{0, 0}, {0, 0}}, {0, 1});
  c.add_divergence(0, 1, 0.5, 0.2, 0.9);
  const double x = 0.4;
  double sum = 0;
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    char kind;
    long to, from;
    double dt = time_to_speciate(&c.w, 1, &kind, &to, &from, x);
    ASSERT_EQ(kind, 'd');
    ASSERT_EQ(from, 0);
    ASSERT_GT(dt, 0.0);
    ASSERT_LT(x + dt, 0.9);
    sum += x + dt;
  }
  auto phi = [](double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); };
  auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  double a = (x - 0.5) / 0.2, b = (0.9 - 0.5) / 0.2;
  double mean = 0.5 + 0.2 * (phi(a) - phi(b)) / (Phi(b) - Phi(a));
  EXPECT_NEAR(sum / n, mean, 0.003);
  char kind;
  long to, from;
  EXPECT_EQ(time_to_speciate(&c.w, 0, &kind, &to, &from, x), GENEALOGY_NEVER);
  // a time the draw cannot place after the current one: at once
  EXPECT_EQ(time_to_speciate(&c.w, 1, &kind, &to, &from, 5.0), 1e-6);
}

namespace {
double shift_kernel(long, world*, double* u, double value) {
  *u = 0.25;
  return value + 10.0;
}
}  // namespace

TEST(DivergenceProposal, SharedTimesAndClamping) {
  chain c({1.0, 1.0, 1.0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 2});
  c.w.has_speciation = 1;
  // into 1 from 0 ('t') and into 2 from 0 ('t'): one shared divergence time
  c.w.wopt->custm2 = "***" "**" "t*" "t*";
  ASSERT_EQ(init_speciesvector(&c.w), 2);
  fill_speciesvector(&c.w, nullptr);
  for (long j = 0; j < 2; ++j) {
    species& s = c.w.species[j];
    s.D = 0.5f;
    s.S = 0.1f;
    s.Dmin = 0.0f;
    s.Dmax = 2.0f;
    s.Smin = 0.0f;
    s.Smax = 1.0f;
  }
  c.w.param0.resize(9 + 4);
  c.w.param0[9] = c.w.param0[11] = 0.5;
  c.w.param0[10] = c.w.param0[12] = 0.1;
  propose_new.assign(13, shift_kernel);
  int is_mean;
  double value, u;
  long ord = propose_new_spec_mu(&c.w, 11, &is_mean, &value, &u);
  EXPECT_EQ(ord, 1);
  EXPECT_EQ(is_mean, 1);
  EXPECT_EQ(value, 2.0);  // clamped to Dmax
  EXPECT_EQ(u, 0.25);
  EXPECT_EQ(c.w.param0[9], 2.0);
  EXPECT_EQ(c.w.param0[11], 2.0);
  EXPECT_EQ(c.w.species[0].D, 2.0f);
  ord = propose_new_spec_mu(&c.w, 10, &is_mean, &value, &u);
  EXPECT_EQ(ord, 0);
  EXPECT_EQ(is_mean, 0);
  EXPECT_EQ(value, 1.0);  // clamped to Smax
  EXPECT_EQ(c.w.param0[12], 1.0);
  EXPECT_EQ(c.w.species[1].S, 1.0f);
  propose_new.clear();
  free_speciesvector(&c.w);
}
