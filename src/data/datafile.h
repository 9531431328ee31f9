// Reading the data file: header, sites, populations and data lines.
#pragma once

#include <cstdio>
#include <string>

#include "data/data.h"

struct options;
struct world;

// Reads the whole data file and its side files into the data record.
void get_new_data(FILE *infile, data *d, options *opt, world *w);
// Releases the stored sites of a locus after it has been run.
void free_datapart(data *d, world *w, long locus);

// Reading steps, callable one by one.
void read_header(FILE *infile, data *d, options *opt);
void init_data_structure1(data *d, options *opt);
void read_sites_new(FILE *infile, data *d, world *w, options *opt);
void read_comments(FILE *infile, data *d, options *opt, world *w);
void read_popheader(FILE *infile, data *d, long pop, long genomes);
void init_data_structure2(data *d, options *opt, world *w, long pop);
void read_popdata(FILE *infile, data *d, long pop, options *opt, world *w);
void init_data_structure3(data *d, options *opt);
double create_alleles(data *d, options *opt, world *w);
double create_mixed_data(data *d, options *opt, world *w);
// The sites line with its bracket groups expanded.
std::string expand_brackets(const std::string &line, long line_number, long max_loci);

// Data-line readers.
void read_data_line(FILE *infile, data *d, options *opt, world *w, long pop, long entry,
                    long group);
void read_indname(FILE *infile, data *d, long pop, long entry, long locus, long width);
long read_ind_seq(FILE *infile, data *d, options *opt, long locus, long pop, long entry,
                  long first);
void read_alleles(FILE *infile, data *d, long pop, long entry);
void read_microalleles(FILE *infile, data *d, options *opt, long pop, long entry);
void read_ind_seq_oneliner(FILE *infile, data *d, options *opt, world *w, long pop, long entry,
                           long first_locus, long end_locus);
void read_hapmap(FILE *infile, data *d, options *opt, long pop);
void read_hapmap_genotypes(FILE *infile, data *d, options *opt, long pop);
// Fragment lengths to repeat numbers; the sites are those of `sublocus`
// (the locus itself in the single-type form, -1).
void find_allele_repeatlength(data *d, long locus, long sublocus = -1);
long find_missing(const data *d, long pop, long locus);

// Display name of a data-type letter.
void set_datatype_string(char letter, std::string &text);
// The same into a caller's buffer of at least 31 bytes.
void set_datatype_string(char letter, char *buffer);
// True for the accepted base letters (upper case).
bool is_accepted_base(int c);
