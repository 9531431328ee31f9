// Likelihood of a locus on a genealogy: tip vectors, root terms, routine
// choice, the agreement of the dirty-node update, the full recomputation
// and the proposal form on random genealogies, and the tip kernels'
// codes following tips whose data change.
#include "data/likelihood.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "common/death.h"
#include "common/genealogy_builder.h"
#include "common/model_fixture.h"
#include "data/mutationmodel.h"
#include "data/root_bound.h"

using testing_genealogy::allele_model;
using testing_genealogy::builder;
using testing_genealogy::cherry;
using testing_genealogy::lineage;
using testing_genealogy::sequence_model;

namespace {

TEST(TipVectors, SetNucleotideWithAndWithoutErrors) {
  const double none[4] = {0, 0, 0, 0};
  const double err[4] = {0.01, 0.02, 0.03, 0.04};
  struct row {
    char letter;
    const double* errors;
    double expect[4];
  } rows[] = {
      {'A', none, {1, 0, 0, 0}},          {'R', none, {1, 0, 1, 0}},
      {'N', none, {1, 1, 1, 1}},          {'Z', none, {0, 0, 0, 0}},
      {'U', none, {0, 0, 0, 1}},          {'B', none, {0, 1, 1, 1}},
      {'?', err, {1, 1, 1, 1}},           {'A', err, {0.91, 0.02, 0.03, 0.04}},
      {'Y', err, {0.01, 0.96, 0.03, 0.96}}, {'V', err, {0.96, 0.96, 0.96, 0.04}},
  };
  for (const row& r : rows) {
    double cell[4];
    set_nucleotide(cell, r.letter, r.errors);
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(cell[s], r.expect[s], 1e-15) << r.letter << s;
  }
}

TEST(TipVectors, ColumnLayoutOfSnpTypes) {
  // Two patterns, two categories: 'n' has the patterns then A, C, G, T;
  // 'u' has a group of five per SNP then A, C, G, T.
  mutationmodel n = sequence_model('n', 3, 2, 2);
  n.seqerror = {0.01, 0.01, 0.01, 0.01};
  std::vector<double> x, sc;
  fill_sequence_tip(n, x, sc, "GR");
  ASSERT_EQ(x.size(), 6u * 2 * 4);
  ASSERT_EQ(sc.size(), 6u);
  auto cell = [&x](long j, long k) { return &x[static_cast<size_t>((j * 2 + k) * 4)]; };
  EXPECT_EQ(cell(0, 1)[2], 1.0);
  EXPECT_EQ(cell(1, 0)[0], 1.0);
  EXPECT_EQ(cell(1, 0)[2], 1.0);
  EXPECT_NEAR(cell(2, 1)[0], 0.97, 1e-15);  // invariant A under error
  EXPECT_NEAR(cell(5, 0)[3], 0.97, 1e-15);  // invariant T
  mutationmodel u = sequence_model('u', 3, 2, 1);
  fill_sequence_tip(u, x, sc, "CA");
  ASSERT_EQ(sc.size(), 14u);
  auto ucell = [&x](long j) { return &x[static_cast<size_t>(j * 4)]; };
  EXPECT_EQ(ucell(0)[1], 1.0);   // SNP 0 is C
  EXPECT_EQ(ucell(2)[1], 1.0);   // its companion C keeps the C
  EXPECT_EQ(ucell(3)[2], 0.0);   // its companion G holds nothing
  EXPECT_EQ(ucell(5)[0], 1.0);   // SNP 1
  EXPECT_EQ(ucell(13)[3], 1.0);  // last invariant column T
}

// ------------------------------------------------------------ root terms

TEST(RootTerms, SequenceAndAlleleTermsByHand) {
  // One category, weights 3 and 1, L = 0.25 and 0.5 (all four states equal).
  mutationmodel s = sequence_model('s', 3, 2, 1);
  s.aliasweight = {3, 1};
  std::vector<double> x = {0.25, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5, 0.5}, sc = {0, 0};
  EXPECT_NEAR(sublocus_root_term(s, x, sc), 3 * std::log(0.25) + std::log(0.5), 1e-14);
  sc = {-1.0, 2.0};
  EXPECT_NEAR(sublocus_root_term(s, x, sc), 3 * (std::log(0.25) - 1) + std::log(0.5) + 2, 1e-14);
  // Two categories 0.5/0.5, then 0.5/0.3 (weights of a mixture: 5/8, 3/8).
  mutationmodel s2 = sequence_model('s', 3, 1, 2);
  s2.aliasweight = {2};
  std::vector<double> x2 = {0.2, 0.2, 0.2, 0.2, 0.6, 0.6, 0.6, 0.6}, sc2 = {0.1};
  EXPECT_NEAR(sublocus_root_term(s2, x2, sc2), 2 * (std::log(0.5 * 0.2 + 0.5 * 0.6) + 0.1), 1e-14);
  s2.probcat = {0.5, 0.3};
  EXPECT_NEAR(sublocus_root_term(s2, x2, sc2), 2 * (std::log((0.5 * 0.2 + 0.3 * 0.6) / 0.8) + 0.1), 1e-14);
  // No patterns.
  mutationmodel empty1 = sequence_model('s', 3, 0, 1), empty2 = sequence_model('s', 3, 0, 2);
  empty2.probcat = {0.5, 0.3};
  std::vector<double> none;
  EXPECT_EQ(sublocus_root_term(empty1, none, none), 0.0);
  EXPECT_EQ(sublocus_root_term(empty2, none, none), 0.0);
  // Alleles: K = 3, f = 1/3, the last state does not count.
  mutationmodel a = allele_model('a', 3);
  a.allele_freq = 1.0 / 3.0;
  std::vector<double> xa = {0.2, 0.5, 0.9}, sa = {0.0};
  EXPECT_NEAR(sublocus_root_term(a, xa, sa), std::log(0.7 / 3.0), 1e-15);
  xa = {0, 0, 0};
  EXPECT_EQ(sublocus_root_term(a, xa, sa), -DBL_MAX);
  // Microsatellite: sum over states plus the scale; Brownian: its density.
  mutationmodel m = allele_model('m', 3);
  std::vector<double> xm = {0.2, 0.5, 0.9}, sm = {-4.0};
  EXPECT_NEAR(sublocus_root_term(m, xm, sm), std::log(1.6) - 4.0, 1e-15);
  mutationmodel b = allele_model('b', 3);
  std::vector<double> xb = {11.0, 0.5, -3.25}, sb = {0.0};
  EXPECT_EQ(sublocus_root_term(b, xb, sb), -3.25);
}

TEST(RootTerms, SnpTermsAndImpossibleColumns) {
  // One SNP pattern with L = 0.2; invariant columns with L = 0.1 each, so a
  // site is variable with probability 0.6.
  mutationmodel n = sequence_model('n', 3, 1, 1);
  std::vector<double> x(5 * 4), sc(5, 0.0);
  auto put = [&x](long j, double L) { std::fill(x.begin() + j * 4, x.begin() + j * 4 + 4, L); };
  put(0, 0.2);
  for (long j = 1; j <= 4; ++j) put(j, 0.1);
  EXPECT_NEAR(sublocus_root_term(n, x, sc), std::log(0.2 / 0.6), 1e-14);
  double V = 0;
  snp_invariants(n, x, sc, &V);
  EXPECT_NEAR(V, 0.6, 1e-15);
  force_basefreqs(n.freqs, 0.25, 0.25, 0.25);
  for (long j = 1; j <= 4; ++j) put(j, 0.25);  // invariant columns sum to 1
  EXPECT_EQ(sublocus_root_term(n, x, sc), -DBL_MAX);

  // Unlinked SNP, one group of weight 2: the SNP column has L = 0.5, its
  // companions (the data and an invariant site of each base) 0.1 each, the
  // invariant columns 0.05 each: w (log(L - sum Lc) - log V0).
  mutationmodel u = sequence_model('u', 3, 1, 1);
  u.aliasweight = {2};
  std::vector<double> xu(9 * 4), su(9, 0.0);
  auto putu = [&xu](long j, double L) { std::fill(xu.begin() + j * 4, xu.begin() + j * 4 + 4, L); };
  putu(0, 0.5);
  for (long j = 1; j <= 4; ++j) putu(j, 0.1);
  for (long j = 5; j <= 8; ++j) putu(j, 0.05);
  const double expect = 2 * std::log((0.5 - 4 * 0.1) / 0.8);
  EXPECT_NEAR(sublocus_root_term(u, xu, su), expect, 1e-13);
  // The same column values stored rescaled give the same term.
  for (long j = 1; j <= 4; ++j) {
    putu(j, 0.1 * 1024);
    su[j] = -std::log(1024.0);
  }
  EXPECT_NEAR(sublocus_root_term(u, xu, su), expect, 1e-13);
  // Companions of 0 (no invariant site fits the data) leave L / V0.
  for (long j = 1; j <= 4; ++j) putu(j, 0.0);
  EXPECT_NEAR(sublocus_root_term(u, xu, su), 2 * std::log(0.5 / 0.8), 1e-13);
  // A SNP column of likelihood 0 makes the genealogy impossible.
  putu(0, 0.0);
  EXPECT_EQ(sublocus_root_term(u, xu, su), -DBL_MAX);
}

TEST(RootTerms, NonFiniteTotalsAreImpossible) {
  EXPECT_EQ(finite_or_impossible(std::nan("")), -DBL_MAX);
  EXPECT_EQ(finite_or_impossible(-INFINITY), -DBL_MAX);
  EXPECT_EQ(finite_or_impossible(-12.5), -12.5);
}

// The bound that lets a proposal be rejected without its logs must never
// fall below the exact root terms as computed, or a proposal the exact test
// accepts would be rejected; and it must be close, or it rejects nothing.
// Both forms: the plain loop (speedups off) and the four-pattern vector
// form (on), which sums in another order, so the two agree to rounding.
TEST(RootTerms, BoundStaysAboveTheExactSumAndCloseToIt) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const struct {
    const char* what;
    long categories;
    long patterns;
    long weighted;    // patterns with a weight (the rest weigh 1)
    double smallest;  // cell values from smallest^1 to 1, log-uniform (0.5: a sweep of [0.5, 1.5); 2: just below powers of two)
    bool rescaled;
  } cases[] = {
      {"one category", 1, 40, 40, 1e-3, false},
      {"one category, tiny and rescaled values", 1, 300, 300, 1e-300, true},
      {"three categories of unequal weight", 3, 60, 60, 1e-8, true},
      {"values across the mantissa range", 1, 64, 64, 0.5, false},
      {"values at the top of the mantissa range", 2, 37, 37, 2.0, true},
      {"patterns not a multiple of four", 1, 43, 43, 1e-5, true},
      {"two categories, patterns not a multiple of four", 2, 30, 30, 1e-12, true},
      {"four categories, tiny values", 4, 57, 57, 1e-250, true},
      {"fewer patterns than a vector", 1, 3, 3, 1e-2, false},
      {"weights for the first patterns only", 1, 22, 9, 1e-4, true},
      {"three categories, weights for the first patterns only", 3, 13, 6, 1e-4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int trial = 0; trial < 50; ++trial) {
      mutationmodel m = sequence_model('s', 3, c.patterns, c.categories);
      m.aliasweight.resize(static_cast<size_t>(c.weighted));
      for (double& w : m.aliasweight) w = static_cast<double>(1 + rng() % 9);
      if (c.categories == 3) m.probcat = {0.2, 0.5, 0.6};
      if (c.categories == 4) m.probcat = {0.1, 0.2, 0.3, 0.4};
      std::vector<double> x(static_cast<size_t>(c.patterns * c.categories * 4));
      std::vector<double> sc(static_cast<size_t>(c.patterns), 0.0);
      for (size_t i = 0; i < x.size(); ++i) {
        if (c.smallest == 0.5)
          x[i] = 0.5 + static_cast<double>(i % 64) / 64.0;
        else if (c.smallest == 2.0)  // one value per cell, just below a power of two
          x[i] = std::ldexp(1.9999999, -static_cast<int>(1 + (i / 4) % 40));
        else
          x[i] = std::pow(c.smallest, unit(rng));
      }
      if (c.rescaled)
        for (double& v : sc) v = -std::log(2.0) * static_cast<double>(rng() % 900);
      xarray X = {x}, S = {sc};
      const double exact = pseudotreelikelihood_models(&m, 1, X, S);
      double weights = 0.0, magnitude = 0.0;
      for (long j = 0; j < c.patterns; ++j) {
        const double w = j < c.weighted ? m.aliasweight[static_cast<size_t>(j)] : 1.0;
        weights += w;
        magnitude += w * (std::fabs(sc[static_cast<size_t>(j)]) + 800.0);
      }
      double bounds[2];
      for (int fast = 0; fast < 2; ++fast) {
        likelihood_speedups = fast == 1;
        const double bound = pseudotreelikelihood_bound_models(&m, 1, X, S);
        bounds[fast] = bound;
        ASSERT_GE(bound, exact) << "trial " << trial << " fast " << fast;
        EXPECT_LE(bound - exact, 1.5e-6 * weights + 1e-9 * std::fabs(exact) + 1e-6) << "trial " << trial;
      }
      likelihood_speedups = true;
      EXPECT_NEAR(bounds[1], bounds[0], 1e-12 * magnitude) << "trial " << trial;
    }
  }
  // Where there is no bound the proposal takes the exact value: other data
  // types, and patterns the exact sum finds impossible.
  mutationmodel a = allele_model('a', 3);
  xarray xa = {{0.2, 0.5, 0.9}}, sa = {{0.0}};
  EXPECT_EQ(pseudotreelikelihood_bound_models(&a, 1, xa, sa), HUGE_VAL);
  mutationmodel s = sequence_model('s', 3, 2, 1);
  xarray xs = {{0.25, 0.25, 0.25, 0.25, 0.0, 0.0, 0.0, 0.0}}, ss = {{0.0, 0.0}};
  EXPECT_EQ(pseudotreelikelihood_bound_models(&s, 1, xs, ss), HUGE_VAL);
}

