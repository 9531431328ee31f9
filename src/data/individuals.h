// Individuals of diploid data for haplotype phasing, and the haplotyping list.
#pragma once

#include <string>
#include <vector>

struct data;
struct individual;
struct options;
struct world;
struct worlddata;

// Two names match when the shorter lies within the longer.
bool individual_names_match(const std::string &a, const std::string &b);

void insert_individual_inlist(const std::string &text, data *d, options *opt);
void store_indname(const std::string &name, long pop, long line, long locus, data *d);
void init_individuals(data *d, long loci);

// ---- The chain's working records of the current locus ----
void copy_individuals_from_data(data *d, worlddata *wdata, long locus);
void reset_ID_nodelist(long locus, world *w);
struct nodelet;
void link_individual_node(const std::string &name, nodelet *tip, long locus, world *w);
void check_individual_nodes(long locus, world *w);
void check_individual_node(const std::string &name, long locus, world *w);
void set_individuals_request_haplotyping(world *w, data *d, long locus);
void cleanup_individual_nodes(long locus, world *w);
// Hands the chain's working records over; the chain is left without any.
std::vector<individual> release_world_individuals(worlddata *wdata);
// Releases a chain's working records (when the chain is freed).
void free_world_individuals(worlddata *wdata);
