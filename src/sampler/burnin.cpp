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
#include "foundation/errors.h"
#include "sampler/burnin_services.h"
#include "sampler/migmove.h"
#include "sampler/progress.h"
#include "config/options.h"
#include "sampler/world.h"

namespace {

// Burn-ins run one after the other, so burnin_bayes multiplies its forecast by this count. It is 1
// unless heating is on with more than one chain.
long chain_count(const world *chain) {
  const worldoptions *wo = chain->wopt;
  return (wo->heating && wo->heated_chains > 1) ? wo->heated_chains : 1;
}

// The autostop letter picks the statistic that leads the line, with the other two in brackets; any
// other setting prints nothing.
void print_stop_line(const world *chain, const burnin_record &r) {
  // An old variance of zero gives a ratio of 0 instead of a division by zero.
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

// ---------------------------------------------------------------- the loop

void burnin_bayes(world *chain) {
  worldoptions *wo = chain->wopt;
  const long total = chain->increment * wo->burn_in;
  if (total <= 0) return;
  const long c = burnin_check_interval(total);
  single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
  double var = 3.4028234663852886e38;
  // One slot per parameter plus a last one, at index numparams, for the genealogy.
  const long slots = chain->bayes->numparams + 1;
  std::vector<double> autocorrelations(slots, 0.0), ess(slots, 0.0);
  const double start = progress_clock();
  bool forecast_done = false;
  const long genealogy_slot = chain->bayes->numparams;

  for (long i = 1; i <= total; i++) {
    // SIGINT or SIGTERM: the driver ends the run after the burn-in.
    if (interrupt_requested()) break;
    if (chain->cold && wo->progress) {
      // The heated chains' burn-ins follow the cold chain's.
      if (!forecast_done && i % c == 0 && i > 1) {
        // Made once, at the first check interval past update 1, when some elapsed time exists to
        // extrapolate from.
        print_phase_forecast("Burn-in",
                             burnin_seconds_left(i, total, chain_count(chain), progress_clock() - start));
        forecast_done = true;
      }
      progress_status(chain, "burn-in step", i, total, i);
    }
    const double u = randum();
    // The entries of updateprob are cumulative bounds: k becomes the first index whose bound is
    // not below u. With bounds 0.4 and 0.9 a draw of 0.5 gives k = 1. A draw above all six leaves
    // k at 6, which ends in the default case.
    int k = 0;
    while (k < 6 && u > wo->updateprob[k]) k++;
    switch (k) {
      case 0:
      case 4:
      {
        const long r = tree_update(chain, chain->G, k == 4 ? chain->has_unassigned : 0);
        chain->bayes->accepted[genealogy_slot] += r;
        chain->bayes->tried[genealogy_slot] += 1;
        break;
      }
      case 1:
        chain->param_like_status = parameter_update(chain);
        chain->probg = chain->bayes->lnpgparam;
        break;
      case 2:
        swap_haplotypes(chain);
        break;
      case 3:
      {
        long accepted = 0;
        chain->probg = bayes_update_timeparam(chain, &accepted);
      }
        break;
      case 5:
        change_freq(chain);
        break;
      default:
        SIG_ERROR("failure in choosing among updates -- Bayes");
    }
    end_update_kind(chain, k);
    if (i % c == 0 && auto_stop_burnin(chain, i, total, &var, autocorrelations.data(), ess.data())) break;
  }
  // The full length is added even after an early stop, so the progress count does not lag behind
  // the plan.
  chain->treesdone += total;
}

void burnin_chain(world *chain) {
  worldoptions *wo = chain->wopt;
  const long treeprint = wo->treeprint;
  // Tree printing is off while the burn-in runs; the saved setting is put back below, so a return
  // added in between would leave it off.
  wo->treeprint = 0;
  chain->in_burnin = 1;
  if (chain->cold) print_menu_equilib(chain);
  // The count before the burn-in tells whether this chain added a stop record; without the
  // comparison an older chain's record could be printed.
  const long records_before = chain->burnin_stops_count;
  burnin_bayes(chain);
  bayes *b = chain->bayes;
  // Cleared so that the counts of the burn-in do not run on into the sampling.
  std::fill(b->counters.begin(), b->counters.end(), 0);
  if (chain->cold && chain->burnin_stops_count > records_before)
    print_stop_line(chain, chain->burnin_stops[chain->burnin_stops_count - 1]);
  wo->treeprint = treeprint;
  chain->in_burnin = 0;
}

