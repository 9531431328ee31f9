// The start genealogy of a locus: tips with their data, a random genealogy
// under the structured coalescent with the chain's current parameters, and
// the expected node times that replace the simulated ones.
#pragma once

struct world;
struct options;
struct data;
struct nodelet;
struct timelist_entry;

// Builds the chain's start genealogy for the locus. Returns without a
// genealogy when the locus has no tip (it is then marked skipped). With the
// "-s" switch it prints the genealogy and ends the program with status 0.
void buildtree(world* w, options* opt, data* d, long locus);

// The random coalescent with migration and divergence over the n tips in
// w->nodep[0..n-1], using the interior nodes nodep[n..2n-2] and w->root.
// The MRCA is hung below the root. A model whose populations cannot meet is
// a user error.
void my_random_tree(world* w, long n);

// Replaces the times of interior, migration and divergence nodes of a
// random start genealogy by expected waiting times; rebuilds the time list.
void fix_times(world* w, options* opt);
double inverse_logprob_noevent(world* w, const timelist_entry* entry);

// Likelihood storage of every interior node and the root below p (tips too
// when `tips` is set).
void allocate_x(nodelet* p, world* w, long locus, int tips);

// Builds a random start genealogy on tips already in w->nodep[0..n-1]
// (populations and times set): interior nodes, root, simulation, root time,
// top flags and branch lengths. The time list is built too.
void random_start_genealogy(world* w, long n);

// Links the lower nodelet `slot` of a node with the top nodelet `child`.
void hang(nodelet* slot, nodelet* child);
// Gives every nodelet of the ring at `top` the time t and the population pop.
void set_ring(nodelet* top, double t, long pop);
