/*
 * Keeps, for each chain, the individuals whose name starts with '?' and moves their gene copies
 * among populations. Entries are reached in two ways, through the owning vector, where an entry's
 * id is its index, and through the next links that name lookup follows, so both must change
 * together. Once tips are registered, assignment_tree_update picks a copy, moves it, proposes a
 * genealogy and, after an acceptance in the cold chain, adds to the counts. After chains exchange
 * genealogies the tip pointers are rebuilt from nodep. The report turns the counts into shares.
 */
#include "data/assignment.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/proposal.h"
#include "sampler/tree.h"
#include "sampler/world.h"

const char *const unassigned_sentinel_name = "%$^&!@";

namespace {

constexpr int kChoiceDraws = 99;  // draws of an entry before the choice gives up

bool unknown_origin(const nodelet *tip) { return !tip->indname.empty() && tip->indname[0] == '?'; }

void restart_tips(unassigned_entry *e, nodelet *tip) {
  e->tips.assign(1, tip);
  e->tip_count = 1;
}

// The list can be longer than tip_count, because remove_node_assigndb leaves a null slot behind
// the used ones. Such a slot is filled before the vector grows, which keeps the used tips in
// positions 0 to tip_count - 1.
void append_tip(unassigned_entry *e, nodelet *tip) {
  if (static_cast<long>(e->tips.size()) > e->tip_count)
    e->tips[static_cast<size_t>(e->tip_count)] = tip;
  else
    e->tips.push_back(tip);
  e->tip_count++;
}

}  // namespace

// ------------------------------------------------------------------ database

void fill_world_unassigned(world *w, options *) {
  w->unassigned.clear();
  auto sentinel = std::make_unique<unassigned_entry>();
  sentinel->name = unassigned_sentinel_name;
  sentinel->id = 0;
  w->unassigned.push_back(std::move(sentinel));
  // The count includes the sentinel, so a count below 2 means there is no individual to update,
  // and the first real entry gets id 1.
  w->unassigned_count = 1;
  w->assign_accept = 0;
}

void empty_world_unassigned(world *w) {
  if (w->unassigned.empty()) return;
  w->unassigned.resize(1);
  // The resize has destroyed the entry this link pointed to; without the reset the next name
  // lookup would follow a dangling pointer.
  w->unassigned[0]->next = nullptr;
  w->unassigned_count = 1;
}

unassigned_entry *find_unassigned(const world *w, const std::string &name) {
  if (w->unassigned.empty()) return nullptr;
  for (unassigned_entry *e = w->unassigned[0].get(); e != nullptr; e = e->next)
    if (e->name == name) return e;
  return nullptr;
}

// An individual already in the database hands its population to the tip, so its gene copies
// registered at the same locus start together. Tips with a known origin are left alone.
void set_unassigned(nodelet *tip, world *w) {
  if (!w->has_unassigned || tip == nullptr || !unknown_origin(tip)) return;
  if (w->unassigned.empty()) SIG_ERROR("unassigned DB not allocated");
  unassigned_entry *e = find_unassigned(w, tip->indname);
  if (e != nullptr) {
    const long pop = reset_unassigned(e->id, tip, w->locus, w);
    tip->pop = tip->actualpop = pop;
    // The parsimony costs of a user genealogy follow the tip's population.
    if (static_cast<long>(tip->sancost.size()) == w->numpop && pop >= 0 && pop < w->numpop) {
      tip->sancost.assign(static_cast<size_t>(w->numpop), DBL_MAX);
      tip->sancost[static_cast<size_t>(pop)] = 0.0;
    }
  } else {
    add_unassigned(tip, w->locus, w);
  }
  // The -1 marks the tip as movable; reassign_individual refuses to change a tip without it.
  tip->sampledpop = -1;
}

long add_unassigned(nodelet *tip, long locus, world *w) {
  const long pop = random_integer(0, w->numpop - 1);
  if (tip->type != 't') SIG_ERROR("node is not tip");
  auto e = std::make_unique<unassigned_entry>();
  e->name = tip->indname;
  e->counts.assign(static_cast<size_t>(w->loci * w->numpop), 0.0);
  restart_tips(e.get(), tip);
  // The count before the push is the index the entry will have in the vector, which
  // reset_unassigned relies on when it looks up by id.
  e->id = w->unassigned_count;
  e->locus = locus;
  e->replicate = w->curreplicate;
  e->pop = pop;
  unassigned_entry *last = w->unassigned.back().get();
  // The link is set while e still owns the entry, since std::move leaves e null.
  last->next = e.get();
  w->unassigned.push_back(std::move(e));
  w->unassigned_count++;
  return w->unassigned_count;
}

