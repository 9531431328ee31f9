// Re-simulating the cut lineage of a genealogy update: the walk back in time
// through the intervals of the local time list with competing waiting times
// for coalescence, migration and divergence, the choice of the branch the
// lineage joins, and the two-lineage walk above the last node.
//
// The new lineage is drawn from the structured coalescent conditional on the
// rest of the genealogy, so the update can accept on the likelihood ratio.
#pragma once

#include <vector>

#include "sampler/proposal.h"
#include "sampler/tree.h"

struct world;

// Outcome of the walk.
enum resimulation_result { RESIM_FAIL = 0, RESIM_COALESCED = 1, RESIM_NOT_IN_PLACE = -1 };

// Walks the lineage of p->orig back in time through the local list; on
// success `time`, `target`, `target_segment` (and `target_sister`) are set.
int resimulate_lineage(proposal* p, timelist* local);
// The same walk on the chain's time list read in place, without the local
// copy: the same intervals, counts and draws. RESIM_NOT_IN_PLACE (before
// any draw) where the copy is needed: a node no older than orig is the
// highest node below the root, or orig_back is and the top node of
// orig_sister's branch is not the last entry of the list without the cut.
int resimulate_lineage_in_place(proposal* p);

// The smallest of the coalescence, migration and divergence waiting times of
// one lineage in population `pop` at time x, in period `period`, with the
// other lineages `lineages`. `p` may be null (start genealogy). Kind 'c',
// 'm', 'd', or ' ' with GENEALOGY_NEVER; `to` is the population left and
// `from` the one entered, going back in time.
double eventtime_single(proposal* p, world* w, long pop, long period, const long* lineages,
                        char* event, double x, long* to, long* from);
// A lower bound of -ln(u) for 0 < u <= 1, never above what -std::log(u)
// returns and within 0.008 of it: the walk decides with it that a waiting
// time ends past its interval without taking the log.
double neglog_lower(double u);
// The walk's test that a waiting time -ln(u) / rate, added to the interval's
// start x, reaches its end x + span: neglog_lower(u) against a threshold that
// the rate's rounding cannot push below what the exact time reaches.
// For a migration the threshold is walk_bound_span(span) x rate (rate > 0);
// for a coalescence with `lines` other lineages it is walk_bound_span(span) x
// lines x walk_bound_factor(denominator), which needs no division per
// interval. The span's margin 2^-46 covers the rounding of these products, of
// the exact rate (2 lines / denominator) and of the division and sum that the
// exact time takes.
inline double walk_bound_span(double span) { return span * (1.0 + 0x1p-46); }
// 2 / denom, or +inf (no bound) where that is not a positive normal number:
// a zero, negative, infinite or NaN denominator forms every time exactly.
double walk_bound_factor(double denom);
// A uniform of 0 (its waiting time infinite) may be put past any end: the
// walk reads no event from it either way.
inline bool walk_surely_past(double u, double threshold) { return neglog_lower(u) >= threshold; }
double time_to_coalescence(world* w, long pop, long period, const long* lineages, char* event,
                           long* to, long* from);
double time_to_migration(proposal* p, world* w, long pop, long period, char* event, long* to,
                         long* from);

// Records one event on the travelling lineage (`tolvary`) or on the other
// lineage above the last node (`tolvaryb`). `dest` is the population the
// waiting time chose for a migration (-1: draw it from the immigration
// shares). 1 = done, 0 = the proposal fails.
int tolvary(proposal* p, nodelet* start, char kind, long dest);
int tolvaryb(proposal* p, nodelet* start, char kind, long dest);

// Candidate branches at p->time for population `pop`; draws one into
// target_segment/target/target_sister. Returns the count.
long chooseTarget(proposal* p, long pop);
// chooseTarget when the caller knows the count of candidate branches, `known`
// (> 0), and so draws the pick first and walks only up to it: the same draw
// and target. -1 (the update fails) where fewer branches are found; known
// <= 0 does chooseTarget.
long choose_counted_target(proposal* p, long pop, long known);
void findbordernodes(nodelet* mrca, proposal* p, long pop, std::vector<nodelet*>& targets,
                     long* count);

// The two-lineage walk above the last node (entry n is the root).
int beyond_last_node(proposal* p, timelist_entry* entries, long n);
// One lineage's next event above the last node.
double calc_time_per_line(proposal* p, char lastkind, long last_pop_below, int samepop,
                          double t, char* kind, long pop, long* newpop);

// Test hook: 1 lets the other lineage above the last node move from the
// start instead of from orig_back's old time, which biases the sampler (the
// test that shows it sets it). 0 in every run.
extern int resimulation_release_phase1;

// Per-chain constants the walk reads.
double locus_mu(const world* w);
double locus_inheritance(const world* w);
double sky_multiplier(const world* w, long period, long position);
long period_of_time(const world* w, double t);
// Upper boundary of the period that holds t (the largest double for the last).
double next_period_boundary(const world* w, double t);
