// The updates of other subsystems that the burn-in mixes with the parameter
// update, and the burn-in line of the progress output.
#pragma once

struct world;

#if __has_include("sampler/mcmc1.h")
#include "sampler/mcmc1.h"
#else
int tree_update(world *w, long g, int assign);
#endif
#if __has_include("sampler/progress.h")
#include "sampler/progress.h"
#else
void print_menu_equilib(world *w);
#endif

// Haplotype-phase swap and sequencing-error update (data subsystem).
long swap_haplotypes(world *w);
void change_freq(world *w);
// Time-parameter update: returns ln P(G | parameters).
double bayes_update_timeparam(world *w, long *accepted);
