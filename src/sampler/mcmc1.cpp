#include "sampler/mcmc1.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "data/assignment.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "sampler/genealogy_support.h"
#include "sampler/mcmc2.h"
#include "sampler/world.h"

namespace {

// The whole-genealogy consistency check walks every node; it runs around
// each genealogy update in the test and debug builds, not in Release, where
// it would cost a few percent of every step.
inline void check_genealogy([[maybe_unused]] nodelet* mrca) {
#ifndef NDEBUG
  traverse_check(mrca);
#endif
}

constexpr int CUT_MARK = PROPOSAL_CUT_MARK;

inline bool is_event(const nodelet* n) { return n->type == 'm' || n->type == 'd'; }

// The current locus's mutation models and their count.
const mutationmodel* locus_models(const world* w, long* count) {
  *count = 0;
  if (w->mutationmodels.empty() || static_cast<long>(w->sublocicount.size()) <= w->locus ||
      static_cast<long>(w->firstsublocus.size()) <= w->locus)
    return nullptr;
  *count = w->sublocicount[w->locus];
  return w->mutationmodels.data() + w->firstsublocus[w->locus];
}

void ensure_localtimelist(timelist* local, const timelist* list, long numpop) {
  long want = list->allocated > 0 ? list->allocated : 500;
  if (local->allocated < want || local->numpop != numpop) {
    local->numpop = numpop;
    local->allocated = want;
    local->previous_allocated = want;
    local->entries.assign(want + 1, timelist_entry{});
    allocate_lineages(local, 0, numpop);
  }
}

// The child of interior node m other than c.
nodelet* other_child(nodelet* m, nodelet* c) {
  nodelet *a, *b;
  children(m, &a, &b);
  return a == c ? b : a;
}

}  // namespace

nodelet* parent_of(nodelet* n) { return showtop(crawlback(n)); }

// ------------------------------------------------------------ proposal record

void new_localtimelist(timelist** out, const timelist* list, long numpop) {
  timelist* local = new timelist;
  ensure_localtimelist(local, list, numpop);
  local->used = list->used;
  *out = local;
}

void free_timevector(timelist* list) { delete list; }

// Off by default: it saves nearly every node recomputation after an accept
// (3% of a step's instructions at 8+8 tips, 0.7% at 64+64), but recording
// the climb's blocks costs about 1.5% of the step's time at 8+8 and the
// saved recomputations give no time back.
bool likelihood_adopt_scratch_blocks = false;

// Path slots of a climb whose scratch blocks are taken: its lowest blocks
// are kept as well. So few slots stay in the first-level cache; a slot per
// node (likelihood_adopt_blocks) spreads the climb's writes over as many
// blocks, which costs more than the recomputations it saves.
constexpr size_t kFewPathSlots = 3;

// Whether the climb keeps its blocks for the nodes of an accept to take (and
// records what each was formed from, for the accept to find its nodes).
static bool keeping_blocks(const proposal* p) {
  return likelihood_speedups && (likelihood_adopt_blocks || likelihood_adopt_scratch_blocks) && p->subloci > 0;
}

// A climb computes at most one block per interior node: that many path
// slots, or as many as 64 MB hold (a longer climb then keeps fewer blocks);
// kFewPathSlots unless every block is taken.
static void size_path_slots(proposal* p, const mutationmodel* models, long count) {
  size_t per_block = 0;
  for (long i = 0; i < count; ++i) {
    long xl = 0, sl = 0;
    likelihood_block_sizes(models[i], &xl, &sl);
    per_block += static_cast<size_t>(xl + sl) * sizeof(double);
  }
  constexpr size_t kBudget = size_t{64} << 20;
  const size_t slots = std::min(static_cast<size_t>(std::max(1L, p->tips)),
                                std::max<size_t>(1, kBudget / std::max<size_t>(1, per_block)));
  const size_t kept = likelihood_adopt_blocks ? slots : std::min(slots, kFewPathSlots);
  p->slots_for_every_block = likelihood_adopt_blocks;
  p->slot_x.resize(kept);
  p->slot_scale.resize(kept);
  for (size_t k = 0; k < kept; ++k) allocate_likelihood_blocks(p->slot_x[k], p->slot_scale[k], models, count);
}

