// Skyline: expected parameter values through time. Each interval of the
// sampled genealogy that ends at a node on the path changed by the last
// accepted genealogy update yields, for the parameter of the event ending it,
// the value that makes the expected waiting time equal to the interval's
// length (all other rates at their current values). The values are averaged
// in the time bins of the event histograms (bayes/mighist.h), weighted by how
// much of each bin the interval covers, and after the run turned into means,
// standard errors and lag-one autocorrelations for the skylinefile, the text
// report and the PDF report.
//
// The skyline works only with event recording on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bayes/mighist.h"

struct world;

// Gives every locus record one zeroed skyline bin per position (event
// recording and the skyline both on).
void setup_expected_events(world *w);
// Releases the skyline bins of the records.
void destroy_expected_events(world *w);

// The expected value of one interval [age - interval, age) that ends at an
// event of kind `type` between populations from and to; `lineages` is the
// interval's row of lineage counts. Allocates only when the interval reaches
// past the bins so far.
void calculate_expected_values(std::vector<std::vector<skyline_bin>> &skybins,
                               std::vector<int64_t> &skybincount, char type, long from, long to,
                               const long *lineages, double width, double interval, double age,
                               long numpop, world *w);

// The weighted running update of one bin with value x and weight wt.
void calc_bin_average(skyline_bin *bin, float x, float wt);

// The end-of-run skyline output: file (or reading it back in a summary run),
// text lists and the PDF pages.
void print_expected_values(world *w);

// Internal steps, reachable for tests.
void prepare_expected_values(world *w);
void print_expected_values_tofile(world *w);
void read_expected_values_fromfile(world *w);
// The per-bin list of record `locus` (the all-loci record at index loci).
void print_expected_values_list(FILE *file, world *w, long locus);
