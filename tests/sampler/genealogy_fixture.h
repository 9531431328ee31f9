// A chain without data for genealogy tests: populations with their Thetas
// and immigration rates, optional divergence events, tips in chosen
// populations, a random start genealogy and its time list. With no sublocus
// every likelihood is 0, so the sampler sees the structured coalescent alone.
#pragma once

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/speciate.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace genealogy_test {

// One case of a table of chains: its populations, rates and tips, and the
// sampling ages of the first tips.
struct scenario {
  const char* name;
  std::vector<double> thetas;
  std::vector<std::vector<double>> mig;  // [to][from]
  std::vector<long> tips;
  std::vector<double> tip_ages;
};

struct chain {
  world w;
  std::unique_ptr<worldoptions> wopt = std::make_unique<worldoptions>();
  std::unique_ptr<worlddata> wdata = std::make_unique<worlddata>();
  timelist times;

  // thetas[p]; mig[to][from] immigration rate into `to` from `from`.
  chain(const std::vector<double>& thetas, const std::vector<std::vector<double>>& mig,
        const std::vector<long>& tip_pops, uint32_t seed = 4711) {
    sfmt_init_gen_rand(&sfmt_stream, seed);
    long numpop = static_cast<long>(thetas.size());
    w.wopt = wopt.get();
    w.wdata = wdata.get();
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.loci = 1;
    w.locus = 0;
    w.cold = 1;
    w.param0.assign(w.numpop2, 0.0);
    wopt->custm2.assign(w.numpop2, '*');
    wopt->nodata = 1;
    for (long p = 0; p < numpop; ++p) w.param0[p] = thetas[p];
    for (long to = 0; to < numpop; ++to)
      for (long from = 0; from < numpop; ++from)
        if (to != from) {
          long i = numpop + to * (numpop - 1) + from - (from > to ? 1 : 0);
          w.param0[i] = mig[to][from];
          if (mig[to][from] == 0.0) wopt->custm2[i] = '0';
        }
    w.timeelements = 2;
    w.timeelement_bounds = {0.0, DBL_MAX};
    w.timeparams.assign(w.numpop2, std::vector<double>(2, 1.0));
    w.mstartlist.resize(numpop);
    w.mendlist.resize(numpop);
    for (long p = 0; p < numpop; ++p) {
      w.mstartlist[p] = static_cast<int>(numpop + p * (numpop - 1));
      w.mendlist[p] = static_cast<int>(numpop + (p + 1) * (numpop - 1));
    }
    w.mig0list.assign(numpop, 0.0);
    w.migproblist.assign(numpop, std::vector<double>(numpop, 0.0));
    w.design0list.assign(numpop, std::vector<double>(numpop, 0.0));
    w.nzero.assign(numpop, 0);
    w.likelihood.assign(4, 0.0);
    w.treetimes = &times;
    tips = tip_pops;
  }

  // One divergence: `to` merges into `from` with mean D, spread S and upper
  // bound dmax; the route stays open when `open`.
  void add_divergence(long from, long to, double D, double S, double dmax) {
    w.has_speciation = 1;
    w.species = new species[2];
    w.nspecies = 1;
    species& s = w.species[0];
    s.kind = 'd';
    s.ordinal = 0;
    s.from = from;
    s.to = to;
    s.D = static_cast<float>(D);
    s.S = static_cast<float>(S);
    s.Dmin = 0.0f;
    s.Dmax = static_cast<float>(dmax);
    s.Smin = 0.0f;
    s.Smax = static_cast<float>(10 * S);
    w.param0.push_back(D);
    w.param0.push_back(S);
  }

  // The case's chain, built (its tip ages set).
  explicit chain(const scenario& sc) : chain(sc.thetas, sc.mig, sc.tips) {
    tip_ages = sc.tip_ages;
    build();
  }

  void build() {
    long n = static_cast<long>(tips.size());
    w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j) {
      w.nodep[j] = allocate_tip_node(j, tips[j], w.numpop, "t" + std::to_string(j));
      if (j < static_cast<long>(tip_ages.size())) w.nodep[j]->tyme = tip_ages[j];
    }
    random_start_genealogy(&w, n);
  }

  ~chain() {
    if (w.root != nullptr) {
      free_tree(w.root, &w.root);
    } else {
      // tips made without a genealogy
      for (nodelet* p : w.nodep)
        if (p != nullptr && p->type == 't') free_nodelet(p, 1);
    }
    delete w.proposal;
    w.proposal = nullptr;
    delete[] w.species;
    w.species = nullptr;
  }

  nodelet* mrca() const { return crawlback(w.root->next); }

  std::vector<long> tips;
  std::vector<double> tip_ages;  // sampling ages of the first tips (build); 0 for the others
};

}  // namespace genealogy_test
