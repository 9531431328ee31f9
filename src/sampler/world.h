// The run state of one Markov chain (`world`), the chain's private copy of
// the options it needs (`worldoptions`), its data part (`worlddata`) and the
// array of chains (`universe`), with the functions that create, fill, set up
// and free them.
//
// Arrays owned by a chain are std::vector; records owned by other subsystems
// (the genealogy, the Bayesian record, histograms, ...) are held by pointer
// and released through their owners' free functions in free_world.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "data/assignment.h"
#include "data/data.h"
#include "data/mutationmodel.h"
#include "sampler/burnin.h"

// Records of other subsystems that a chain refers to.
struct options;
struct data;
struct nodelet;
struct timelist;
struct proposal;
struct migmove;
struct bayes;
struct mighist;
struct skyline_bin;
struct convergence_record;
struct individual;
struct seqinfo;
struct species;
struct unassigned_entry;
struct znzfile;

// A chain's copy of the options, in a layout of its own; filled from the
// option record by fill_worldoptions, refilled for heated chains.
struct worldoptions {
    int allposteriors = 0;           // bayes-all-posteriors
    int gamma = 0;                   // mutation rates among loci gamma distributed
    double alphavalue = 10.0;        // shape of that gamma distribution
    int murates = 0;                 // rates differ among loci (OWN or DATA)
    int murates_fromdata = 0;        // rates estimated from the data (DATA)
    std::vector<double> mu_rates;    // per locus: rate of the locus
    std::vector<double> lmu_rates;   // per locus: its natural log
    std::vector<double> meanmu;      // per locus: mean mutation rate per year
    std::vector<double> inheritance_scalars; // per locus: Theta scaling
    int nodata = 0;                  // run without data (prior only)
    std::vector<double> temperatures; // per chain: its temperature
    std::vector<double> heats;       // per chain: read by the marginal-likelihood columns
    std::string custm;               // custom migration matrix, numpop x numpop characters
    std::string custm2;              // the same in parameter order (diagonal first)
    int progress = 0;                // progress output on standard output
    int writelog = 0;                // log file on
    FILE *logfile = nullptr;         // the log file (owned by the option record)
    int verbose = 0;                 // verbose progress
    int pdfterse = 0;                // short PDF report
    int replicate = 0;               // replicates on
    int gelman = 0;                  // Gelman-Rubin convergence
    int gelmanpairs = 0;             // pairwise Gelman-Rubin table
    double lcepsilon = 1e101;        // long-chain epsilon
    int simulation = 0;              // simulation mode: no title block
    char datatype = 's';             // data-type letter ('g' for read-summary)
    long lsteps = 0;                 // sampling steps per replicate
    long lincr = 0;                  // increment
    double loglsteps = 0.0;          // log of lsteps (taken in single precision)
    long treeprint = 0;              // 0 NONE, 1 ALL, 2 BEST, 3 LASTCHAIN; 0 for heated chains
    long treeinc = 1;                // interval of printed genealogies
    long rcategs = 1;                // number of site-rate categories
    long categs = 1;                 // number of site categories
    short heating = 0;               // heating on
    long heated_chains = 1;          // number of chains
    long heating_interval = 0;       // swap interval
    long heatedswap_counter = 0;     // swap opportunities seen
    int adaptiveheat = 0;            // 0 static, 1 adaptive, 2 bounded
    long lchains = 1;                // long-chain count
    long replicatenum = 0;           // numbered replicates (0 for LastChains)
    std::vector<long> micro_threshold; // per locus: microsatellite step threshold
    long micro_stepnum = 200;        // largest microsatellite step
    std::array<double, 2> msat_tuning{{0.0, 0.5}}; // multistep tune and upchance
    // per locus ('m' data): micro_stepnum x micro_stepnum step table
    std::vector<std::vector<std::vector<double>>> steps;
    std::vector<double> rrate;       // site-rate category rates
    std::vector<double> rate;        // site-category values
    std::vector<double> probcat;     // category probabilities
    int mighistogram = 0;            // event-time histograms on
    int mighistogram_all = 0;        // for all parameters
    int skyline = 0;                 // skyline output on
    int skyline_param = 0;           // time-varying parameters
    long timeelements = 2;           // number of time elements
    float eventbinsize = 0.001f;     // bin width of event and skyline histograms
    long burn_in = 10000;            // burn-in length
    char burnin_autostop = ' ';      // 'a' variance ratio, 'e' ESS, 't' acceptance, ' ' none
    int usem = 1;                    // migration parameters are M (1) or Theta x M (0)
    double lambda = 0.0;             // 1/block length of rate autocorrelation
    int fastlike = 0;                // fast likelihood kernels
    int bayes_infer = 1;             // Bayesian inference on
    // slice (1) or Metropolis (0) per group: Theta, migration, rate, divergence, one more
    std::array<int, 5> slice_sampling{};
    std::vector<double> proposal_widths; // numpop2 + 1: proposal window per parameter
    std::array<double, 6> updateprob{}; // cumulative: genealogy, parameter, haplotype,
                                        // time parameter, assignment, sequencing error
    int has_bayesfile = 0;           // bayesfile on
    int has_bayesmdimfile = 0;       // bayesallfile on
    long bayesmdiminterval = 1;      // every n-th sample into the bayesallfile
    double resistance = 1e-6;        // resistance value
    int has_datefile = 0;            // sampling dates used
    std::vector<double> mutationrate_year; // per locus: mutation rate per year
    long mutationrate_year_numalloc = 0;   // entries of that list
    double generation_year = 1.0;    // generation time
    int has_treebuffer = 0;          // the cold chain keeps per-locus tree texts
    int noswap = 0;                  // heated chains do not swap
    // share of the parameter updates that are joint updates of M and the
    // genealogy's migration events (sampler/migmove.h)
    double migmove_share = 0.1;
    int autotune = 0;                // proposal autotuning during burn-in
    double autotune_acceptance = 0.44; // target acceptance ratio
    int analyze_loci_variable = 0;   // analyze-loci V
    int analyze_loci_fixed = 0;      // analyze-loci F

