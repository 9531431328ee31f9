// Individuals of diploid data for haplotype phasing, and the haplotyping list.
#pragma once

#include <string>

struct data;
struct options;
struct world;
struct worlddata;

// Two names match when the shorter lies within the longer.
bool individual_names_match(const std::string &a, const std::string &b);

void insert_individual_inlist(const std::string &text, data *d, options *opt);
void store_indname(const std::string &name, long pop, long line, long locus, data *d);
void init_individuals(data *d, long loci);
