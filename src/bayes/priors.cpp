// Prior densities, proposal kernels and their function tables, truncated
// distributions, and the expansion of the prior list per parameter position.
#include "bayes/priors.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/hyperprior.h"
#include "bayes/prior.h"
#include "config/options.h"
#include "bayes/bayes_deps.h"
#include "sampler/tree.h"
#include "sampler/world.h"

std::vector<log_prior_ratio_fn> log_prior_ratio;
std::vector<log_prior_1_fn> log_prior_1;
std::vector<propose_new_fn> propose_new;
std::vector<hastings_ratio_fn> hastings_ratio;

namespace {

// Tries of a truncated draw before it falls back to the inverse
// distribution function; an interval with next to no mass would otherwise
// never end.
constexpr int TRUNC_DRAW_TRIES = 1000;

bool outside(const bayes *b, long pos, double x) { return x > b->max[pos] || x < b->min[pos]; }

// Inverse of the gamma distribution function restricted to [lo, hi]: the x
// with P(a, x/s) = target, found by bisection (P is monotone in x).
double gamma_inverse_between(double a, double s, double lo, double hi, double target) {
  double left = lo, right = hi;
  for (int i = 0; i < 200 && right - left > 1e-15 * (1.0 + std::fabs(right)); i++) {
    const double mid = 0.5 * (left + right);
    if (incompletegamma(mid / s, a) < target)
      left = mid;
    else
      right = mid;
  }
  return 0.5 * (left + right);
}

}  // namespace

void default_prior_record(prior *p, int paramtype) {
  static const double bounds[5][3] = {
      {1e-10, 0.1, 0.01}, {0.0, 5000.0, 500.0}, {1e-10, 1e10, 1.0}, {1e-7, 100.0, 0.01}, {1e-7, 100.0, 0.01}};
  const double *v = bounds[paramtype];
  p->priorkind = UNIFORMPRIOR;
  set_option_prior(p, paramtype, 1500, v[0], v[1], v[2]);
}

// ---------------------------------------------------------------- truncated gamma

double lognorm_truncgamma(double alpha, double beta, double lo, double hi) {
  const double mass = incompletegamma(hi / beta, alpha) - incompletegamma(lo / beta, alpha);
  return std::lgamma(alpha) + alpha * std::log(beta) + std::log(mass);
}

double logpdf_truncgamma(double alpha, double beta, double lo, double hi, double x) {
  if (!(x > lo && x <= hi)) return BAYES_NEG_FLT;
  if (alpha <= 0.0 || beta <= 0.0) return BAYES_NEG_FLT;
  return -x / beta + (alpha - 1.0) * std::log(x) - lognorm_truncgamma(alpha, beta, lo, hi);
}

double mean_truncgamma(double a, double b, double lo, double hi) {
  const double e = logincompletegamma(hi / b, a + 1.0);
  const double f = logincompletegamma(lo / b, a + 1.0);
  const double g = logincompletegamma(hi / b, a);
  const double h = logincompletegamma(lo / b, a);
  const double num = 1.0 - std::exp(f - e);
  const double den = std::exp(g - e) - std::exp(h - e);
  if (num == 0.0 && den == 0.0) return a * b;
  return a * b * num / den;
}

double find_beta_truncgamma(double mean, double alpha, double /*min*/, double max) {
  double lo = 1e-15, hi = 2.0 * max;
  double mid = 0.5 * (lo + hi);
  for (long step = 1; step <= 1000; step++) {
    mid = 0.5 * (lo + hi);
    const double d = mean_truncgamma(alpha, mid, 0.0, 3.4028234663852886e38) - mean;
    if (d == 0.0 || 0.5 * (hi - lo) < 1e-6) return mid;
    const double dlo = mean_truncgamma(alpha, lo, 0.0, 3.4028234663852886e38) - mean;
    if ((d > 0.0 && dlo < 0.0) || (d < 0.0 && dlo > 0.0))
      hi = mid;
    else
      lo = mid;
  }
  warning("limit reached without achieving necessary accuracy");
  return mid;
}

