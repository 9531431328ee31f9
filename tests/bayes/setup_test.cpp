// Setting up a chain's Bayesian record from the options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "config/options.h"
#include "sampler/world.h"

namespace {

struct setup_chain {
  world w;
  worldoptions wo;
  options o{};
  bayes *b = new bayes();
  setup_chain(long numpop, const std::string &custm2, int rate, long loci) {
    init_options(&o);
    o.mutation_estimate = rate;
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.loci = loci;
    wo.custm2 = custm2;
    wo.custm = custm2;
    wo.mu_rates.assign(loci, 1.0);
    wo.lmu_rates.assign(loci, 0.0);
    wo.updateprob = {0.5, 1.0, 1.0, 1.0, 1.0, 1.0};
  }
  ~setup_chain() { bayes_free(&w); }
};

}  // namespace

TEST(BayesSetup, InitSizesMapAndCounters) {
  setup_chain c(2, "0c**", 1, 3);
  bayes_init(c.b, &c.w, &c.o);
  EXPECT_EQ(c.b->numparams, 5);
  EXPECT_EQ(c.b->numpop2, 4);
  EXPECT_EQ(c.b->rate_on, 1);
  EXPECT_EQ(c.b->map[0].target, BAYES_FIXED);
  EXPECT_EQ(c.b->map[1].target, BAYES_FIXED);
  EXPECT_EQ(c.b->map[4].target, 4);
  EXPECT_EQ(c.b->counters.size(), 14u);
  EXPECT_EQ(c.b->tried - c.b->accepted, 6);
  EXPECT_EQ(c.b->samples_allocated, 1);
  EXPECT_EQ(c.b->samples_used, 0);
  EXPECT_EQ(c.b->lnpgparam, -1.7976931348623157e308);
  EXPECT_EQ(c.b->progress_bufsize, 900);
  EXPECT_EQ(c.b->allfile_linesize, 10000000);
  // Two parameters are still free: the update frequencies stay.
  EXPECT_EQ(c.o.tree_update_freq, 0.5);
}

TEST(BayesSetup, EveryParameterFixedMakesEveryUpdateAGenealogyUpdate) {
  setup_chain c(2, "0c00", 0, 1);
  bayes_init(c.b, &c.w, &c.o);
  EXPECT_EQ(c.o.tree_update_freq, 1.0);
  // The parameter update's probability is now 0: its cumulative value
  // equals the genealogy's.
  EXPECT_EQ(c.wo.updateprob[1], c.wo.updateprob[0]);
}

TEST(BayesSetup, FillCopiesPriorsAndRates) {
  setup_chain c(2, "****", 1, 3);
  c.o.mutation_rates_count = 2;
  bayes_init(c.b, &c.w, &c.o);
  check_bayes_priors(&c.o, nullptr, &c.w);
  // A gamma prior on the first Theta.
  c.o.priors[0]->priorkind = GAMMAPRIOR;
  c.o.priors[0]->alpha = 2.0;
  bayes_fill(&c.w, &c.o);
  EXPECT_DOUBLE_EQ(c.b->min[0], 1e-10 + 1e-15);
  EXPECT_DOUBLE_EQ(c.b->max[2], 5000.0);
  EXPECT_DOUBLE_EQ(c.b->window[2], 500.0);
  EXPECT_DOUBLE_EQ(c.b->binwidth[2], 5000.0 / 1500.0);
  EXPECT_EQ(c.b->alpha[0], 2.0);
  EXPECT_NEAR(c.b->alpha[0] * c.b->beta[0], 0.01, 1e-5);
  EXPECT_EQ(propose_new[0], &propose_gamma_newparam);
  EXPECT_EQ(propose_new[1], &propose_uni_newparam);
  // Every locus starts at the rate prior's mean (1), later loci copy the last set one.
  for (long l = 0; l < 3; l++) {
    EXPECT_EQ(c.wo.mu_rates[l], 1.0);
    EXPECT_EQ(c.wo.lmu_rates[l], 0.0);
  }
  EXPECT_STREQ(c.b->matrix_ordered, "****");
}