void new_proposal(proposal** out, const timelist* list, world* w) {
  proposal* p = *out;
  if (p == nullptr) p = new proposal;
  p->world = w;
  p->tips = w->sumtips;
  p->numpop = w->numpop;
  p->param = w->param0.data();
  p->root = w->root;
  long n = 2 * p->tips + 4;
  if (static_cast<long>(p->cut_nodes.size()) < n) {
    p->cut_nodes.resize(n);
    p->targets.resize(n);
    p->path_old.resize(n);
    p->path_target.resize(n);
    p->cut_divergences.pairs.resize(n);
    p->cut_nodes_capacity = p->targets_capacity = n;
    p->path_old_capacity = p->path_target_capacity = n;
    p->cut_divergences.capacity = n;
    p->results.resize(n);
    p->adoptions.resize(n);
  }
  if (static_cast<long>(p->event_table.size()) < 4 * p->tips) {
    p->event_table.resize(4 * p->tips);
    p->root_event_table.resize(4 * p->tips);
    p->event_capacity = p->root_event_capacity = 4 * p->tips;
  }
  p->saved_param.resize(w->param0.size());
  if (static_cast<long>(p->cut_row.size()) < p->numpop) {
    p->cut_row.resize(p->numpop);
    p->local_row.resize(p->numpop);
    p->walk_coal_denom.resize(p->numpop);
    p->walk_period.resize(p->numpop);
  }
  if (static_cast<long>(p->walk_mig_kind.size()) < w->numpop2) {
    p->walk_mig_kind.resize(w->numpop2);
    p->walk_mig_rate.resize(w->numpop2);
    p->walk_draws.resize(w->numpop2);
  }
  long count = 0;
  const mutationmodel* models = locus_models(w, &count);
  if (p->locus != w->locus || p->subloci != count) {
    if (count > 0) {
      allocate_likelihood_blocks(p->x_joined, p->scale_joined, models, count);
      allocate_likelihood_blocks(p->x_other, p->scale_other, models, count);
      size_sibling_halves(p->halves, models, count, 2 * p->tips);
    } else {
      size_sibling_halves(p->halves, nullptr, 0, 0);
      p->x_joined.clear();
      p->scale_joined.clear();
      p->x_other.clear();
      p->scale_other.clear();
    }
    p->slot_x.clear();  // the slots have the old layout
    p->slot_scale.clear();
    p->locus = w->locus;
    p->subloci = count;
  }
  // The path slots hold up to 64 MB when every block is taken: sized the
  // first time the blocks are taken, not for a chain that never takes them.
  if (count > 0 && keeping_blocks(p) &&
      (p->slot_x.empty() || p->slots_for_every_block != likelihood_adopt_blocks))
    size_path_slots(p, models, count);
  if (list != nullptr) ensure_localtimelist(&p->localtimelist, list, w->numpop);
  p->likelihood = -3.4028234663852886e38;
  p->likelihood_exact = 0;
  p->event_count = p->root_event_count = 0;
  p->cut_divergences.count = 0;
  p->orig = p->orig_back = p->orig_sister = p->orig_cousin = nullptr;
  p->target = p->target_segment = p->target_sister = p->crossing = nullptr;
  p->beyond = 0;
  p->time = 0.0;
  *out = p;
}

proposal* chain_proposal(world* w) {
  new_proposal(&w->proposal, w->treetimes, w);
  return w->proposal;
}

void free_masterproposal(proposal* p) { delete p; }

// --------------------------------------------------------------------- cut

void chooseOrigin(proposal* p) {
  world* w = p->world;
  nodelet* mrca = crawlback(p->root->next);
  check_genealogy(mrca);
  long a = 2 * p->tips;
  if (a == 0) GENEALOGY_FAIL("problem with choosing a node for the tree change [choosOrigin()]");
  if (a == 2) {
    p->orig = w->nodep[0];
  } else {
    do {
      p->orig = w->nodep[random_integer(0, a - 2)];
    } while (p->orig->back != nullptr && p->orig->back->type == 'r');
  }
  if (p->orig == nullptr) GENEALOGY_FAIL("Designation of origin for branch removal failed");
  if (p->orig == mrca) return;
  p->orig_back = showtop(crawlback(p->orig));
  p->orig_sister = showsister(p->orig);
  p->orig_cousin = (p->orig_back == mrca) ? nullptr : showsister(p->orig_back);
}

namespace {

void collect_cut(proposal* p, nodelet* n, long& used) {
  nodelet* above = showtop(n->back);
  if (above->type != 'r' && n->tyme > above->tyme) {
    std::printf(
        "%i> Tree traverse failed\nwith node (%c) time %10.10f and node (%c) time %10.10f "
        "(diff=%20.20f)\n",
        0, n->type, n->tyme, above->type, above->tyme, n->tyme - above->tyme);
    GENEALOGY_FAIL("traverseAllNodes() failed");
  }
  if (n->type != 't') {
    collect_cut(p, n->next->back, used);
    if (n->type == 'd') {
      cut_divergence_list& cd = p->cut_divergences;
      if (cd.count >= static_cast<long>(cd.pairs.size())) {
        cd.pairs.resize(cd.count + 100);
        cd.capacity = cd.count + 100;
      }
      cd.pairs[cd.count++] = {n->pop, n->actualpop};
    }
    if (n->type == 'i') collect_cut(p, n->next->next->back, used);
  }
  if (used + 2 >= static_cast<long>(p->cut_nodes.size())) {
    p->cut_nodes.resize(used + 100);
    p->cut_nodes_capacity = used + 100;
  }
  p->cut_nodes[used++] = n;
  n->tagged |= CUT_MARK;
}

}  // namespace

