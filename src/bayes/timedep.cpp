#include "bayes/timedep.h"

#include <cmath>
#include <vector>

#include "bayes/bayes.h"
#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "foundation/random.h"
#include "sampler/speciate.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

inline double sky(const world *w, long e, long pos) {
  if (pos >= static_cast<long>(w->timeparams.size())) return 1.0;
  const std::vector<double> &row = w->timeparams[pos];
  return e < static_cast<long>(row.size()) ? row[e] : 1.0;
}

// Element of age t: element e covers [bound e, bound e+1).
inline long element_of(const std::vector<double> &b, double t) {
  long e = static_cast<long>(b.size()) - 1;
  while (e > 0 && t < b[e]) --e;
  return e < 0 ? 0 : e;
}

// Elements whose multipliers are estimated: not the first (present-day
// values) and not the last (it begins at the largest double).
inline long free_elements(const world *w) {
  long k = static_cast<long>(w->timeelement_bounds.size());
  return k > 2 ? k - 2 : 0;
}

// Uniform on ln m with one reflection; prior and kernel are both uniform in
// ln m, so no Hastings term arises.
double propose_multiplier(double value) {
  const double lo = std::log(timeparam_min), hi = std::log(timeparam_max);
  double x = std::log(value) + (randum() - 0.5) * timeparam_window;
  if (x > hi)
    x = 2.0 * hi - x;
  else if (x < lo)
    x = 2.0 * lo - x;
  return std::exp(x);
}

}  // namespace

int timeparams_active(const world *chain) {
  for (const std::vector<double> &row : chain->timeparams)
    for (double m : row)
      if (m != 1.0) return 1;
  return 0;
}

double timeparam_at(const world *chain, long position, double t) {
  if (chain->timeelement_bounds.empty()) return 1.0;
  return sky(chain, element_of(chain->timeelement_bounds, t), position);
}

double probg_treetimes_sky(world *chain) {
  const timelist *tl = chain->treetimes;
  if (tl == nullptr || tl->used < 3) return 0.0;
  const long numpop = chain->numpop;
  const double *param = chain->param0.data();
  const probg_scales sc = probg_chain_scales(chain);
  const std::vector<double> &bounds = chain->timeelement_bounds;
  const long k = bounds.empty() ? 1 : static_cast<long>(bounds.size());
  const long rate_on = chain->bayes != nullptr ? chain->bayes->rate_on : 0;
  const species *events = chain->has_speciation ? chain->species : nullptr;
  const long nevents = chain->has_speciation ? chain->nspecies : 0;
  auto geo = [&](long pos) { return sc.geo ? sc.geo[pos] : 1.0; };

  // Per element and population: 1/(Theta x scale x sky) and the summed
  // immigration rate; refilled per call, kept between calls.
  static thread_local std::vector<double> inv_theta, migsum;
  inv_theta.assign(static_cast<size_t>(k * numpop), 0.0);
  migsum.assign(static_cast<size_t>(k * numpop), 0.0);
  for (long e = 0; e < k; ++e) {
    for (long j = 0; j < numpop; ++j) {
      inv_theta[e * numpop + j] = 1.0 / (param[j] * sc.theta * sky(chain, e, j));
      double sm = 0.0;
      const long start = numpop + j * (numpop - 1);
      for (long l = start; l < start + numpop - 1; ++l) sm += geo(l) * param[l] * sky(chain, e, l);
      migsum[e * numpop + j] = sm * sc.mig;
    }
  }
  auto rate_in = [&](long e, const long *lin) {
    double rate = 0.0;
    for (long j = 0; j < numpop; ++j) {
      const double nj = static_cast<double>(lin[j]);
      rate += nj * (nj - 1.0) * inv_theta[e * numpop + j] + nj * migsum[e * numpop + j];
    }
    return rate;
  };

  double sum = 0.0;
  for (long i = 1; i < tl->used - 1; ++i) {
    const timelist_entry &entry = tl->entries[i];
    const nodelet *node = entry.eventnode;
    const double tprev = tl->entries[i - 1].age;
    const double t = entry.age;
    const long *lin = entry.lineages;
    // The waiting interval, cut where an element ends.
    long e = bounds.empty() ? 0 : element_of(bounds, tprev);
    double from = tprev;
    while (from < t) {
      const double upper = (e + 1 < k) ? bounds[e + 1] : t;
      const double to = upper < t ? upper : t;
      sum -= (to - from) * rate_in(e, lin);
      from = to;
      if (from < t) ++e;
    }
    sum = probg_add_divergence_waits(sum, lin, tprev, t, param, numpop, rate_on, events, nevents);
    if (node->type == 't') continue;  // a dated tip ends an interval, no event
    const long et = bounds.empty() ? 0 : element_of(bounds, t);
    switch (node->type) {
      case 'i':
        sum += M_LN2 + std::log(inv_theta[et * numpop + node->pop]);
        break;
      case 'm': {
        const long pos = m2mmm(node->pop, node->actualpop, numpop);
        sum += std::log(geo(pos) * param[pos] * sc.mig * sky(chain, et, pos));
        break;
      }
      case 'd':
        sum = probg_add_divergence_point(sum, node, t, param, numpop, rate_on, events, nevents);
        break;
      default:
        sig_error("unknown node type in the genealogy density", "src/bayes/timedep", __LINE__);
    }
  }
  return sum;
}

double bayes_update_timeparam(world *chain, long *accepted) {
  *accepted = 0;
  const long free = free_elements(chain);
  bayes *b = chain->bayes;
  const long numpop2 = chain->numpop2;
  if (free == 0 || b == nullptr || static_cast<long>(chain->timeparams.size()) < numpop2)
    return probg_treetimes(chain);
  // Positions that are estimated (a redraw loop would never end when none is).
  long eligible = 0;
  for (long p = 0; p < numpop2; ++p)
    if (b->map[p].target != BAYES_FIXED) ++eligible;
  if (eligible == 0) return probg_treetimes(chain);

  const long e = 1 + random_integer(0, free - 1);
  long p;
  do {
    p = random_integer(0, numpop2 - 1);
  } while (b->map[p].target == BAYES_FIXED);
  const long f = b->map[p].target;

  const double lnG_old = probg_treetimes(chain);
  const double old_value = chain->timeparams[f][e];
  const double new_value = propose_multiplier(old_value);
  // Positions that carry the value of f carry its multiplier too, as the
  // genealogy proposal reads the multiplier of each position.
  auto set_all = [&](double v) {
    for (long q = 0; q < numpop2; ++q)
      if (q == f || b->map[q].target == f) chain->timeparams[q][e] = v;
  };
  set_all(new_value);
  const double lnG_new = probg_treetimes(chain);
  // Prior and kernel uniform in ln m: only the genealogy's density
  // decides. It is not tempered (heated chains temper the data alone).
  const int ok = bayes_accept(lnG_new, lnG_old, 1.0, 0.0);
  if (ok) {
    *accepted = 1;
    return lnG_new;
  }
  set_all(old_value);
  return lnG_old;
}
