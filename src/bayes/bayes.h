// The Bayesian record of one chain: parameter map, per-parameter prior
// numbers and proposal windows, acceptance counters, stored posterior rows
// and the bookkeeping of the histograms and the bayesallfile.
#pragma once

#include <string>
#include <vector>

#include "bayes/histogram.h"
#include "bayes/hyperprior.h"
#include "bayes/timedep.h"

struct world;
struct options;
struct data;
struct prior;

// Marks a parameter that is not estimated.
constexpr long BAYES_FIXED = -999;

// Prior kinds are those of bayes/prior.h (UNIFORMPRIOR ... NORMALPRIOR).

// One entry per parameter position.
struct bayes_map {
  long index;   // the entry's own position
  long target;  // position whose value this one takes; BAYES_FIXED when fixed
};

// One kept uniform log prior term (bayes::prior_kept): -ln(range) for a
// positive range, else the range itself. -0.0 is a consistent start: its
// term is -0.0.
struct prior_term_kept {
  double range = -0.0;
  double term = -0.0;
};

struct bayes {
  // hyperpriors
  long hyper_interval = 1000;      // gamma proposals between two hyperprior redraws
  int hyper_on = 0;                // hyperpriors in use
  double hyper_mean_factor = 1.0;  // first multiplier of bayes-hyperpriors
  double hyper_alpha_factor = 0.0; // second multiplier; > 0 redraws the shape
  std::vector<hyperprior> hyperpriors;  // n records when hyper_on

  long numpop2 = 0;    // numpop * numpop
  long numparams = 0;  // n: numpop2 + rate_on + 2 * divergence events
  std::vector<bayes_map> map;  // the parameter map, n entries

  // One block of 6n+2 doubles carved into the six arrays below (in order).
  std::vector<double> param_block;
  double *priormean = nullptr;  // prior mean (same values as mean)
  double *window = nullptr;     // proposal window, tuned in the burn-in
  double *min = nullptr;        // lower prior bound
  double *max = nullptr;        // upper prior bound
  double *mean = nullptr;       // prior mean
  double *binwidth = nullptr;   // histogram bin width (max - min) / bins

  // One block of 3n doubles: shape, configured shape, scale of the
  // truncated gamma of the gamma, exponential and multiplier kinds.
  std::vector<double> shape_block;
  double *alpha = nullptr;
  double *alpha_start = nullptr;
  double *beta = nullptr;

  // Log normaliser of the truncated gamma prior of each position,
  // ln Gamma(a) + a ln b + ln(P(a, max/b) - P(a, min/b)); kept current
  // whenever alpha or beta change so the prior sum needs no incomplete
  // gamma evaluation.
  std::vector<double> prior_lognorm;
  std::vector<double> prior_lognorm_alpha;  // alpha and beta the normaliser was made for
  std::vector<double> prior_lognorm_beta;

  // Posterior rows, each n+2 doubles: ln_post, ln_data_like, values.
  std::vector<double> samples;
  long samples_allocated = 0;  // rows allocated
  long samples_used = 0;       // rows in use

  double lnpgparam = 0.0;  // current ln P(G | parameters)

  // One block of 2n+4 counters: accepted from element 0, tried from n+1.
  // Slot n of each belongs to the genealogy updates.
  std::vector<long> counters;
  long *accepted = nullptr;
  long *tried = nullptr;

  // Posterior histograms: one per locus, plus one for all loci when there
  // is more than one locus (filled by the histogram code).
  std::vector<bayeshistogram> histograms;

  const char *matrix_ordered = nullptr;  // the chain's ordered custom matrix (not owned)
  int rate_on = 0;                 // rate modifier estimated
  long allfile_interval = 1;       // every how many samples a bayesallfile line
  int maxtype = 4;                 // bayes-posteriormaxtype
  std::vector<double> hist_work_a; // per position, log normaliser of the combined posterior
  int allfile_started = 0;         // first bayesallfile line written
  long allfile_linesize = 0;       // bayesallfile line buffer size
  long progress_bufsize = 0;       // progress text buffer size
  std::vector<long> allfile_counts;  // per locus, samples offered to the bayesallfile
  std::string allfile_line;          // the bayesallfile line being built, reused for every line
  std::vector<char> allfile_written; // per position, value already in the line being built
  std::vector<double> prior_density; // prior density at every histogram bin midpoint

  // The run's option record (owned by main, outlives the chains); the
  // bayesallfile lines read the marginal-likelihood settings from it.
  options *run_options = nullptr;

  // Time-dependent multipliers: their columns and posterior histograms.
  timeparam_record sky;

