// The joint update of the migration rates and the genealogy's migration
// events: every free M is scaled by one factor and, in the same step, the
// population history of the whole genealogy (the populations of its
// coalescence nodes and the migration events on its branches) is drawn
// afresh under the new rates, keeping the coalescence times and the
// topology. The data likelihood does not depend on the populations, so the
// step is accepted on P(G|params), the prior, the densities of drawing the
// new and the old history, and the Jacobian of the log-scale step.
//
// Why: with many migration events in the genealogy, an M step is bound to
// the number of events per lineage time (M given G is about events/length),
// and a genealogy update only replaces one lineage's events at a time under
// the current M. A chain started among hundreds of events then creeps
// through the region of high M for millions of steps. This step moves M by
// a factor and brings the events along with it.
//
// Proposal of the history: a continuous-time Markov chain of the population
// along each branch, going back in time with the backward migration rates
// of the model (g x M / mu), conditioned on the tips' populations: node
// populations by pruning from the tips and drawing from the MRCA down, the
// path on each branch given its two ends by uniformization. Its density is
// the product of the branch path densities divided by the probability of
// the tips' populations; it ignores the coalescences, which the
// Metropolis-Hastings ratio accounts for through P(G|params).
#pragma once

#include <vector>

#include "sampler/tree.h"

struct world;

// One branch of the genealogy: from the top nodelet of a node (`lower`) up
// to the nodelet of its parent coalescence node that faces it (`slot`).
struct migmove_branch {
  nodelet* lower = nullptr;
  nodelet* slot = nullptr;
  long child = 0;   // index of the lower node in migmove::nodes
  long parent = 0;  // index of the parent node
  long first = 0;   // first event of the branch in an event list
  long count = 0;   // events of the branch, bottom up
  double t_low = 0.0, t_high = 0.0;  // times of its two ends (the update keeps them)
};

// Scratch of the update, sized for the genealogy of the chain's locus and
// reused (it grows only when a genealogy needs more room).
struct migmove {
  long numpop = 0;
  std::vector<nodelet*> nodes;         // coalescence nodes and tips, children before parents
  std::vector<long> child_a, child_b;  // per node its branches (-1 for tips)
  std::vector<migmove_branch> branches;
  std::vector<long> old_pop;           // per node: population before the update
  std::vector<long> new_pop;           // per node: proposed population
  std::vector<double> old_length;      // per branch: the lower node's `length` (kept by a write)
  std::vector<migr_table_entry> old_events, new_events;
  std::vector<long> new_first, new_count;  // per branch: its proposed events
  std::vector<double> partial;         // nodes x numpop: probabilities of the tips below
  std::vector<double> transition;      // branches x numpop x numpop: P(upper | lower)
  std::vector<double> rate;            // numpop x numpop: backward rates (diagonal: minus the sum)
  std::vector<double> out;             // numpop: sum of the backward rates of a population
  std::vector<double> columns;         // uniformization: columns of the powers of the jump matrix
  std::vector<double> times;           // uniformization: jump times of one branch
  std::vector<double> work_a, work_b;  // numpop x numpop matrix scratch
  // Tables of the fast path, filled once per rate set or per draw; each
  // holds the very values the plain path computes again and again.
  double omega = 0.0;                  // uniformization rate: the largest out
  double rate_rownorm = 0.0;           // largest absolute row sum of rate
  double two_sum = 0.0;                // two populations: a + b (a = rate 0->1, b = 1->0)
  double two_share[2] = {0.0, 0.0};    // and a / (a + b), b / (a + b)
  std::vector<double> log_rate;        // numpop x numpop: ln rate (-inf when 0)
  std::vector<double> scaled_rate;     // numpop x numpop: rate / omega
  std::vector<double> jump;            // numpop x numpop: max(I + rate / omega, 0)
  std::vector<double> log_factorial;   // m -> lgamma(m + 1)
  std::vector<std::vector<double>> columns_to;  // per end population: B^m e_high, m = 0..
  std::vector<long> columns_ready;     // per end population: powers held (0 = none yet)
  std::vector<double> terms;           // uniformization: weight of each jump count
  std::vector<double> weights;         // Poisson weights of the jump count under weights_mean
  double weights_mean = -1.0;          // their mean (jumps expected on the branch)
  double weights_lmean = 0.0;          // its ln
  long weights_known = 0;              // weights held (m = 0..weights_known-1)
  double branch_length_prev = 0.0;     // pruning: length of the branch before
  std::vector<double> branch_x;        // two populations: per branch (a + b) t
  std::vector<double> branch_moved;    // and 1 - e^{-(a + b) t} where that is below a half
  // The walk below describes the genealogy whose time list had this stamp
  // (0: none), at this list and root, for this many populations.
  unsigned long collected_stamp = 0;
  const timelist* collected_list = nullptr;
  const nodelet* collected_root = nullptr;
  long collected_numpop = 0;
  std::vector<long> stack;             // depth-first walk
  std::vector<nodelet*> walk;          // the walk's nodes in the order found (parents first)
  std::vector<long> walk_children;     // per node of the walk: its two children's places in it
  // The density of a proposed history from the chain's time list, before
  // (and unless) the history is written into the genealogy.
  std::vector<long> index_of_number;   // per node number: its place in nodes (-1: none)
  std::vector<double> new_age;         // per proposed event: its time as the genealogy will hold it
  std::vector<long> event_order;       // proposed events, youngest first
  std::vector<long> lineage_count;     // numpop: lineages of each population in the merged walk
  timelist proposed_list;              // the statistics alone (exposure, event_count) of the
                                       // proposed history's time list
  std::vector<long> free_targets;      // distinct free migration positions
  std::vector<double> values, previous;  // per free position: proposed and current M
  long tried = 0;                      // updates tried on this chain
  long accepted = 0;                   // and accepted
};

