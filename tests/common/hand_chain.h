// A hand-made cold chain for report tests: the world wired to its options,
// data part and Bayesian record, without data or genealogies.
#pragma once

#include <vector>

#include "bayes/bayes.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

// `loci` loci of `numpop` populations, M (not xNm) reported, every mutation
// rate 1, no locus skipped, `divergences` divergence events in `events`.
inline void wire_hand_chain(world &w, worldoptions &wopt, worlddata &wdata, bayes &b,
                            std::vector<species> &events, long loci, long numpop,
                            long divergences) {
  wopt.usem = 1;
  wopt.meanmu.assign(static_cast<size_t>(loci), 1.0);
  wdata.skiploci.assign(static_cast<size_t>(loci), 0);
  w.wopt = &wopt;
  w.wdata = &wdata;
  w.loci = loci;
  w.numpop = numpop;
  w.numpop2 = numpop * numpop;
  w.cold = 1;
  w.bayes = &b;
  if (divergences > 0) {
    events.resize(static_cast<size_t>(divergences));
    w.has_speciation = 1;
    w.species = events.data();
    w.nspecies = divergences;
  }
}
