// Hyperpriors of the gamma-family priors.
#include "bayes/hyperprior.h"

#include <cmath>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/prior.h"
#include "bayes/priors.h"

namespace {

// Tries of a standard normal before a draw inside [min, max] gives up; the
// bounds may lie far in the normal's tail.
constexpr int NORMAL_TRIES = 1000;

double normal_within(double min, double max, double first) {
  double z = first;
  for (int i = 0; i < NORMAL_TRIES; i++) {
    if (z >= min && z <= max) return z;
    z = normal_rand();
  }
  if (z >= min && z <= max) return z;
  return min + randum() * (max - min);
}

}  // namespace

void init_hyperpriorrecord(std::vector<hyperprior> *records, long n) {
  records->assign(n, hyperprior{});
  for (hyperprior &h : *records) {
    onepass_mean_std_start(&h.alpha_mean, &h.alpha_spread, &h.alpha_count);
    onepass_mean_std_start(&h.pmean_mean, &h.pmean_spread, &h.pmean_count);
  }
}

void hyper_gamma(double *shape, double *scale, double /*mean*/, double start_shape, double min,
                 double max, double /*mean_factor*/, double alpha_factor) {
  const double z = normal_rand();
  double a = start_shape;
  if (alpha_factor > 0.0) a = normal_within(min, max, normal_rand());
  const double m = normal_within(min, max, z);
  *shape = a;
  *scale = find_beta_truncgamma(m, a, min, max);
}

void hyperprior_step(bayes *b, long pos) {
  if (!b->hyper_on || b->hyperpriors.empty()) return;
  hyperprior &h = b->hyperpriors[pos];
  const long c = h.calls;
  h.calls = c + 1;
  const long interval = b->hyper_interval < 1 ? 1 : b->hyper_interval;
  if (c % interval != 0) return;
  double a, s;
  hyper_gamma(&a, &s, b->mean[pos], b->alpha_start[pos], b->min[pos], b->max[pos],
              b->hyper_mean_factor, b->hyper_alpha_factor);
  b->alpha[pos] = a;
  b->beta[pos] = s;
  bayes_update_lognorm(b, pos);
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
