// Data and likelihood services the driver calls, declared here until the
// data headers declare them (then the line here goes).
#pragma once

#include <cstdio>
#include <vector>

struct options;
struct world;
struct worlddata;
struct data;

void get_new_data(FILE *infile, data *d, options *o, world *w);
void init_sequences_aliases(world *w, options *o, data *d, long locus);
void set_subloci_frequencies_alleles(world *w, options *o, data *d, long locus);
void finish_mutationmodel(world *w, data *d, options *o, long locus);
void print_data_summary(FILE *stream, world *w, options *o, data *d);
void print_data(world *w, options *o, data *d);
void print_spectra(world *w, options *o, data *d);
void print_mutationrate_weights(FILE *file, const std::vector<double> &rates, const std::vector<long> &counts,
                                const std::vector<double> &watterson, long loci);
void free_datapart(data *d, world *w, long locus);
void read_geofile(data *d, options *o, long numpop);
void fill_world_unassigned(world *w, options *o);
void fill_world_seqerror(world *w, options *o);
void copy_individuals_from_data(data *d, worlddata *wdata, long locus);
void reset_ID_nodelist(long locus, world *w);
void check_individual_nodes(long locus, world *w);
void set_individuals_request_haplotyping(world *w, data *d, long locus);
void cleanup_individual_nodes(long locus, world *w);
void reset_all_assigned_nodes(world *w);
void klone_mutationmodel(world *target, const world *source, const data *d, long locus);
long swap_haplotypes(world *w);
void change_freq(world *w);
void seqerror_report(world *w, const char *name);
void report_unassigned(FILE *stream, world *w);
void get_seqerror(world *w, options *o);
void get_assignments(world *w, options *o);
void get_haplotypes(world *w, options *o);
void print_haplotype_stat(world *w, data *d);
void save_haplotypes(world *w, long locus);
void reset_haplotypes(world *w, long locus);
void swap_unassigned_nodecollection(world *a, world *b);