void free_migmove(world* w);

// The update's tables (ln rates, cached uniformization powers, log
// factorials) and closed forms on, or the plain computation; both take the
// same random numbers to the same decisions, and give the same values but
// for rounding where a closed form replaces a series (two populations'
// transition matrices). For the benchmark's same-run comparison.
extern bool migmove_speedups;

// 1 when the chain's model allows the update: a Bayesian run of at least two
// populations with a free migration rate, without divergence, time-varying
// multipliers or individuals to assign.
int migmove_applies(const world* w);

// One update; 1 when accepted. Leaves everything as it was when rejected.
// The chain's time list and ln P(G|params) (bayes->lnpgparam, probg) are up
// to date afterwards.
int migmove_update(world* w);

// A parameter update: with the chain's share (worldoptions::migmove_share)
// the joint update above, else bayes_update. Returns what the chosen update
// returns (1 accepted, 0 rejected).
long parameter_update(world* w);

// ---- parts, for tests
// ln of the density of the chain's current population history under the
// chain's parameters, as the update draws it (0 for one population).
double migmove_history_logdensity(world* w);

// A history drawn as the update draws one, under the chain's M, and
// written into the genealogy; returns its ln P(G|params) from the rebuilt
// time list, and *listed the value the update decides on, from the chain's
// list before the history was written (*read false when the update would
// have written it first to ask the list; NaN and *read false when the draw
// fails).
double migmove_drawn_logdensity(world* w, double* listed, bool* read);

// Whether the update's walk of the genealogy, kept from an earlier update,
// would be used now (*kept); true unless it would and differs from a fresh
// walk (nodes, branches, populations, events).
bool migmove_kept_walk_is_current(world* w, bool* kept);

// One branch's path drawn as the update draws it, under the backward rates
// `rates` (numpop x numpop, row the population a lineage leaves going back
// in time; the diagonal is ignored): from population `low` at t_low to
// `high` at t_high, its events into `events`. False when the draw fails or
// would pass `limit` events.
bool migmove_draw_branch(migmove* s, const std::vector<double>& rates, long low, long high, double t_low,
                         double t_high, long limit, std::vector<migr_table_entry>* events);
// P = exp(rates t) as the pruning computes it (rates as above).
void migmove_transition(migmove* s, const std::vector<double>& rates, double t, std::vector<double>* P);
