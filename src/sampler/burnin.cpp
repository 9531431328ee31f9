// Burn-in of a chain: the update loop, the automatic stop criteria, the
// tuning of the proposal windows and the table of stops.
#include "sampler/burnin.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/correlation.h"
#include "config/options.h"
#include "sampler/world.h"

long (*burnin_tree_update)(world *chain, long G, int reassign) = nullptr;
long (*burnin_swap_haplotypes)(world *chain) = nullptr;
double (*burnin_timeparam_update)(world *chain) = nullptr;
void (*burnin_change_freq)(world *chain) = nullptr;
void (*burnin_print_equilib)(world *chain) = nullptr;

namespace {

long chain_count(const world *chain) {
  const worldoptions *wo = chain->wopt;
  return (wo->heating && wo->heated_chains > 1) ? wo->heated_chains : 1;
}

void clock_text(char *text) {
  text[0] = '\0';
  get_time(text, "%H:%M:%S");
}

void print_stop_line(const world *chain, const burnin_record &r) {
  const double ratio = r.variance_old != 0.0 ? r.variance_new / r.variance_old : 0.0;
  switch (chain->wopt->burnin_autostop) {
    case 'e':
      std::printf("[%3i]            stopped at step %li with min(ess)=%.2f (var-ratio=%.2f/%.2f=%.3f, "
                  "avg(acceptance)=%.2f)\n",
                  0, r.step, r.minimal_ess, r.variance_new, r.variance_old, ratio, r.mean_acceptance);
      break;
    case 't':
      std::printf("[%3i]            stopped at step %li with avg(acceptance)=%.2f (var-ratio=%.2f/%.2f=%.3f, "
                  "min(ESS)=%.2f)\n",
                  0, r.step, r.mean_acceptance, r.variance_new, r.variance_old, ratio, r.minimal_ess);
      break;
    case 'a':
      std::printf("[%3i]            stopped at step %li with var-ratio=%.2f/%.2f=%.3f (min(ESS)=%.2f, "
                  "avg(acceptance)=%.2f)\n",
                  0, r.step, r.variance_new, r.variance_old, ratio, r.minimal_ess, r.mean_acceptance);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- pieces without a chain

long burnin_check_interval(long total) {
  long c = total > 100000 ? total / 10 : total / 3;
  return c < 1 ? 1 : c;
}

long burnin_minimum_steps(long total) { return total > 9999 ? 1000 : total / 10; }

int burnin_variance_stop(long i, long total, double v_new, double v_old, double tolerance) {
  return i > burnin_minimum_steps(total) && v_old > 0.0 && std::fabs(v_new / v_old - 1.0) < tolerance;
}

double autotune_window(double w, double acceptance, double target, double min, double max) {
  w *= acceptance > target ? 1.0101 : 0.99;
  if (w > max) w = max;
  if ((max - min) / 1000.0 > w) w = (max - min) / 1000.0;
  return w;
}

// ---------------------------------------------------------------- tuning

void autotune_proposal(world *chain, long j) {
  const worldoptions *wo = chain->wopt;
  if (!chain->in_burnin || !chain->cold || wo->nodata || !wo->autotune) return;
  bayes *b = chain->bayes;
  const long m = std::max(chain->numpop2 + 1, 10L);
  const long tried = b->tried[j];
  if (tried == 0 || tried % m != 0) return;
  const double a = (double)b->accepted[j] / (double)(tried + 1);
  b->window[j] = autotune_window(b->window[j], a, wo->autotune_acceptance, b->min[j], b->max[j]);
}

// ---------------------------------------------------------------- stop test

int auto_stop_burnin(world *chain, long i, long total, double *var, double *autocorrelations,
                     double *ess) {
  const worldoptions *wo = chain->wopt;
  bayes *b = chain->bayes;
  const double v_old = *var;
  single_chain_var(chain, i, var, autocorrelations, ess);
  const int crit_a = burnin_variance_stop(i, total, *var, v_old, chain->varheat);

  // The effective sample sizes of the free parameters and of the likelihood.
  const long n = b->numparams;
  static thread_local std::vector<double> free_ess;
  free_ess.clear();
  for (long p = 0; p < n; p++)
    if (b->map[p].target == p) free_ess.push_back(ess[p]);
  free_ess.push_back(ess[n]);
  double min_ess = 0.0;
  const int all_ess = max_ess(free_ess.data(), (long)free_ess.size(), &min_ess, chain->essminimum);

  double mean_acc = -1.0;
  if (wo->bayes_infer) {
    double sum = 0.0;
    long count = 0;
    for (long p = 0; p < chain->numpop2 + b->rate_on; p++) {
      long t;
      if (shortcut(p, b, &t)) continue;
      sum += (double)b->accepted[t] / (double)(b->tried[t] + 1);
      count++;
    }
    mean_acc = count > 0 ? sum / (double)count : 0.0;
  }

  const char mode = wo->burnin_autostop;
  int stop = 0;
  switch (mode) {
    case 't': {
      const double target = wo->autotune_acceptance;
      stop = mean_acc > target - 0.05 && mean_acc < target + 0.05;
      break;
    }
    case 'e':
      stop = all_ess;
      break;
    case 'a':
      stop = crit_a;
      break;
    default:
      stop = 0;
  }
  if ((i == total || stop) && chain->cold && mode != ' ') {
    burnin_record r{chain->locus, chain->curreplicate, i, min_ess, mean_acc, *var, v_old};
    chain->burnin_stops.push_back(r);
  }
  return stop;
}

// ---------------------------------------------------------------- the loop

void burnin_bayes(world *chain) {
  worldoptions *wo = chain->wopt;
  const long total = chain->increment * wo->burn_in;
  if (total <= 0) return;
  const long c = burnin_check_interval(total);
  single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
  double var = 3.4028234663852886e38;
  const long slots = chain->bayes->numparams + 1;
  std::vector<double> autocorrelations(slots, 0.0), ess(slots, 0.0);
  const time_t start = std::time(nullptr);
  bool forecast_done = false;
  const long genealogy_slot = chain->bayes->numparams;

  for (long i = 1; i <= total; i++) {
    if (chain->cold && wo->progress && !forecast_done && i % c == 0) {
      const long p = (100 * i - 100) / total;
      if (p > 0) {
        const long chains = chain_count(chain);
        const double elapsed = std::difftime(std::time(nullptr), start);
        const long seconds = (long)std::trunc(100.0 * elapsed / (double)(p * chains)) * chains;
        char now[1024];
        clock_text(now);
        std::printf("%s   %s in %li seconds\n", now, "Burn-in complete ", seconds);
        forecast_done = true;
      }
    }
    const double u = randum();
    int k = 0;
    while (k < 6 && u > wo->updateprob[k]) k++;
    switch (k) {
      case 0:
      case 4:
        if (burnin_tree_update) {
          const long r = burnin_tree_update(chain, chain->G, k == 4 ? chain->has_unassigned : 0);
          chain->bayes->accepted[genealogy_slot] += r;
          chain->bayes->tried[genealogy_slot] += 1;
        }
        break;
      case 1:
        chain->param_like_status = bayes_update(chain);
        chain->probg = chain->bayes->lnpgparam;
        break;
      case 2:
        if (burnin_swap_haplotypes) burnin_swap_haplotypes(chain);
        break;
      case 3:
        if (burnin_timeparam_update) chain->probg = burnin_timeparam_update(chain);
        break;
      case 5:
        if (burnin_change_freq) burnin_change_freq(chain);
        break;
      default:
        SIG_ERROR("failure in choosing among updates -- Bayes");
    }
    if (i % c == 0 && auto_stop_burnin(chain, i, total, &var, autocorrelations.data(), ess.data())) break;
  }
  chain->treesdone += total;
}

void burnin_chain(world *chain) {
  worldoptions *wo = chain->wopt;
  const long treeprint = wo->treeprint;
  wo->treeprint = 0;
  chain->in_burnin = 1;
  if (chain->cold && burnin_print_equilib) burnin_print_equilib(chain);
  const size_t records_before = chain->burnin_stops.size();
  burnin_bayes(chain);
  bayes *b = chain->bayes;
  std::fill(b->counters.begin(), b->counters.end(), 0);
  if (chain->cold && chain->burnin_stops.size() > records_before)
    print_stop_line(chain, chain->burnin_stops.back());
  wo->treeprint = treeprint;
  chain->in_burnin = 0;
}

long expected_end_burnin(world *chain, long start, const char *text, long percent) {
  const long now = (long)std::time(nullptr);
  if (start == 0) return now;
  if (percent <= 0) return 0;
  const long seconds = (long)std::trunc((double)(now - start) * 100.0 / (double)percent) * chain_count(chain);
  char clock[1024];
  clock_text(clock);
  std::printf("%s   %s in %li seconds\n", clock, text, seconds);
  return seconds;
}

void print_burnin_stop(FILE *out, world **universe, options *opt) {
  world *cold = universe[0];
  const char mode = opt->burn_in_kind;
  std::fprintf(out, "\n\n\nStop of burn-in phase due to convergence\n");
  std::fprintf(out, "----------------------------------------\n");
  switch (mode) {
    case 'a':
      std::fprintf(out, "[Stopping criteria was: Variance ratio between the last two groups of 1000 steps < %f]\n\n",
                   cold->varheat);
      break;
    case 'e':
      std::fprintf(out, "[Stopping criteria was: All effective MCMC sample sizes > %f]\n\n", cold->essminimum);
      break;
    case 't':
      std::fprintf(out, "[Stopping criteria was: reached prescribed acceptance ratio of %f]\n\n",
                   opt->auto_tune_target);
      break;
    default:
      std::fprintf(out, "\n\n");
  }
  std::fprintf(out, "Locus  Replicate  Steps  ESS*    Accept* Variance ratio (new/old variance)\n");
  std::fprintf(out, "-----  ---------  ------ ------- ------- ---------------------------------\n");
  long replicates = (opt->replicate && opt->replicate_count > 0) ? opt->replicate_count : 1;
  if (opt->replicate && opt->replicate_count <= 0) replicates = std::max(opt->long_chains, 1L);
  const long count = std::min((long)cold->burnin_stops.size(), replicates * std::max(cold->loci, 1L));
  for (long k = 0; k < count; k++) {
    const burnin_record &r = cold->burnin_stops[k];
    if (!(r.variance_old > 0.0)) continue;
    std::fprintf(out, "%5li  %5li  %10li   %6.1f %6.4f %10.4f (%f/%f)\n", r.locus + 1, r.replicate, r.step,
                 r.minimal_ess, r.mean_acceptance, r.variance_new / r.variance_old, r.variance_new,
                 r.variance_old);
  }
  std::fprintf(out, "(*=worst)\n\n");
}
