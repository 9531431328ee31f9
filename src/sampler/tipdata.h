// Tip data of a genealogy: one tip per sampled gene copy of a locus, with
// its conditional-likelihood storage filled from the gene copy's sequence,
// allele, repeat number or continuous value (layout: data/likelihood.h), its
// sampling date and its name.
#pragma once

#include <string>

#include "foundation/tools.h"

struct world;
struct options;
struct data;
struct nodelet;
struct mutationmodel;

// Creates and fills the tips of the locus in w->nodep and sets w->sumtips;
// a locus without any tip is marked skipped (data and chain).
void makevalues(world* w, options* opt, data* d, long locus);
// (Re)allocates a node's likelihood storage for every sublocus of the locus.
void alloc_seqx(world* w, nodelet* node, long locus);
// Smallest and largest repeat number of the locus (alleles '?' and words
// that are no numbers are ignored); min = LONG_MAX, max = 0 when none.
void find_minmax_msat_allele(world* w, data* d, long locus, long* smallest, long* biggest);
// Age of a tip with a sampling date (0 without a matching date record).
double find_tipdate(const std::string& name, long pop, world* w, data* d, long locus);

// Fillers of one sublocus of one tip; 1 when the allele is missing and
// dropped, else 0.
int make_alleles(world* w, options* opt, data* d, nodelet* tip, long sublocus, long slot,
                 const std::string& label);
int make_microsatellites(world* w, options* opt, data* d, nodelet* tip, long sublocus, long slot,
                         const std::string& label, long smallest);
int make_brownian(world* w, options* opt, nodelet* tip, long sublocus, long slot,
                  const std::string& label);
