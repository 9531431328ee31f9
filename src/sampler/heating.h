// Heated chains: preparation per replicate, swaps of genealogies between
// neighbouring temperatures, adaptive temperatures, the likelihood-trace
// step shared by every chain, and the heating texts.
#pragma once

#include <cstdio>

#include "sampler/world.h"

struct options;
struct data;

// Likelihood-trace step after a sampling step: with at least one accepted
// genealogy update the trace gains one entry, a copy of the current one,
// and G moves to it.
void advance_clone_like(world *w, long accepted, long *G);

void heating_prepare(world **universe, long chains, options *o, data *d);
void klone(world *cold, world *heated, options *o, data *d, double temperature);
void klone_tree_setup(world *heated, options *o);
void clone_polish(world *cold, world *heated);
void heated_swap(world **universe, worldoptions *cold_wopt);
int chance_swap_tree(world *hot, world *cold);
void adjust_temperatures(world **universe, long chains, long s, long total);
void adjust_temperatures_bounded(world **universe, long chains, long s, long total);
void print_heating_progress2(FILE *stream, worldoptions *wopt, world **universe);
void print_averageheat(FILE *outfile, world **universe, long chains);
