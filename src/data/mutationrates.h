// Relative mutation rates among loci estimated from the data.
#pragma once

#include <cstdio>
#include <vector>

struct data;
struct options;
struct world;

void find_rates_fromdata(data *d, options *opt, world *w);
void find_rates_fromdata_alleles(data *d, options *opt, world *w, double mean);
// Table "Relative mutation rate among loci estimated from the data".
void print_mutationrate_weights(FILE *file, const std::vector<double> &rates,
                                const std::vector<long> &counts,
                                const std::vector<double> &watterson, long loci);
