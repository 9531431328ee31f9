// The transition-matrix cache: a hit only for the same length and the same
// model inputs, and a genealogy's likelihood through the cache equal, bit
// for bit, to the one formed with fresh matrices after every kind of model
// change.
#include "data/matrix_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "common/genealogy_builder.h"
#include "common/model_fixture.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"

namespace {

TEST(MatrixCache, HitNeedsTheSameLengthAndInputs) {
  matrix_cache c;
  init_matrix_cache(c, 5);
  EXPECT_EQ(c.slots.size(), 8u);
  const double in[3] = {0.25, 0.5, 1.0};
  EXPECT_EQ(matrix_cache_find(c, 0.125, in, 3), nullptr);
  double* room = matrix_cache_store(c, 0.125, in, 3, 2);
  room[0] = 7.0;
  room[1] = 8.0;
  const double* hit = matrix_cache_find(c, 0.125, in, 3);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit[1], 8.0);
  // Keys that differ from the stored one anywhere, by one ulp or by their
  // count, miss.
  const struct {
    const char* what;
    double key[3];
    long n;
  } misses[] = {
      {"last input one ulp away", {0.25, 0.5, 1.0000000000000002}, 3},
      {"first input one ulp away", {0.25000000000000006, 0.5, 1.0}, 3},
      {"fewer inputs", {0.25, 0.5, 1.0}, 2},
      {"the first input alone", {0.25, 0.5, 1.0}, 1},
      {"no inputs", {0.25, 0.5, 1.0}, 0},
  };
  for (const auto& m : misses) EXPECT_EQ(matrix_cache_find(c, 0.125, m.key, m.n), nullptr) << m.what;
  // A one-number key (a model's forming number) and an empty key hit and
  // miss on their own.
  matrix_cache d;
  init_matrix_cache(d, 64);
  const double key1 = 3.0, key2 = 4.0;
  matrix_cache_store(d, 0.5, &key1, 1, 2)[0] = 5.0;
  ASSERT_NE(matrix_cache_find(d, 0.5, &key1, 1), nullptr);
  EXPECT_EQ(matrix_cache_find(d, 0.5, &key1, 1)[0], 5.0);
  EXPECT_EQ(matrix_cache_find(d, 0.5, &key2, 1), nullptr);
  EXPECT_EQ(matrix_cache_find(d, 0.5, nullptr, 0), nullptr);
  matrix_cache_store(d, 0.75, nullptr, 0, 2)[0] = 6.0;
  ASSERT_NE(matrix_cache_find(d, 0.75, nullptr, 0), nullptr);
  EXPECT_EQ(matrix_cache_find(d, 0.75, &key1, 1), nullptr);
  EXPECT_EQ(matrix_cache_find(c, 0.12500000000000003, in, 3), nullptr);
  // One slot taking keys of other lengths in turn: a long key after a short
  // one is compared whole, a short one after a long one only as itself.
  matrix_cache e;
  init_matrix_cache(e, 1);
  const double longer[3] = {3.0, 0.5, 1.0}, other[3] = {3.0, 0.5, 2.0};
  matrix_cache_store(e, 0.5, in, 3, 2);
  matrix_cache_store(e, 0.5, &key1, 1, 2);
  EXPECT_EQ(matrix_cache_find(e, 0.5, in, 3), nullptr);
  EXPECT_EQ(matrix_cache_find(e, 0.5, longer, 3), nullptr);
  EXPECT_NE(matrix_cache_find(e, 0.5, &key1, 1), nullptr);
  matrix_cache_store(e, 0.5, longer, 3, 2);
  EXPECT_NE(matrix_cache_find(e, 0.5, longer, 3), nullptr);
  EXPECT_EQ(matrix_cache_find(e, 0.5, other, 3), nullptr);
  EXPECT_EQ(matrix_cache_find(e, 0.5, &key1, 1), nullptr);
  // Another length in the same slot replaces the first.
  double clash = 0.0;
  for (double t = 1.0;; t += 1.0) {
    matrix_cache probe = c;
    matrix_cache_store(probe, t, in, 3, 2);
    if (matrix_cache_find(probe, 0.125, in, 3) == nullptr) {
      clash = t;
      break;
    }
  }
  matrix_cache_store(c, clash, in, 3, 2);
  EXPECT_EQ(matrix_cache_find(c, 0.125, in, 3), nullptr);
  EXPECT_NE(matrix_cache_find(c, clash, in, 3), nullptr);
}

// Likelihood of the genealogy after every interior node is marked dirty,
// with or without the cache and the vector kernel.
double full_likelihood(std::vector<mutationmodel>& models, testing_genealogy::builder& b, bool speedups) {
  likelihood_speedups = speedups;
  set_tree_all_dirty(b.root);
  const double L = treelikelihood_models(models.data(), static_cast<long>(models.size()), b.root);
  likelihood_speedups = true;
  return L;
}