void construct_localtimelist(timelist* local, proposal* p) {
  world* w = p->world;
  long used = 0;
  p->cut_divergences.count = 0;
  collect_cut(p, crawlback(p->orig)->back, used);
  p->cut_nodes[used++] = p->orig_back;
  p->orig_back->tagged |= CUT_MARK;
  p->cut_nodes[used] = nullptr;
  const timelist* list = w->treetimes;
  ensure_localtimelist(local, list, w->numpop);
  long k = 0;
  for (long i = 0; i < list->used; ++i) {
    nodelet* node = list->entries[i].eventnode;
    if (node == nullptr || (node->tagged & CUT_MARK)) continue;
    timelist_entry& e = local->entries[k];
    e.eventnode = node;
    e.age = list->entries[i].age;
    e.from = node->pop;
    e.to = node->actualpop;
    e.slice = k;
    e.time_element = 0;
    ++k;
  }
  local->used = k;
  for (long i = 0; i < used; ++i) p->cut_nodes[i]->tagged &= ~CUT_MARK;
  // The chain's list is sorted, so the filtered copy is too.
  add_partlineages(w->numpop, local);
}

// ------------------------------------------------------------------ accept

int acceptlike(world* w, proposal* p, long g, timelist* /*local*/) {
  long n = 0;
  for (nodelet* q = p->orig->back; q != nullptr && is_event(q); q = q->next->back)
    if (q->type == 'm') ++n;
  if (p->event_count + p->root_event_count + w->migration_count - n > p->numpop * 10000) return 0;
  const double current = w->likelihood[g];
  const bool heated = w->wopt != nullptr && w->wopt->heating;
  const bool nodata = w->wopt != nullptr && w->wopt->nodata;
  if (likelihood_speedups && !nodata) {
    // Most proposals are rejected by a wide margin: when a bound of the new
    // likelihood already fails the test, the logs of the exact value are
    // not needed. The exact value fails it too, and the random number is
    // drawn at the same point, so the chain is the same.
    const double bound = pseudotreelikelihood_bound(w, p);
    if (bound <= current) {
      double d_bound = bound - current;
      if (heated) d_bound *= w->heat;
      const double u = randum();
      if (!(d_bound > std::log(u))) return 0;
      const double L = pseudotreelikelihood(w, p);
      p->likelihood = L;
      p->likelihood_exact = 1;
      double d = L - current;
      if (heated) d *= w->heat;
      return d > std::log(u) ? 1 : 0;
    }
  }
  double L = pseudotreelikelihood(w, p);
  p->likelihood = L;
  p->likelihood_exact = 1;
  if (L > current) return 1;
  double d = L - current;
  if (heated) d *= w->heat;
  double u = randum();
  if (d > std::log(u)) return 1;
  return nodata ? 1 : 0;
}

// ------------------------------------------------------------------ update

int tree_update(world* w, long g, int assign) {
  if (assign && w->unassigned_count < 2) return 0;
  return newtree_update(w, g, assign);
}

int newtree_update(world* w, long g, int assign) {
  if (assign) return assignment_tree_update(w, g);
  // A genealogy of fewer than two tips has nothing to re-simulate.
  if (w->sumtips < 2 || w->root == nullptr) return 0;
  proposal* p = chain_proposal(w);
  chooseOrigin(p);
  if (p->orig_back == nullptr) return 0;
  return propose_from_origin(w, p, g);
}

int propose_from_origin(world* w, proposal* p, long g) {
  timelist* local = &p->localtimelist;
  // The parameter vector stays as it is while the lineage is re-simulated:
  // closing routes into the populations the cut subtree leaves by
  // divergence would draw the lineage from another model than the one the
  // genealogy density scores.
  int walked = bookkeeping_speedups ? resimulate_lineage_in_place(p) : RESIM_NOT_IN_PLACE;
  if (walked == RESIM_NOT_IN_PLACE) {
    construct_localtimelist(local, p);
    walked = resimulate_lineage(p, local);
  }
  if (walked != RESIM_COALESCED) return 0;
  // From the climb to the accepted genealogy's likelihood the models are
  // only read.
  const likelihood_models_fixed fixed;
  pretendcoalesce1p(p);
  if (!acceptlike(w, p, g, local)) return 0;
  nodelet* root = w->root;
  if (p->time > root->tyme) {
    double t = p->time + root->tyme;
    root->tyme = root->next->tyme = root->next->next->tyme = t;
  }
  coalesce1p(p);
  adopt_path_blocks(w, p);
  w->likelihood[g] = accepted_treelikelihood(w, p);
  construct_tymelist_after_genealogy_update(w);
  return 1;
}