double bounded_trunc_gamma(double alpha, double beta, double lo, double hi) {
  for (int i = 0; i < TRUNC_DRAW_TRIES; i++) {
    const double x = trunc_gamma_rand(alpha, beta, 0.0, DBL_MAX);
    if (x > lo && x < hi) return x;
  }
  const double plo = incompletegamma(lo / beta, alpha);
  const double phi = incompletegamma(hi / beta, alpha);
  if (!(phi > plo)) return lo + randum() * (hi - lo);
  const double x = gamma_inverse_between(alpha, beta, lo, hi, plo + randum() * (phi - plo));
  return x;
}

void bayes_update_lognorm(bayes *b, long pos) {
  const double a = b->alpha[pos], be = b->beta[pos];
  b->prior_lognorm[pos] = (a > 0.0 && be > 0.0)
                              ? lognorm_truncgamma(a, be, b->min[pos], b->max[pos])
                              : 0.0;
  b->prior_lognorm_alpha[pos] = a;
  b->prior_lognorm_beta[pos] = be;
}

// ---------------------------------------------------------------- log prior ratio

double log_prior_ratio_uni(bayes *b, long pos, double newval, double /*oldval*/) {
  return outside(b, pos, newval) ? BAYES_NEG_FLT : 0.0;
}
double log_prior_ratio_exp(bayes *b, long pos, double newval, double oldval) {
  return log_prior_ratio_uni(b, pos, newval, oldval);
}
double log_prior_ratio_wexp(bayes *b, long pos, double newval, double oldval) {
  return log_prior_ratio_uni(b, pos, newval, oldval);
}
double log_prior_ratio_gamma(bayes *b, long pos, double newval, double oldval) {
  return log_prior_ratio_uni(b, pos, newval, oldval);
}
// The multiplier kind's prior is the exponential with the prior's mean, cut
// to the bounds; the ratio is the ratio of that density, so that the chain
// samples the density that the marginal likelihood and the reports use.
double log_prior_ratio_mult(bayes *b, long pos, double newval, double oldval) {
  if (outside(b, pos, newval)) return BAYES_NEG_FLT;
  const double mean = b->mean[pos];
  if (!(mean > 0.0)) return 0.0;
  return -(newval - oldval) / mean;
}

// ---------------------------------------------------------------- log prior of one value

namespace {

// -ln(range) of the last range seen at each position: the log prior of every
// parameter is summed after each parameter update, and the bounds rarely
// change. The range is compared bit for bit, so a hit returns what taking
// the log again gives.
double neg_log_range(long pos, double range) {
  struct entry {
    double range = std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
  };
  static thread_local std::vector<entry> cache;
  if (!bookkeeping_speedups || pos < 0) return -std::log(range);
  if (pos >= (long)cache.size()) cache.resize(pos + 1);
  entry &e = cache[pos];
  if (std::memcmp(&e.range, &range, sizeof range) != 0) {
    e.range = range;
    e.value = -std::log(range);
  }
  return e.value;
}

}  // namespace

double log_prior_uni_b(const bayes *b, long pos, double x) {
  if (outside(b, pos, x)) return BAYES_NEG_FLT;
  const double range = b->max[pos] - b->min[pos];
  return range > 0.0 ? neg_log_range(pos, range) : range;
}

double log_prior_gamma_b(bayes *b, long pos, double x) {
  if (!(x > b->min[pos] && x <= b->max[pos])) return BAYES_NEG_FLT;
  const double a = b->alpha[pos], be = b->beta[pos];
  if (a <= 0.0 || be <= 0.0) return BAYES_NEG_FLT;
  // The normaliser is cached and refreshed only when a hyperprior (or the
  // report) has changed the shape or the scale.
  if (a != b->prior_lognorm_alpha[pos] || be != b->prior_lognorm_beta[pos])
    bayes_update_lognorm(b, pos);
  return -x / be + (a - 1.0) * std::log(x) - b->prior_lognorm[pos];
}

