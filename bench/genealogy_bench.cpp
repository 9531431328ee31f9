// Genealogy updates per second on a two-population locus of 16 sequences of
// 500 sites (F84, one rate category): data:1 with every site its own pattern
// (the worst case), data:2 with the sites compressed to 64 weighted
// patterns as related sequences give them, data:0 without data (the
// bookkeeping of the update alone).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"
#include "sequence_chain.h"

namespace {

struct bench_chain {
  world w;
  worldoptions wopt;
  worlddata wdata;
  timelist times;

  explicit bench_chain(int mode) {
    const bool with_data = mode > 0;
    sfmt_init_gen_rand(&sfmt_stream, 1234);
    // Thetas, then M into 0 from 1 and M into 1 from 0
    bench::set_chain_world(w, wopt, wdata, times, 2, {0.01, 0.02, 100.0, 150.0});
    wopt.nodata = with_data ? 0 : 1;
    const long n = 16, sites = mode == 2 ? 64 : 500;
    w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j)
      w.nodep[j] = allocate_tip_node(j, j < n / 2 ? 0 : 1, 2, "s" + std::to_string(j));
    if (with_data)
      bench::use_model(w, bench::f84_model(sites, sites, sites + 4, mode == 2 ? 500.0 / 64.0 : 1.0));
    random_start_genealogy(&w, n);
    if (with_data) bench::fill_related_tips(w, sites, mode == 2 ? 8 : 50, false);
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
