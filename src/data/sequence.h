// Site patterns: weights, categories, compression and rate tables.
#pragma once

#include <cstdio>
#include <vector>

// Compresses the sites of a locus into weighted patterns and derives their rate tables:
// init_sequences_aliases runs the reading, sorting and merging steps in the order they need, and
// init_tbl follows it because it scales by the pattern weights.
struct data;
struct options;
struct world;

void init_sequences_aliases(world *w, options *opt, data *d, long locus);
void inputoptions(world *w, options *opt, data *d, long locus);
void makeweights(world *w, data *d, options *opt, long locus);
void sitesort2(world *w, data *d, options *opt, long sites, long locus, long sublocus);
void sitecombine2(world *w, data *d, options *opt, long sites, long locus, long sublocus);
void init_tbl(world *w, long locus);
void print_weights(FILE *file, world *w, options *opt, long locus);
void printweights(FILE *file, options *opt, long offset, long count, const short *weights,
                  const char *label);
void print_seqfreqs(FILE *file, world *w, options *opt);
