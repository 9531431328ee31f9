// The acceptance-ratio and hyperprior tables of the text report (cold chain).
#pragma once

#include <cstdio>

struct world;

void bayes_print_accept(FILE *file, world *chain);
// Turns the hyperprior spreads into standard deviations: call once per run.
void bayes_print_hyperprior(FILE *file, world *chain);