// The polynomial that stands for ln of a mantissa lies above ln over all of
// [1, 2), its ends included, and within its stated slack.
TEST(RootTerms, MantissaLogBoundLiesAboveLnAndWithinItsSlack) {
  double worst = 0.0;
  for (long i = 0; i <= (1L << 20); ++i) {
    const double m = i == (1L << 20) ? std::nextafter(2.0, 1.0) : 1.0 + std::ldexp(static_cast<double>(i), -20);
    const double gap = log_mantissa_bound(m) - std::log(m);
    ASSERT_GE(gap, -1e-15) << m;
    worst = std::max(worst, gap);
  }
  EXPECT_LE(worst, 1.4e-6);
  EXPECT_EQ(log_mantissa_bound(1.0), 0.0);
}

// One value that is not a positive normal number, or a weight below zero or
// not a number, leaves the decision to the exact sum in both forms, whether
// it sits in a group of four patterns or among the last ones.
TEST(RootTerms, BoundGivesWayOnValuesItCannotBound) {
  const double nan = std::nan("");
  const struct {
    const char* what;
    double cell;    // all four states of the pattern's cells
    double weight;  // the pattern's weight
  } cases[] = {
      {"zero", 0.0, 1.0},
      {"subnormal", 1e-310, 1.0},
      {"negative", -0.5, 1.0},
      {"not a number", nan, 1.0},
      {"infinite", HUGE_VAL, 1.0},
      {"negative weight", 0.5, -1.0},
      {"weight not a number", 0.5, nan},
  };
  for (long ncat : {1L, 2L}) {
    for (long at : {2L, 8L}) {  // 9 patterns: in the first group of four, and the last
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(ncat) + " categories, pattern " +
                     std::to_string(at));
        mutationmodel m = sequence_model('s', 3, 9, ncat);
        m.aliasweight.assign(9, 2.0);
        m.aliasweight[static_cast<size_t>(at)] = c.weight;
        if (ncat == 2) m.probcat = {0.5, 0.5};
        std::vector<double> x(static_cast<size_t>(9 * ncat * 4), 0.3);
        for (long i = 0; i < ncat * 4; ++i) x[static_cast<size_t>(at * ncat * 4 + i)] = c.cell;
        xarray X = {x}, S = {std::vector<double>(9, 0.0)};
        for (bool fast : {false, true}) {
          likelihood_speedups = fast;
          EXPECT_EQ(pseudotreelikelihood_bound_models(&m, 1, X, S), HUGE_VAL) << "fast " << fast;
        }
        likelihood_speedups = true;
      }
    }
  }
}