// ------------------------------------------------------------ small walks

void count_migrations(nodelet* p, long* count) {
  while (p != nullptr) {
    if (is_event(p)) {
      ++*count;
      p = p->next->back;
      continue;
    }
    if (p->type != 'i') return;
    count_migrations(p->next->back, count);
    p = p->next->next->back;
  }
}

void set_tree_dirty(nodelet* p) {
  while (p != nullptr) {
    switch (p->type) {
      case 'd':
      case 'm':
      case 'r':
        p->dirty = 1;
        p = p->next->back;
        break;
      case 'i':
        p->dirty = 1;
        set_tree_dirty(p->next->back);
        p = p->next->next->back;
        break;
      default:
        return;
    }
  }
}

nodelet* set_tree_down_dirty(nodelet* p) {
  for (;;) {
    switch (p->type) {
      case 't':
        p = p->back;
        break;
      case 'i': {
        nodelet* top = showtop(p);
        top->dirty = 1;
        p = top->back;
        break;
      }
      case 'm':
      case 'd':
        if (p->top || p->next == nullptr) GENEALOGY_FAIL("q!=NULL");
        p = p->next->back;
        break;
      case 'r': {
        nodelet* top = showtop(p);
        top->dirty = 1;
        return top;
      }
      default:
        GENEALOGY_FAIL("p->type is an undefined  node type");
    }
  }
}

// ------------------------------------------------- proposal likelihood