double log_prior_mult_b(const bayes *b, long pos, double x) {
  if (outside(b, pos, x)) return BAYES_NEG_FLT;
  const double min = b->min[pos], max = b->max[pos], mean = b->mean[pos];
  if (!(max > min)) return 0.0;  // equal bounds
  if (!(mean > 0.0)) return -std::log(max - min);
  const double c = 1.0 / mean;
  // ln(c exp(-c (x - min)) / (1 - exp(-c (max - min)))), finite on wide bounds.
  return std::log(c) - c * (x - min) - std::log1p(-std::exp(-c * (max - min)));
}

double log_prior_uni1(world *chain, long pos, double x) { return log_prior_uni_b(chain->bayes, pos, x); }
double log_prior_exp1(world *chain, long pos, double x) { return log_prior_gamma_b(chain->bayes, pos, x); }
double log_prior_wexp1(world *chain, long pos, double x) { return log_prior_gamma_b(chain->bayes, pos, x); }
double log_prior_gamma1(world *chain, long pos, double x) { return log_prior_gamma_b(chain->bayes, pos, x); }
double log_prior_mult1(world *chain, long pos, double x) { return log_prior_mult_b(chain->bayes, pos, x); }

// ---------------------------------------------------------------- proposal kernels

double propose_uni_b(const bayes *b, long pos, double *u, double value) {
  const double U = randum();
  *u = U;
  double nv = value + (U - 0.5) * b->window[pos];
  if (nv > b->max[pos])
    nv = 2.0 * b->max[pos] - nv;
  else if (nv < b->min[pos])
    nv = 2.0 * b->min[pos] - nv;
  return nv;
}

double propose_gamma_b(bayes *b, long pos, double value) {
  // The hyperprior moves see the value the proposal would replace.
  if (b->hyper_on) hyperprior_step(b, pos, value);
  return bounded_trunc_gamma(b->alpha[pos], b->beta[pos], b->min[pos], b->max[pos]);
}

double propose_mult_b(const bayes *b, long pos, double *u, double value) {
  const double m = std::exp((*u - 0.5) * 2.0 * std::log(b->window[pos]));
  *u = m;
  double nv = m * value;
  const double max = b->max[pos], min = b->min[pos];
  // Folding at the bounds is a reflection of ln(value), which keeps the
  // move symmetric in ln(value): the Hastings term stays ln(new/old). A
  // value that cannot be folded (a bound not positive) is left for the
  // caller's clamp.
  for (int i = 0; (nv > max || (min > 0.0 && nv < min)) && i < 64; i++)
    nv = nv > max ? max * max / nv : min * min / nv;
  return nv;
}

double propose_uni_newparam(long pos, world *chain, double *u, double value) {
  return propose_uni_b(chain->bayes, pos, u, value);
}
double propose_exp_newparam(long pos, world *chain, double * /*u*/, double value) {
  return propose_gamma_b(chain->bayes, pos, value);
}
double propose_expb_newparam(long pos, world *chain, double * /*u*/, double value) {
  return propose_gamma_b(chain->bayes, pos, value);
}
double propose_gamma_newparam(long pos, world *chain, double * /*u*/, double value) {
  return propose_gamma_b(chain->bayes, pos, value);
}
double propose_mult_newparam(long pos, world *chain, double *u, double value) {
  return propose_mult_b(chain->bayes, pos, u, value);
}

// ---------------------------------------------------------------- Hastings terms

double hastings_ratio_uni(bayes *, long, double, double, double, double) { return 0.0; }
double hastings_ratio_exp(bayes *, long, double, double, double, double) { return 0.0; }
double hastings_ratio_expb(bayes *, long, double, double, double, double) { return 0.0; }
double hastings_ratio_gamma(bayes *b, long pos, double newval, double, double, double) {
  return outside(b, pos, newval) ? BAYES_NEG_FLT : 0.0;
}
// ln of the factor for an unfolded move; a move folded at max has the
// proposal density 1/new as well, so new/old is the ratio in both cases.
double hastings_ratio_mult(bayes *, long, double newval, double oldval, double, double u) {
  if (newval > 0.0 && oldval > 0.0) return std::log(newval / oldval);
  return std::log(u);
}

// ---------------------------------------------------------------- tables

