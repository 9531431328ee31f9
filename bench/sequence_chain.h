// What the benchmarks on sequence data share: the world fields of a chain of
// numpop populations on one locus, an F84 model with one rate category, and
// related sequences on the tips (one consensus with a few changes per tip).
#pragma once

#include <cfloat>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace bench {

// param0: the Thetas, then the immigration rates; every route is estimated
// and there is one time element.
inline void set_chain_world(world &w, worldoptions &wopt, worlddata &wdata, timelist &times,
                            long numpop, const std::vector<double> &param0) {
  w.wopt = &wopt;
  w.wdata = &wdata;
  w.numpop = numpop;
  w.numpop2 = numpop * numpop;
  w.loci = 1;
  w.cold = 1;
  w.param0 = param0;
  wopt.custm2.assign(static_cast<size_t>(w.numpop2), '*');
  w.timeelements = 2;
  w.timeelement_bounds = {0.0, DBL_MAX};
  w.timeparams.assign(static_cast<size_t>(w.numpop2), std::vector<double>(2, 1.0));
  w.mstartlist.clear();
  w.mendlist.clear();
  for (long p = 0; p < numpop; ++p) {
    w.mstartlist.push_back(static_cast<int>(numpop + p * (numpop - 1)));
    w.mendlist.push_back(static_cast<int>(numpop + (p + 1) * (numpop - 1)));
  }
  w.mig0list.assign(static_cast<size_t>(numpop), 0.0);
  w.migproblist.assign(static_cast<size_t>(numpop), std::vector<double>(static_cast<size_t>(numpop), 0.0));
  w.design0list.assign(static_cast<size_t>(numpop), std::vector<double>(static_cast<size_t>(numpop), 0.0));
  w.nzero.assign(static_cast<size_t>(numpop), 0);
  w.likelihood.assign(4, 0.0);
  w.treetimes = &times;
}

// F84 (transition/transversion 2, frequencies 0.3 0.2 0.2 0.3), one rate
// category; `weights` alias weights of `weight` each.
inline mutationmodel f84_model(long patterns, long sites, long weights, double weight) {
  mutationmodel m;
  m.datatype = 's';
  m.model = 3;  // F84
  m.numpatterns = patterns;
  m.numsites = sites;
  m.numcategs = 1;
  m.numstates = 4;
  m.rates = {1.0};
  m.probcat = {1.0};
  force_basefreqs(m.freqs, 0.3, 0.2, 0.2);
  m.params[0] = 2.0;
  m.aliasweight.assign(static_cast<size_t>(weights), weight);
  m.xi = 0.6;
  m.xv = 0.4;
  m.fracchange_inv = 1.3;
  m.ttratio = 2.0;
  return m;
}

// The locus's one model (one sublocus) and its likelihood routines.
inline void use_model(world &w, const mutationmodel &m) {
  w.mutationmodels = {m};
  w.firstsublocus = {0, 1};
  w.sublocicount = {1};
  choose_likelihood_routines(w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
}

// Likelihood blocks on every node of the genealogy, and on every tip a
// sequence of `patterns` sites: a consensus drawn once, each site changed
// with chance 1/one_in per tip (kept as the tip's bases when keep_bases).
// Ends with the genealogy's likelihood in w.likelihood[0].
inline void fill_related_tips(world &w, long patterns, uint64_t one_in, bool keep_bases) {
  std::mt19937_64 rng(5);
  std::string consensus;
  for (long i = 0; i < patterns; ++i) consensus.push_back("ACGT"[rng() % 4]);
  for (nodelet *p : w.nodep) {
    if (p == nullptr) continue;
    allocate_likelihood_blocks(p->x, p->scale, w.mutationmodels.data(), 1);
    p->dirty = 1;
    if (!p->tip) continue;
    std::string s = consensus;
    for (long i = 0; i < patterns; ++i)
      if (rng() % one_in == 0) s[i] = "ACGT"[rng() % 4];
    fill_sequence_tip(w.mutationmodels[0], p->x[0], p->scale[0], s.c_str());
    if (keep_bases) p->bases = {s};
  }
  allocate_likelihood_blocks(w.root->x, w.root->scale, w.mutationmodels.data(), 1);
  w.likelihood[0] = treelikelihood(&w);
}

}  // namespace bench
