// Burn-in of a chain with its automatic stop criteria, the tuning of the
// proposal windows, and the table of burn-in stops.
#pragma once

#include <cstdio>

struct world;
struct options;

struct burnin_record {
  long locus;             // locus index (0-based)
  long replicate;         // replicate index
  long step;              // burn-in update at which the record was made
  double minimal_ess;     // smallest effective sample size
  double mean_acceptance; // mean acceptance of the free parameters
  double variance_new;    // running variance sum after this check
  double variance_old;    // the same before it
};

void burnin_chain(world *chain);
void burnin_bayes(world *chain);
int auto_stop_burnin(world *chain, long i, long total, double *var, double *autocorrelations,
                     double *ess);
void autotune_proposal(world *chain, long parameter);
long expected_end_burnin(world *chain, long start, const char *text, long percent);
void print_burnin_stop(FILE *outfile, world **universe, options *opt);

// Pieces of the stop test that need no chain.
// Check interval of a burn-in of `total` updates.
long burnin_check_interval(long total);
// Minimum updates before the variance-ratio criterion may stop.
long burnin_minimum_steps(long total);
// 1 when the variance ratio criterion holds.
int burnin_variance_stop(long i, long total, double v_new, double v_old, double tolerance);
// New window after tuning, given acceptance, target and prior bounds.
double autotune_window(double window, double acceptance, double target, double min, double max);