struct model_change {
  const char* what;
  std::function<void(mutationmodel&)> apply;
};

// After each change in turn, the likelihood with the speedups moves and
// equals the one without them; returns the last value.
double expect_speedups_follow(std::vector<mutationmodel>& models, testing_genealogy::builder& b,
                              const std::vector<model_change>& changes) {
  double before = full_likelihood(models, b, true);
  EXPECT_NEAR(before, full_likelihood(models, b, false), testing_genealogy::kPlainFastTolerance * std::fabs(before));
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply(models[0]);
    const double fast = full_likelihood(models, b, true);
    EXPECT_NE(fast, before);
    EXPECT_NEAR(fast, full_likelihood(models, b, false), testing_genealogy::kPlainFastTolerance * std::fabs(fast));
    before = fast;
  }
  return before;
}

TEST(MatrixCache, LikelihoodThroughTheCacheFollowsEveryModelChange) {
  const std::vector<model_change> changes = {
      {"transition/transversion ratio", [](mutationmodel& m) { m.ttratio *= 1.5; }},
      {"base frequencies", [](mutationmodel& m) { force_basefreqs(m.freqs, 0.4, 0.1, 0.2); }},
      {"rate of one category", [](mutationmodel& m) { m.rates[1] *= 1.25; }},
      {"category probabilities", [](mutationmodel& m) { m.probcat = {0.1, 0.2, 0.3, 0.4}; }},
      {"model", [](mutationmodel& m) { m.model = 5; }},
      {"purine transition rate", [](mutationmodel& m) { m.params[0] *= 1.5; }},
  };
  std::mt19937_64 rng(23);
  std::vector<mutationmodel> models = {testing_genealogy::sequence_model('s', 4, 30, 4)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  testing_genealogy::builder b;
  testing_genealogy::random_genealogy(b, 12, rng);
  testing_genealogy::give_tip_data(b, models, rng);
  const double before = expect_speedups_follow(models, b, changes);
  // A changed branch: one node below the MRCA moved, only its path recomputed.
  nodelet* n = nullptr;
  for (nodelet* q : b.nodep)
    if (!q->tip && crawlback(q)->type != 'r') n = q;
  ASSERT_NE(n, nullptr);
  nodelet *c1 = nullptr, *c2 = nullptr;
  children(n, &c1, &c2);
  adjust_time_all(n, 0.5 * (n->tyme + std::max(c1->tyme, c2->tyme)));
  set_v(crawlback(b.root->next));
  for (nodelet* q = n; q->type != 'r'; q = showtop(crawlback(q))) set_dirty(q);
  const double partial = treelikelihood_models(models.data(), 1, b.root);
  EXPECT_NE(partial, before);
  EXPECT_NEAR(partial, full_likelihood(models, b, false), testing_genealogy::kPlainFastTolerance * std::fabs(partial));
}

// With the rate table built, as in a run, the matrices' inputs are kept
// between updates and formed again only when a record field they come from
// changes: every such change still reaches the likelihood.
TEST(MatrixCache, KeptModelInputsFollowEveryChangeUnderARateTable) {
  const std::vector<model_change> changes = {
      {"rate table entry", [](mutationmodel& m) { m.ratetable[2][0][0] *= 1.25; }},
      {"transition/transversion ratio", [](mutationmodel& m) { m.ttratio *= 1.5; }},
      {"base frequencies", [](mutationmodel& m) { force_basefreqs(m.freqs, 0.4, 0.1, 0.2); }},
      {"model", [](mutationmodel& m) { m.model = 5; }},
      {"purine transition rate", [](mutationmodel& m) { m.params[0] *= 1.5; }},
      {"pyrimidine transition rate", [](mutationmodel& m) { m.params[2] *= 0.5; }},
      {"JC frequencies whatever the record holds", [](mutationmodel& m) { m.model = 0; }},
      {"one site category more", [](mutationmodel& m) {
         m.numsitecats = 2;
         for (auto& row : m.ratetable) row.push_back(row[0]);
         m.ratetable[1][1][0] *= 2.0;
         m.alias.resize(static_cast<size_t>(m.numpatterns));
         m.category.resize(static_cast<size_t>(m.numpatterns));
         for (long j = 0; j < m.numpatterns; ++j) {
           m.alias[static_cast<size_t>(j)] = j + 1;
           m.category[static_cast<size_t>(j)] = 1 + j % 2;
         }
       }},
  };
  std::mt19937_64 rng(31);
  mutationmodel m = testing_genealogy::sequence_model('s', 4, 30, 4);
  m.model = 4;
  m.ratetable.assign(4, std::vector<std::array<double, ratetable_width>>(1));
  for (long c = 0; c < 4; ++c) m.ratetable[static_cast<size_t>(c)][0][0] = 0.25 + 0.5 * static_cast<double>(c);
  std::vector<mutationmodel> models = {m};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  testing_genealogy::builder b;
  testing_genealogy::random_genealogy(b, 10, rng);
  testing_genealogy::give_tip_data(b, models, rng);
  expect_speedups_follow(models, b, changes);
}

// Inside a span of fixed models the kept inputs are checked once per
// sublocus; a model changed between two spans must still reach the
// likelihood in the next span, whatever field changed, and a field written
// inside a span is caught when the check is asked for.
TEST(MatrixCache, KeptModelInputsFollowChangesBetweenSpansOfFixedModels) {
  const std::vector<model_change> changes = {
      {"rate table entry", [](mutationmodel& m) { m.ratetable[1][0][0] *= 1.25; }},
      {"transition/transversion ratio", [](mutationmodel& m) { m.ttratio *= 1.5; }},
      {"base frequencies", [](mutationmodel& m) { force_basefreqs(m.freqs, 0.4, 0.1, 0.2); }},
      {"model", [](mutationmodel& m) { m.model = 5; }},
      {"purine transition rate", [](mutationmodel& m) { m.params[0] *= 1.5; }},
  };
  std::mt19937_64 rng(37);
  mutationmodel m = testing_genealogy::sequence_model('s', 4, 30, 2);
  m.model = 4;
  m.ratetable.assign(2, std::vector<std::array<double, ratetable_width>>(1));
  m.ratetable[0][0][0] = 0.5;
  m.ratetable[1][0][0] = 1.5;
  std::vector<mutationmodel> models = {m};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  testing_genealogy::builder b;
  testing_genealogy::random_genealogy(b, 8, rng);
  testing_genealogy::give_tip_data(b, models, rng);
  double before = 0.0;
  {
    const likelihood_models_fixed fixed;
    before = full_likelihood(models, b, true);
    EXPECT_EQ(full_likelihood(models, b, true), before);
  }
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.apply(models[0]);
    const likelihood_models_fixed fixed;
    const double fast = full_likelihood(models, b, true);
    EXPECT_NE(fast, before);
    EXPECT_NEAR(fast, full_likelihood(models, b, false), testing_genealogy::kPlainFastTolerance * std::fabs(fast));
    // Read again in the same span: the held inputs.
    EXPECT_EQ(full_likelihood(models, b, true), fast);
    before = fast;
  }
  EXPECT_DEATH(
      {
        likelihood_verify_fixed_models = true;
        const likelihood_models_fixed fixed;
        full_likelihood(models, b, true);
        models[0].ttratio *= 2.0;
        full_likelihood(models, b, true);
      },
      "fixed models: a field of the model of sublocus 0 was written");
}

