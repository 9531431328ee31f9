// Haplotype phase: the update that exchanges the data of one sublocus between
// the two gene copies of a diploid individual, the counter of the phase
// strings each individual went through, and the report of those strings.
//
// A phase string has one character per sublocus, '0' + the phase of gene
// copy 1 there; a string and its complement describe the same unordered
// pair of haplotypes and are pooled in the report.
#pragma once

#include <string>
#include <vector>

struct data;
struct options;
struct phase_node;
struct world;

// One phase update of the chain's current locus; returns -1 in every case.
long swap_haplotypes(world *w);
// 1 when a phase exchange that moves the log likelihood from `old_like` to
// `new_like` is kept, with `log_u` the log of a uniform draw; a heated chain
// weighs the difference by its heat.
int accept_phase_swap(double new_like, double old_like, double heat, double log_u);

// ---- counter of phase strings ----
// Adds `count` to the leaf of the first `length` digits of `s` ('0'/'1').
void insert_hash(const std::string &s, long length, long count, std::vector<phase_node> &level,
                 int &level_size);
// `counter` plus the number of strings recorded below the level.
long hash_leaves(const std::vector<phase_node> &level, int level_size, long counter);
// Appends the recorded strings and their counts in ascending order of the
// strings, from position *position on.
void show_hash(const std::vector<phase_node> &level, int level_size, long length,
               std::vector<std::string> &keys, std::vector<long> &counts, long *position);
// The count of slot i plus that of its complement string, whose slot is
// emptied (an empty key marks a removed slot).
long extract_showkeys(std::vector<std::string> &keys, std::vector<long> &counts, long slots,
                      long length, long i);

// ---- keeping the records of a locus ----
void save_haplotypes(world *w, long locus);
void reset_haplotypes(world *w, long locus);
// After two chains exchanged their genealogies: every individual record
// takes over the tips and phase of its counterpart in the other chain, so
// that each chain's records name tips of its own genealogy. Counters stay.
void swap_haplotype_nodecollection(world *a, world *b);

// ---- report ----
void print_haplotype_stat(world *w, data *d);
void print_haplotypes(std::string &out, world *w, data *d);
void print_haplotypes2(std::string &out, world *w, long locus, long pop, long position);
void get_haplotypes(world *w, options *o);
