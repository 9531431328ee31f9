// Genealogy updates per second on a two-population locus of 16 sequences of
// 500 sites (F84, one rate category): data:1 with every site its own pattern
// (the worst case), data:2 with the sites compressed to 64 weighted
// patterns as related sequences give them, data:0 without data (the
// bookkeeping of the update alone).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

struct bench_chain {
  world w;
  worldoptions wopt;
  worlddata wdata;
  timelist times;

  explicit bench_chain(int mode) {
    const bool with_data = mode > 0;
    sfmt_init_gen_rand(&sfmt_stream, 1234);
    w.wopt = &wopt;
    w.wdata = &wdata;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 1;
    w.cold = 1;
    // Thetas, then M into 0 from 1 and M into 1 from 0
    w.param0 = {0.01, 0.02, 100.0, 150.0};
    wopt.custm2 = "****";
    wopt.nodata = with_data ? 0 : 1;
    w.timeelements = 2;
    w.timeelement_bounds = {0.0, DBL_MAX};
    w.timeparams.assign(4, std::vector<double>(2, 1.0));
    w.mstartlist = {2, 3};
    w.mendlist = {3, 4};
    w.mig0list.assign(2, 0.0);
    w.migproblist.assign(2, std::vector<double>(2, 0.0));
    w.design0list.assign(2, std::vector<double>(2, 0.0));
    w.nzero.assign(2, 0);
    w.likelihood.assign(4, 0.0);
    w.treetimes = &times;
    const long n = 16, sites = mode == 2 ? 64 : 500;
    w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j)
      w.nodep[j] = allocate_tip_node(j, j < n / 2 ? 0 : 1, 2, "s" + std::to_string(j));
    if (with_data) {
      mutationmodel m;
      m.datatype = 's';
      m.model = 3;  // F84
      m.numpatterns = sites;
      m.numsites = sites;
      m.numcategs = 1;
      m.numstates = 4;
      m.rates = {1.0};
      m.probcat = {1.0};
      force_basefreqs(m.freqs, 0.3, 0.2, 0.2);
      m.params[0] = 2.0;
      m.aliasweight.assign(sites + 4, mode == 2 ? 500.0 / 64.0 : 1.0);
      m.xi = 0.6;
      m.xv = 0.4;
      m.fracchange_inv = 1.3;
      m.ttratio = 2.0;
      w.mutationmodels = {m};
      w.firstsublocus = {0, 1};
      w.sublocicount = {1};
      choose_likelihood_routines(w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
    }
    random_start_genealogy(&w, n);
    if (with_data) {
      std::mt19937_64 rng(5);
      // related sequences: a consensus with a few changes per tip
      std::string consensus;
      for (long i = 0; i < sites; ++i) consensus.push_back("ACGT"[rng() % 4]);
      for (nodelet* p : w.nodep) {
        if (p == nullptr) continue;
        allocate_likelihood_blocks(p->x, p->scale, w.mutationmodels.data(), 1);
        p->dirty = 1;
        if (!p->tip) continue;
        std::string s = consensus;
        for (long i = 0; i < sites; ++i)
          if (rng() % (mode == 2 ? 8 : 50) == 0) s[i] = "ACGT"[rng() % 4];
        fill_sequence_tip(w.mutationmodels[0], p->x[0], p->scale[0], s.c_str());
      }
      allocate_likelihood_blocks(w.root->x, w.root->scale, w.mutationmodels.data(), 1);
      w.likelihood[0] = treelikelihood(&w);
    }
  }
  ~bench_chain() {
    if (w.root != nullptr) free_tree(w.root, &w.root);
    delete w.proposal;
  }
};

void BM_GenealogyUpdate(benchmark::State& state) {
  bench_chain c(static_cast<int>(state.range(0)));
  long accepted = 0;
  for (auto _ : state) accepted += tree_update(&c.w, 0, 0);
  state.counters["updates/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["acceptance"] =
      static_cast<double>(accepted) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_GenealogyUpdate)->Arg(1)->ArgName("data")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenealogyUpdate)->Arg(2)->ArgName("data")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenealogyUpdate)->Arg(0)->ArgName("data")->Unit(benchmark::kMicrosecond);
