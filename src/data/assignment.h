// Individuals of unknown origin: each chain's database of the individuals
// whose data-file name begins with '?', the assignment update's choice and
// move of one of their gene copies, the counts of the populations their
// copies were found in, and the report of those counts.
//
// Entry 0 of a database is a sentinel; the individuals are entries 1..n-1 in
// order of creation, which is also the order names are looked up in.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct nodelet;
struct options;
struct proposal;
struct world;

// One individual of unknown origin in one chain.
struct unassigned_entry {
  std::string name;               // full name as the tips carry it ('?' first)
  long id = 0;                    // position in the chain's entry array
  unassigned_entry *next = nullptr;  // the following entry in creation order
  // loci x populations: times a gene copy stood in the population when an
  // assignment update of the locus was accepted in the cold chain
  std::vector<double> counts;
  std::vector<nodelet *> tips;    // tips of its gene copies at the current locus and replicate
  long tip_count = 0;             // entries of tips in use
  long pop = 0;                   // population drawn for it at the current locus
  long locus = 0;                 // locus of the current tip list
  long replicate = 0;             // replicate of the current tip list
};

// Name of the sentinel entry 0.
extern const char *const unassigned_sentinel_name;

// ---- the database ----
void fill_world_unassigned(world *w, options *o);
void empty_world_unassigned(world *w);
// Registers a new tip whose individual is of unknown origin (name '?...').
void set_unassigned(nodelet *tip, world *w);
long add_unassigned(nodelet *tip, long locus, world *w);
long reset_unassigned(long id, nodelet *tip, long locus, world *w);
void remove_node_assigndb(world *w, nodelet *tip);
void reset_all_assigned_nodes(world *w);
// The entry named exactly `name`, or null.
unassigned_entry *find_unassigned(const world *w, const std::string &name);

// ---- the assignment update ----
// Chooses the cut point of the update; 999 on success, -888 on failure.
long chooseUnassigned(proposal *p);
// Moves a gene copy of unknown origin to `pop`; returns the node's type letter.
char reassign_individual(world *w, nodelet *tip, long pop);
void record_assignment(long locus, world *w);
// A genealogy update whose cut point is a gene copy of unknown origin, moved
// first to another population; 1 when accepted.
int assignment_tree_update(world *w, long g);

// ---- exchange of genealogies between chains ----
void swap_unassigned_nodecollection(world *a, world *b);
void reassign_all_individuals(world *w);

// ---- report ----
void report_unassigned(FILE *stream, world *w);
void get_assignments(world *w, options *o);