// ------------------------------------------------------- routine choice

TEST(RoutineChoice, OverridesAndKernelsByType) {
  std::vector<mutationmodel> models = {sequence_model('s', 0, 2, 1), sequence_model('s', 1, 2, 1),
                                       sequence_model('s', 2, 2, 1), allele_model('a', 4),
                                       sequence_model('s', 8, 2, 1), allele_model('m', 5)};
  choose_likelihood_routines(models.data(), 6, 1, 2, 0.3, 0.6, 's');
  EXPECT_EQ(models[0].freqs[freqt], 0.25);
  EXPECT_EQ(models[0].params[0], 1.0);
  EXPECT_EQ(models[1].freqs[freqa], 0.25);
  EXPECT_EQ(models[1].params[0], 0.6);  // Kimura keeps its parameters
  EXPECT_EQ(models[2].freqs[freqa], 0.3);
  EXPECT_EQ(models[2].params[2], 1.0);
  EXPECT_EQ(nuview[0], nuview[1]);
  EXPECT_NE(nuview[3], nuview[0]);
  EXPECT_NE(nuview[4], nuview[0]);
  EXPECT_NE(prob_micro[5], nullptr);
  EXPECT_EQ(micro_params[0], 0.3);
  const nuview_fn fast = nuview[4];
  choose_likelihood_routines(models.data(), 6, 0, 1, 0.3, 0.6, 's');
  EXPECT_NE(nuview[4], fast);
  // An unset type takes the run's type.
  std::vector<mutationmodel> unset = {allele_model('a', 3)};
  unset[0].datatype = 0;
  choose_likelihood_routines(unset.data(), 1, 1, 1, 0, 0.5, 'b');
  EXPECT_EQ(unset[0].datatype, 'b');
}

