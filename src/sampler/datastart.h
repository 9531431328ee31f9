// The start from the data: a distance tree of a locus's gene copies as the
// start genealogy, and start values of Theta and M read off the data and that
// genealogy.
//
// Distances between two gene copies, per kind of sublocus:
//   sequences and SNPs   Jukes-Cantor corrected share of differing sites,
//                        over the sites where both copies are known;
//   allelic              the K-allele form of the same correction on the
//                        share of subloci whose alleles differ (K alleles);
//   microsatellite       mean squared difference of repeat numbers;
//   Brownian             mean squared difference of allele lengths.
// Each is the expected number of mutations on the path between the copies,
// so half of it is the age of their common ancestor.
//
// The genealogy is the UPGMA tree of these distances. Its inner nodes get
// their populations by parsimony (`sankoff`), with migration or divergence
// nodes where a child's population differs. Its times are then scaled by the
// one factor under which the coalescent with the start Thetas fits them best
// (the maximum-likelihood scale of the coalescent intervals).
//
// Start values (only for the groups whose start method is the default):
//   Theta_p  Watterson's estimator among the copies of population p (sequence
//            data), else the coalescent estimate from the genealogy of that
//            population; clamped into the prior;
//   M_j->p   the genealogy's migration events from j into p per unit of
//            lineage time in p, with half an event where there is none, so
//            that no rate starts at 0; clamped into the prior.
#pragma once

#include <vector>

struct world;
struct options;

// Whether the start genealogy comes from the data: neither a user genealogy,
// nor a random one, nor the distance-file form was asked for.
bool start_from_data(const options* opt);

// Distances among the tips w->nodep[0..n-1] of the chain's locus, row-major
// n x n; a pair without any comparable data gets -1.
void tip_distances(world* w, long n, std::vector<double>* dist);

// UPGMA over `dist` (n x n, -1 for unknown pairs, which take the mean of the
// known distances). Fills `left`, `right` (child indices: tips 0..n-1, merge
// k is n + k) and `height` (half the cluster distance) for the n - 1 merges
// in the order made. Returns false when no pair has a known distance.
bool upgma(const std::vector<double>& dist, long n, std::vector<long>* left, std::vector<long>* right,
           std::vector<double>* height);

// Watterson's Theta per site among the tips of each population (sequence
// subloci only); -1 for a population with fewer than two tips or a locus
// without sequence data.
void population_watterson(world* w, long n, std::vector<double>* theta);

// Coalescent summaries of a built genealogy (below the root): per population
// the coalescences, the integral of k(k-1) and of k over time (k lineages in
// the population), and the migration events per route (into p from j, at
// mm2m(j, p)).
struct genealogy_summary {
  std::vector<double> coalescences;  // per population
  std::vector<double> pair_time;     // per population: integral of k(k-1) dt
  std::vector<double> lineage_time;  // per population: integral of k dt
  std::vector<double> migrations;    // per parameter position (numpop x numpop)
  std::vector<double> divergence_times;  // ages of the divergence nodes
};
void summarize_genealogy(world* w, genealogy_summary* s);

// The chain's start genealogy from the data on its tips w->nodep[0..n-1]:
// interior nodes, root, populations, events and times. On the cold chain the
// start values of the default groups are set from the data and the
// genealogy. Returns false (nothing built) when the data hold no distance.
bool data_start_genealogy(world* w, options* opt, long n);

// Start values of the default groups from an existing genealogy (a user
// genealogy, whose times are kept); the cold chain only.
void data_start_parameters(world* w, options* opt, long n);
