// Proposal-window tuning, the automatic stop test of the burn-in, the
// forecast line and the table of burn-in stops.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/correlation.h"
#include "config/options.h"
#include "pdf/pdf_report.h"
#include "sampler/burnin.h"
#include "sampler/world.h"

namespace {

// Used to scale the time forecast: without heating, or with a single heated chain, the factor is
// 1.
long chain_count(const world *chain) {
  const worldoptions *wo = chain->wopt;
  return (wo->heating && wo->heated_chains > 1) ? wo->heated_chains : 1;
}

void clock_text(char *text) {
  text[0] = '\0';
  get_time(text, "%H:%M:%S");
}

}  // namespace

// ---------------------------------------------------------------- pieces without a chain

long burnin_check_interval(long total) {
  // Above 100000 steps the interval is a tenth, otherwise a third: 200000 gives 20000 and 9000
  // gives 3000. Totals below 3 would give 0 and are raised to 1.
  long c = total > 100000 ? total / 10 : total / 3;
  return c < 1 ? 1 : c;
}

// A tenth of short burn-ins, so 5000 gives 500, and a flat 1000 from 10000 steps on.
long burnin_minimum_steps(long total) { return total > 9999 ? 1000 : total / 10; }

// True once the variance has changed by less than tolerance, relative to the old one: 1.02 after
// 1.00 passes at 0.05. v_old is tested before the division, so a first call with no earlier
// variance cannot stop the burn-in.
int burnin_variance_stop(long i, long total, double v_new, double v_old, double tolerance) {
  return i > burnin_minimum_steps(total) && v_old > 0.0 && std::fabs(v_new / v_old - 1.0) < tolerance;
}

// Widens the window by about 1% when too much is accepted and narrows it by 1% otherwise, equality
// included. One step each way nearly cancels, as 1.0101 * 0.99 = 0.999999. The result is held
// between a thousandth of the range and max: for 0 to 10 the floor is 0.01.
double autotune_window(double w, double acceptance, double target, double min, double max) {
  w *= acceptance > target ? 1.0101 : 0.99;
  if (w > max) w = max;
  if ((max - min) / 1000.0 > w) w = (max - min) / 1000.0;
  return w;
}

// ---------------------------------------------------------------- tuning

void autotune_proposal(world *chain, long j) {
  const worldoptions *wo = chain->wopt;
  // Windows move only during burn-in and only on the cold chain; in sampling they stay fixed.
  if (!chain->in_burnin || !chain->cold || wo->nodata || !wo->autotune) return;
  bayes *b = chain->bayes;
  // A parameter is adjusted when its own count of tries is a multiple of m, so each step rests on
  // new tries. With numpop2 = 4, m is 10; with 16 it is 17.
  const long m = std::max(chain->numpop2 + 1, 10L);
  const long tried = b->tried[j];
  // Zero needs its own test because 0 % m is 0 as well.
  if (tried == 0 || tried % m != 0) return;
  const double a = (double)b->accepted[j] / (double)(tried + 1);
  b->window[j] = autotune_window(b->window[j], a, wo->autotune_acceptance, b->min[j], b->max[j]);
}

// ---------------------------------------------------------------- stop test

int auto_stop_burnin(world *chain, long i, long total, double *var, double *autocorrelations,
                     double *ess) {
  const worldoptions *wo = chain->wopt;
  bayes *b = chain->bayes;
  // Must be saved before single_chain_var, which receives var to update; the ratio test compares
  // the values before and after that call.
  const double v_old = *var;
  single_chain_var(chain, i, var, autocorrelations, ess);
  const int crit_a = burnin_variance_stop(i, total, *var, v_old, chain->varheat);

  // The effective sample sizes of the free parameters and of the likelihood.
  const long n = b->numparams;
  // Kept between calls to reuse its memory, with one copy per thread so that chains on different
  // threads do not share it. It must be cleared on each call.
  static thread_local std::vector<double> free_ess;
  free_ess.clear();
  // A parameter counts when it is its own target. Those mapped to another would repeat that one's
  // sample size, and fixed ones have none of their own.
  for (long p = 0; p < n; p++)
    if (b->map[p].target == p) free_ess.push_back(ess[p]);
  // The likelihood's value follows those of the parameters, so ess must hold numparams + 1
  // entries.
  free_ess.push_back(ess[n]);
  double min_ess = 0.0;
  const int all_ess = max_ess(free_ess.data(), (long)free_ess.size(), &min_ess, chain->essminimum);

  // Stays -1 in the record when no acceptance ratio is computed.
  double mean_acc = -1.0;
  if (wo->bayes_infer) {
    double sum = 0.0;
    long count = 0;
    for (long p = 0; p < chain->numpop2 + b->rate_on; p++) {
      long t;
      // shortcut also sets t, the index whose counters are read below; parameters it reports are
      // left out of the mean.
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
      // The mean must lie strictly within 0.05 of the target: for 0.44, between 0.39 and 0.49.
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
  // One record per finished burn-in, whether the test stopped it or it ran to its last step.
  // Heated chains and mode ' ' leave none.
  if ((i == total || stop) && chain->cold && mode != ' ') {
    burnin_record r{chain->locus, chain->curreplicate, i, min_ess, mean_acc, *var, v_old};
    // The records are sized at set-up and doubled when full.
    if (chain->burnin_stops_count >= (long)chain->burnin_stops.size())
      chain->burnin_stops.resize(std::max<size_t>(1, 2 * chain->burnin_stops.size()));
    // The vector may be longer than its used part; burnin_stops_count tells how many records are
    // valid.
    chain->burnin_stops[chain->burnin_stops_count++] = r;
  }
  return stop;
}

// Works in two stages: a call with start 0 returns the current time, to be passed as start later,
// and later calls print and return a forecast in seconds. The caller must keep the two meanings
// apart.
long expected_end_burnin(world *chain, long start, const char *text, long percent) {
  const long now = (long)std::time(nullptr);
  if (start == 0) return now;
  if (percent <= 0) return 0;
  // Scales the elapsed time to 100 percent and multiplies by the number of chains: 30 seconds at
  // 25 percent gives 120, and with 4 chains 480. This is the whole duration, not what remains.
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
  // Replicates without a positive count are taken from the number of long chains, at least one.
  if (opt->replicate && opt->replicate_count <= 0) replicates = std::max(opt->long_chains, 1L);
  // Prints at most one row per replicate and locus, and never more than were recorded: 3
  // replicates of 2 loci allow 6 rows.
  const long count = std::min(cold->burnin_stops_count, replicates * std::max(cold->loci, 1L));
  for (long k = 0; k < count; k++) {
    const burnin_record &r = cold->burnin_stops[k];
    // Records without an earlier variance have no ratio to show. Written as a negation, the test
    // skips NaN too.
    if (!(r.variance_old > 0.0)) continue;
    std::fprintf(out, "%5li  %5li  %10li   %6.1f %6.4f %10.4f (%f/%f)\n", r.locus + 1, r.replicate, r.step,
                 r.minimal_ess, r.mean_acceptance, r.variance_new / r.variance_old, r.variance_new,
                 r.variance_old);
  }
  std::fprintf(out, "(*=worst)\n\n");
  pdf_burnin_stops(cold, replicates);
}
