// The Metropolis-Hastings update of one parameter, the rescaling of node
// times for the rate modifier, and the verbose trace line.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "data/likelihood.h"
#include "sampler/burnin.h"
#include "sampler/tree.h"
#include "sampler/world.h"

// ---------------------------------------------------------------- rescaling node times

namespace {

// Multiplies every node time below the root by factor and brings branch
// lengths, conditional likelihoods, the time list and the data likelihood
// up to date.
void rescale_genealogy(world *chain, double factor) {
  if (chain->root == nullptr) return;
  first_smooth(chain, chain->locus);
  nodelet *below = chain->root->next->back;
  chain_treelength(chain);  // the recorded tree length stays the one before the rescaling
  traverse_adjust(below, factor);
  set_v(crawlback(chain->root->next));  // branch lengths of the whole genealogy from the MRCA
  first_smooth(chain, chain->locus);
  construct_tymelist(chain, chain->treetimes);
  const double like = treelikelihood(chain);
  if (chain->G >= 0 && chain->G < (long)chain->likelihood.size()) chain->likelihood[chain->G] = like;
}

}  // namespace

void recalc_timelist(world *chain, double new_rate, double old_rate) {
  rescale_genealogy(chain, new_rate / old_rate);
}

// ---------------------------------------------------------------- the update

namespace {

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

}  // namespace

double bayes_lnprior(world *chain) {
  bayes *b = chain->bayes;
  // The sum is taken after every update, and most priors are uniform: their
  // terms are formed here as log_prior_uni_b forms them, with -ln(range)
  // kept per position. The arrays are read through locals: the densities
  // called for other kinds change none of them.
  const long n = b->numparams;
  const bool keep = bookkeeping_speedups && (long)b->prior_kept.size() == n;
  const bayes_map *map = b->map.data();
  const double *param = chain->param0.data();
  const double *min = b->min, *max = b->max;
  const log_prior_1_fn *densities = log_prior_1.data();
  prior_term_kept *kept = b->prior_kept.data();
  // The rate in use lives with the locus, not in the vector.
  const long rate_pos = b->rate_on ? b->numpop2 : -1;
  double sum = 0.0;
  for (long i = 0; i < n; i++) {
    if (map[i].target == BAYES_FIXED) continue;
    const double v = i == rate_pos ? chain->wopt->mu_rates[chain->locus] : param[i];
    const log_prior_1_fn density = densities[i];
    if (!keep || density != log_prior_uni1) {
      sum += density(chain, i, v);
      continue;
    }
    const double lo = min[i], hi = max[i];
    if (v > hi || v < lo) {
      sum += BAYES_NEG_FLT;
      continue;
    }
    const double range = hi - lo;
    prior_term_kept &k = kept[i];
    if (!same_bits(k.range, range)) {
      k.range = range;
      k.term = range > 0.0 ? -std::log(range) : range;
    }
    sum += k.term;
  }
  return sum;
}

