// Prior densities, proposal kernels and their per-position function tables,
// the truncated-distribution draws and quantiles, and the expansion of the
// option prior list into one record per parameter position.
#pragma once

#include <vector>

struct bayes;
struct world;
struct options;
struct data;
struct prior;

// The most negative float and double, used for impossible states.
constexpr double BAYES_NEG_FLT = -3.4028234663852886e38;
constexpr double BAYES_NEG_DBL = -1.7976931348623157e308;

using log_prior_ratio_fn = double (*)(bayes *b, long position, double newval, double oldval);
using log_prior_1_fn = double (*)(world *chain, long position, double value);
using propose_new_fn = double (*)(long position, world *chain, double *u, double value);
using hastings_ratio_fn = double (*)(bayes *b, long position, double newval, double oldval,
                                     double window, double u);

// Process-wide tables, one entry per parameter position; filled by
// which_prior, replaced by every later call.
extern std::vector<log_prior_ratio_fn> log_prior_ratio;
extern std::vector<log_prior_1_fn> log_prior_1;
extern std::vector<propose_new_fn> propose_new;
extern std::vector<hastings_ratio_fn> hastings_ratio;

void which_prior(prior *const *records, long n);
// The same from the kinds alone.
void which_prior_kinds(const int *kinds, long n);
void check_bayes_priors(options *opt, data *dat, world *chain);
// The default record of a parameter type (uniform, 1500 bins).
void default_prior_record(prior *p, int paramtype);

// Table entries.
double log_prior_ratio_uni(bayes *b, long position, double newval, double oldval);
double log_prior_ratio_exp(bayes *b, long position, double newval, double oldval);
double log_prior_ratio_wexp(bayes *b, long position, double newval, double oldval);
double log_prior_ratio_gamma(bayes *b, long position, double newval, double oldval);
double log_prior_ratio_mult(bayes *b, long position, double newval, double oldval);

double log_prior_uni1(world *chain, long position, double value);
double log_prior_exp1(world *chain, long position, double value);
double log_prior_wexp1(world *chain, long position, double value);
double log_prior_gamma1(world *chain, long position, double value);
double log_prior_mult1(world *chain, long position, double value);

double propose_uni_newparam(long position, world *chain, double *u, double value);
double propose_exp_newparam(long position, world *chain, double *u, double value);
double propose_expb_newparam(long position, world *chain, double *u, double value);
double propose_gamma_newparam(long position, world *chain, double *u, double value);
double propose_mult_newparam(long position, world *chain, double *u, double value);

double hastings_ratio_uni(bayes *b, long position, double newval, double oldval, double window, double u);
double hastings_ratio_exp(bayes *b, long position, double newval, double oldval, double window, double u);
double hastings_ratio_expb(bayes *b, long position, double newval, double oldval, double window, double u);
double hastings_ratio_gamma(bayes *b, long position, double newval, double oldval, double window, double u);
double hastings_ratio_mult(bayes *b, long position, double newval, double oldval, double window, double u);

// The record-level work behind the table entries (the chain forms above
// reach the record through the chain).
double log_prior_uni_b(const bayes *b, long position, double value);
// (refreshes the cached normaliser when the shape or scale changed)
double log_prior_gamma_b(bayes *b, long position, double value);
double log_prior_mult_b(const bayes *b, long position, double value);
double propose_uni_b(const bayes *b, long position, double *u, double value);
double propose_gamma_b(bayes *b, long position, double value);
double propose_mult_b(const bayes *b, long position, double *u, double value);

// Draw and quantile functions of a prior record's truncated distribution;
// arguments are the record's lo, hi, a, b (single precision).
float trunc_random_uni(float lo, float hi, float a, float b);
float trunc_cdf_uni(float lo, float hi, float a, float b, float p);
float trunc_random_exp(float lo, float hi, float a, float b);
float trunc_cdf_exp(float lo, float hi, float a, float b, float p);
float trunc_random_gamma(float lo, float hi, float a, float b);
float trunc_cdf_gamma(float lo, float hi, float a, float b, float p);

// Truncated gamma.
double logpdf_truncgamma(double alpha, double beta, double lo, double hi, double x);
double mean_truncgamma(double alpha, double beta, double lo, double hi);
double find_beta_truncgamma(double mean, double alpha, double min, double max);
// Log normaliser of the gamma density truncated to (lo, hi]:
// ln Gamma(a) + a ln b + ln(P(a, hi/b) - P(a, lo/b)).
double lognorm_truncgamma(double alpha, double beta, double lo, double hi);
// Bounded truncated gamma draw: a fixed number of rejection tries, then
// the inverse distribution function.
double bounded_trunc_gamma(double alpha, double beta, double lo, double hi);
// Root on [lo, hi] of the truncated gamma CDF minus p (block = {lo, hi, a, b}).
float bisection(long iterations, const float *block, float lo, float hi, float tolerance, float p);
// Recomputes prior_lognorm of a position after its alpha or beta changed.
void bayes_update_lognorm(bayes *b, long position);