    // Constraints of the custom migration matrix, kept by synchronize_param.
    long mmean_theta_count = 0;      // 'm' among the Thetas
    long mmean_mig_count = 0;        // 'm' among the migration rates
    std::vector<long> zeroparam;     // places fixed at zero
    std::vector<long> constparam;    // constant places
    std::vector<std::array<long, 2>> symparam;  // symmetric pairs (reverse place, place)
    // symmetric migrants (reverse place, place, source, receiving population)
    std::vector<std::array<long, 4>> sym2param;
};

// A chain's data part: skip flags, geographic weights, individuals.
struct worlddata {
    std::vector<int> skiploci;       // per locus: 1 when the locus is skipped
    std::vector<double> geo;         // numpop x numpop geographic weights, by parameter position
    std::vector<double> lgeo;        // their logs
    // first half per-locus allele counts, second half per-locus site counts
    std::vector<long> maxalleles;
    seqinfo *seq = nullptr;          // the chain's copy of the sequence information
    // Links to the data record that the data-type routines reach through the chain.
    FILE *infile = nullptr;          // the data file
    data *datasource = nullptr;      // the data record itself (allele table, counts)
    long numindividuals = 0;         // the current locus's diploid individuals
    individual *individuals = nullptr;
    int haplotyping = 0;             // phasing on
    int haplotyping_report = 0;      // report haplotype probabilities
    long subloci = 0;                // total subloci of the data
    std::vector<double> locusweight; // loci + 1 per-locus weights
    double freq = 0.0;               // allele data: stationary frequency 1/k of the locus
    double freqlast = 0.0;           // 1 - 1/k
};

