// The option record: every setting of a run, with its defaults and release.
//
// `main` creates exactly one, fills it with init_options before the command
// line is read; the parmfile reader and the menu change it; every other
// subsystem reads it. A few fields are results that later stages park here
// (marked "set by the run").
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bayes/prior.h"

// Start method of one parameter group.
enum : long {
  STARTPARAM_DEFAULT = 0,   // Theta, M, divergence time: from the data and the
                            // start genealogy; rate, spread: the prior median
  STARTPARAM_PRIOR = 10,    // prior quantile of `percent` per cent
  STARTPARAM_RANDOM = 100,  // random draw from the prior
  STARTPARAM_OWN = 1000,    // the user's own values
};

// Parameter groups of the start-value keywords, in this order everywhere.
// They are numbered as the prior records' parameter types.
enum : int {
  GROUP_THETA = THETAPRIOR,
  GROUP_MIG = MIGPRIOR,
  GROUP_RATE = RATEPRIOR,
  GROUP_SPLIT = SPLITPRIOR,
  GROUP_SPLITSTD = SPLITSTDPRIOR,
  GROUP_COUNT = SPLITSTDPRIOR + 1,
};

// Update kinds, the places of `update_freq` and of the cumulative choices.
enum : int {
  UPDATE_TREE = 0,
  UPDATE_PARAM = 1,
  UPDATE_HAPLOTYPE = 2,
  UPDATE_TIME = 3,
  UPDATE_ASSIGN = 4,
  UPDATE_SEQERROR = 5,
  UPDATE_COUNT = 6,
};

constexpr int MAXHEAT = 50;       // temperature slots of `heat`
constexpr int TITLE_MAX = 80;     // characters kept of a title
constexpr size_t FILENAME_SLOT = 1026;  // initial capacity of a file-name slot

struct startparam_pair {
  long method;   // STARTPARAM_*
  long percent;  // per cent for STARTPARAM_PRIOR
};

// OWN start values of one group, single precision. `values` may be sized
// beyond `count` (the menu sizes it for `startparam_numpop`); only the first
// `count` are given values.
struct own_list {
  long count;
  std::vector<float> values;
};

struct options {
  // --- open streams and matrix strings
  FILE *parmfile_handle;   // the parmfile while it is read (also custom-migration continuation lines)
  FILE *seedfile_handle;   // the seed file while random-seed=S... is read
  FILE *logfile_handle;    // log file, opened by the run-file opener when log_to_file
  FILE *mixfile_handle;    // mixfile, opened when `mixfile`; nothing writes to it
  long nmlength;           // characters of an individual's name (nmlength)
  std::string connection_matrix;          // custom migration matrix, row by row
  std::string connection_matrix_ordered;  // the same in parameter-vector order

  // --- general output and strategy flags
  int menu;                 // show the interactive menu
  int progress;             // progress messages on stdout
  int verbose;              // progress=VERBOSE
  int log_to_file;          // logfile=YES:name
  int moving_steps;         // moving-steps
  double moving_steps_freq; // frequency of moving-steps=YES:value (0.1 without value)
  int print_data_flag;      // print-data
  int useroldtree;          // start from the user genealogy file
  int randomtree;           // random start genealogy
  short print_tree_mode;    // 0 none, 1 all, 2 best, 3 last chain
  long print_tree_increment;// increment of print-tree=LASTCHAIN:n
  int use_M;                // report M rather than Nm
  int mathfile_on;          // nothing sets it
  int simulation;           // simulation
  int mig_histogram;        // event-time histograms
  int mig_histogram_all;    // also coalescence events
  long mighist_increment;   // record events every n-th sample step (menu)
  int skyline;              // skyline output
  int skyline_param;        // time-varying parameters estimated (skyline=PARAM)
  long skyline_param_count; // time elements of skyline=PARAM:n
  float event_bin_size;     // bin width of event histograms and skyline
  int mixfile;              // write the mixfile
  int distfile;             // start genealogy from the distance file
  int geo;                  // use the geographic distance file
  int divergence_times;     // set by divergence-times; nothing reads it

