// Online lag-one autocorrelation and effective sample size of every
// parameter and of the data log likelihood; acceptance totals; the report table.
#pragma once

#include <cstdio>

struct world;

double single_chain_var(world *chain, long step, double *out, double *autocorrelations,
                        double *ess);
int max_ess(const double *values, long count, double *minimum, double threshold);
void collect_ess_values(world *chain);
void collect_acceptance(world *chain);
void print_bayes_ess(FILE *file, world *chain, long rows, int width,
                     const double *autocorrelations, const double *ess);

// The estimator without a chain: T slots, values given directly. The chain
// form above feeds it. Exposed for the burn-in and for tests.
struct ess_estimator {
  long slots = 0;
  long n = 0;
  double *mean = nullptr;
  double *sum = nullptr;     // S, sum of squared deviations
  double *lag = nullptr;     // L, lag-one sum
  double *prev = nullptr;
  double *first = nullptr;
};
void ess_reset(ess_estimator *e, long slots);
// Adds one value to slot s; n must already have been advanced by
// ess_begin_sample. Writes rho and ess for the slot.
long ess_begin_sample(ess_estimator *e);
void ess_add(ess_estimator *e, long slot, double x, double *rho, double *ess);