// The run state of one chain. Index 0 of the universe is the cold chain,
// which alone records samples and writes results.
struct world {
    worldoptions *wopt = nullptr;    // the chain's options
    worlddata *wdata = nullptr;      // the chain's data part
    long loci = 0;                   // number of loci
    long locus = 0;                  // locus being run
    long numpop = 0;                 // populations of the model (after relabelling)
    long numpop2 = 0;                // numpop x numpop: Theta and migration slots
    long sumtips = 0;                // tips of the current genealogy
    std::vector<int> mstartlist;     // per population: first immigration slot
    std::vector<int> mendlist;       // per population: one past the last
    struct mighist *mighist = nullptr; // event-time histograms per locus (cold chain)
    std::vector<nodelet *> nodep;    // the genealogy's node table
    nodelet *root = nullptr;         // the genealogy's root
    double treelen = 0.0;            // sum of branch lengths below the MRCA
    std::vector<double> param0;      // current parameter vector
    std::vector<double> param00;     // first numpop2 values of param0 at the end of sampling
    // per locus (and one for all loci when loci > 1): 2 x numpop2 FST start estimates
    std::vector<std::vector<double>> fstparam;
    timelist *treetimes = nullptr;   // the genealogy's time list
    std::vector<double> mig0list;    // per receiving population: sum of immigration rates
    // per receiving population: cumulative normalised probabilities of the sources
    std::vector<std::vector<double>> migproblist;
    std::vector<std::vector<double>> design0list; // second per-population table, zero
    std::vector<long> nzero;         // per receiving population: routes fixed to zero
    long increment = 0;              // updates per step
    int cold = 0;                    // 1 for the cold chain
    double heat = 1.0;               // 1/temperature
    double averageheat = 1.0;        // average temperature under adaptive heating
    double varheat = 0.01;           // burn-in stop threshold on the variance ratio
    long chainnumber = 0;            // position in the universe
    struct proposal *proposal = nullptr; // the chain's genealogy proposal record
    // Moves whenever this chain's node blocks may have been written other
    // than by recomputing nodes (which changes their block_version), or its
    // genealogy replaced: first_smooth, swap_tree, and every step but a
    // genealogy or parameter update. The proposal's kept sibling halves
    // hold only within one value.
    std::uint64_t block_epoch = 0;
    struct migmove *migmove = nullptr;   // scratch of the joint M and migration-event update
    double essminimum = 20.0;        // burn-in stop threshold on the ESS
    long swapped = 0;                // swaps as colder partner since the last adaptation
    long heat_points = 0;            // adaptation points reached over the whole run
    double lnprior = 0.0;            // log prior density of param0
    time_t starttime = 0;            // start of the run
    long treesdone = 0;              // updates done by the cold chain
    long treestotal = 0;             // updates planned
    int in_burnin = 0;               // 1 while the burn-in runs
    // Automatic burn-in stops (cold chain); the size is the allocated length.
    std::vector<burnin_record> burnin_stops;
    long burnin_stops_count = 0;     // records in use
    convergence_record *convergence = nullptr; // Gelman-Rubin tables (cold chain)
    std::vector<double> likelihood;  // trace of ln P(D|G)
    long maxnumlike = 0;             // allocated length of likelihood
    long numlike = 0;                // entries in use
    double maxlikelihood = 0.0;      // best ln P(D|G) while sampling the replicate
    int in_last_chain = 0;           // 1 while the long chain is sampled
    double probg = 0.0;              // ln P(G | parameters)
    long rep = 0;                    // replicate under which samples are recorded
    long curreplicate = 0;           // replicate being run
    long repkeep = 1;                // replicate count for the convergence tables
    long migration_count = 0;        // migration events of the current genealogy
    long accept = 0;                 // genealogy updates accepted in the current step
    double accept_freq = 0.0;        // accepted updates summed over the steps
    long swaps = 0;                  // swaps as colder partner, for the progress line
    long G = 0;                      // entry of likelihood of the current genealogy
    long param_like_status = -1;     // last parameter update: 1 accepted, 0 rejected
    struct bayes *bayes = nullptr;   // the Bayesian record
    // Run files, opened by init_files in the cold chain.
    FILE *bayesfile = nullptr;
    znzfile *bayesmdimfile = nullptr; // the bayesallfile
    FILE *outfile = nullptr;
    FILE *treefile = nullptr;
    FILE *mighistfile = nullptr;
    FILE *skylinefile = nullptr;
    // Tree-file texts of the cold chain, per locus.
    std::vector<std::string> treespace; // printed genealogies (capacity 100,000 at first)
    std::vector<long> treespacenum;     // used length
    std::vector<long> treespacealloc;   // allocated length
    std::vector<double> besttreelike;   // best ln L of a printed genealogy
    // Marginal-likelihood block: one block of loci x (chains + 5) doubles; the
    // pointers below are its rows.
    std::vector<double> bf;
    double *bfscale = nullptr;       // loci: most negative float
    double *hmscale = nullptr;       // loci: harmonic-mean reference M_l
    double *hmscale2 = nullptr;      // loci: most negative float
    double *bfmeans = nullptr;       // loci x chains: running mean of each chain's ln L
    double *hm = nullptr;            // loci: harmonic-mean sum A_l
    double *bfcount = nullptr;       // loci: number of samples n_l
    long bfchains = 0;               // chains the block was made for
    std::vector<double> bfheat;      // loci x chains: running mean of each chain's heat
    std::vector<double> autocorrelation; // H + 1 running lag-1 autocorrelation
    std::vector<double> effective_n;     // H + 1 running effective sample size
    std::vector<double> auto_archive;    // collected over replicates (cold chain)
    std::vector<double> ess_archive;     // per slot: the smallest locus's effective sample size
    std::vector<double> ess_locus;       // loci x slots: effective sample size summed over replicates
    std::vector<long> accept_locus;      // loci x (n + 1): accepted proposals per locus (cold chain)
    std::vector<long> tried_locus;       // loci x (n + 1): tried proposals per locus
    // Mutation models, one per sublocus, with the per-locus sublocus ranges.
    std::vector<mutationmodel> mutationmodels;
    std::vector<long> firstsublocus; // per locus its first sublocus, then the total
    std::vector<long> sublocicount;  // per locus its number of subloci
    std::vector<long> maxpatterns;   // per locus the largest numpatterns
    // per locus: the cold chain's individual records kept after phasing
    std::vector<std::vector<individual>> haplotype_store;
    std::vector<long> haplotype_count;         // per locus: their count
    // Stored warnings of the run (cold chain), lines separated by newlines;
    // its size is the used length.
    std::string warningstore;
    long timeelements = 2;           // time elements of time-varying parameters
    std::vector<double> timeelement_bounds; // 0, bin, 2 x bin, ..., largest double
    std::vector<std::vector<double>> timeparams; // numpop2 x n multipliers (1.0)
    int has_unassigned = 0;          // the assign option
    long unassigned_count = 0;       // unassigned database: entries with sentinel
    std::vector<std::unique_ptr<unassigned_entry>> unassigned; // the entries, index = id
    long assign_accept = 0;          // accepted genealogy updates of the assignment kind
    // Sequencing-error state, per locus.
    int has_estimateseqerror = 0;    // the rate is estimated
    int seqerror_one_rate = 0;       // one common rate for the four bases
    std::vector<std::vector<double>> seqerror_samples; // recorded samples
    std::vector<long> seqerror_count;
    std::vector<long> seqerror_capacity;
    std::vector<long> seqerror_accepted;
    std::vector<long> seqerror_updates;
    long replicates = 1;             // replicates run per locus
    std::vector<long> accept_total;  // H + 1 accepted proposals (cold chain)
    std::vector<long> tried_total;   // H + 1 tried proposals (cold chain)
    int has_speciation = 0;          // the model has divergence events
    struct species *species = nullptr; // divergence entries
    long nspecies = 0;               // their count
    // Skyline bins of the cold chain (set up by setup_expected_events).
    skyline_bin *skyline = nullptr;
    long lchains = 1;                // the long-chain count kept by the driver
};

