// The genealogy update: cut the branch above a node, re-simulate its lineage
// (mcmc2.h), score the proposed genealogy on scratch blocks without touching
// the tree, accept on the likelihood ratio, and rewire the tree on
// acceptance. Also the small genealogy walks other parts call.
#pragma once

#include "sampler/proposal.h"
#include "sampler/tree.h"

struct world;

// 1 when a new genealogy was accepted and written into the tree, else 0.
// `g` is the slot of the chain's likelihood trace that holds the current
// genealogy's value; `assign` asks for the assignment variant.
int tree_update(world* w, long g, int assign);
int newtree_update(world* w, long g, int assign);
// The rest of an update once the cut point (`orig` and its neighbours) is
// chosen: re-simulate, score, decide, rewire; 1 when accepted.
int propose_from_origin(world* w, proposal* p, long g);

// The chain's proposal record, made on first use and sized for the current
// locus (tips, populations, subloci); reused by every update of the chain.
proposal* chain_proposal(world* w);
void new_proposal(proposal** out, const timelist* list, world* w);
void free_masterproposal(proposal* p);
void new_localtimelist(timelist** out, const timelist* list, long numpop);
void free_timevector(timelist* list);

void chooseOrigin(proposal* p);
void construct_localtimelist(timelist* local, proposal* p);
int acceptlike(world* w, proposal* p, long g, timelist* local);

void count_migrations(nodelet* p, long* count);
void set_tree_dirty(nodelet* p);
nodelet* set_tree_down_dirty(nodelet* p);

// Likelihood of the proposed genealogy on the scratch blocks: afterwards
// x_joined/scale_joined hold the proposed MRCA's conditional likelihoods.
void pretendcoalesce1p(proposal* p);
// The five cases of a proposal (shared by scoring and rewiring).
enum proposal_case { CASE_OCOUSIN, CASE_OBACK, CASE_RBCOA, CASE_OBBCOA, CASE_STANCOA };
proposal_case proposal_case_of(const proposal* p);

// After an accept, the nodes whose new block the proposal still holds take
// it instead of recomputing it: the blocks in its two scratch blocks (the new
// MRCA's, the old parent's path's) and its first few blocks, kept in a few
// path slots; the other changed nodes below them are recomputed first (with
// likelihood_speedups; off by default, see mcmc1.cpp). The same values bit
// for bit either way. The
// climb records what each of its blocks was formed from
// (likelihood_adopt_blocks, in data/likelihood.h, keeps every block).
extern bool likelihood_adopt_scratch_blocks;

// Writes an accepted proposal into the tree.
void coalesce1p(proposal* p);
void fix_root_pop(world* w, nodelet* mrca);
void traverse_tagnew(nodelet* mrca, nodelet* orig);

// The node above n that is a coalescence or the root.
nodelet* parent_of(nodelet* n);