// The two branches of one update read their matrices where the cache keeps
// them. When the second branch's length goes to the slot that holds the
// first branch's matrices, storing it must not overwrite them: the update
// is that of fresh matrices bit for bit, whichever branch comes first and
// whatever the rate categories.
TEST(MatrixCache, TwoBranchesOfOneUpdateInTheSameSlot) {
  matrix_cache probe;
  init_matrix_cache(probe, 1024);  // the size the likelihood code uses
  const double in[1] = {1.0};
  const double first = 0.125;
  matrix_cache_store(probe, first, in, 1, 1);
  double clash = 0.0;
  for (double t = 0.25; clash == 0.0; t += 0.0625)
    if (matrix_cache_slot_storage(probe, t) == matrix_cache_slot_storage(probe, first)) clash = t;
  const struct {
    const char* what;
    mutationmodel model;
  } cases[] = {
      {"one category", testing_genealogy::sequence_model('s', 3, 20, 1)},
      {"four categories", testing_genealogy::sequence_model('s', 3, 20, 4)},
  };
  std::mt19937_64 rng(29);
  for (const auto& c : cases) {
    std::vector<mutationmodel> models = {c.model};
    choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
    testing_genealogy::builder b;
    testing_genealogy::random_genealogy(b, 6, rng);
    testing_genealogy::give_tip_data(b, models, rng);
    full_likelihood(models, b, true);
    std::vector<nodelet*> tips;
    for (nodelet* p : b.nodep)
      if (p->tip) tips.push_back(p);
    for (const auto& [a, bl] : {std::pair{first, clash}, std::pair{clash, first}}) {
      SCOPED_TRACE(std::string(c.what) + (a == first ? ", cached branch first" : ", cached branch second"));
      auto update = [&](bool speedups) {
        likelihood_speedups = speedups;
        xarray A = tips[0]->x, As = tips[0]->scale;
        pseudonuview_models(models.data(), 1, A, As, tips[1]->x, tips[1]->scale, a, bl);
        likelihood_speedups = true;
        return A[0];
      };
      const std::vector<double> plain = update(false);
      // Only the length of the branch that comes first is in the cache.
      xarray A = tips[0]->x, As = tips[0]->scale;
      pseudonuview_models(models.data(), 1, A, As, tips[1]->x, tips[1]->scale, a, a);
      EXPECT_TRUE(testing_genealogy::close_to_plain(update(true), plain));
    }
  }
}

}  // namespace
