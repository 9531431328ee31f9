// The likelihood entry points of a chain: they find the current locus's
// mutation models and genealogy in the world and call the array-level code.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>

#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "sampler/mcmc1.h"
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

namespace {

bool same_input(const path_input& a, const path_input& b) { return a.node == b.node && a.result == b.result; }
bool known_input(const path_input& a) { return a.node != nullptr || a.result >= 0; }

xarray& result_values(proposal* p, const path_result& r) {
  return r.slot >= 0 ? p->slot_x[static_cast<size_t>(r.slot)] : r.slot == -1 ? p->x_joined : p->x_other;
}
xarray& result_scales(proposal* p, const path_result& r) {
  return r.slot >= 0 ? p->slot_scale[static_cast<size_t>(r.slot)] : r.slot == -1 ? p->scale_joined : p->scale_other;
}

// The dirty nodes at and below n (a top nodelet) in smooth's order: a node
// whose children's blocks are now what a result of the climb combined, over
// the children's branch lengths, is matched with that result (listed in
// prop->adoptions, children first, unless the result was overwritten).
// Returns what n's block is then: the node's own block (clean), the result
// matched (taken, or formed again by smooth from the same inputs), or
// nothing known (left dirty for smooth, and so every node above it).
path_input match_below(proposal* p, nodelet* n) {
  if (n == nullptr) return {};
  if (n->type == 't' || !n->dirty) return {n, -1};
  if (n->type != 'i') return {};
  nodelet *c1, *c2;
  children(n, &c1, &c2);
  const path_input i1 = match_below(p, c1);
  const path_input i2 = match_below(p, c2);
  if (!known_input(i1) || !known_input(i2)) return {};
  const std::uint64_t l1 = std::bit_cast<std::uint64_t>(c1->v), l2 = std::bit_cast<std::uint64_t>(c2->v);
  for (long r = p->result_count - 1; r >= 0; --r) {
    const path_result& q = p->results[static_cast<size_t>(r)];
    const bool match = (same_input(q.a, i1) && same_input(q.b, i2) && q.length_a == l1 && q.length_b == l2) ||
                       (same_input(q.a, i2) && same_input(q.b, i1) && q.length_a == l2 && q.length_b == l1);
    if (!match) continue;
    if (q.slot == PATH_RESULT_LOST) return {nullptr, r};
    if (p->adoption_count >= static_cast<long>(p->adoptions.size())) p->adoptions.resize(p->adoptions.size() + 100);
    p->adoptions[static_cast<size_t>(p->adoption_count++)] = {n, r};
    return {nullptr, r};
  }
  return {};
}

// After top took the block x (which received top's old storage): the
// values are copied into top's old storage and the storage swapped back.
// The proposal's blocks then keep their storage, which the next climb
// writes while it is still in the cache; a node block swapped into them
// would send those writes to memory last touched long before.
void keep_storage(long count, nodelet* top, xarray& x, xarray& scale) {
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    std::copy(top->x[si].begin(), top->x[si].end(), x[si].begin());
    std::copy(top->scale[si].begin(), top->scale[si].end(), scale[si].begin());
    top->x[si].swap(x[si]);
    top->scale[si].swap(scale[si]);
  }
}

// A child whose block is final: a tip, or a node not (or no longer) dirty.
bool settled(const nodelet* c) { return c->type == 't' || !c->dirty; }

}  // namespace

void adopt_path_blocks(world* w, proposal* prop) {
  prop->mrca_adopted = 0;
  if (!likelihood_speedups || !(likelihood_adopt_blocks || likelihood_adopt_scratch_blocks) ||
      prop->result_count == 0 || w->root == nullptr || without_data(w))
    return;
  long count = 0;
  const mutationmodel* models = locus_models(w, w->locus, &count);
  if (count == 0 || count != prop->subloci) return;
  prop->adoption_count = 0;
  nodelet* top = crawlback(w->root->next);
  const path_input mrca = match_below(prop, top);
  // A category summing to zero in one of the matched blocks is zero in every
  // block combined from it, so when the MRCA is matched (and so every node
  // matched lies below it) its block alone needs looking at.
  const bool zero_free =
      mrca.result >= 0 && prop->results[static_cast<size_t>(mrca.result)].slot != PATH_RESULT_LOST &&
      without_zero_category(count, result_values(prop, prop->results[static_cast<size_t>(mrca.result)]));
  for (long k = 0; k < prop->adoption_count; ++k) {
    auto [n, r] = prop->adoptions[static_cast<size_t>(k)];
    nodelet *c1, *c2;
    children(n, &c1, &c2);
    // A child left dirty (its block overwritten, or not taken) is formed
    // again first, from the inputs the climb combined. The node kernels then
    // give the climb's values unless a category summed to zero in it, and
    // such a category is zero in the block matched here too, which is then
    // not taken.
    if (!settled(c1)) smooth(models, count, c1);
    if (!settled(c2)) smooth(models, count, c2);
    const path_result& q = prop->results[static_cast<size_t>(r)];
    xarray& x = result_values(prop, q);
    xarray& scale = result_scales(prop, q);
    if (!adopt_node_block(count, n, x, scale, zero_free)) continue;
    keep_storage(count, n, x, scale);
    ++prop->blocks_adopted;
    if (n == top && r == prop->joined_is.result) prop->mrca_adopted = 1;
  }
}

double accepted_treelikelihood(world* w, proposal* prop) {
  if (!likelihood_speedups || prop == nullptr || !prop->likelihood_exact || w->root == nullptr ||
      without_data(w))
    return treelikelihood(w);
  if (prop->mrca_adopted) {
    ++prop->likelihood_reused;
    return treelikelihood_models_adopted(w->root, prop->likelihood);
  }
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