namespace {

bool block_is_sequence(const mutationmodel& m) {
  char c = m.datatype;
  return c == 's' || c == 'n' || c == 'u' || c == 'f' || c == 'h';
}

// The node a scratch block of the proposal stands for (see proposal.h).
const nodelet*& source_of(proposal* p, const xarray& x) {
  return &x == &p->x_joined ? p->joined_from : p->other_from;
}

bool is_scratch(const proposal* p, const xarray& x) { return &x == &p->x_joined || &x == &p->x_other; }

// What a scratch block holds or stands for (see proposal.h).
path_input& identity_of(proposal* p, const xarray& x) {
  return &x == &p->x_joined ? p->joined_is : p->other_is;
}

// Before the scratch block A receives a new value: a block of the climb it
// holds moves to a path slot (A takes the slot's storage), where *in and
// *ins then find it. With every slot taken the block is
// overwritten and marked lost.
inline void keep_running_block(proposal* p, xarray& A, xarray& As, const xarray** in, const xarray** ins) {
  const path_input& is = identity_of(p, A);
  if (!keeping_blocks(p) || is.result < 0) return;
  if (p->slots_used >= static_cast<long>(p->slot_x.size())) {
    p->results[static_cast<size_t>(is.result)].slot = PATH_RESULT_LOST;
    return;
  }
  const size_t k = static_cast<size_t>(p->slots_used++);
  A.swap(p->slot_x[k]);
  As.swap(p->slot_scale[k]);
  p->results[static_cast<size_t>(is.result)].slot = static_cast<long>(k);
  *in = &p->slot_x[k];
  *ins = &p->slot_scale[k];
}

// After A received the combination of its block (identity a) with b's over
// branch lengths la and lb: A holds a new block of the climb.
inline void record_result(proposal* p, const xarray& A, path_input a, path_input b, double la, double lb) {
  if (!keeping_blocks(p)) return;
  if (p->result_count >= static_cast<long>(p->results.size())) p->results.resize(p->results.size() + 100);
  path_result& r = p->results[static_cast<size_t>(p->result_count)];
  r.a = a;
  r.b = b;
  r.length_a = std::bit_cast<std::uint64_t>(la);
  r.length_b = std::bit_cast<std::uint64_t>(lb);
  r.slot = &A == &p->x_joined ? -1 : -2;
  identity_of(p, A) = path_input{nullptr, p->result_count++};
}

// Copies the node's conditional likelihoods and scales into the block.
void copy_node_block(proposal* p, xarray& x, xarray& scale, const nodelet* node) {
  long count = 0;
  locus_models(p->world, &count);
  for (long i = 0; i < count && i < static_cast<long>(node->x.size()); ++i) {
    std::copy(node->x[i].begin(), node->x[i].end(), x[i].begin());
    std::copy(node->scale[i].begin(), node->scale[i].end(), scale[i].begin());
  }
}

// load(block <- node): the block stands for the node's conditional
// likelihoods and scales. The node's block is read at the first
// combination instead of copied, when it has the scratch block's layout for
// every sublocus; otherwise it is copied at once.
void load(proposal* p, xarray& x, xarray& scale, const nodelet* node) {
  long count = 0;
  const mutationmodel* models = locus_models(p->world, &count);
  bool same_layout = static_cast<long>(node->x.size()) >= count &&
                     static_cast<long>(node->scale.size()) >= count;
  for (long i = 0; i < count && i < static_cast<long>(node->x.size()); ++i) {
    const std::vector<double>& src = node->x[i];
    if (block_is_sequence(models[i]) && src.size() >= 4 && src[0] == 0.0 && src[1] == 0.0 &&
        src[2] == 0.0 && src[3] == 0.0)
      GENEALOGY_FAIL("copy_x copied only zeroes");
    same_layout = same_layout && src.size() == x[i].size() && node->scale[i].size() == scale[i].size();
  }
  // A block of the climb it held is overwritten.
  const path_input& was = identity_of(p, x);
  if (was.result >= 0 && keeping_blocks(p)) p->results[static_cast<size_t>(was.result)].slot = PATH_RESULT_LOST;
  const nodelet*& from = source_of(p, x);
  from = nullptr;
  if (same_layout && likelihood_speedups)
    from = node;
  else
    copy_node_block(p, x, scale, node);
  identity_of(p, x) = path_input{node, -1};
}

// The values a block stands for: a loaded node's block, or its own.
const xarray& values_of(proposal* p, const xarray& x) {
  if (!is_scratch(p, x)) return x;
  const nodelet* from = source_of(p, x);
  return from != nullptr ? from->x : x;
}
const xarray& scales_of(proposal* p, const xarray& x, const xarray& scale) {
  if (!is_scratch(p, x)) return scale;
  const nodelet* from = source_of(p, x);
  return from != nullptr ? from->scale : scale;
}

// B: a scratch block, or the block of node b_node.
inline void combine_block(proposal* p, xarray& A, xarray& As, const xarray& B, const xarray& Bs,
                          double a, double b, const nodelet* b_node = nullptr) {
  p->branch_a = a;
  p->branch_b = b;
  const nodelet*& from = source_of(p, A);
  const path_input a_is = identity_of(p, A);
  const path_input b_is = is_scratch(p, B) ? identity_of(p, B) : path_input{b_node, -1};
  if (p->subloci > 0) {
    const xarray& Bx = values_of(p, B);
    const xarray& Bsx = scales_of(p, B, Bs);
    if (from != nullptr) {
      pseudonuview_into(p, A, As, from->x, from->scale, Bx, Bsx, a, b);
    } else {
      const xarray* in = &A;
      const xarray* ins = &As;
      keep_running_block(p, A, As, &in, &ins);
      if (in == &A)
        pseudonuview(p, A, As, Bx, Bsx, a, b);
      else
        pseudonuview_into(p, A, As, *in, *ins, Bx, Bsx, a, b);
    }
  }
  from = nullptr;
  record_result(p, A, a_is, b_is, a, b);
}

// Over the node's own branch the node's half of the product is the same
// from one proposal to the next while the genealogy stays: it goes through
// the kept halves.
inline void combine_node(proposal* p, xarray& A, xarray& As, const nodelet* n, double a,
                         double b) {
  if (!likelihood_speedups || !likelihood_sibling_halves || p->subloci <= 0 ||
      std::bit_cast<std::uint64_t>(b) != std::bit_cast<std::uint64_t>(n->v)) {
    combine_block(p, A, As, n->x, n->scale, a, b, n);
    return;
  }
  p->branch_a = a;
  p->branch_b = b;
  long count = 0;
  const mutationmodel* models = locus_models(p->world, &count);
  const nodelet*& from = source_of(p, A);
  const path_input a_is = identity_of(p, A);
  if (from != nullptr) {
    pseudonuview_models_sibling(models, count, A, As, from->x, from->scale, n, a, b, p->halves);
  } else {
    const xarray* in = &A;
    const xarray* ins = &As;
    keep_running_block(p, A, As, &in, &ins);
    pseudonuview_models_sibling(models, count, A, As, *in, *ins, n, a, b, p->halves);
  }
  from = nullptr;
  record_result(p, A, a_is, path_input{n, -1}, a, b);
}

// walk_down: A holds the new value of c, a child of n; a is c's new branch.
void pseudoevaluate(proposal* p, xarray& A, xarray& As, nodelet* n, nodelet* c, double a) {
  if (n->type == 'r') return;
  nodelet* o = other_child(n, c);
  combine_node(p, A, As, o, a, o->v);
  nodelet* prev = n;
  for (nodelet* m = parent_of(n); m->type != 'r'; m = parent_of(m)) {
    nodelet* oc = other_child(m, prev);
    combine_node(p, A, As, oc, prev->v, oc->v);
    prev = m;
  }
}

long fill_path(std::vector<nodelet*>& path, long& capacity, nodelet* n) {
  long k = 0;
  for (nodelet* m = n; m->type != 'r'; m = parent_of(m)) {
    if (k + 3 >= static_cast<long>(path.size())) {
      path.resize(k + 100);
      capacity = k + 100;
    }
    path[k++] = m;
  }
  path[k] = nullptr;
  return k;
}

bool on_path(const std::vector<nodelet*>& path, long len, const nodelet* n) {
  for (long i = 0; i < len; ++i)
    if (path[i] == n) return true;
  return false;
}

void target_ocousin(proposal* p) {
  double t = p->time;
  nodelet* gp = parent_of(p->orig_back);
  load(p, p->x_joined, p->scale_joined, p->orig);
  load(p, p->x_other, p->scale_other, p->orig_cousin);
  combine_block(p, p->x_joined, p->scale_joined, p->x_other, p->scale_other, t - p->orig->tyme,
                std::fabs(p->orig_cousin->tyme - t));
  combine_node(p, p->x_joined, p->scale_joined, p->orig_sister, std::fabs(t - gp->tyme),
               gp->tyme - p->orig_sister->tyme);
  nodelet* ggp = parent_of(gp);
  pseudoevaluate(p, p->x_joined, p->scale_joined, ggp, gp, ggp->tyme - gp->tyme);
}

void target_oback(proposal* p) {
  double t = p->time;
  nodelet* gp = parent_of(p->orig_back);
  load(p, p->x_joined, p->scale_joined, p->orig);
  combine_node(p, p->x_joined, p->scale_joined, p->orig_sister, t - p->orig->tyme,
               t - p->orig_sister->tyme);
  pseudoevaluate(p, p->x_joined, p->scale_joined, gp, p->orig_back, std::fabs(t - gp->tyme));
}

// x_other <- gp without orig_back.
void gp_without_oback(proposal* p, nodelet* gp) {
  load(p, p->x_other, p->scale_other, p->orig_sister);
  combine_node(p, p->x_other, p->scale_other, p->orig_cousin, gp->tyme - p->orig_sister->tyme,
               gp->tyme - p->orig_cousin->tyme);
}

void target_rbcoa(proposal* p) {
  if (p->orig_cousin == nullptr) GENEALOGY_FAIL("error in target_rbcoa\n");
  double t = p->time;
  nodelet* gp = parent_of(p->orig_back);
  gp_without_oback(p, gp);
  nodelet* ggp = parent_of(gp);
  pseudoevaluate(p, p->x_other, p->scale_other, ggp, gp, ggp->tyme - gp->tyme);
  load(p, p->x_joined, p->scale_joined, p->orig);
  combine_block(p, p->x_joined, p->scale_joined, p->x_other, p->scale_other, t - p->orig->tyme,
                t - p->target->tyme);
}

void target_obbcoa(proposal* p) {
  if (p->orig_cousin == nullptr) GENEALOGY_FAIL("error in target_obbcoa\n");
  double t = p->time;
  nodelet* gp = parent_of(p->orig_back);
  gp_without_oback(p, gp);
  load(p, p->x_joined, p->scale_joined, p->orig);
  combine_block(p, p->x_joined, p->scale_joined, p->x_other, p->scale_other, t - p->orig->tyme,
                std::fabs(gp->tyme - t));
  nodelet* ggp = parent_of(gp);
  pseudoevaluate(p, p->x_joined, p->scale_joined, ggp, gp, std::fabs(ggp->tyme - t));
}

// Joins orig at t onto target and climbs the target's path up to and
// including `last`; returns the length of the last node's branch.
double climb_from_target(proposal* p, nodelet* stop, bool include_stop) {
  double t = p->time;
  combine_node(p, p->x_joined, p->scale_joined, p->target, t - p->orig->tyme,
               t - p->target->tyme);
  nodelet* c = p->target;
  nodelet* m = parent_of(c);
  double a = std::fabs(m->tyme - t);
  for (;;) {
    if (!include_stop && m == stop) break;
    nodelet* o = other_child(m, c);
    combine_node(p, p->x_joined, p->scale_joined, o, a, o->v);
    a = m->v;
    c = m;
    if (m == stop) break;
    m = parent_of(m);
  }
  return a;
}

void t_s_upper(proposal* p, nodelet* u) {
  nodelet* gp = parent_of(p->orig_back);
  load(p, p->x_joined, p->scale_joined, p->orig);
  climb_from_target(p, u, true);
  nodelet* w = (u == p->orig_sister) ? p->orig_cousin : p->orig_sister;
  combine_node(p, p->x_joined, p->scale_joined, w, gp->tyme - u->tyme, gp->tyme - w->tyme);
  pseudoevaluate(p, p->x_joined, p->scale_joined, parent_of(gp), gp, gp->v);
}

nodelet* t_s_obbncon(proposal* p, nodelet* gp) {
  combine_node(p, p->x_other, p->scale_other, p->orig_cousin, gp->tyme - p->orig_sister->tyme,
               gp->tyme - p->orig_cousin->tyme);
  nodelet* n = gp;
  nodelet* m = parent_of(gp);
  double b = std::fabs(m->tyme - gp->tyme);
  while (m != p->crossing) {
    nodelet* o = other_child(m, n);
    combine_node(p, p->x_other, p->scale_other, o, b, o->v);
    b = m->v;
    n = m;
    m = parent_of(m);
  }
  p->branch_b = b;
  return n;
}

void t_s_tncon(proposal* p, nodelet* n_old) {
  double b = p->branch_b;
  double a = climb_from_target(p, p->crossing, false);
  if (p->crossing != n_old)
    combine_block(p, p->x_joined, p->scale_joined, p->x_other, p->scale_other, a, b);
  pseudoevaluate(p, p->x_joined, p->scale_joined, parent_of(p->crossing), p->crossing,
                 p->crossing->v);
}

void t_s_tcon(proposal* p, nodelet* n_old) {
  double t = p->time;
  nodelet* target = p->target;
  nodelet* o = other_child(target, n_old);
  combine_node(p, p->x_other, p->scale_other, o, std::fabs(target->tyme - n_old->tyme), o->v);
  combine_block(p, p->x_joined, p->scale_joined, p->x_other, p->scale_other, t - p->orig->tyme,
                t - target->tyme);
  nodelet* par = parent_of(target);
  if (par->type == 'r') return;
  nodelet* oc = other_child(par, target);
  combine_node(p, p->x_joined, p->scale_joined, oc, std::fabs(par->tyme - t), oc->v);
  pseudoevaluate(p, p->x_joined, p->scale_joined, parent_of(par), par, par->v);
}

void target_stancoa(proposal* p) {
  if (p->orig_cousin == nullptr) {
    load(p, p->x_joined, p->scale_joined, p->orig);
    climb_from_target(p, p->orig_sister, true);
    return;
  }
  long lt = fill_path(p->path_target, p->path_target_capacity, p->target);
  if (on_path(p->path_target, lt, p->orig_sister)) return t_s_upper(p, p->orig_sister);
  if (on_path(p->path_target, lt, p->orig_cousin)) return t_s_upper(p, p->orig_cousin);
  nodelet* gp = parent_of(p->orig_back);
  long lo = fill_path(p->path_old, p->path_old_capacity, gp);
  p->crossing = nullptr;
  for (long i = 0; i < lo && p->crossing == nullptr; ++i)
    if (on_path(p->path_target, lt, p->path_old[i])) p->crossing = p->path_old[i];
  load(p, p->x_other, p->scale_other, p->orig_sister);
  nodelet* n_old;
  if (gp == p->crossing) {
    warning("this should not happen because this is covered by target_oback()");
    n_old = p->crossing;
  } else {
    n_old = t_s_obbncon(p, gp);
  }
  load(p, p->x_joined, p->scale_joined, p->orig);
  if (p->target == p->crossing)
    t_s_tcon(p, n_old);
  else
    t_s_tncon(p, n_old);
}

}  // namespace

