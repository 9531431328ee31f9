// Population divergence events of the model: their records, the density
// terms the genealogy prior uses, the proposal of new divergence means and
// spreads, the divergence draw of a lineage, and the bayesallfile columns.
//
// Going back in time, a lineage of a descendant population `to` moves into
// the ancestral population `from` at a time drawn from the normal (D, S)
// truncated above at Dmax. Each lineage waits for its own divergence, so the
// genealogy prior holds a survival term per lineage and interval and a point
// density per divergence node.
#pragma once

#include <string>
#include <vector>

struct world;
struct options;
struct nodelet;
struct proposal;

struct species {
  char kind = 'd';        // 'd' or 't' (divergences of kind 't' with one `from` share D and S)
  long ordinal = 0;       // event number j; D at numpop2 + rate + 2j, S right after
  float D = 0.0f;         // current mean of the divergence time
  float Dmin = 0.0f;      // bounds of D (its prior)
  float Dmax = 0.0f;
  float S = 0.0f;         // current spread (standard deviation)
  float Smin = 0.0f;      // bounds of S (its prior)
  float Smax = 0.0f;
  long from = 0;          // ancestral population
  long to = 0;            // descendant population
  long histogram_capacity = 0;
  std::vector<float> histogram;  // 100 entries, allocated at set-up
};

// Counts the divergence letters of the ordered matrix (positions numpop ..
// numpop2-1) and allocates count + 1 records into the chain; 0 when the
// chain's divergence flag is off.
long init_speciesvector(world* w);
// Fills the records from the matrix and the priors, rewrites the matrix
// letters ('D'/'T' -> '*', migration goes on; 'd'/'t' -> '0', no migration)
// and copies the bounds into the Bayesian record.
void fill_speciesvector(world* w, options* opt);
// Releases the chain's records.
void free_speciesvector(world* w);

// Position of the mean D of the event with this ordinal (S is the next one).
long species_param_index(const world* w, long ordinal);

species* get_species_model(long pop, species* records, long count);
double log_prob_wait_speciate(const species* s, double t1, double t2, double D, double S);
double log_point_prob_speciate(const species* s, double t, double D, double S);
double wait_D(long pop, const long* lineages, world* w, double t1, double t2);
long propose_new_spec_mu(world* w, long position, int* is_mean, double* newparam, double* r);
char* print_species_record(char* buffer, long* used, world* w);
std::string print_species_record(world* w);
// Appends the same columns to `out` (nothing allocated when it has room).
void print_species_record(std::string& out, world* w);
nodelet* set_type2(world* w, nodelet* lower, nodelet* upper, const char* custm2);

// The divergence draw of one lineage in population `pop` at time x: the
// waiting time to its divergence (FLT_MAX when pop is no descendant
// population), kind 'd', populations (pop, ancestral).
double time_to_speciate(world* w, long pop, char* event, long* to, long* from, double x);
// Ancestral population of the divergence out of `pop`, or -1.
long speciation_from(long pop, proposal* p);
long speciation_from(long pop, world* w);
