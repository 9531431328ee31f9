// The run driver: command line, run of the sampler over loci, replicates,
// steps and increments, and the update dispatch.
#pragma once

#include <cstdio>
#include <string>

#include "sampler/world.h"

struct options;
struct data;

// Longest parmfile name the option record's slot holds.
constexpr size_t PARMFILE_NAME_MAX = 1025;

// Reads the command line: the last word not starting with '-' names the
// parmfile (*named then says so). Returns the menu decision: 0 none, 1
// "-menu", 2 "-nomenu". "-help" and "-version" print their text and end the
// process with status 0; an unknown switch prints the usage on standard
// error and ends it with status 2.
int check_parmfile(int argc, char **argv, std::string &parmfile, bool *named = nullptr);

// The menu setting from the decision and the parmfile's own value.
int set_usemenu(int decision, int parmfile_menu);

// The texts of "-help" and "-version"; the usage alone.
void print_help_text(FILE *out);
void print_usage_text(FILE *out);
void print_version_text(FILE *out);

// Number of chains of the run: the heated chains when heating is on (the
// temperatures having been completed), else 1; a summary run uses one chain.
long number_of_chains(options *o);

// Run-shape values of a chain kind: 'l' long chain, 's' short chain.
void set_bounds(long *increment, long *steps, long *chains, options *o, char kind);

// The whole normal or recovery run; writes the "finished at" offset of the
// title block through its last argument.
void run_sampler(options *o, data *d, world **universe, long chains, long *finish_offset);
// The part of run_sampler before the first locus: seed, data, mutation
// models, chains and report headers.
void prepare_sampler(options *o, data *d, world **universe, long chains, long *finish_offset);

// Populations of the model after relabelling.
long calculate_newpop_numpop(options *o, data *d);

void run_locus(world **universe, long chains, options *o, data *d, long replicates, long locus);
void run_replicate(long locus, long replicate, world **universe, options *o, data *d, long chains,
                   long *treefilepos);
// The part of run_replicate before its chains run: the locus, its start
// genealogy and likelihood, the heated chains and the run shape. Returns 0
// when the replicate has nothing to run.
int prepare_replicate(long locus, long replicate, world **universe, options *o, data *d, long chains,
                      long *treefilepos, long *increment, long *steps);
int setup_locus(long locus, world *w, options *o, data *d);
void run_chains(world **universe, long chains, options *o, long replicate, long increment,
                long steps);
// The part of run_chains before the burn-in: precalculated and polished
// chains, their traces restarted.
void prepare_chains(world **universe, long chains, options *o, long replicate);
void run_steps(world **universe, long chains, options *o, long increment, long steps, long replicate);
void run_updates(world **universe, long chains, options *o, long inc, long increment, long step,
                 long steps);
void condense_time(world *w, long step, long *accepted, double *accept_sum, long G, long steps,
                   long replicate);

// One update of one chain, its kind drawn from the cumulative probabilities.
long updating(world *w);
