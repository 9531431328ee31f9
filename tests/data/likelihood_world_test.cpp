// The chain-level likelihood entry points find the current locus's models
// and genealogy in the world.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include "common/genealogy_builder.h"
#include "common/model_fixture.h"
#include "data/likelihood.h"
#include "sampler/proposal.h"
#include "sampler/world.h"

using testing_genealogy::allele_model;
using testing_genealogy::builder;
using testing_genealogy::sequence_model;

namespace {

TEST(ChainLikelihood, SecondLocusOfAChain) {
  // Locus 0 has one allele sublocus, locus 1 a sequence and a
  // microsatellite sublocus; the chain runs locus 1.
  world w;
  worldoptions wopt;
  wopt.datatype = 's';
  wopt.msat_tuning = {0.0, 0.5};
  w.wopt = &wopt;
  w.mutationmodels = {allele_model('a', 4), sequence_model('s', 3, 6, 2), allele_model('m', 10)};
  w.firstsublocus = {0, 1, 3};
  w.sublocicount = {1, 2};
  w.locus = 1;
  which_nuview(&w, 1, 1);
  EXPECT_EQ(nuview.size(), 2u);

  builder b;
  std::mt19937_64 rng(21);
  testing_genealogy::random_genealogy(b, 7, rng);
  std::vector<mutationmodel> locus1(w.mutationmodels.begin() + 1, w.mutationmodels.end());
  testing_genealogy::give_tip_data(b, locus1, rng);
  w.root = b.root;
  const double L = treelikelihood(&w);
  EXPECT_TRUE(std::isfinite(L));
  EXPECT_NEAR(L, treelikelihood_models(locus1.data(), 2, b.root), 1e-12 * std::fabs(L));
  first_smooth(&w, 1);  // nothing dirty: unchanged
  EXPECT_EQ(treelikelihood(&w), L);

  // The proposal form from the MRCA's two children.
  proposal prop;
  prop.world = &w;
  nodelet* mrca = crawlback(b.root->next);
  nodelet *c1 = nullptr, *c2 = nullptr;
  children(mrca, &c1, &c2);
  prop.x_joined = c1->x;
  prop.scale_joined = c1->scale;
  pseudonuview(&prop, prop.x_joined, prop.scale_joined, c2->x, c2->scale, c1->v, c2->v);
  EXPECT_NEAR(pseudotreelikelihood(&prop.world[0], &prop), L, 1e-10 * std::fabs(L));

  w.root = nullptr;  // the builder frees the genealogy
  w.wopt = nullptr;
}

}  // namespace
