// Gelman-Rubin convergence between the replicates of a locus: within- and
// between-replicate variances of the Theta, migration and rate parameters,
// the square root of the potential scale reduction per pair of replicates and
// over all replicates, and the table printed after each replicate.
#pragma once

#include <cstdio>
#include <vector>

struct world;

struct convergence_record {
  long replicates = 0;             // R, replicates per locus
  long width = 0;                  // numpop2 + 1: entries of a means or variances row
  std::vector<double> pairs;       // R x R: above the diagonal the mean, below the largest value
  double mean_r = 0.0;             // mean over the parameters of the overall value
  double max_r = 0.0;              // largest overall value
  std::vector<double> variances;   // R rows of `width`: within-replicate variances
  std::vector<double> means;       // R rows of `width`: within-replicate means
  std::vector<long> counts;        // per replicate: its number of samples
  // Running mean and sum of squared deviations of the replicate in progress,
  // kept while the samples go to the bayesallfile instead of memory.
  long live_n = 0;
  std::vector<double> live_mean;
  std::vector<double> live_m2;
};

// Makes the chain's record for R replicates (sized once; a record of another
// size is remade) and zeroes its tables, as at the start of a locus.
void convergence_reset(world *w, long replicates);
// Releases the chain's record.
void free_convergence(world *w);

// Number of parameters compared: numpop2, plus the rate when it is estimated.
long convergence_params(const world *w);

// Mean of every compared parameter over the samples of replicate r (the rows
// stored after those of replicates 0 .. r-1); sets the replicate's count.
void chain_means(double *means, world *w, long r);
// Within-replicate variances of replicate r into its row of `variances`,
// around its row of `means`.
void calc_chain_s(double *variances, const double *means, world *w, long r);
// Pairwise and overall values over the R replicates.
void convergence_check_bayes(world *w, long replicates);
// The table, with the pairwise block when the Pairs setting is on.
void convergence_progress(FILE *file, world *w);

// Adds one recorded sample (parameter values in position order) to the
// running statistics of the replicate in progress; used when no sample rows
// stay in memory.
void convergence_sample(world *w, const double *values);

// After replicate r of a locus (cold chain): statistics of the replicate and,
// from the second replicate on, the check and the table on standard output.
// Nothing happens unless the convergence check and replicates are on.
void convergence_after_replicate(world *w, long r, long replicates);