void which_prior_kinds(const int *kinds, long n) {
  log_prior_ratio.assign(n, nullptr);
  log_prior_1.assign(n, nullptr);
  propose_new.assign(n, nullptr);
  hastings_ratio.assign(n, nullptr);
  for (long i = 0; i < n; i++) {
    switch (kinds[i]) {
      case UNIFORMPRIOR:
        log_prior_ratio[i] = log_prior_ratio_uni;
        log_prior_1[i] = log_prior_uni1;
        propose_new[i] = propose_uni_newparam;
        hastings_ratio[i] = hastings_ratio_uni;
        break;
      case EXPPRIOR:
        log_prior_ratio[i] = log_prior_ratio_exp;
        log_prior_1[i] = log_prior_exp1;
        propose_new[i] = propose_exp_newparam;
        hastings_ratio[i] = hastings_ratio_exp;
        break;
      case WEXPPRIOR:
        log_prior_ratio[i] = log_prior_ratio_wexp;
        log_prior_1[i] = log_prior_wexp1;
        propose_new[i] = propose_expb_newparam;
        hastings_ratio[i] = hastings_ratio_expb;
        break;
      case MULTPRIOR:
        log_prior_ratio[i] = log_prior_ratio_mult;
        log_prior_1[i] = log_prior_mult1;
        propose_new[i] = propose_mult_newparam;
        hastings_ratio[i] = hastings_ratio_mult;
        break;
      case GAMMAPRIOR:
        log_prior_ratio[i] = log_prior_ratio_gamma;
        log_prior_1[i] = log_prior_gamma1;
        propose_new[i] = propose_gamma_newparam;
        hastings_ratio[i] = hastings_ratio_gamma;
        break;
      default:
        SIG_ERROR("Prior distribution hookup failed");
    }
  }
}

void which_prior(prior *const *records, long n) {
  std::vector<int> kinds(n);
  for (long i = 0; i < n; i++) kinds[i] = records[i]->priorkind;
  which_prior_kinds(kinds.data(), n);
}

// ---------------------------------------------------------------- draws and quantiles

float trunc_random_uni(float lo, float hi, float, float) { return lo + (hi - lo) * (float)randum(); }
float trunc_cdf_uni(float lo, float hi, float, float, float p) { return lo + (hi - lo) * p; }

float trunc_random_exp(float lo, float hi, float a, float b) {
  for (int i = 0; i < TRUNC_DRAW_TRIES; i++) {
    const float v = (float)(-a * std::log(randum()));
    if (v >= lo && v <= hi) return v;
  }
  return trunc_cdf_exp(lo, hi, a, b, (float)randum());
}

float trunc_cdf_exp(float lo, float hi, float a, float, float p) {
  // -ln(1 - Flo - p (Fhi - Flo)) / lambda, written relative to lo so that
  // bounds far in the tail do not lose every digit.
  const double span = -std::expm1(-((double)hi - lo) / a);
  return (float)(lo - (double)a * std::log1p(-(double)p * span));
}

float trunc_random_gamma(float lo, float hi, float a, float b) {
  return (float)bounded_trunc_gamma(a, b, lo, hi);
}

namespace {
float truncgamma_cdf_minus(const float *block, float x, float p) {
  const double lo = block[0], hi = block[1], a = block[2];
  const double s = std::max(1e-15, (double)block[3]);
  const double plo = incompletegamma(lo / s, a);
  return (float)((incompletegamma(x / s, a) - plo) / (incompletegamma(hi / s, a) - plo) - p);
}
}  // namespace

float bisection(long iterations, const float *block, float lo, float hi, float tolerance, float p) {
  float flo = truncgamma_cdf_minus(block, lo, p);
  float mid = 0.5f * (lo + hi);
  for (long i = 0; i < iterations && hi - lo > tolerance; i++) {
    mid = 0.5f * (lo + hi);
    const float fm = truncgamma_cdf_minus(block, mid, p);
    if ((fm < 0.0f) != (flo < 0.0f) && fm != 0.0f && flo != 0.0f) {
      hi = mid;
    } else if (fm == 0.0f) {
      return mid;
    } else {
      lo = mid;
      flo = fm;
    }
  }
  return mid;
}