proposal_case proposal_case_of(const proposal* p) {
  const nodelet* t = p->target;
  if (t == p->orig_cousin) return CASE_OCOUSIN;
  if (t == p->orig_back || t == p->orig_sister || t == p->orig) return CASE_OBACK;
  if (crawlback(const_cast<nodelet*>(t))->type == 'r') return CASE_RBCOA;
  if (t == parent_of(p->orig_back)) return CASE_OBBCOA;
  return CASE_STANCOA;
}

void pretendcoalesce1p(proposal* p) {
  proposal_case c = proposal_case_of(p);
  p->last_case = c;
  p->likelihood_exact = 0;
  p->joined_from = p->other_from = nullptr;
  p->joined_is = p->other_is = path_input{};
  p->result_count = p->slots_used = 0;
  p->halves.epoch = p->world->block_epoch;
  switch (c) {
    case CASE_OCOUSIN: target_ocousin(p); break;
    case CASE_OBACK: target_oback(p); break;
    case CASE_RBCOA: target_rbcoa(p); break;
    case CASE_OBBCOA: target_obbcoa(p); break;
    case CASE_STANCOA: target_stancoa(p); break;
  }
  // x_joined is read after the update; x_other is scratch only.
  if (p->joined_from != nullptr) copy_node_block(p, p->x_joined, p->scale_joined, p->joined_from);
  p->joined_from = p->other_from = nullptr;
}

