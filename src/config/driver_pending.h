// Run-configuration services the driver calls, declared here until the
// configuration headers declare them (then the line here goes).
#pragma once

#include <cstdio>

struct options;
struct world;
struct worldoptions;
struct data;

void read_options_master(options *o);
void get_menu(options *o, world *coldworld, data *d);
void print_menu_title(FILE *stream, options *o);
void print_menu_options(world *w, options *o, data *d);
void print_options(FILE *stream, world *w, options *o, data *d);
long print_title(world *w, options *o);
void set_param(world *w, data *d, options *o);
void set_updating_choices(double *choices, const options *o, int mode);
void set_meanmu(worldoptions *wopt, const options *o, long loci);
void fillup_custm(long length, world *w, options *o);
