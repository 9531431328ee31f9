// Setting up a chain's Bayesian record from the options: sizes, parameter
// map, hyperpriors, the prior function tables and the per-locus rates.
#include <cmath>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "config/options.h"
#include "sampler/world.h"

// Sizes the record and links it to the chain; bayes_fill needs that link and runs afterwards. The
// options are shared state here: when the map reports all n parameters as fixed, the tree update
// frequency in opt is overwritten.
void bayes_init(bayes *b, world *chain, options *opt) {
  b->run_options = opt;
  b->numpop2 = chain->numpop2;
  b->rate_on = opt->mutation_estimate ? 1 : 0;
  b->allfile_linesize = 10000000;
  b->allfile_started = 0;
  b->progress_bufsize = 100 * b->numpop2 + 500;
  b->allfile_interval = opt->bayes_allfile_interval;
  b->maxtype = opt->posterior_maxtype;
  const long events = chain->has_speciation ? chain->nspecies : 0;
  // One slot per population pair, one for the rate if it is estimated, and two per divergence
  // event: numpop2 = 4 with a rate and one event gives 4 + 1 + 2 = 7.
  const long n = b->numpop2 + b->rate_on + 2 * events;
  bayes_alloc_arrays(b, n);
  b->hyper_on = opt->bayes_hyperpriors;
  if (b->hyper_on) {
    b->hyper_interval = opt->hyperprior_n;
    b->hyper_mean_factor = opt->hyperprior_mean;
    b->hyper_alpha_factor = opt->hyperprior_alpha;
    init_hyperpriorrecord(&b->hyperpriors, n);
  }
  chain->bayes = b;
  const long fixed = setup_bayes_map(b->map.data(), chain, n);
  if (fixed == n) {
    // Nothing to update: every update becomes a genealogy update.
    opt->tree_update_freq = 1.0;
    set_updating_choices(chain->wopt->updateprob.data(), opt, 2);
  }
  if (chain->cold && opt->bayes_allfile) b->allfile_counts.assign(chain->loci > 0 ? chain->loci : 1, 0);
}

// Needs chain->bayes to be set and at least one prior per parameter in the options; a shorter list
// is an error.
void bayes_fill(world *chain, options *opt) {
  bayes *b = chain->bayes;
  const long n = b->numparams;
  if ((long)opt->priors.size() < n)
    SIG_ERROR("Problems with the settings of the prior distribution");
  // Borrowed pointers: opt->priors keeps ownership of the records.
  std::vector<prior *> records(n);
  for (long i = 0; i < n; i++) records[i] = opt->priors[i].get();
  which_prior(records.data(), n);
  for (long i = 0; i < n; i++) select_prior_param(records[i]->priorkind, i, b, records[i]);
  if (b->rate_on) {
    worldoptions *w = chain->wopt;
    const double m0 = records[b->numpop2]->mean;
    const long loci = (long)w->mu_rates.size();
    const long m = std::min((long)opt->mutation_rates_count, loci);
    for (long l = 0; l < m; l++) {
      w->mu_rates[l] = m0;
      w->lmu_rates[l] = std::log(m0);
    }
    // Later loci copy the last locus that was set.
    const long from = m > 0 ? m - 1 : -1;
    // With 2 rates set and 5 loci, m = 2 and loci 2 to 4 copy locus 1. With none set, from is -1
    // and each locus takes the prior mean m0.
    for (long l = std::max(m, 0L); l < loci; l++) {
      w->mu_rates[l] = from >= 0 ? w->mu_rates[from] : m0;
      w->lmu_rates[l] = std::log(w->mu_rates[l]);
    }
  }
  b->matrix_ordered = chain->wopt->custm2.c_str();
}

