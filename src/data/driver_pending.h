// Data and likelihood services the driver calls, declared here until the
// data headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <vector>

struct options;
struct world;
struct worlddata;
struct data;

void fill_world_seqerror(world *w, options *o);
void seqerror_report(world *w, const char *name);
void get_seqerror(world *w, options *o);
