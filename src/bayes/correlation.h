// Online lag-one autocorrelation and effective sample size of every
// parameter and of the data log likelihood; acceptance totals; the report table.
//
// Effective sample sizes: within a locus the replicates' estimates add up
// (independent chains of one posterior); over loci the report gives the
// smallest locus's figure, since a sum over loci would count as independent
// draws of one posterior what are draws of different ones.
#pragma once

#include <cstdio>
#include <vector>

struct world;

double single_chain_var(world *chain, long step, double *out, double *autocorrelations,
                        double *ess);
int max_ess(const double *values, long count, double *minimum, double threshold);
void collect_ess_values(world *chain);
void collect_acceptance(world *chain);
void print_bayes_ess(FILE *file, world *chain, long rows, int width,
                     const double *autocorrelations, const double *ess);

// The estimator itself, on values given directly; the chain form feeds it.
// Besides the running lag-one sums it keeps, per slot, the series of batch
// means: every sample while there are fewer than ESS_BATCHES of them, then
// batches that double in size whenever the store is full, so memory is fixed
// and the effective sample size (Geyer's initial positive sequence on that
// series) can be had at any time.
constexpr long ESS_BATCHES = 4096;
struct ess_estimator {
  long slots = 0;
  long n = 0;                 // samples since the last reset
  std::vector<double> mean;   // running mean per slot
  std::vector<double> sum;    // S: sum of squared deviations from the mean
  std::vector<double> lag;    // L: lag-one sum of products of deviations
  std::vector<double> prev;   // previous value
  std::vector<double> first;  // first value since the reset
  std::vector<double> batch;  // slots x ESS_BATCHES batch means
  std::vector<long> batches;  // complete batches per slot
  std::vector<long> batch_size;     // samples per batch per slot
  std::vector<double> partial;      // sum of the batch being filled
  std::vector<long> partial_count;  // its samples
};
void ess_reset(ess_estimator *e, long slots);
// Starts one sample (advances n) and returns the new n.
long ess_begin_sample(ess_estimator *e);
// Files value x of this sample under slot s; writes rho and the lag-one
// estimate n(1-rho)/(1+rho) from the second sample on (when the pointers are
// not null).
void ess_add(ess_estimator *e, long slot, double x, double *rho, double *ess);
// Effective sample size of slot s: n times the variance of the samples over
// the asymptotic variance of their mean, the latter by Geyer's initial
// positive sequence on the batch means. 0 for fewer than four samples or
// samples that never change.
double ess_ips(const ess_estimator *e, long slot);

// Asymptotic variance of the mean of a series times its length, by Geyer's
// initial positive sequence: -gamma_0 + 2 sum of the pairs gamma_2k +
// gamma_2k+1 while they stay positive.
double ips_long_run_variance(const double *values, long count);

// Geyer's initial positive sequence estimate on a series given directly.
double ess_of_series(const double *values, long count);

// Writes the initial-positive-sequence estimates of the running chain into
// its `effective_n` (before a progress table or the collection at the end of
// a replicate).
void ess_refresh(world *chain);