// Decides by locus and replicate whether the tip starts a new list or joins the current one. Two
// copies of one individual at locus 0 give tip_count 2; the first copy at locus 1 sets it back to
// 1 and takes a newly drawn population, which the second copy then shares.
long reset_unassigned(long id, nodelet *tip, long locus, world *w) {
  // Drawn on every call, even when the value is not used, so moving this line into the branch
  // would change the sequence of random numbers that follows.
  const long drawn = random_integer(0, w->numpop - 1);
  const long replicate = w->curreplicate;
  if (tip->type != 't') SIG_ERROR("node is not tip");
  unassigned_entry *e = w->unassigned[static_cast<size_t>(id)].get();
  if (tip->indname != e->name) SIG_ERROR("assignment Database is incorrect -- check reset_unassigned()");
  if (e->locus != locus) {
    e->pop = drawn;
    restart_tips(e, tip);
  } else if (e->replicate == replicate) {
    append_tip(e, tip);  // another gene copy of the individual
  } else {
    restart_tips(e, tip);  // a new replicate keeps the locus's population
  }
  e->locus = locus;
  e->replicate = replicate;
  return e->pop;
}

void remove_node_assigndb(world *w, nodelet *tip) {
  if (w->unassigned.empty()) SIG_ERROR("unassigned DB not allocated");
  unassigned_entry *e = find_unassigned(w, tip->indname);
  if (e == nullptr) return;
  for (long i = e->tip_count - 1; i >= 0; --i) {
    if (e->tips[static_cast<size_t>(i)] == tip) {
      // The last used tip fills the gap, so the used part stays without holes but its order may
      // change. Removing A from A, B, C leaves C, B and a null slot, with tip_count 2.
      e->tips[static_cast<size_t>(i)] = e->tips[static_cast<size_t>(e->tip_count - 1)];
      e->tips[static_cast<size_t>(e->tip_count - 1)] = nullptr;
      e->tip_count--;
      return;
    }
  }
}

void reset_all_assigned_nodes(world *w) {
  for (long i = 1; i < w->unassigned_count && i < static_cast<long>(w->unassigned.size()); ++i) {
    unassigned_entry *e = w->unassigned[static_cast<size_t>(i)].get();
    if (e->name.empty()) continue;
    // tip_count is kept although the pointers are gone; chooseUnassigned passes over an entry
    // whose first tip is null.
    for (auto &t : e->tips) t = nullptr;
  }
}

// --------------------------------------------------------------- the update

long chooseUnassigned(proposal *p) {
  world *w = p->world;
  p->orig = nullptr;
  if (w->unassigned_count < 2) return -888;
  nodelet *tip = nullptr;
  for (int draw = 0; draw < kChoiceDraws && tip == nullptr; ++draw) {
    unassigned_entry *e =
        w->unassigned[static_cast<size_t>(random_integer(1, w->unassigned_count - 1))].get();
    if (e->tip_count <= 0 || e->tips.empty() || e->tips[0] == nullptr) continue;
    tip = e->tips[static_cast<size_t>(random_integer(0, e->tip_count - 1))];
  }
  if (tip == nullptr) return -888;
  if (tip->back == nullptr) {
    warning("proposal->orig is not part of the tree\n");
    SIG_ERROR("");
  }
  p->orig = tip;
  nodelet *mrca = crawlback(p->root->next);
  if (tip == mrca) return 999;
  p->orig_back = showtop(crawlback(tip));
  p->orig_sister = showsister(tip);
  // Directly below the mrca there is no further sister to look up, so the cousin is null.
  p->orig_cousin = (p->orig_back == mrca) ? nullptr : showsister(p->orig_back);
  return 999;
}

char reassign_individual(world *, nodelet *tip, long pop) {
  if (tip->type == 't' && tip->sampledpop == -1 && tip->actualpop != pop)
    tip->pop = tip->actualpop = pop;
  return tip->type;
}

void record_assignment(long locus, world *w) {
  if (w->unassigned_count < 2) return;
  for (long i = 1; i < w->unassigned_count; ++i) {
    unassigned_entry *e = w->unassigned[static_cast<size_t>(i)].get();
    for (long k = 0; k < e->tip_count && k < static_cast<long>(e->tips.size()); ++k) {
      const nodelet *tip = e->tips[static_cast<size_t>(k)];
      if (tip == nullptr) continue;
      // Counts are stored locus by locus: with 3 populations, locus 2 and population 1 use cell 2
      // * 3 + 1 = 7. Every listed copy adds one, so an individual with two copies adds 2 per call.
      const long cell = locus * w->numpop + tip->actualpop;
      if (tip->actualpop >= 0 && tip->actualpop < w->numpop && cell < static_cast<long>(e->counts.size()))
        e->counts[static_cast<size_t>(cell)] += 1.0;
    }
  }
}

