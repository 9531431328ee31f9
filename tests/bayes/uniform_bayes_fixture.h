// The Bayesian record of a chain whose parameters all have uniform priors:
// Theta from 1e-4 to theta_max, immigration rates from 0 to mig_max, prior
// means in the middle and proposal windows of 0.3 of the range. Used by the
// data-free sampler checks, which compare the sampled parameters with these
// priors.
#pragma once

#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "sampler/world.h"

namespace bayes_test {

// Fills b for the chain w (map from the chain's custom migration string) and
// hangs it into the chain.
inline void set_uniform_bayes(bayes &b, world &w, double theta_max, double mig_max) {
  b.numpop2 = w.numpop2;
  bayes_alloc_arrays(&b, w.numpop2);
  setup_bayes_map_text(b.map.data(), w.wopt->custm2.c_str(), w.numpop, 0, w.numpop2, nullptr);
  std::vector<int> kinds(w.numpop2, UNIFORMPRIOR);
  which_prior_kinds(kinds.data(), w.numpop2);
  for (long i = 0; i < w.numpop2; i++) {
    const bool theta = i < w.numpop;
    b.min[i] = theta ? 1e-4 : 0.0;
    b.max[i] = theta ? theta_max : mig_max;
    b.mean[i] = b.priormean[i] = 0.5 * (b.min[i] + b.max[i]);
    b.window[i] = 0.3 * (b.max[i] - b.min[i]);
  }
  b.matrix_ordered = w.wopt->custm2.c_str();
  w.bayes = &b;
}

}  // namespace bayes_test
