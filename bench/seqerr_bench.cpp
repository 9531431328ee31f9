// Sequencing-error updates per second beside plain genealogy updates, on one
// population of 16 related sequences of 500 sites compressed to 64 weighted
// patterns (F84, one rate category), rates estimated in the four-rate form.
// An error update rebuilds every tip and recomputes the whole genealogy
// before its genealogy update (and again after a refusal).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/options.h"
#include "data/seqerror.h"
#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/world.h"
#include "sequence_chain.h"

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
    bench::set_chain_world(w, wopt, wdata, times, 1, {0.01});
    w.increment = 10;
    const long n = 16, patterns = 64;
    w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j) w.nodep[j] = allocate_tip_node(j, 0, 1, "s" + std::to_string(j));
    mutationmodel m = bench::f84_model(patterns, 500, patterns, 500.0 / 64.0);
    m.seqerror_estimate = 1;
    bench::use_model(w, m);
    w.has_estimateseqerror = 1;
    fill_world_seqerror(&w, &o);
    random_start_genealogy(&w, n);
    // The error update rebuilds the tips from their bases.
    bench::fill_related_tips(w, patterns, 8, true);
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