TEST(RoutineChoiceDeathTest, TypeWithoutKernelIsAUserError) {
  std::vector<mutationmodel> models = {allele_model('a', 3)};
  models[0].datatype = 'g';
  EXPECT_DIES_WITH(choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's'),
                   "ERROR: Data type 'g' of sublocus 1 has no likelihood routine");
}

// --------------------------------------------------------- small trees

TEST(TreeLikelihood, TwoTipSequenceClosedForm) {
  // Tips A and C (one pattern) and A and A (second pattern) at time 0, MRCA
  // at t. Branch lengths count expected substitutions per site, so under
  // Jukes-Cantor P_AC(2t) = 1/4 (1 - e^(-8t/3)) and P_AA(2t) = 1/4 + 3/4
  // e^(-8t/3); Felsenstein 81 at equal frequencies is the same model.
  const double t = 0.3;
  const double z = std::exp(-4.0 / 3.0 * 2 * t);
  for (int model : {0, 2}) {
    std::vector<mutationmodel> models = {sequence_model('s', model, 2, 1, 0.0, 0.0, 1.0)};
    force_basefreqs(models[0].freqs, 0.25, 0.25, 0.25);
    choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
    cherry c(models, t, "AA", "CA");
    EXPECT_NEAR(treelikelihood_models(models.data(), 1, c.b.root),
                std::log(0.25 * 0.25 * (1 - z)) + std::log(0.25 * (0.25 + 0.75 * z)), 1e-12)
        << model;
  }
}

