// Hyperpriors of the gamma-family priors.
#include "bayes/hyperprior.h"

#include <cmath>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/prior.h"
#include "bayes/priors.h"

namespace {

// Moves per update: one update every interval of gamma proposals, so a few
// moves let the hyperparameters follow the value.
constexpr int HYPER_MOVES = 10;
// The factor of a move lies between 1/HYPER_WINDOW and HYPER_WINDOW.
constexpr double HYPER_WINDOW = 2.0;

double move_factor() { return std::exp((randum() - 0.5) * 2.0 * std::log(HYPER_WINDOW)); }

bool accept(double log_ratio) { return log_ratio >= 0.0 || std::log(randum()) < log_ratio; }

// Log prior density of the value given shape and mean; values outside the
// bounds have none.
double log_value_density(double value, double shape, double scale, double min, double max) {
  return logpdf_truncgamma(shape, scale, min, max, value);
}

// Scale of the gamma with this shape and mean: the mean over the shape, as
// the scale search finds it (the search is untruncated), without its cost
// where that quotient lies inside the search interval.
double scale_for(double mean, double shape, double min, double max) {
  const double s = mean / shape;
  if (s > 1e-15 && s < 2.0 * max) return s;
  return find_beta_truncgamma(mean, shape, min, max);
}

}  // namespace

void init_hyperpriorrecord(std::vector<hyperprior> *records, long n) {
  records->assign(n, hyperprior{});
  for (hyperprior &h : *records) {
    onepass_mean_std_start(&h.alpha_mean, &h.alpha_spread, &h.alpha_count);
    onepass_mean_std_start(&h.pmean_mean, &h.pmean_spread, &h.pmean_count);
  }
}

double log_hyper_mean_density(double m, double centre, double min, double max) {
  if (!(m > min && m <= max && m > 0.0)) return BAYES_NEG_DBL;
  if (!(centre > 0.0)) return -std::log(max - min);  // no scale given: flat
  const double c = 1.0 / centre;
  return std::log(c) - c * (m - min) - std::log1p(-std::exp(-c * (max - min)));
}

double log_hyper_shape_density(double a, double start_shape) {
  if (!(a > 0.0) || !(start_shape > 0.0)) return BAYES_NEG_DBL;
  return -std::log(start_shape) - a / start_shape;
}

void hyperprior_update(bayes *b, long pos, double value) {
  hyperprior &h = b->hyperpriors[pos];
  const double min = b->min[pos], max = b->max[pos];
  const double centre = b->priormean[pos];
  const double start_shape = b->alpha_start[pos];
  double shape = b->alpha[pos];
  double scale = b->beta[pos];
  if (!(h.prior_mean > 0.0)) {
    h.prior_mean = shape * scale;
    if (!(h.prior_mean > min && h.prior_mean <= max)) h.prior_mean = centre > min ? centre : max;
    scale = scale_for(h.prior_mean, shape, min, max);
  }
  double mean = h.prior_mean;
  double here = log_value_density(value, shape, scale, min, max);
  for (int k = 0; k < HYPER_MOVES; k++) {
    // The prior mean, on the parameter's own scale.
    const double f = move_factor();
    const double m = mean * f;
    h.tried++;
    if (m > min && m <= max) {
      const double s = scale_for(m, shape, min, max);
      const double there = log_value_density(value, shape, s, min, max);
      const double r = log_hyper_mean_density(m, centre, min, max) -
                       log_hyper_mean_density(mean, centre, min, max) + there - here +
                       std::log(f);
      if (accept(r)) {
        mean = m;
        scale = s;
        here = there;
        h.accepted++;
      }
    }
    if (!(b->hyper_alpha_factor > 0.0)) continue;
    // The shape, with the mean held.
    const double g = move_factor();
    const double a = shape * g;
    const double s = scale_for(mean, a, min, max);
    const double there = log_value_density(value, a, s, min, max);
    const double r = log_hyper_shape_density(a, start_shape) -
                     log_hyper_shape_density(shape, start_shape) + there - here + std::log(g);
    h.tried++;
    if (accept(r)) {
      shape = a;
      scale = s;
      here = there;
      h.accepted++;
    }
  }
  h.prior_mean = mean;
  b->alpha[pos] = shape;
  b->beta[pos] = scale;
}

void hyperprior_step(bayes *b, long pos, double value) {
  if (!b->hyper_on || b->hyperpriors.empty()) return;
  hyperprior &h = b->hyperpriors[pos];
  const long c = h.calls;
  h.calls = c + 1;
  const long interval = b->hyper_interval < 1 ? 1 : b->hyper_interval;
  if (c % interval != 0) return;
  hyperprior_update(b, pos, value);
  bayes_update_lognorm(b, pos);
  const double a = b->alpha[pos], s = b->beta[pos];
  onepass_mean_std_calc(&h.alpha_mean, &h.alpha_spread, &h.alpha_count, a);
  onepass_mean_std_calc(&h.pmean_mean, &h.pmean_spread, &h.pmean_count, a * s);
}

void hyperprior_finish(std::vector<hyperprior> *records) {
  for (hyperprior &h : *records) {
    if (h.pmean_count < 2) continue;
    onepass_mean_std_end(&h.alpha_mean, &h.alpha_spread, &h.alpha_count);
    onepass_mean_std_end(&h.pmean_mean, &h.pmean_spread, &h.pmean_count);
  }
}
