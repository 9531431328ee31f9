// The mutation model of one sublocus and the chain arrays that hold them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct data;
struct options;
struct world;

// Positions in a sequence sublocus's `freqs` (the basefreqs layout).
enum basefreqs_index {
  freqa = 0,
  freqc = 1,
  freqg = 2,
  freqt = 3,
  freq_spare = 4,
  freqr = 5,   // A + G
  freqy = 6,   // C + T
  freqar = 7,  // A / (A + G)
  freqcy = 8,  // C / (C + T)
  freqgr = 9,  // G / (A + G)
  freqty = 10  // T / (C + T)
};
constexpr int basefreqs_count = 11;

constexpr int mutationmodel_params = 12;
constexpr int catlike_width = 9;      // at most 9 rate categories
constexpr int ratetable_width = 18;   // rate, rate*xi, rate*xv, then kernel scratch

struct mutationmodel {
  int from_datafile = 0;   // a "#$" line set the model; options' model not applied
  int params_final = 0;    // params hold the values the kernels use
  char datatype = '\0';    // a b m s n u h f
  int charsite = 0;        // every site is one character (s, n, u, h)
  int model = 0;           // model code
  long numpatterns = 0;    // distinct site patterns after compression
  long numsites = 0;       // 1 for allelic, microsatellite and hapmap loci
  long startsite = 0;      // position on the data line; 0: after the previous sublocus
  long numstates = 0;      // 4 for sequences, allele count for a, b, m
  long numcategs = 0;      // rate categories
  double lambda = 1.0;     // autocorrelation; unused by the likelihood
  std::array<double, mutationmodel_params> params{};
  std::vector<double> freqs;        // basefreqs layout for s/n, else numstates + 7 values
  std::vector<double> rates;        // numcategs
  std::vector<double> probcat;      // numcategs
  // Per-column arrays are stored from index 0: entry i describes pattern
  // position i + 1 (alias, aliasweight) or site i + 1 (ally, weight, location,
  // category); the values they hold are 1-based site and pattern numbers.
  std::vector<long> alias;          // per column: 1-based sites in pattern order
  std::vector<long> ally;           // per column: 1-based representative site, 0 if dropped
  std::vector<int16_t> weight;      // per column: site weight
  std::vector<double> aliasweight;  // per column: pattern weight
  std::vector<long> location;       // per column: 1-based pattern number of a representative
  std::vector<std::array<double, catlike_width>> catlike;  // per pattern plus spare rows
  std::vector<long> category;       // per column: 1-based site category
  // ratetable[rate category][site category]
  std::vector<std::vector<std::array<double, ratetable_width>>> ratetable;
  double xi = 0.0;                  // F84 transition share
  double xv = 0.0;                  // F84 transversion share
  double ttratio = 2.0;             // transition/transversion ratio (kappa)
  double fracchange_inv = 0.0;      // 1 / expected changes per unit branch length
  double allele_freq = 0.0;         // root weight of each allele state
  double allele_freq_last = 0.0;    // root weight of the last allele state
  long numallelestates = 0;         // length of allele likelihood vectors
  double brownian_mean = 0.0;       // mean allele length of a Brownian locus
  long micro_threshold = 0;         // size of the step table
  std::vector<std::vector<double>> micro_steps;  // [j][i] = log(i!) + log((i+j)!)
  long numinvariants = 0;           // 4 for n, u, h
  long numsitecats = 0;             // categories read from the category file
  std::vector<double> sitecat_rates;  // numsitecats
  std::array<double, 4> seqerror{};   // A, C, G, T
  int seqerror_estimate = 0;
  int rescale = 1;                  // conditional likelihoods rescaled per pattern
};

// A chain's world holds its records in four arrays (declared in world.h):
//   std::vector<mutationmodel> mutationmodels;  // one per sublocus (header_loci)
//   std::vector<long> firstsublocus;  // per locus, plus one entry with the total
//   std::vector<long> sublocicount;   // per locus
//   std::vector<long> maxpatterns;    // per locus: largest numpatterns

// Per-column array length of a record: numsites, plus 4 for n/u/h, times 5 for u.
long mutationmodel_columns(char datatype, long numsites);

void init_mutationmodel_first(world *w, const data *d);
// Start, number of sites and type of one sites-line word (type: the run's
// type, used when the word has no type letter).
void read_sites_word(const char *word, char type, long *startsite, long *numsites, char *datatype);
void init_mutationmodel_readsites(mutationmodel *record, char type, const char *word);
void init_mutationmodel_second(world *w, const data *d);
void destroy_mutationmodel(world *w);

// ---- Model codes and texts ----
// Model code of the first letter of a datamodel value; -1 when unknown.
int get_mutationmodel(char letter);
// Name in the data summaries ("UNKNOWN" outside 0..10).
const char *mutationmodel_name(int model);
// Name in the data menu, right-aligned in 21 characters.
const char *mutationmodel_menu_name(int model);
void get_mutationmodel_nameparam(std::string &name, std::string &paramtext,
                                 const mutationmodel *record);

// ---- Completion of the records ----
// One "#$" line of the data file (text after "#$").
void read_mutationmodel_comments(const std::string &text, data *d, world *w);
void set_subloci_basedefaults(mutationmodel *record, world *w, options *opt, data *d,
                              long sublocus);
void calc_brownian_default(mutationmodel *record, options *opt, data *d, long locus,
                           long sublocus);
void adjust_mutationmodel(mutationmodel *record, options *opt);
void set_subloci_frequencies_alleles(world *w, options *opt, data *d, long locus);
void finish_mutationmodel(world *w, data *d, options *opt, long locus);
long get_states(const mutationmodel *record, const data *d, long sublocus);
void klone_mutationmodel(world *target, const world *source, const data *d, long locus);
void copy_micro_steps(mutationmodel *target, const mutationmodel *source);

// ---- Base frequencies and substitution-model constants ----
// Empirical base frequencies of one sublocus (global index) into freqa..freqt.
void calc_seq_basefreq(mutationmodel *record, options *opt, data *d, long locus, long sublocus);
void set_subloci_basefrequencies_seq(mutationmodel *record, options *opt, data *d, long locus,
                                     long sublocus);
void set_subloci_frequencies(world *w, options *opt, data *d, long locus);
void check_basefreq(options *opt);
void set_siterates(long sublocus, world *w, options *opt);