int assignment_tree_update(world *w, long g) {
  if (w->unassigned_count < 2) return 0;
  if (w->sumtips < 2 || w->root == nullptr) return 0;
  proposal *p = chain_proposal(w);
  if (chooseUnassigned(p) != 999 || p->orig == nullptr) return 0;
  nodelet *tip = p->orig;
  const long old = tip->actualpop;
  long moved = old;
  // With a single population the loop below could never find a different one and would not end.
  if (w->numpop > 1) {
    do
      moved = random_integer(0, w->numpop - 1);
    while (moved == old);
  }
  // The tip moves before the proposal, so that the proposal is made with the new population; a
  // rejection has to put the old one back.
  reassign_individual(w, tip, moved);
  const int accepted = p->orig_back != nullptr ? propose_from_origin(w, p, g) : 0;
  if (!accepted) {
    reassign_individual(w, tip, old);
    return 0;
  }
  // All individuals are counted here, not just the moved one, and rejected updates add nothing.
  if (w->cold) record_assignment(w->locus, w);
  return 1;
}

// ------------------------------------------------ exchange between chains

void reassign_all_individuals(world *w) {
  if (w->unassigned_count < 2) return;
  for (long i = 1; i < w->unassigned_count; ++i)
    for (auto &t : w->unassigned[static_cast<size_t>(i)]->tips) t = nullptr;
  // Every entry's list is refilled in node-array order, up to its count.
  std::vector<long> filled;  // only made when a swap was accepted
  filled.assign(static_cast<size_t>(w->unassigned_count), 0);
  for (long k = 0; k < w->sumtips && k < static_cast<long>(w->nodep.size()); ++k) {
    nodelet *tip = w->nodep[static_cast<size_t>(k)];
    if (tip == nullptr || tip->type != 't') SIG_ERROR("failed to show a top in ind assign for heating");
    if (tip->indname.empty()) SIG_ERROR("true name missing");
    if (!unknown_origin(tip)) continue;
    unassigned_entry *e = find_unassigned(w, tip->indname);
    if (e == nullptr || e->id <= 0) continue;
    // A reference, so the increment below advances this entry's own fill position.
    long &at = filled[static_cast<size_t>(e->id)];
    if (at >= e->tip_count) continue;
    if (static_cast<long>(e->tips.size()) <= at) e->tips.resize(static_cast<size_t>(at + 1), nullptr);
    e->tips[static_cast<size_t>(at++)] = tip;
  }
}

void swap_unassigned_nodecollection(world *a, world *b) {
  // Both chains need this, as each must list the tips of the genealogy it now holds.
  reassign_all_individuals(a);
  reassign_all_individuals(b);
}

// ------------------------------------------------------------------- report

void report_unassigned(FILE *stream, world *w) {
  if (stream == nullptr || w == nullptr || !w->has_unassigned) return;
  const long numpop = w->numpop;
  std::fprintf(stream, "\n\n\n\nAssignment of Individuals to populations\n");
  std::fprintf(stream, "========================================\n\n");
  std::fprintf(stream, "Individual Locus    ");
  for (long k = 0; k < numpop; ++k) std::fprintf(stream, "%5li ", k + 1);
  std::fprintf(stream, "\n---------- -------- ");
  for (long k = 0; k < numpop; ++k) std::fprintf(stream, "----- ");
  std::fprintf(stream, "\n");
  std::vector<double> b(static_cast<size_t>(numpop));
  for (long i = 1; i < w->unassigned_count; ++i) {
    unassigned_entry *e = w->unassigned[static_cast<size_t>(i)].get();
    std::fill(b.begin(), b.end(), 0.0);
    for (long l = 0; l < w->loci; ++l) {
      std::fprintf(stream, "%-10.10s ", e->name.c_str());
      double *row = e->counts.data() + l * numpop;
      // A locus without an accepted update shows equal shares.
      double s = 0.0;
      for (long k = 0; k < numpop; ++k) {
        // Keeps the logarithm below finite for a population never counted. The value is written
        // into the stored counts themselves, not into a copy.
        if (row[k] == 0.0) row[k] = 1e-20;
        s += row[k];
      }
      std::fprintf(stream, " %8li ", l + 1);
      for (long k = 0; k < numpop; ++k) {
        std::fprintf(stream, "%5.3f ", row[k] / s);
        // Adding logarithms over the loci multiplies the shares, which treats the loci as
        // independent evidence.
        b[static_cast<size_t>(k)] += std::log(row[k] / s);
      }
      std::fprintf(stream, "\n");
    }
    // Subtracting the largest log sum m before exp keeps products over many loci from all
    // underflowing to zero, and t scales the shares to sum to 1. Loci with shares 0.75, 0.25 and
    // 0.5, 0.5 have products 0.375 and 0.125, printed as 0.750 and 0.250.
    double m = -FLT_MAX;
    for (double v : b) m = v > m ? v : m;
    double t = 0.0;
    for (double v : b) t += std::exp(v - m);
    t = std::log(t);
    std::fprintf(stream, "%-10.10s       All ", e->name.c_str());
    for (long k = 0; k < numpop; ++k) std::fprintf(stream, "%5.3f ", std::exp(b[static_cast<size_t>(k)] - m - t));
    std::fprintf(stream, "\n");
  }
}

void get_assignments(world *, options *) {}