TEST(TreeLikelihood, EveryNucleotideModelCountsOneSubstitutionPerUnitLength) {
  // Two tips joined at a small height h: the chance that they differ is the
  // substitution rate times 2h, whatever the frequencies and rate
  // parameters. Theta and the node times are in expected substitutions per
  // site, so the rate must be 1 for every model.
  const double h = 1e-6;
  const char* bases = "ACGT";
  for (int model = 0; model <= 5; ++model) {
    double differ = 0.0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        if (i == j) continue;
        std::vector<mutationmodel> models = {sequence_model('s', model, 1, 1, 2.5, 0.7, 1.3)};
        choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
        const char a[2] = {bases[i], 0}, c[2] = {bases[j], 0};
        cherry pair(models, h, a, c);
        differ += std::exp(treelikelihood_models(models.data(), 1, pair.b.root));
      }
    EXPECT_NEAR(differ / (2 * h), 1.0, 1e-4) << "model " << model;
  }
}

TEST(TreeLikelihood, MixedLocusSumsItsSubloci) {
  std::vector<mutationmodel> models = {sequence_model('s', 4, 3, 2), allele_model('a', 4)};
  choose_likelihood_routines(models.data(), 2, 1, 1, 0, 0.5, 's');
  builder b;
  std::mt19937_64 rng(11);
  testing_genealogy::random_genealogy(b, 5, rng);
  testing_genealogy::give_tip_data(b, models, rng);
  const double both = treelikelihood_models(models.data(), 2, b.root);
  nodelet* p = crawlback(b.root->next);
  EXPECT_NEAR(both, sublocus_root_term(models[0], p->x[0], p->scale[0]) +
                        sublocus_root_term(models[1], p->x[1], p->scale[1]), 1e-12);
  EXPECT_NEAR(pseudotreelikelihood_models(models.data(), 2, p->x, p->scale), both, 1e-12);
}

// ------------------------------------------------ property: every data type

// The proposal form: the whole genealogy combined bottom-up on scratch
// copies of the tip blocks, never touching the nodes.
void pseudo_evaluate(const std::vector<mutationmodel>& models, nodelet* p, xarray& x, xarray& sc) {
  if (p->tip) {
    x = p->x;
    sc = p->scale;
    return;
  }
  nodelet *c1 = nullptr, *c2 = nullptr;
  children(p, &c1, &c2);
  xarray bx, bs;
  pseudo_evaluate(models, c1, x, sc);
  pseudo_evaluate(models, c2, bx, bs);
  pseudonuview_models(models.data(), static_cast<long>(models.size()), x, sc, bx, bs, c1->v, c2->v);
}

