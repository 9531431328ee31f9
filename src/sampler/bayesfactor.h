// Marginal likelihood of the data under the model: running sums after every
// sampling step (harmonic mean of the cold chain, mean log likelihood of
// every heated chain), thermodynamic integration with a Bezier correction of
// its last interval, the report section and the bayesallfile columns.
#pragma once

#include <cstdio>
#include <string>

#include "sampler/world.h"

struct options;

// Updates the running sums of the cold chain's current locus.
void calculate_BF(world **universe, options *o);
// The marginal-likelihood section of a report (and the PDF page when the
// stream is the text report).
void print_bayesfactor(FILE *outfile, world **universe, options *o);
// Header comments and per-line columns of the bayesallfile.
void print_marginal_order(std::string &text, world *cold, options *o);
void print_marginal_like(std::string &text, world *cold, options *o);

// The pieces, on plain values.
// Trapezoid sum over chains ordered by falling inverse temperature.
double thermodynamic_sum(const double *beta, const double *E, long n, double *last_term);
// Area under the Bezier curve of the last interval (needs n >= 3).
double bezier_last_interval(const double *beta, const double *E, long n);
// Largest error of the trapezoid sum on this ladder: the mean log
// likelihood never falls as beta grows (its slope is a variance), so on
// each interval the integral lies between the interval's width times its
// two end values, and the trapezoid is off by at most half their gap.
double ladder_error_bound(const double *beta, const double *E, long n);
// Harmonic-mean estimate from the reference M and the scaled mean A.
double harmonic_mean_estimate(double M, double A);