// The array of chains, index 0 the cold chain.
using universe = std::vector<world *>;

// After a step of update kind k (0 genealogy, 1 parameters, others those of
// the assignment, haplotypes, rates...): a genealogy or parameter update
// writes node blocks only by recomputing nodes, which changes their
// block_version (a rate update goes through first_smooth, which also moves
// the epoch); after any other step the kept sibling halves are forgotten.
inline void end_update_kind(world *w, long k) {
    if (k != 0 && k != 1)
        ++w->block_epoch;
}

world *create_world(world **slot, long loci);
void fill_worldoptions(worldoptions *wopt, options *options, long numpop);
void fill_worlddata(worlddata *wdata, world *world, data *data, long numpop, int summary_only);
void init_world(world *world, data *data, options *options);
void precalc_world(world *world);
void reprecalc_world(world *world, long index);
void polish_world(world *world);
int is_same(long a, long b);
void free_world(world *world, options *options);
void free_universe(universe &chains, options *options);
// The chain's current data log likelihood (0 before its trace has an entry).
double current_loglike(const world *chain);
// The mutation-rate modifier in use for the chain's locus (1 when none is set).
double locus_rate(const world *chain);

// Extends a per-locus list to `loci` entries with its last value (fallback
// when empty).
void extend_per_locus(std::vector<double> &list, long loci, double fallback);
// Completes the temperatures of a heated run with the default ladder.
void normalise_heating(options *o);
// Sizes the marginal-likelihood block of a chain for `chains` chains.
void setup_marginal_block(world *w, long chains);

// Process-wide values set by main.
extern int myID;        // process number, always 0
extern int numcpu;      // number of processes, always 1
extern int simulator;   // "-s": stop after printing the first start genealogy
extern char *generator; // name of the random generator (80 bytes)