  // --- file names (each grows as needed; std::string keeps at least FILENAME_SLOT)
  std::string parmfile_name;
  std::string infile_name;
  std::string outfile_name;
  std::string pdf_outfile_name;
  std::string logfile_name;
  std::string mathfile_name;
  std::string treefile_name;
  std::string usertree_name;
  std::string catfile_name;
  std::string weightfile_name;
  std::string sumfile_name;
  std::string mighistfile_name;
  std::string skylinefile_name;
  std::string distfile_name;
  std::string geofile_name;
  std::string divfile_name;
  std::string bootstrapfile_name;
  std::string seedfile_name;
  std::string mixfile_name;      // "mixfile" when YES comes without a name
  std::string datefile_name;
  std::string bayesfile_name;
  std::string bayesallfile_name;
  int bayesallfile_temp;         // bayes-allfile=TEMP: read back and removed after the run
  int bayesallfile_gz;           // name ends in ".gz": written compressed
  int nodata;                    // NODATA
  std::string divtimefile_name;
  std::string title;             // at most TITLE_MAX characters; default " "

  // --- data and model settings
  char fst_type;                 // 'T' Thetas variable, 'M' migration rates variable
  int print_fst_flag;            // print-fst
  char datatype;                 // a b f g h m n s u
  int datamodel;                 // model code of the datamodel keyword
  int include_unknown;           // keep unknown alleles
  short migration_model;         // 1 full, 2 island, 12 one Theta, 13 custom, 21 island variable Theta
  char delimiter;                // data-file delimiter (NUL by default)
  long micro_max;                // allele states per microsatellite locus
  long micro_threshold;          // microsatellite threshold, always even
  int micro_submodel;            // 1 single-step, 2 multi-step
  double micro_tune;             // multi-step tuning
  double micro_pinc;             // multi-step increase probability
  int interleaved;               // interleaved sequences (menu)
  double seqerror_rates[4];      // sequencing-error rates A, C, G, T
  int seqerror_one_rate;         // one common error rate
  int seqerror_estimate;         // estimate the error rate
  std::vector<double> ttratio;   // transition/transversion ratios (length not stored)
  int fast_likelihood;           // fast-likelihood
  int freqs_from_data;           // base frequencies from the data
  long categories;               // site-rate categories
  std::vector<double> category_values;  // `categories` values
  long rates_count;              // regional rates
  std::vector<double> rates;     // `rates_count` regional rates
  std::vector<double> prob_rates;// their probabilities
  int autocorrelation;           // rates of adjacent sites correlated
  double autocorrelation_lambda; // 1 / mean block length
  int weights;                   // site weights from the weight file
  double base_freqs[4];          // A, C, G, T given with freqs-from-data=NO:...
  int sequence_submodel;         // sequence-submodel number
  int sequence_model;            // 0 JC, 1 K2P, 2 F81, 3 F84, 4 HKY, 5 TN
  double sequence_model_params[16];  // substitution model parameters

  // --- random seed and Bayesian settings
  short seed_method;             // 0 automatic, 1 seed file, 2 own value
  long seed;                     // the seed
  long seed_used;                // seed the generator started with (set by the run)
  int bayes;                     // Bayesian inference (must be 1 to run)
  int slice_sampling[5];         // per group THETA, MIG, RATE, SPLIT, SPLITSTD
  std::vector<double> sticksize; // re-sized by the run to numpop^2 + 1
  double tree_update_freq;       // genealogy vs parameter updates of the swap step
  double update_freq[UPDATE_COUNT];  // relative frequencies, UPDATE_* order
  int posterior_maxtype;         // 0 ALL, 1 P99, 3 MAXP99, 4 TOTAL
  long prior_count;              // bayes-priors lines read (0 at the start of a parmfile)
  // The prior records. priors[0] heads the list linked through `next`; the
  // vector owns the records and is kept in list order (use insert_option_prior).
  std::vector<std::unique_ptr<prior>> priors;
  int bayes_file;                // write the bayesfile
  int bayes_allfile;             // write the bayesallfile
  long bayes_allfile_interval;   // every n-th sample into the bayesallfile

  // --- start values (index GROUP_*)
  startparam_pair startparam[GROUP_COUNT];
  int startparam_allocated;
  long startparam_numpop;        // populations the OWN lists are sized for
  own_list theta_own;
  own_list mig_own;              // vector order: receiving population rows, diagonal skipped
  own_list split_own;
  own_list splitstd_own;
  own_list rate_own;

