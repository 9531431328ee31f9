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
#include "related_infile.h"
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

// The program keeps its random stream and some settings in globals, so the
// process prepares one run: the benchmark filter picks its size.
struct prepared_run {
  std::vector<char> generator_text = std::vector<char>(80, '\0');
  universe chains = universe(1, nullptr);
  data *d = nullptr;
  options *o = nullptr;
  fs::path tmpdir;

  prepared_run(long per_pop, long sites, bool joint_update) {
    // Both builds read the same parmfile and data (the script names them).
    const char *given = std::getenv("STEP_COMPARE_DATA");
    const fs::path datadir =
        fs::absolute(given != nullptr ? fs::path(given) : fs::path(__FILE__).parent_path().parent_path() / "data");
    std::string tmpl = (fs::temp_directory_path() / "step_compare.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    tmpdir = tmpl;
    fs::path infile = datadir / "infile";
    if (per_pop != 8 || sites != 500) {
      infile = tmpdir / "infile";
      write_related_infile(infile, per_pop, sites);
    }
    const fs::path here = fs::current_path();
    fs::current_path(tmpdir);
    long nchains = 1;
    const char *parm = std::getenv("STEP_COMPARE_PARMFILE");
    const fs::path parmfile = parm != nullptr ? fs::absolute(parm) : datadir / "parmfile";
    if (!startup::prepare_first_replicate(generator_text, chains, d, o, nchains, parmfile.string(),
                                          infile.string())) {
      std::fprintf(stderr, "locus 0 has nothing to run\n");
      std::exit(1);
    }
#ifdef STEP_COMPARE_HAS_JOINT_UPDATE
    if (!joint_update) chains[0]->wopt->migmove_share = 0.0;
#else
    (void)joint_update;
#endif
    burnin_chain(chains[0]);
    fs::current_path(here);
  }

  ~prepared_run() {
    std::error_code ec;
    fs::remove_all(tmpdir, ec);
  }
};

void BM_Step(benchmark::State &state) {
  const long per_pop = state.range(0);
  static const long first_per_pop = per_pop, first_joint = state.range(1);
  static prepared_run r(per_pop, per_pop == 8 ? 500 : 2000, state.range(1) != 0);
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