double uniform_proposal(long f, world *chain, int *accepted) {
  bayes *b = chain->bayes;
  worldoptions *wo = chain->wopt;
  const long numpop2 = chain->numpop2;
  const long locus = chain->locus;
  double *param = chain->param0.data();
  // The update changes no multiplier, so whether they are in use is asked
  // once for both densities; the locus's scales change only with the rate.
  // The density's other inputs are asked once too (probg_treetimes_constant
  // reads the same ones).
  const bool sky = timeparams_active(chain);
  probg_scales sc = probg_chain_scales(chain);
  const long numpop = chain->numpop, rate_on = b->rate_on;
  const species *events = chain->species;
  const long nevents = chain->has_speciation ? chain->nspecies : 0;
  auto constant = [&](bool ask_kept) {
    return probg_treetimes_core(chain->treetimes, param, numpop, rate_on, events, nevents, &sc, ask_kept);
  };
  auto density = [&] { return sky ? probg_treetimes_sky(chain) : constant(true); };
  auto density_proposed = [&] { return sky ? probg_treetimes_sky(chain) : constant(false); };
  const double lnG_old = density();
  double u = randum();
  double oldval, newval, h, lnG_new;
  // Only the data likelihood is tempered: a heated chain targets
  // P(D|G)^heat P(G|theta) p(theta), the same target its genealogy update
  // and the swaps between chains assume, and the power posterior that the
  // thermodynamic integration of the marginal likelihood needs.
  double data_change = 0.0;
  int is_mean = 0;
  long event = -1;
  int group;
  if (f < numpop2) {
    group = 0;
    oldval = param[f];
    newval = propose_new[f](f, chain, &u, oldval);
    check_min_max_param(&newval, b->min[f], b->max[f]);
    h = hastings_ratio[f](b, f, newval, oldval, b->window[f], u);
    h += log_prior_ratio[f](b, f, newval, oldval);
    bayes_set_param(param, f, b->matrix_ordered, chain->numpop, newval);
    bayes_refresh_migration(chain, f);
    lnG_new = density_proposed();
  } else if (b->rate_on && f == numpop2) {
    group = 2;
    oldval = wo->mu_rates[locus];
    newval = propose_new[f](f, chain, &u, oldval);
    check_min_max_param(&newval, b->min[f], b->max[f]);
    h = hastings_ratio[f](b, f, newval, oldval, b->window[f], u);
    h += log_prior_ratio[f](b, f, newval, oldval);
    // Rescaling the node times changes the data likelihood too; with the
    // Jacobian of the rescaling the genealogy terms cancel and the data
    // decide, as they must for a rate that only the data inform.
    const double lnL_old = current_loglike(chain);
    const long events = probg_event_count(chain);
    wo->mu_rates[locus] = newval;
    wo->lmu_rates[locus] = std::log(newval);
    bayes_refresh_migration(chain, f);
    rescale_genealogy(chain, newval / oldval);
    sc = probg_chain_scales(chain);
    lnG_new = density_proposed();
    data_change = current_loglike(chain) - lnL_old;
    h += (double)events * std::log(newval / oldval);
  } else {
    group = 3;
    oldval = param[f];
    double r = u;
    event = propose_new_spec_mu(chain, f, &is_mean, &newval, &r);
    h = hastings_ratio[f](b, f, newval, oldval, b->window[f], r);
    h += log_prior_ratio[f](b, f, newval, oldval);
    param[f] = newval;
    bayes_refresh_migration(chain, f);
    lnG_new = density_proposed();
  }

  const double a = lnG_new - lnG_old + h + data_change * chain->heat;
  // Without data the step still needs the genealogy's density: a kernel
  // that draws from the prior would otherwise leave the genealogy behind.
  const int ok = a >= 0.0 ? 1 : (log_ratio_accepts(a, randum()) ? 1 : 0);
  if (ok) {
    *accepted = 1;
    if (chain->heat > 0.999999999999999 && wo->verbose && wo->progress)
      print_bayes_verbose(f, chain, 1, newval);
    return lnG_new;
  }
  *accepted = 0;
  switch (group) {
    case 0:
      // The caller writes the whole vector back and refreshes the tables
      // (writing the old value through the links would not restore every
      // linked rate bit for bit).
      break;
    case 2:
      rescale_genealogy(chain, oldval / newval);
      wo->mu_rates[locus] = oldval;
      wo->lmu_rates[locus] = std::log(oldval);
      param[f] = oldval;
      bayes_refresh_migration(chain, f);
      break;
    default: {
      param[f] = oldval;
      if (event >= 0 && chain->species != nullptr) {
        species *s = &chain->species[event];
        if (is_mean)
          s->D = (float)oldval;
        else
          s->S = (float)oldval;
        if (s->kind == 't') {
          for (long k = 0; k < chain->nspecies; k++) {
            species *o = &chain->species[k];
            if (o->kind != 't' || o->from != s->from) continue;
            o->D = s->D;
            o->S = s->S;
            const long dpos = numpop2 + b->rate_on + 2 * o->ordinal;
            param[dpos] = s->D;
            param[dpos + 1] = s->S;
          }
        }
      }
      break;
    }
  }
  return lnG_old;
}

long bayes_update(world *chain) {
  bayes *b = chain->bayes;
  worldoptions *wo = chain->wopt;
  const long n = b->numparams;
  const long numpop = chain->numpop, numpop2 = chain->numpop2;

  // Nothing to draw when every parameter is fixed.
  bool any_free = false;
  for (long i = 0; i < n && !any_free; i++) any_free = b->map[i].target != BAYES_FIXED;
  if (!any_free) return 0;
  long d;
  do {
    d = random_integer(0, n - 1);
  } while (b->map[d].target == BAYES_FIXED);
  const long f = b->map[d].target;

  double *copy = b->param_copy.data();
  std::copy(chain->param0.begin(), chain->param0.begin() + n, copy);
  if (b->rate_on) copy[numpop2] = wo->mu_rates[chain->locus];

  const int group = d < numpop ? 0 : (d < numpop2 ? 1 : ((b->rate_on && d == numpop2) ? 2 : 3));
  int accepted = 0;
  double lnG;
  if (group < 3 && wo->slice_sampling[group]) {
    double value = group == 2 ? wo->mu_rates[chain->locus] : chain->param0[f];
    lnG = expslice(&value, d, chain, log_prior_ratio[f]);
    accepted = 1;
  } else {
    lnG = uniform_proposal(f, chain, &accepted);
  }

  if (accepted) {
    b->lnpgparam = lnG;
    chain->probg = lnG;
    b->accepted[d]++;
    autotune_proposal(chain, d);
  } else {
    autotune_proposal(chain, d);
    std::copy(copy, copy + n, chain->param0.begin());
    if (group == 2) {
      const double now = wo->mu_rates[chain->locus];
      if (now != copy[numpop2]) rescale_genealogy(chain, copy[numpop2] / now);
    } else {
      bayes_refresh_migration(chain, d);
    }
    if (b->rate_on && d == numpop2) {
      wo->mu_rates[chain->locus] = copy[numpop2];
      wo->lmu_rates[chain->locus] = std::log(copy[numpop2]);
    }
    b->lnpgparam = lnG;
  }
  chain->lnprior = bayes_lnprior(chain);
  b->tried[d]++;
  return accepted;
}

// ---------------------------------------------------------------- verbose line

void print_bayes_verbose(long pos, world *chain, int accepted, double newval) {
  if (!(chain->wopt->verbose && chain->wopt->progress)) return;
  bayes *b = chain->bayes;
  std::printf("%i> <%li> ", 0, pos);
  for (long i = 0; i < chain->numpop2; i++) std::printf("%f ", i == pos ? newval : chain->param0[i]);
  if (b->rate_on)
    std::printf("%f ", pos == chain->numpop2 ? newval : chain->wopt->mu_rates[chain->locus]);
  std::printf("%f %c\n", b->lnpgparam, accepted ? '*' : ' ');
}