  // --- mutation rate among loci
  int mutation_gamma;            // mutation=GAMMA
  int mutation_own;              // mutation=OWN or DATA
  int mutation_data;             // mutation=DATA
  int mutation_estimate;         // mutation=ESTIMATE or GAMMA
  double mutation_alpha;         // gamma shape of mutation=GAMMA:alpha
  std::vector<double> mutation_rates;  // per-locus rates of mutation=OWN, mean 1
  long mutation_rates_count;     // its length; the run sets it to the number of loci

  // --- populations, dates and search lengths
  std::vector<long> population_relabel;  // new label of each data-file population
  long population_relabel_count;
  long relabelled_numpop;        // populations after relabelling (set by the run)
  std::vector<double> inheritance_scalars;
  long inheritance_scalars_count;
  int tipdate_file;              // sampling dates from the date file
  long burn_in;                  // burn-in steps
  char burn_in_kind;             // ' ', 'a', 't' or 'e'
  short heating;                 // heated chains on
  long short_chains;
  long short_inc;
  long short_sample;
  long long_chains;
  long long_inc;
  long long_sample;
  double long_chain_epsilon;
  int gelman;                    // Gelman-Rubin diagnostic
  int gelman_pairs;              // report all replicate pairs
  long likelihood_table_extra;   // extra columns per locus row (no keyword)
  int replicate;                 // replicated runs
  long replicate_count;          // 0: the long chains serve as replicates
  long menu_numpop;              // populations entered in the prior menus
  double heat[MAXHEAT];          // temperatures, cold chain first
  int heating_kind;              // 0 fixed, 1 adaptive, 2 bounded
  long heating_interval;         // swap interval
  long heated_chains;            // number of temperatures in use

  // --- run modes, phasing, tuning and derived data
  int read_summary;              // summarise an old run from its bayesallfile
  int recover;                   // finish an interrupted run
  int write_summary;             // write-summary
  double resistance;
  std::vector<double> mutationrate_per_year;
  long mutationrate_per_year_count;
  double generation_per_year;
  long random_subset;            // individuals per population, 0 for all
  long random_subset_seed;       // -1: no own seed
  int no_heated_swap;            // chains do not swap
  int haplotyping;
  int haplotyping_report;
  int auto_tune;
  double auto_tune_target;       // target acceptance ratio
  int assign;                    // infer origin of '?' individuals
  long total_sites;              // SNP sites incl. invariant ones; 0 when not given
  std::vector<double> watterson_thetas;  // per locus (set by the run)
  std::vector<long> segregating_sites;   // per locus (set by the run)
  int analyze_variable_only;     // analyze-loci=V
  int analyze_one_invariant;     // analyze-loci=F
  long first_invariant_locus;    // -1 before one is found (set by the run)
  int divergence;                // the custom matrix holds divergence letters
  int pdf_terse;
  int bayes_all_posteriors;
  // Lines per locus (rows) and replicate (columns) that the recovery check
  // found in the bayesallfile; empty when none (set by `main`).
  std::vector<std::vector<long>> recover_counts;
  // The last whole sample line of each locus (rows) and replicate
  // (columns) in that file, empty where there is none: a resumed pair
  // starts from its values.
  std::vector<std::vector<std::string>> recover_last_lines;
  int bayes_hyperpriors;
  long hyperprior_n;
  double hyperprior_mean;
  double hyperprior_alpha;
  int divtimefile_on;            // nothing sets it
};

// Allocates one default-constructed (zero) record, stores it through `out`
// and returns it. The caller owns it (delete after destroy_options).
options *create_options(options **out);

// Sets every default; the seed derives from the clock.
void init_options(options *o);

// Stores `name` without trailing blanks into a slot of at least FILENAME_SLOT.
void init_filename(std::string &slot, const char *name);

// Sizes the OWN lists for `numpop` populations (counts are kept).
void allocate_startparam(options *o, long numpop);
void destroy_startparameters(options *o);
void free_options_filenames(options *o);
// Frees everything the record owns; the record itself is freed by its owner.
void destroy_options(options *o);

// The OWN list of a start-value group (GROUP_*).
own_list &startparam_own(options *o, int group);

// Makes a zeroed prior record owned by `o`, links it right after `after`
// (or at the end of the list when `after` is null) and keeps the owning
// vector in list order.
prior *insert_option_prior(options *o, prior *after);

// Head of the option record's prior list (null when empty).
inline prior *option_priors(const options *o) { return o->priors.empty() ? nullptr : o->priors[0].get(); }
