// Sequencing-error updates per second beside plain genealogy updates, on one
// population of 16 related sequences of 500 sites compressed to 64 weighted
// patterns (F84, one rate category), rates estimated in the four-rate form.
// An error update rebuilds every tip and recomputes the whole genealogy
// before its genealogy update (and again after a refusal).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <random>
#include <string>
#include <vector>

#include "config/options.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "data/seqerror.h"
#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

struct error_chain {
  world w;
  worldoptions wopt;
  worlddata wdata;
  timelist times;
  options o{};

  error_chain() {
    sfmt_init_gen_rand(&sfmt_stream, 4321);
    init_options(&o);
    o.seqerror_estimate = 1;
    for (double& r : o.seqerror_rates) r = 0.0001;
    w.wopt = &wopt;
    w.wdata = &wdata;
    w.numpop = 1;
    w.numpop2 = 1;
    w.loci = 1;
    w.cold = 1;
    w.increment = 10;
    w.param0 = {0.01};
    wopt.custm2 = "*";
    w.timeelements = 2;
    w.timeelement_bounds = {0.0, DBL_MAX};
    w.timeparams.assign(1, std::vector<double>(2, 1.0));
    w.mstartlist = {1};
    w.mendlist = {1};
    w.mig0list.assign(1, 0.0);
    w.migproblist.assign(1, std::vector<double>(1, 0.0));
    w.design0list.assign(1, std::vector<double>(1, 0.0));
    w.nzero.assign(1, 0);
    w.likelihood.assign(4, 0.0);
    w.treetimes = &times;
    const long n = 16, patterns = 64;
    w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j) w.nodep[j] = allocate_tip_node(j, 0, 1, "s" + std::to_string(j));
    mutationmodel m;
    m.datatype = 's';
    m.model = 3;  // F84
    m.numpatterns = patterns;
    m.numsites = 500;
    m.numcategs = 1;
    m.numstates = 4;
    m.rates = {1.0};
    m.probcat = {1.0};
    force_basefreqs(m.freqs, 0.3, 0.2, 0.2);
    m.params[0] = 2.0;
    m.aliasweight.assign(patterns, 500.0 / 64.0);
    m.xi = 0.6;
    m.xv = 0.4;
    m.fracchange_inv = 1.3;
    m.ttratio = 2.0;
    m.seqerror_estimate = 1;
    w.mutationmodels = {m};
    w.firstsublocus = {0, 1};
    w.sublocicount = {1};
    choose_likelihood_routines(w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
    w.has_estimateseqerror = 1;
    fill_world_seqerror(&w, &o);
    random_start_genealogy(&w, n);
    std::mt19937_64 rng(5);
    std::string consensus;
    for (long i = 0; i < patterns; ++i) consensus.push_back("ACGT"[rng() % 4]);
    for (nodelet* p : w.nodep) {
      if (p == nullptr) continue;
      allocate_likelihood_blocks(p->x, p->scale, w.mutationmodels.data(), 1);
      p->dirty = 1;
      if (!p->tip) continue;
      std::string s = consensus;
      for (long i = 0; i < patterns; ++i)
        if (rng() % 8 == 0) s[i] = "ACGT"[rng() % 4];
      fill_sequence_tip(w.mutationmodels[0], p->x[0], p->scale[0], s.c_str());
      p->bases = {s};
    }
    allocate_likelihood_blocks(w.root->x, w.root->scale, w.mutationmodels.data(), 1);
    w.likelihood[0] = treelikelihood(&w);
  }
  ~error_chain() {
    if (w.root != nullptr) free_tree(w.root, &w.root);
    delete w.proposal;
    destroy_options(&o);
  }
};

void BM_SequencingErrorUpdate(benchmark::State& state) {
  error_chain c;
  for (auto _ : state) change_freq(&c.w);
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["acceptance"] = static_cast<double>(c.w.seqerror_accepted[0]) /
                                 static_cast<double>(state.iterations());
}

void BM_GenealogyUpdateOfTheSameChain(benchmark::State& state) {
  error_chain c;
  for (auto _ : state) tree_update(&c.w, 0, 0);
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_SequencingErrorUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenealogyUpdateOfTheSameChain)->Unit(benchmark::kMicrosecond);