float trunc_cdf_gamma(float lo, float hi, float a, float b, float p) {
  const float block[4] = {lo, hi, a, b};
  return bisection(100, block, lo, hi, 1e-4f, p);
}

// ---------------------------------------------------------------- per-position records

void check_bayes_priors(options *opt, data * /*dat*/, world *chain) {
  // Collect the whole list, whatever the count of bayes-priors lines said.
  std::vector<prior *> collected;
  for (prior *p = option_priors(opt); p != nullptr; p = p->next) collected.push_back(p);
  const long L = (long)collected.size();

  const long numpop = chain->numpop;
  const long numpop2 = chain->numpop2;
  const long rate = chain->bayes->rate_on;
  const long n = chain->bayes->numparams;
  std::vector<int> type(n);
  std::vector<double> offset(n);
  for (long i = 0; i < n; i++) {
    if (i < numpop)
      type[i] = THETAPRIOR;
    else if (i < numpop2)
      type[i] = MIGPRIOR;
    else if (rate && i == numpop2)
      type[i] = RATEPRIOR;
    else
      type[i] = ((i - numpop2 - rate) % 2 == 0) ? SPLITPRIOR : SPLITSTDPRIOR;
    offset[i] = (type[i] == MIGPRIOR || type[i] == SPLITPRIOR) ? 0.0 : 1e-15;
  }

  // Records with a parameter number of their own go to the first free
  // position of their type at or after their list index.
  std::vector<prior *> own(n, nullptr);
  for (long k = 0; k < L; k++) {
    for (long j = k; j < n; j++) {
      if (type[j] == collected[k]->paramtype && own[j] == nullptr) {
        own[j] = collected[k];
        break;
      }
    }
  }
  // A position without one takes a record of its own type: the one taken
  // by the nearest earlier position of that type, else the first of that
  // type in the list, else the default record of the type.
  std::vector<prior *> taken(n, nullptr);
  prior defaults[5];
  bool made_default[5] = {false, false, false, false, false};
  for (long i = 0; i < n; i++) {
    if (own[i] != nullptr) {
      taken[i] = own[i];
      continue;
    }
    for (long j = i - 1; j >= 0 && taken[i] == nullptr; j--)
      if (type[j] == type[i]) taken[i] = taken[j];
    for (long k = 0; k < L && taken[i] == nullptr; k++)
      if (collected[k]->paramtype == type[i]) taken[i] = collected[k];
    if (taken[i] == nullptr) {
      const int t = type[i];
      if (!made_default[t]) {
        defaults[t] = prior{};
        default_prior_record(&defaults[t], t);
        made_default[t] = true;
      }
      taken[i] = &defaults[t];
    }
  }

  std::vector<std::unique_ptr<prior>> records(n);
  for (long i = 0; i < n; i++) {
    const prior *t = taken[i];
    records[i] = std::make_unique<prior>(*t);
    prior *r = records[i].get();
    r->next = nullptr;
    r->min = t->min + offset[i];
    r->mean = std::max(r->min, t->mean);
    r->extra_a = 0;
    r->extra_b = 0;
    if (r->posteriorbins <= 0) r->posteriorbins = 1500;
    if (i > 0) records[i - 1]->next = r;
    r->draw_min = (float)r->min;
    r->draw_max = (float)r->max;
    switch (r->priorkind) {
      case GAMMAPRIOR:
        r->draw_a = (float)r->alpha;
        if (r->beta < 1e-15) r->beta = (float)find_beta_truncgamma(r->mean, r->alpha, r->min, r->max);
        r->draw_b = (float)r->beta;
        r->draw = trunc_random_gamma;
        r->quantile = trunc_cdf_gamma;
        break;
      case EXPPRIOR:
      case WEXPPRIOR:
        r->draw_a = (float)r->mean;
        r->draw_b = (float)r->std;
        r->draw = trunc_random_exp;
        r->quantile = trunc_cdf_exp;
        break;
      default:
        r->draw_a = (float)r->mean;
        r->draw_b = (float)r->std;
        r->draw = trunc_random_uni;
        r->quantile = trunc_cdf_uni;
        break;
    }
  }
  opt->priors = std::move(records);
  opt->prior_count = n;
}
