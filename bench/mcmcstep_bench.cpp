// Whole MCMC steps per second of one chain on two-population loci, set up
// through the program's own start-up path: option defaults, parmfile, data
// file, chains, the start genealogy and its likelihood, burn-in. A step is
// one call of the update dispatch with the default update frequencies
// (genealogy and parameter updates). Two sizes: 8+8 related sequences of
// 500 sites (bench/data/infile) and 64+64 of 2,000 sites (written at start
// from a fixed seed). Each reports steps/s and heap allocations per step.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/common/startup_fixture.h"
#include "../tests/common/alloc_count.h"
#include "step_run.h"
#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "foundation/random.h"
#include "sampler/burnin.h"
#include "sampler/mcmc1.h"
#include "sampler/migmove.h"
#include "sampler/proposal.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

namespace fs = std::filesystem;

// Absolute: the start-up runs in a scratch directory, and __FILE__ may be
// relative to the build directory. Each size is built when its first
// benchmark runs, and the benchmarks of one size run together.
const fs::path kDataDir = fs::absolute(fs::path(__FILE__).parent_path() / "data");

step_run &run(long per_pop) {
  if (per_pop == 8) {
    static step_run small(kDataDir, kDataDir / "parmfile", 8, 500);
    return small;
  }
  static step_run large(kDataDir, kDataDir / "parmfile", 64, 2000);
  return large;
}

// Genealogy updates are the dispatch's only kind that counts a try in the
// slot after the parameters.
long genealogy_tries(const world *w) { return w->bayes->tried[w->bayes->numparams]; }

void common_counters(benchmark::State &state, world *w, long g0, double nodes, long allocs) {
  const double iters = static_cast<double>(state.iterations());
  state.counters["allocs/step"] = iters > 0 ? static_cast<double>(allocs) / iters : 0.0;
  state.counters["steps/s"] = benchmark::Counter(iters, benchmark::Counter::kIsRate);
  state.counters["genealogy_frac"] = iters > 0 ? static_cast<double>(genealogy_tries(w) - g0) / iters : 0.0;
  // The cost of a step grows with the nodes of the genealogy, most of them
  // migration events, so their mean over the timed steps goes with the rate.
  state.counters["nodes"] = iters > 0 ? nodes / iters : 0.0;
}

// The update dispatch as the sampler calls it between samples. A fixed
// number of steps from the fixed seed: every run times the same path of
// the chain, so runs compare. Argument: sequences per population.
void BM_McmcStep(benchmark::State &state) {
  world *w = run(state.range(0)).chains[0];
  const long g0 = genealogy_tries(w);
  double nodes = 0.0;
  const long a0 = heap_allocations();
  const sibling_halves *h = w->proposal != nullptr ? &w->proposal->halves : nullptr;
  const long r0 = h ? h->reads : 0, f0 = h ? h->formed : 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(updating(w));
    nodes += static_cast<double>(w->treetimes->used);
  }
  common_counters(state, w, g0, nodes, heap_allocations() - a0);
  // Of the siblings' halves a proposal combines over their own branches,
  // the share read from the kept ones.
  if (h != nullptr) {
    const double reads = static_cast<double>(h->reads - r0), formed = static_cast<double>(h->formed - f0);
    state.counters["kept_halves_read"] = reads + formed > 0 ? reads / (reads + formed) : 0.0;
  }
}

// The same dispatch continued, each step clocked and charged to its kind:
// the genealogy's share of the time and the cost of one update of each
// kind (parameter updates are all the other steps with the default
// frequencies).
void BM_McmcStepByKind(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  world *w = run(state.range(0)).chains[0];
  const long g0 = genealogy_tries(w);
  double nodes = 0.0, tgen = 0.0, tpar = 0.0;
  long ngen = 0, npar = 0;
  const long a0 = heap_allocations();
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
  common_counters(state, w, g0, nodes, heap_allocations() - a0);
  state.counters["genealogy_time_share"] = tgen + tpar > 0 ? tgen / (tgen + tpar) : 0.0;
  state.counters["ns/genealogy_update"] = ngen ? tgen / static_cast<double>(ngen) : 0.0;
  state.counters["ns/parameter_update"] = npar ? tpar / static_cast<double>(npar) : 0.0;
}