// ------------------------------------------------------------- rewiring

namespace {

// Frees the events between the top nodelet x and the next coalescence or
// root node above it, and links the two directly.
void remove_branch_events(nodelet* x) {
  nodelet* q = x->back;
  while (q != nullptr && is_event(q)) {
    nodelet* up = q->next->back;
    free_mignodelet(q);
    q = up;
  }
  x->back = q;
  if (q != nullptr) q->back = x;
}

inline void link(nodelet* a, nodelet* b) {
  a->back = b;
  if (b != nullptr) b->back = a;
}

void set_ring_v(nodelet* n) {
  double v = lengthof(n);
  if (n->type == 't') {
    n->v = v;
    n->length = v;
    return;
  }
  nodelet* q = n;
  do {
    q->v = v;
    q->length = v;
    q = q->next;
  } while (q != n);
}

void mark_ring_dirty(nodelet* n) {
  nodelet* q = n;
  do {
    q->dirty = 1;
    q = q->next;
  } while (q != n && q != nullptr);
}

// Marks dirty n and every coalescence node above it, up to the root.
void mark_path(nodelet* n) {
  for (nodelet* m = n; m != nullptr; m = (m->type == 'r') ? nullptr : parent_of(m)) {
    if (m->type == 'i' || m->type == 'r') mark_ring_dirty(m);
  }
}

void tag_clear(nodelet* p) {
  while (p != nullptr) {
    nodelet* q = p;
    do {
      q->tagged = 0;
      q = q->next;
    } while (q != p && q != nullptr);
    if (p->type == 't') return;
    if (is_event(p)) {
      p = p->next->back;
      continue;
    }
    tag_clear(p->next->back);
    p = p->next->next->back;
  }
}

}  // namespace

