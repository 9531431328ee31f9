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

void buildtree(world *w, options *o, data *d, long locus);
void fix_times(world *w, options *o);
int tree_update(world *w, long g, int assign);
void set_tree_dirty(nodelet *p);
void print_tree(world *w, long G, long *filepos);
void nexus_treesheader(world *w, options *o, data *d);
long init_speciesvector(world *w);
void fill_speciesvector(world *w, options *o);
void free_speciesvector(world *w);
void free_timevector(timelist *list);
void calculate_BF(world **universe, options *o);
void print_bayesfactor(FILE *outfile, world **universe, options *o);
