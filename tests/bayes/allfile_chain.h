// A cold chain that writes every kind of bayesallfile column: two
// populations with Theta_2 sharing Theta_1's value, the rate modifier, two
// divergence events (mean and spread each) and three heated chains (their
// mean log likelihoods, the running thermodynamic value and the harmonic
// mean). Locus 2 of 2.
#pragma once

#include <vector>

#include "bayes/bayes.h"
#include "config/options.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

struct allfile_chain {
  world w;
  worldoptions wo;
  bayes b;
  options o{};
  std::vector<species> events = std::vector<species>(2);
  allfile_chain() {
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 2;
    w.locus = 1;
    b.numpop2 = 4;
    b.rate_on = 1;
    bayes_alloc_arrays(&b, 9);
    for (long i = 0; i < 9; i++) b.map[static_cast<size_t>(i)] = bayes_map{i, i};
    b.map[1].target = 0;
    w.bayes = &b;
    w.has_speciation = 1;
    w.nspecies = 2;
    w.species = events.data();
    events[0].D = 0.0123f;
    events[0].S = 1e-7f;
    events[1].D = 3.4e38f;
    events[1].S = -0.0f;
    o.heating = 1;
    o.heated_chains = 3;
    o.heat[0] = 1.0;
    o.heat[1] = 3.0;
    o.heat[2] = 1e5;
    b.run_options = &o;
    setup_marginal_block(&w, 3);
    double *E = w.bfmeans + w.locus * w.bfchains;
    E[0] = -1234.5678905;
    E[1] = -1e-7;
    E[2] = -98765.4321;
    w.hmscale[1] = -500.5;
    w.hm[1] = 0.125;
  }
};