  // Scratch copy of the parameter vector for one update (sized once).
  std::vector<double> param_copy;

  // Per position the uniform log prior term of the last range; bayes_lnprior
  // takes it again only when the range differs bit for bit (sized with the
  // arrays).
  std::vector<prior_term_kept> prior_kept;
};

// Set-up and lifetime.
void bayes_init(bayes *b, world *chain, options *opt);
long setup_bayes_map(bayes_map *map, world *chain, long count);
// The map from the ordered custom-migration text alone (the work of
// setup_bayes_map, without a chain).
// custm (the square form) is only printed in the error message; may be null.
long setup_bayes_map_text(bayes_map *map, const char *custm2, long numpop,
                          long rate_on, long count, const char *custm);
void bayes_fill(world *chain, options *opt);
void select_prior_param(int kind, long position, bayes *b, const prior *p);
void bayes_reset(world *chain);
void bayes_free(world *chain);
// Allocates the arrays of a record for n parameters (steps 5 and 6 of the
// set-up); used by bayes_init and by tests that build a record by hand.
void bayes_alloc_arrays(bayes *b, long n);

void check_min_max_param(double *value, double min, double max);
void bayes_check_and_fix_param(world *chain);

// Parameter update. The record is allocated with `new bayes()` by the
// chain set-up and released by bayes_free.
long bayes_update(world *chain);
// One Metropolis-Hastings proposal of a position (bayes_update's): a
// rejected Theta or migration rate is left for the caller to write back
// from its copy of the vector before the proposal.
double uniform_proposal(long position, world *chain, int *accepted);
double bayes_set_param(double *param, long position, const char *matrix_ordered,
                       long numpop, double value);
double probg_treetimes(world *chain);
// probg_treetimes for a chain whose multipliers are all 1 (timeparams_active
// false), for callers that asked that once for several densities.
double probg_treetimes_constant(world *chain);
// The same for parameters just proposed: the kept densities (of earlier
// parameters) are not asked; the value is kept for the next request.
double probg_treetimes_proposed(world *chain);
// Brings the chain's migration tables up to date after position pos was
// written (every row when the value is tied to rates of other rows).
void bayes_refresh_migration(world *chain, long pos);
struct timelist;
struct species;
struct nodelet;
// Scales of the rates of a locus, as the genealogy proposal uses them:
// coalescence with Theta x theta, migration with geo x M x mig.
struct probg_scales {
  double theta = 1.0;           // mutation-rate modifier x inheritance scalar
  double mig = 1.0;             // 1 / mutation-rate modifier
  const double *geo = nullptr;  // geographic weight per position, or none
};
probg_scales probg_chain_scales(const world *chain);
// The density from the time list, the parameter vector and the divergence
// events (scales null: all 1). The last two densities taken from a list's
// statistics are kept with their inputs; ask_kept false skips asking them
// (parameters just proposed), the value is kept all the same.
double probg_treetimes_core(const timelist *tl, const double *param, long numpop, long rate_on,
                            const species *events, long nevents, const probg_scales *scales = nullptr,
                            bool ask_kept = true);
// The divergence parts of the density, shared by its constant and its
// time-dependent form; each returns sum with its terms added in order. The
// lineages of lin[] that waited through [tprev, t) without their population
// diverging:
double probg_add_divergence_waits(double sum, const long *lin, double tprev, double t,
                                  const double *param, long numpop, long rate_on,
                                  const species *events, long nevents);
// A divergence node at t (nothing when no event belongs to its population):
double probg_add_divergence_point(double sum, const nodelet *node, double t, const double *param,
                                  long numpop, long rate_on, const species *events, long nevents);
// Number of events (non-tip entries) the density counts.
long probg_event_count(const world *chain);

int bayes_accept(double newval, double oldval, double heat, double extra);
// The Metropolis decision for a log acceptance ratio a < 0 and a uniform
// draw u: a > ln u, the same decision for every a and u (NaN rejects).
bool log_ratio_accepts(double a, double u);
void traverse_adjust(nodelet *node, double factor);
void recalc_timelist(world *chain, double new_rate, double old_rate);
void print_bayes_verbose(long position, world *chain, int accepted, double newval);
void calculate_plotter_priors(world *chain);
// Slice sampling of one parameter (drawn position d).
double expslice(double *value, long d, world *chain, double (*ratio)(bayes *, long, double, double));
void set_slice_param(long position, world *chain, double value);
// Log prior of the whole parameter vector (every non-fixed position).
double bayes_lnprior(world *chain);