std::vector<mutationmodel> models_of_type(char type) {
  switch (type) {
    case 'a': return {allele_model('a', 6)};
    case 'm': return {allele_model('m', 12)};
    case 'b': return {allele_model('b', 3)};
    case 'g': {  // general two-rate kernels, with site categories
      mutationmodel m = sequence_model('s', 8, 9, 2);
      m.numsitecats = 2;
      m.ratetable.assign(2, std::vector<std::array<double, ratetable_width>>(2));
      for (long k = 0; k < 2; ++k)
        for (long c = 0; c < 2; ++c) {
          const double rate = (0.5 + k) * (1.0 + c);
          m.ratetable[k][c][0] = rate;
          m.ratetable[k][c][1] = rate * m.xi;
          m.ratetable[k][c][2] = rate * m.xv;
        }
      m.alias.resize(9);
      m.category.resize(9);
      for (long j = 0; j < 9; ++j) {
        m.alias[j] = j + 1;
        m.category[j] = 1 + j % 2;
      }
      return {m};
    }
    default: return {sequence_model(type, 3, 17, type == 'u' ? 1 : 4)};
  }
}

class EveryDataType : public ::testing::TestWithParam<std::tuple<char, int>> {};

TEST_P(EveryDataType, PartialUpdateAndProposalMatchFullRecomputation) {
  const char type = std::get<0>(GetParam());
  const int fast = std::get<1>(GetParam());
  std::vector<mutationmodel> models = models_of_type(type);
  const long count = static_cast<long>(models.size());
  choose_likelihood_routines(models.data(), count, fast, 1, 0, 0.5, 's');
  std::mt19937_64 rng(1000 + type);
  for (int rep = 0; rep < 4; ++rep) {
    builder b;
    testing_genealogy::random_genealogy(b, 6 + 3 * rep, rng, 2, 0.3);
    testing_genealogy::give_tip_data(b, models, rng);
    double L = treelikelihood_models(models.data(), count, b.root);
    ASSERT_TRUE(std::isfinite(L)) << type;
    ASSERT_GT(L, -1e300);
    for (int change = 0; change < 5; ++change) {
      // Move one interior node (not the MRCA) between its oldest child and
      // its parent, mark it and its ancestors dirty.
      std::uniform_int_distribution<size_t> pick(b.nodep.size() / 2 + 1, b.nodep.size() - 1);
      nodelet* n = b.nodep[pick(rng)];
      if (crawlback(n)->type == 'r') continue;
      nodelet *c1 = nullptr, *c2 = nullptr;
      children(n, &c1, &c2);
      double lo = std::max(c1->tyme, c2->tyme);
      // Events on the branches bound the move too.
      for (nodelet* c : {c1, c2})
        for (nodelet* q = c->back; q->type == 'm' || q->type == 'd'; q = q->next->back)
          lo = std::max(lo, q->next->tyme);
      double hi = showtop(crawlback(n))->tyme;
      for (nodelet* q = n->back; q->type == 'm' || q->type == 'd'; q = q->next->back)
        hi = std::min(hi, q->next->tyme);
      const double t = lo + (hi - lo) * std::uniform_real_distribution<double>(0.05, 0.95)(rng);
      adjust_time_all(n, t);
      set_v(crawlback(b.root->next));
      for (nodelet* q = n; q->type != 'r'; q = showtop(crawlback(q))) set_dirty(q);

      const double partial = treelikelihood_models(models.data(), count, b.root);
      xarray px, ps;
      pseudo_evaluate(models, crawlback(b.root->next), px, ps);
      const double proposed = pseudotreelikelihood_models(models.data(), count, px, ps);
      set_tree_all_dirty(b.root);
      const double full = treelikelihood_models(models.data(), count, b.root);
      EXPECT_NEAR(partial, full, 1e-9 * std::fabs(full)) << type << " rep " << rep;
      EXPECT_NEAR(proposed, full, 1e-9 * std::fabs(full)) << type << " rep " << rep;
    }
  }
}