// Steps per second with a set of speedups on against the same steps with
// them off, on the same stretch of the chain: blocks of steps alternate
// between the two (both give the same values, so the chain's path does not
// depend on them). Reports the steps per second of each and their ratio.
void alternate_speedups(benchmark::State &state, void (*set)(bool), long (*step)(world *) = updating) {
  using clock = std::chrono::steady_clock;
  world *w = run(state.range(0)).chains[0];
  const long block = 500;
  double t_on = 0.0, t_off = 0.0;
  long n_on = 0, n_off = 0, i = 0;
  for (auto _ : state) {
    const bool on = (i++ / block) % 2 == 0;
    set(on);
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(step(w));
    const double dt = std::chrono::duration<double>(clock::now() - t0).count();
    (on ? t_on : t_off) += dt;
    ++(on ? n_on : n_off);
  }
  set(true);
  const double on_rate = t_on > 0 ? static_cast<double>(n_on) / t_on : 0.0;
  const double off_rate = t_off > 0 ? static_cast<double>(n_off) / t_off : 0.0;
  state.counters["steps/s_speedups"] = on_rate;
  state.counters["steps/s_plain"] = off_rate;
  state.counters["ratio"] = off_rate > 0 ? on_rate / off_rate : 0.0;
  state.counters["ns/step_speedups"] = on_rate > 0 ? 1e9 / on_rate : 0.0;
  state.counters["ns/step_plain"] = off_rate > 0 ? 1e9 / off_rate : 0.0;
}

// The likelihood's matrix cache and vector kernel against forming every
// matrix afresh with the scalar kernel.
void BM_McmcStepLikelihoodSpeedups(benchmark::State &state) {
  alternate_speedups(state, [](bool on) { likelihood_speedups = on; });
}

// The genealogy bookkeeping's reused event rings, time list rebuilt from
// sorted keys, re-simulation on the chain's list in place, the density's
// interval table and kept terms and values against doing each the plain
// way.
void BM_McmcStepBookkeepingSpeedups(benchmark::State &state) {
  alternate_speedups(state, [](bool on) { bookkeeping_speedups = on; });
}

// The proposal's kept sibling halves against forming every sibling's half.
void BM_McmcStepSiblingHalves(benchmark::State &state) {
  alternate_speedups(state, [](bool on) { likelihood_sibling_halves = on; });
}

// After an accept, the nodes taking every block the proposal's climb
// computed (a path slot per node) against taking those its scratch blocks
// and a few path slots hold.
void BM_McmcStepTakenBlocks(benchmark::State &state) {
  const bool was = likelihood_adopt_blocks;
  alternate_speedups(state, [](bool on) { likelihood_adopt_blocks = on; });
  likelihood_adopt_blocks = was;
}

// After an accept, the nodes taking the blocks the proposal's scratch blocks
// (the new MRCA's, the old parent's path's) and a few path slots hold
// against recomputing every changed node.
void BM_McmcStepScratchBlocks(benchmark::State &state) {
  const bool was = likelihood_adopt_scratch_blocks;
  alternate_speedups(state, [](bool on) { likelihood_adopt_scratch_blocks = on; });
  likelihood_adopt_scratch_blocks = was;
}

// Both sets together against neither: the step of the plain code (which
// still has the inline genealogy walks and the proposal's reused scratch).
void BM_McmcStepAllSpeedups(benchmark::State &state) {
  alternate_speedups(state, [](bool on) { likelihood_speedups = bookkeeping_speedups = on; });
}

// The joint migration update's shortcuts (ln rates, uniformization powers
// shared by the branches that end in one population, log factorials,
// Poisson terms and matrix series only as far as they can change a value,
// unrolled forms for 2 to 4 populations, a cherry's shared matrix, the
// closed-form matrix of two populations) against the plain computation: whole steps, and the joint update alone (a step
// here is one migmove_update).
void BM_McmcStepMigmoveSpeedups(benchmark::State &state) {
  alternate_speedups(state, [](bool on) { migmove_speedups = on; });
}

void BM_MigmoveUpdateSpeedups(benchmark::State &state) {
  alternate_speedups(
      state, [](bool on) { migmove_speedups = on; }, [](world *w) { return static_cast<long>(migmove_update(w)); });
}

BENCHMARK(BM_McmcStep)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepByKind)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepLikelihoodSpeedups)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepBookkeepingSpeedups)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepSiblingHalves)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepTakenBlocks)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepScratchBlocks)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepAllSpeedups)->Arg(8)->Iterations(200000);
BENCHMARK(BM_McmcStepMigmoveSpeedups)->Arg(8)->Iterations(200000);
BENCHMARK(BM_MigmoveUpdateSpeedups)->Arg(8)->Iterations(20000);
BENCHMARK(BM_McmcStep)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepByKind)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepLikelihoodSpeedups)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepBookkeepingSpeedups)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepSiblingHalves)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepTakenBlocks)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepScratchBlocks)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepAllSpeedups)->Arg(64)->Iterations(20000);
BENCHMARK(BM_McmcStepMigmoveSpeedups)->Arg(64)->Iterations(20000);
BENCHMARK(BM_MigmoveUpdateSpeedups)->Arg(64)->Iterations(2000);

}  // namespace
