// The end-of-run posterior output: loci combined, the bayesfile, the PDF
// posterior pages and the "Bayesian estimates" table of the text report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The project's web address, printed in the bayesfile header.
#ifndef TOLVARY_WEB_ADDRESS
#define TOLVARY_WEB_ADDRESS "https://tolvary.org"
#endif

struct world;
struct data;
struct bayeshistogram;

// The whole end-of-run posterior output of the cold chain.
void bayes_stat(world *world, data *data);

// Bayesfile: the header (comment lines and column names) ...
void print_locus_histogram_header(FILE *file, const double *binwidth, const char *matrix_ordered,
                                  int64_t n, int rate_on, world *world);
// ... the bin lines of one locus (nothing when it has no density or n is 0) ...
void print_locus_histogram(FILE *file, world *world, int64_t locus, int64_t n);
// ... and those of the all-loci record.
void print_loci_histogram(FILE *file, world *world, int64_t loci, int64_t n);

// The seven numbers of a table row of position t, times factor, or "n/a"
// where the posterior has no mass.
void print_values(FILE *file, const bayeshistogram &h, int64_t t, int decimals, double factor);

// The "Bayesian estimates" table with its mutation-rate notes.
void print_bayes_estimates(FILE *file, world *world);

// Appends the parameter-order block ("# Order of the parameters:" and one
// "#@" line per parameter) for n positions.
void print_param_order(std::string &buffer, world *world, int64_t n);
