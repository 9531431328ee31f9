// Data summaries of the text report: summary of data, data echo, spectra.
#pragma once

#include <cstdio>

struct data;
struct options;
struct world;

void print_data_summary(FILE *file, world *w, options *opt, data *d);
void print_random_subset(FILE *file, data *d, options *opt);
// Rate-category rows of a locus; mode 'A' with heading, 'C' compressed heading,
// 'G' only subloci whose rates differ from the sublocus before.
void print_ratetbl(FILE *file, world *w, long locus, char mode);
void print_data(world *w, options *opt, data *d);
void print_microdata(world *w, data *d, options *opt);
void print_seqdata(world *w, options *opt, data *d);
void print_header(FILE *file, long pop, world *w, options *opt, data *d);
void print_seq_ind(long locus, long pop, long copy, world *w, options *opt, data *d);
void print_spectra(world *w, options *opt, data *d);
