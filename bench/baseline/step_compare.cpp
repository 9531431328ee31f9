// Steps per second of one chain, compiled unchanged against this tree and
// against an older commit's tree (bench/baseline/compare.sh), so the two
// builds time the same benchmark: same data, same parmfile, same seed,
// same number of steps after the same burn-in. Uses only the start-up and
// update calls that every version has.
//
// Argument 0: sequences per population (8: 500 sites, 64: 2,000 sites).
// Argument 1: 1 keeps the joint migration update at its default share,
// 0 turns it off so that a newer build runs the older move set. Builds
// without the joint update ignore it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/common/startup_fixture.h"
#include "step_run.h"
#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "sampler/burnin.h"
#include "sampler/world.h"
#if __has_include("sampler/migmove.h")
#define STEP_COMPARE_HAS_JOINT_UPDATE 1
#endif

namespace {

namespace fs = std::filesystem;

// Both builds read the same parmfile and data (the script names them).
fs::path data_dir() {
  const char *given = std::getenv("STEP_COMPARE_DATA");
  return fs::absolute(given != nullptr ? fs::path(given) : fs::path(__FILE__).parent_path().parent_path() / "data");
}

fs::path parm_file() {
  const char *given = std::getenv("STEP_COMPARE_PARMFILE");
  return given != nullptr ? fs::absolute(given) : data_dir() / "parmfile";
}

void BM_Step(benchmark::State &state) {
  const long per_pop = state.range(0);
  static const long first_per_pop = per_pop, first_joint = state.range(1);
  const bool joint_update = state.range(1) != 0;
  static step_run r(data_dir(), parm_file(), per_pop, per_pop == 8 ? 500 : 2000, [joint_update](world *w) {
#ifdef STEP_COMPARE_HAS_JOINT_UPDATE
    if (!joint_update) w->wopt->migmove_share = 0.0;
#else
    (void)joint_update;
    (void)w;
#endif
  });
  if (per_pop != first_per_pop || state.range(1) != first_joint) {
    state.SkipWithError("one case per process: pick it with --benchmark_filter");
    return;
  }
  world *w = r.chains[0];
  double nodes = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(updating(w));
    nodes += static_cast<double>(w->treetimes->used);
  }
  const double iters = static_cast<double>(state.iterations());
  state.counters["steps/s"] = benchmark::Counter(iters, benchmark::Counter::kIsRate);
  state.counters["nodes"] = iters > 0 ? nodes / iters : 0.0;
}

BENCHMARK(BM_Step)->Args({8, 0})->Args({8, 1})->Iterations(600000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step)->Args({64, 0})->Args({64, 1})->Iterations(60000)->Unit(benchmark::kMillisecond);

}  // namespace
