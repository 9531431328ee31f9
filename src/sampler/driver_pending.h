// Genealogy-sampler services of other engineers (start genealogy, genealogy
// update, tree file, divergence events, marginal likelihood) that the driver
// calls, declared here until their headers declare them (then the line here
// goes).
#pragma once

#include <cstdio>

struct options;
struct world;
struct data;
struct nodelet;
struct timelist;

void calculate_BF(world **universe, options *o);
void print_bayesfactor(FILE *outfile, world **universe, options *o);
