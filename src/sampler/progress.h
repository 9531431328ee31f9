// Progress lines of the sampler, the forecast of the end of the run, the
// finishing lines and the table of FST start estimates.
#pragma once

#include <cstdio>
#include <string>

#include "sampler/world.h"

struct options;
struct data;

// The current local time formatted with strftime; empty when the clock
// cannot be read.
std::string time_text(const char *format);

// "%s   Locus %li: Replicate %li\n" or "%s   Locus %li:\n".
void print_menu_locus(FILE *stream, world *w, long locus);
// The burn-in line, on standard output and in the log file.
void print_menu_equilib(world *w);
// The forecast end of the run into a text of 255 bytes.
void prognose_time(char *text, world *w);

void print_fst(world *w, options *o, data *d);
void print_result_header(const char *title, world *w);
void print_result_fst(long pop, world *w, data *d);
void print_result_param(FILE *stream, const double *values, long numpop, long pop, int usem);
