// Data and likelihood services the driver calls, declared here until the
// data headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <vector>

struct options;
struct world;
struct worlddata;
struct data;

void fill_world_unassigned(world *w, options *o);
void reset_all_assigned_nodes(world *w);
void report_unassigned(FILE *stream, world *w);
void get_assignments(world *w, options *o);
void get_haplotypes(world *w, options *o);
void print_haplotype_stat(world *w, data *d);
void save_haplotypes(world *w, long locus);
void reset_haplotypes(world *w, long locus);
void swap_unassigned_nodecollection(world *a, world *b);
