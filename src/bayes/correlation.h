// Online lag-one autocorrelation and effective sample size of every
// parameter and of the data log likelihood; acceptance totals; the report table.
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
struct ess_estimator {
  long slots = 0;
  long n = 0;                 // samples since the last reset
  std::vector<double> mean;   // running mean per slot
  std::vector<double> sum;    // S: sum of squared deviations from the mean
  std::vector<double> lag;    // L: lag-one sum of products of deviations
  std::vector<double> prev;   // previous value
  std::vector<double> first;  // first value since the reset
};
void ess_reset(ess_estimator *e, long slots);
// Starts one sample (advances n) and returns the new n.
long ess_begin_sample(ess_estimator *e);
// Files value x of this sample under slot s; writes rho and ess from the
// second sample on (when the pointers are not null).
void ess_add(ess_estimator *e, long slot, double x, double *rho, double *ess);
