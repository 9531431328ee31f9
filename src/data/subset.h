// Random subsets of individuals: the order in which entries are used.
#pragma once

struct data;
struct options;

void shuffle_data(data *d, options *opt);
// Entries of population p at locus l that are used.
long max_shuffled_individuals(const options *opt, const data *d, long p, long l);