void traverse_tagnew(nodelet* mrca, nodelet* orig) {
  tag_clear(mrca);
  nodelet* q = orig->back;
  while (q != nullptr) {
    nodelet* top = showtop(q);
    nodelet* r = top;
    do {
      r->tagged = 1;
      r = r->next;
    } while (r != top && r != nullptr);
    if (top->type == 'r') break;
    q = top->back;
  }
}

void fix_root_pop(world* w, nodelet* mrca) {
  remove_branch_events(mrca);
  nodelet* root = w->root;
  if (root->actualpop != mrca->pop || root->pop != mrca->pop) {
    nodelet* q = root;
    do {
      q->pop = q->actualpop = mrca->pop;
      q = q->next;
    } while (q != root);
  }
}

void coalesce1p(proposal* p) {
  world* w = p->world;
  nodelet* ob = p->orig_back;
  nodelet* orig = p->orig;
  nodelet* sister = p->orig_sister;
  nodelet* gp = parent_of(ob);
  nodelet* o_n = crawlback(orig);  // orig_back's nodelet facing orig
  nodelet* s_n = (ob->next == o_n) ? ob->next->next : ob->next;
  // Detach orig_back: orig_sister's branch runs up to where orig_back's did
  // and keeps the events above and below it.
  nodelet* sb = s_n->back;
  nodelet* above = ob->back;
  link(sb, above);
  s_n->back = nullptr;
  ob->back = nullptr;
  // orig's old events are replaced by the recorded ones.
  remove_branch_events(orig);
  link(orig, o_n);
  nodelet* seg = p->target_segment;
  if (seg == ob) seg = sb;
  if (p->beyond || p->root_event_count > 0) {
    remove_branch_events(seg);
  }
  // Hang orig_back at the new time in the target segment.
  nodelet* up = seg->back;
  link(ob, up);
  link(s_n, seg);
  adjust_time(ob, p->time);
  long q = orig->actualpop;
  if (p->event_count > 0) q = p->event_table[p->event_count - 1].pop_above;
  set_pop(ob, q, q);
  if (p->event_count > 0) insert_migr_node(w, orig, o_n, p->event_table.data(), p->event_count);
  if (p->root_event_count > 0)
    insert_migr_node(w, seg, s_n, p->root_event_table.data(), p->root_event_count);
  p->event_count = 0;
  p->root_event_count = 0;
  // Time of orig_back against the node above it.
  nodelet* root = w->root;
  nodelet* mrca = crawlback(root->next);
  nodelet* ob_above = showtop(ob->back);
  if (ob_above->type == 'r') {
    if (ob->tyme >= root->tyme) {
      double t = ob->tyme + 10000.0;
      root->tyme = root->next->tyme = root->next->next->tyme = t;
      std::fprintf(stderr, "Root time adjusted: was to small");
    }
  } else if (ob->tyme > ob_above->tyme) {
    GENEALOGY_FAIL("problem with time encountered");
  }
  fix_root_pop(w, mrca);
  // Branch lengths that changed: orig, the target lineage, orig_sister,
  // orig_back, and the MRCA.
  set_ring_v(orig);
  set_ring_v(showtop(crawlback(s_n)));
  set_ring_v(sister);
  set_ring_v(ob);
  set_ring_v(mrca);
  // Subtrees changed on the path from orig_back and from the old parent.
  mark_path(ob);
  if (gp->type != 'r') mark_path(gp);
  traverse_tagnew(mrca, orig);
  check_genealogy(mrca);
}
