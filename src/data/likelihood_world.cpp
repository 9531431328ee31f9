// The likelihood entry points of a chain: they find the current locus's
// mutation models and genealogy in the world and call the array-level code.
#include <cfloat>
#include <cmath>

#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "sampler/proposal.h"
#include "sampler/world.h"

namespace {

mutationmodel* locus_models(world* w, long locus, long* count) {
  *count = 0;
  if (locus < 0 || locus >= static_cast<long>(w->sublocicount.size()) ||
      locus >= static_cast<long>(w->firstsublocus.size()))
    return nullptr;
  const long first = w->firstsublocus[static_cast<size_t>(locus)];
  *count = w->sublocicount[static_cast<size_t>(locus)];
  if (*count <= 0 || first < 0 || first >= static_cast<long>(w->mutationmodels.size())) {
    *count = 0;
    return nullptr;
  }
  return &w->mutationmodels[static_cast<size_t>(first)];
}

}  // namespace

void which_nuview(world* w, int fast_likelihood, int micro_submodel) {
  long count = 0;
  mutationmodel* models = locus_models(w, w->locus, &count);
  const double tune = w->wopt != nullptr ? w->wopt->msat_tuning[0] : 0.0;
  const double upchance = w->wopt != nullptr ? w->wopt->msat_tuning[1] : 0.5;
  const char run_type = w->wopt != nullptr ? w->wopt->datatype : 's';
  choose_likelihood_routines(models, count, fast_likelihood, micro_submodel, tune, upchance, run_type);
}

void first_smooth(world* w, long locus) {
  long count = 0;
  const mutationmodel* models = locus_models(w, locus, &count);
  if (w->root == nullptr) return;
  // Tips may have been written before (built, rewritten under new error
  // rates, exchanged): blocks other than recomputed ones.
  ++w->block_epoch;
  smooth(models, count, crawlback(w->root->next));
}

// A run without data (NODATA) has a constant data likelihood: every
// decision then rests on the genealogy's density and the priors alone, as
// with data that are all missing.
static bool without_data(const world* w) { return w->wopt != nullptr && w->wopt->nodata; }

double treelikelihood(world* w) {
  long count = 0;
  const mutationmodel* models = locus_models(w, w->locus, &count);
  if (w->root == nullptr) return -DBL_MAX;
  if (without_data(w)) return 0.0;
  return treelikelihood_models(models, count, w->root);
}

double accepted_treelikelihood(world* w, proposal* prop) {
  if (!likelihood_speedups || prop == nullptr || !prop->likelihood_exact || w->root == nullptr ||
      without_data(w))
    return treelikelihood(w);
  long count = 0;
  const mutationmodel* models = locus_models(w, w->locus, &count);
  bool reused = false;
  const double L = treelikelihood_models_known(models, count, w->root, prop->x_joined, prop->scale_joined,
                                               prop->likelihood, &reused);
  if (reused) ++prop->likelihood_reused;
  return L;
}

double pseudotreelikelihood_bound(world* w, proposal* prop) {
  if (without_data(w)) return HUGE_VAL;
  long count = 0;
  const mutationmodel* models = locus_models(w, w->locus, &count);
  if (count == 0) return HUGE_VAL;
  return pseudotreelikelihood_bound_models(models, count, prop->x_joined, prop->scale_joined);
}

double pseudotreelikelihood(world* w, proposal* prop) {
  if (without_data(w)) return 0.0;
  long count = 0;
  const mutationmodel* models = locus_models(w, w->locus, &count);
  if (count == 0) return 0.0;
  return pseudotreelikelihood_models(models, count, prop->x_joined, prop->scale_joined);
}

double pseudonuview(proposal* prop, xarray& A, xarray& As, const xarray& B, const xarray& Bs,
                    double a, double b) {
  long count = 0;
  const mutationmodel* models = locus_models(prop->world, prop->world->locus, &count);
  pseudonuview_models(models, count, A, As, B, Bs, a, b);
  return 0.0;
}

void pseudonuview_into(proposal* prop, xarray& Out, xarray& Outs, const xarray& In, const xarray& Ins,
                       const xarray& B, const xarray& Bs, double a, double b) {
  long count = 0;
  const mutationmodel* models = locus_models(prop->world, prop->world->locus, &count);
  pseudonuview_models_into(models, count, Out, Outs, In, Ins, B, Bs, a, b);
}