// The proposal form reading a node's block (left unchanged) and writing
// elsewhere gives, bit for bit, what copying the block and combining the
// copy in place gives: a tip's block or an interior node's, combined with a
// tip or an interior node, with and without the speedups (tip codes of both
// children known from the node update).
TEST_P(EveryDataType, ProposalReadingANodeBlockMatchesCombiningItsCopy) {
  const char type = std::get<0>(GetParam());
  std::vector<mutationmodel> models = models_of_type(type);
  const long count = static_cast<long>(models.size());
  choose_likelihood_routines(models.data(), count, std::get<1>(GetParam()), 1, 0, 0.5, 's');
  std::mt19937_64 rng(2000 + type);
  builder b;
  testing_genealogy::random_genealogy(b, 9, rng, 2, 0.3);
  testing_genealogy::give_tip_data(b, models, rng);
  ASSERT_GT(treelikelihood_models(models.data(), count, b.root), -1e300);
  std::vector<nodelet*> tips, inner;
  for (nodelet* p : b.nodep) (p->tip ? tips : inner).push_back(p);
  ASSERT_GE(tips.size(), 2u);
  ASSERT_GE(inner.size(), 2u);
  auto bits = [](const xarray& x) {
    std::vector<uint64_t> v;
    for (const auto& block : x)
      for (double d : block) v.push_back(std::bit_cast<uint64_t>(d));
    return v;
  };
  const struct {
    const char* what;
    nodelet* in;
    nodelet* other;
  } cases[] = {
      {"tip with tip", tips[0], tips[1]},
      {"tip with interior", tips[0], inner[0]},
      {"interior with tip", inner[1], tips[1]},
      {"interior with interior", inner[1], inner[0]},
  };
  for (bool speedups : {true, false})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (speedups ? ", speedups" : ", plain"));
      likelihood_speedups = speedups;
      const xarray in_x = c.in->x, in_s = c.in->scale;
      xarray copy = c.in->x, copy_s = c.in->scale;
      pseudonuview_models(models.data(), count, copy, copy_s, c.other->x, c.other->scale, 0.31, 0.17);
      xarray out = c.in->x, out_s = c.in->scale;  // the layout, with values the result must replace
      for (auto& block : out) std::fill(block.begin(), block.end(), 7.0);
      for (auto& block : out_s) std::fill(block.begin(), block.end(), -3.0);
      pseudonuview_models_into(models.data(), count, out, out_s, c.in->x, c.in->scale, c.other->x,
                               c.other->scale, 0.31, 0.17);
      likelihood_speedups = true;
      EXPECT_EQ(bits(out), bits(copy));
      EXPECT_EQ(bits(out_s), bits(copy_s));
      EXPECT_EQ(bits(c.in->x), bits(in_x));
      EXPECT_EQ(bits(c.in->scale), bits(in_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Types, EveryDataType,
                         ::testing::Values(std::make_tuple('s', 1), std::make_tuple('n', 1),
                                           std::make_tuple('h', 1), std::make_tuple('u', 1),
                                           std::make_tuple('f', 1), std::make_tuple('a', 1),
                                           std::make_tuple('m', 1), std::make_tuple('b', 1),
                                           std::make_tuple('g', 1), std::make_tuple('g', 0)));

TEST(DirtyUpdate, CleanNodesAreNotRecomputed) {
  std::vector<mutationmodel> models = {sequence_model('s', 3, 4, 1)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  builder b;
  std::mt19937_64 rng(5);
  testing_genealogy::random_genealogy(b, 8, rng);
  testing_genealogy::give_tip_data(b, models, rng);
  const double L = treelikelihood_models(models.data(), 1, b.root);
  // Poison every clean interior node below the MRCA's children: a second
  // evaluation recomputes only the node below the root, so the value is
  // unchanged and the poison stays.
  nodelet* mrca = crawlback(b.root->next);
  nodelet *k1 = nullptr, *k2 = nullptr;
  children(mrca, &k1, &k2);
  std::vector<nodelet*> poisoned;
  for (size_t i = b.nodep.size() / 2 + 1; i < b.nodep.size(); ++i) {
    nodelet* q = b.nodep[i];
    EXPECT_EQ(q->dirty, 0);
    if (q == mrca || q == k1 || q == k2) continue;
    q->x[0].assign(q->x[0].size(), 0.125);
    poisoned.push_back(q);
  }
  ASSERT_FALSE(poisoned.empty());
  EXPECT_EQ(treelikelihood_models(models.data(), 1, b.root), L);
  for (nodelet* q : poisoned) EXPECT_EQ(q->x[0][0], 0.125);
  // Marking the poisoned nodes dirty brings the tree back.
  set_tree_all_dirty(b.root);
  EXPECT_NEAR(treelikelihood_models(models.data(), 1, b.root), L, 1e-12 * std::fabs(L));
}

TEST(DirtyUpdateDeathTest, MigrationNodeReachedBySmoothEndsTheRun) {
  std::vector<mutationmodel> models = {sequence_model('s', 3, 4, 1)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  builder b;
  b.numpop = 2;
  lineage x = b.tip(1), y = b.tip(0);
  b.event(x, 0.2, 0);
  b.finish(b.join(x, y, 1.0));
  nodelet* m = x.node->back->next;
  m->dirty = 1;
  EXPECT_DIES_WITH(smooth(models.data(), 1, m), "MIGRATION/SPECIATION NODE IN SMOOTH FOUND");
}

// A TN93-family model with two site categories (patterns alternate between
// them in runs of three).
mutationmodel with_site_categories(mutationmodel m) {
  m.numsitecats = 2;
  const long ncat = m.numcategs;
  m.ratetable.assign(static_cast<size_t>(ncat), std::vector<std::array<double, ratetable_width>>(2));
  for (long c = 0; c < ncat; ++c)
    for (long k = 0; k < 2; ++k) m.ratetable[c][k][0] = (0.5 + k) * (1.0 + c);
  m.alias.resize(static_cast<size_t>(m.numpatterns));
  m.category.resize(static_cast<size_t>(m.numpatterns));
  for (long j = 0; j < m.numpatterns; ++j) {
    m.alias[j] = j + 1;
    m.category[j] = 1 + (j / 3) % 2;
  }
  return m;
}

// The node update picks the tip forms for tip children (two or more rate
// categories) and remembers each tip's codes. Whatever happens to a tip's block afterwards (rewritten in
// place by a writer that is not the tip builder, rebuilt under error rates,
// exchanged with another tip's), the likelihood and the proposal form
// combining a block with the tip's stay bit for bit those of the generic
// kernel and fresh matrices.
TEST(TipKernels, LikelihoodFollowsTipDataChangedAfterItsCodesWereBuilt) {
  const struct {
    const char* what;
    mutationmodel model;
  } cases[] = {
      {"s, two categories", sequence_model('s', 3, 80, 2)},
      {"s, four categories", sequence_model('s', 5, 45, 4)},
      {"n, two categories", sequence_model('n', 3, 40, 2)},
      {"h, three categories", sequence_model('h', 4, 40, 3)},
      {"u, two categories", sequence_model('u', 3, 20, 2)},
      {"f, two categories", sequence_model('f', 3, 70, 2)},
      {"s, two site categories", with_site_categories(sequence_model('s', 3, 50, 2))},
  };
  const double errors[4] = {0.01, 0.02, 0.005, 0.03};
  std::mt19937_64 rng(41);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<mutationmodel> models = {c.model};
    choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
    builder b;
    testing_genealogy::random_genealogy(b, 10, rng);
    testing_genealogy::give_tip_data(b, models, rng);
    auto full = [&](bool speedups) {
      likelihood_speedups = speedups;
      set_tree_all_dirty(b.root);
      const double L = treelikelihood_models(models.data(), 1, b.root);
      likelihood_speedups = true;
      return L;
    };
    auto expect_plain = [](double fast, double plain) {
      EXPECT_NEAR(fast, plain, testing_genealogy::kPlainFastTolerance * std::fabs(plain));
    };
    std::vector<nodelet*> tips;
    for (nodelet* p : b.nodep)
      if (p->tip) tips.push_back(p);
    const double first = full(true);
    expect_plain(first, full(false));
    // Tip 0, pattern 1 changes letter behind the tip builder's back.
    const mutationmodel& m = models[0];
    const long ncat = std::max(1L, m.numcategs);
    double* cell = tips[0]->x[0].data() + (m.datatype == 'u' ? 5 : 1) * ncat * 4;
    const char letter = cell[0] == 1.0 && cell[1] == 0.0 ? 'C' : 'A';
    for (long k = 0; k < ncat; ++k) set_nucleotide(cell + k * 4, letter, errors);
    const double rewritten = full(true);
    EXPECT_NE(rewritten, first);
    expect_plain(rewritten, full(false));
    // Tip 1 rebuilt under error rates, as the sequencing-error update does.
    std::string letters(static_cast<size_t>(m.numpatterns), 'G');
    for (size_t j = 0; j < letters.size(); ++j) letters[j] = "ACGTRN"[j % 6];
    write_sequence_tip(m, tips[1]->x[0].data(), letters.c_str(), errors, errors);
    expect_plain(full(true), full(false));
    // Tips 2 and 3 exchange their data, as the haplotype update does.
    std::swap(tips[2]->x[0], tips[3]->x[0]);
    expect_plain(full(true), full(false));
    // The proposal form on a coded tip's own block, in place: with codes
    // that hold, and after the tip changed again behind their back.
    nodelet* interior = showtop(crawlback(tips[0]));
    auto proposal = [&](bool speedups) {
      likelihood_speedups = speedups;
      xarray A = interior->x, As = interior->scale;
      pseudonuview_models(models.data(), 1, A, As, tips[0]->x, tips[0]->scale, 0.3, 0.2);
      likelihood_speedups = true;
      return A[0];
    };
    full(true);
    EXPECT_TRUE(testing_genealogy::close_to_plain(proposal(true), proposal(false)));
    for (long k = 0; k < ncat; ++k) set_nucleotide(cell + k * 4, letter == 'A' ? 'T' : 'G', errors);
    EXPECT_TRUE(testing_genealogy::close_to_plain(proposal(true), proposal(false)));
  }
}

}  // namespace
