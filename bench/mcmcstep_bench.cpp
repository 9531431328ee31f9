// Whole MCMC steps per second on a two-population locus of 8+8 related
// sequences of 500 sites (bench/data), set up through the program's own
// start-up path: option defaults, parmfile, data file, chains, the start
// genealogy and its likelihood, burn-in. A step is one call of the update
// dispatch with the default update frequencies (genealogy and parameter
// updates).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/common/startup_fixture.h"
#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/random.h"
#include "sampler/burnin.h"
#include "sampler/world.h"

namespace {

namespace fs = std::filesystem;

// One run prepared as main and the driver prepare it, up to the first
// sampling step of locus 0. Built once: the program keeps its random
// stream and a few settings in globals.
struct prepared_run {
  std::vector<char> generator_text = std::vector<char>(80, '\0');
  universe chains = universe(1, nullptr);
  data *d = nullptr;
  options *o = nullptr;
  fs::path tmpdir;

  prepared_run() {
    const fs::path datadir = fs::path(__FILE__).parent_path() / "data";
    std::string tmpl = (fs::temp_directory_path() / "mcmcstep_bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    tmpdir = tmpl;
    const fs::path here = fs::current_path();
    // The report the run cannot do without goes to the scratch directory.
    fs::current_path(tmpdir);

    long nchains = 1;
    if (!startup::prepare_first_replicate(generator_text, chains, d, o, nchains,
                                          (datadir / "parmfile").string(),
                                          (datadir / "infile").string())) {
      std::fprintf(stderr, "locus 0 has nothing to run\n");
      std::exit(1);
    }
    burnin_chain(chains[0]);
    fs::current_path(here);
  }

  ~prepared_run() {
    std::error_code ec;
    fs::remove_all(tmpdir, ec);
  }
};

prepared_run &run() {
  static prepared_run r;
  return r;
}

// Genealogy updates are the dispatch's only kind that counts a try in the
// slot after the parameters.
long genealogy_tries(const world *w) { return w->bayes->tried[w->bayes->numparams]; }

void common_counters(benchmark::State &state, world *w, long g0, double nodes) {
  const double iters = static_cast<double>(state.iterations());
  state.counters["steps/s"] = benchmark::Counter(iters, benchmark::Counter::kIsRate);
  state.counters["genealogy_frac"] = iters > 0 ? static_cast<double>(genealogy_tries(w) - g0) / iters : 0.0;
  // The cost of a step grows with the nodes of the genealogy, most of them
  // migration events, so their mean over the timed steps goes with the rate.
  state.counters["nodes"] = iters > 0 ? nodes / iters : 0.0;
}

// The update dispatch as the sampler calls it between samples. A fixed
// number of steps from the fixed seed: every run times the same path of
// the chain, so runs compare.
void BM_McmcStep(benchmark::State &state) {
  world *w = run().chains[0];
  const long g0 = genealogy_tries(w);
  double nodes = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(updating(w));
    nodes += static_cast<double>(w->treetimes->used);
  }
  common_counters(state, w, g0, nodes);
}
BENCHMARK(BM_McmcStep)->Iterations(200000);

// The same dispatch continued, each step clocked and charged to its kind:
// the genealogy's share of the time and the cost of one update of each
// kind (parameter updates are all the other steps with the default
// frequencies).
void BM_McmcStepByKind(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  world *w = run().chains[0];
  const long g0 = genealogy_tries(w);
  double nodes = 0.0, tgen = 0.0, tpar = 0.0;
  long ngen = 0, npar = 0;
  for (auto _ : state) {
    const long before = genealogy_tries(w);
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(updating(w));
    const double dt = std::chrono::duration<double, std::nano>(clock::now() - t0).count();
    if (genealogy_tries(w) != before) {
      tgen += dt;
      ++ngen;
    } else {
      tpar += dt;
      ++npar;
    }
    nodes += static_cast<double>(w->treetimes->used);
  }
  common_counters(state, w, g0, nodes);
  state.counters["genealogy_time_share"] = tgen + tpar > 0 ? tgen / (tgen + tpar) : 0.0;
  state.counters["ns/genealogy_update"] = ngen ? tgen / static_cast<double>(ngen) : 0.0;
  state.counters["ns/parameter_update"] = npar ? tpar / static_cast<double>(npar) : 0.0;
}
BENCHMARK(BM_McmcStepByKind)->Iterations(200000);

}  // namespace
