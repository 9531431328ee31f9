// Univariate slice sampling with stepping out and shrinkage.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/priors.h"
#include "sampler/world.h"

namespace {

// Upper bound on the stepping-out and shrinkage loops; each evaluation
// rescales the genealogy for the rate modifier, so a runaway loop would
// stall a run.
constexpr int SLICE_MAX_STEPS = 100000;

struct slice_target {
  world *chain;
  long d;
  long t;
  double (*ratio)(bayes *, long, double, double);
  double last_g;  // ln P(G | parameters) of the last evaluation
  bool rate;      // the rate modifier, whose steps rescale the genealogy
  long events;    // events of the genealogy density (for the Jacobian)
};

double slice_prior_term(slice_target &s, double v) {
  bayes *b = s.chain->bayes;
  if (v > b->max[s.t] || v < b->min[s.t]) return BAYES_NEG_FLT;
  // The full prior density, so that gamma and exponential priors shape the
  // slice as they shape the Metropolis-Hastings steps (for a uniform prior
  // this is a constant).
  if (s.t < (long)log_prior_1.size() && log_prior_1[s.t] != nullptr) return log_prior_1[s.t](s.chain, s.t, v);
  return s.ratio ? s.ratio(b, s.t, v, -1.0) : 0.0;
}

double slice_density(slice_target &s, double v) {
  // Outside the prior's range there is no density. The chain is left as it
  // is: a rate below 0 would make the Jacobian term a NaN, which compares
  // as inside every slice and held the rate at its lower bound.
  bayes *b = s.chain->bayes;
  if (!(v >= b->min[s.t] && v <= b->max[s.t])) return -DBL_MAX;
  set_slice_param(s.d, s.chain, v);
  s.last_g = probg_treetimes(s.chain);
  double f = s.last_g + slice_prior_term(s, v);
  if (s.rate) {
    // The rate rescales the genealogy: its density follows the data
    // likelihood (the genealogy terms cancel against the Jacobian). A heated
    // chain raises the data likelihood to its heat, as its other steps do.
    world *w = s.chain;
    const double like = (w->G >= 0 && w->G < (long)w->likelihood.size()) ? w->likelihood[w->G] : 0.0;
    f += like * w->heat + (double)s.events * std::log(v);
  }
  return f;
}

}  // namespace

void set_slice_param(long pos, world *chain, double value) {
  bayes *b = chain->bayes;
  check_min_max_param(&value, b->min[pos], b->max[pos]);
  if (pos < chain->numpop && value <= 0.0) value = 1e-20;
  bayes_set_param(chain->param0.data(), pos, b->matrix_ordered, chain->numpop, value);
  bayes_refresh_migration(chain, pos);
  if (b->rate_on && pos == chain->numpop2) {
    worldoptions *wo = chain->wopt;
    const double old = wo->mu_rates[chain->locus];
    wo->mu_rates[chain->locus] = value;
    wo->lmu_rates[chain->locus] = std::log(value);
    if (old != value) recalc_timelist(chain, value, old);
  }
}

double expslice(double *value, long d, world *chain, double (*ratio)(bayes *, long, double, double)) {
  bayes *b = chain->bayes;
  const long t = d < chain->numpop2 ? b->map[d].target : d;
  if (t == BAYES_FIXED) return BAYES_NEG_DBL;
  const double min = b->min[t], max = b->max[t];
  if (max - min < 1e-15) return b->lnpgparam;
  double x0 = *value;
  if (x0 > max || x0 < min) {
    std::printf("Adjusting startvalue in slice sampler:\n   Out of bound  start value =%f\n", x0);
    x0 = min + randum() * (max - min);
    std::printf("    In bound new value =%f\n", x0);
  }
  std::vector<double> &widths = chain->wopt->proposal_widths;
  const long wslot = d < (long)widths.size() ? d : (long)widths.size() - 1;
  double w = widths[wslot];
  const bool rate = b->rate_on && d == chain->numpop2;
  slice_target s{chain, d, t, ratio, 0.0, rate, rate ? probg_event_count(chain) : 0};

  const double y = slice_density(s, x0) + std::log(randum());
  double L = x0 - randum() * w;
  double R = L + w;
  double fL = slice_density(s, L);
  double fR = slice_density(s, R);
  for (int i = 0; fL > y && i < SLICE_MAX_STEPS; i++) {
    w *= 1.02;
    L -= w;
    fL = slice_density(s, L);
  }
  for (int i = 0; fR > y && i < SLICE_MAX_STEPS; i++) {
    w *= 1.02;
    R += w;
    fR = slice_density(s, R);
  }
  double v = L + randum() * (R - L);
  double fv = slice_density(s, v);
  for (int i = 0; !(fv >= y) && R - L > 1e-6 && i < SLICE_MAX_STEPS; i++) {
    if (v < x0)
      L = v;
    else
      R = v;
    w *= 0.9803921568627451;
    v = L + randum() * (R - L);
    fv = slice_density(s, v);
  }
  // A slice shrunk to nothing without a point in it keeps the start value,
  // and the chain is brought back to it.
  if (!(fv >= y)) {
    v = x0;
    slice_density(s, v);
  }
  if (v <= min) v = min;
  if (v >= max) v = max;
  *value = v;
  widths[wslot] = w;
  return s.last_g;
}
