// Custom migration matrix: reading, model code, padding to the chain and the
// constraints it puts on a chain's parameter vector.
#pragma once

#include <cstdio>

struct options;
struct world;

// Reads a custom-migration value; `file` is the parmfile stream (continuation
// lines, and the skip to the next keyword line) or standard input (menu).
void read_custom_migration(FILE *file, options *o, const char *value);
// Normalises one character and appends it to both matrix texts.
void add_custom_mig(options *o, long *position, char c);
// Sets `migration_model` and `divergence` from `connection_matrix`.
void specify_migration_type(options *o);
// Pads both texts to the chain's populations and copies them into its
// worldoptions.
void fillup_custm(long ignored, world *w, options *o);
// Applies the matrix constraints to the chain's parameter vector and rebuilds
// the chain's constraint lists.
void synchronize_param(world *w, options *o);
