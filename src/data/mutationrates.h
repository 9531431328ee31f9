// Relative mutation rates among loci estimated from the data.
#pragma once

#include <cstdio>
#include <vector>

struct data;
struct options;
struct world;

void find_rates_fromdata(data *d, options *opt, world *w);
// Ends the run with a user error when a relative mutation rate the user gave
// (mutation=OWN, or the menu's answer) is not a number above 0: a locus of
// rate 0 could not change, and the run would silently use 1.0 for it.
void check_mutation_rates(const options *opt);
void find_rates_fromdata_alleles(data *d, options *opt, world *w, double mean);
// Table "Relative mutation rate among loci estimated from the data".
void print_mutationrate_weights(FILE *file, const std::vector<double> &rates,
                                const std::vector<long> &counts,
                                const std::vector<double> &watterson, long loci);
