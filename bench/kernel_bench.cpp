// The TN93-family partials kernel in its three forms side by side on the
// same arrays: the plain reference loop, the restructured scalar form
// (kernel_tn93) and the vector form (kernel_tn93_simd). Reported as
// nanoseconds per update, one update being one (node x pattern x rate
// category); compare the forms by the ratio of their figures in one run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/kernels.h"
#include "data/kernels_simd.h"

namespace {

using kernel_fn = void (*)(const double*, const double*, const double*, const double*, const double*,
                           const double*, long, long, double*, double*, bool, bool);

struct kernel_case {
  std::vector<double> x1, x2, s1, s2, PT1, PT2, out, out_scale;
  kernel_case(long ncols, long ncat) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const size_t n = static_cast<size_t>(ncols * ncat * 4);
    for (auto* v : {&x1, &x2}) {
      v->resize(n);
      for (double& x : *v) x = u(rng);
    }
    s1.assign(static_cast<size_t>(ncols), 0.0);
    s2.assign(static_cast<size_t>(ncols), 0.0);
    out.assign(n, 0.0);
    out_scale.assign(static_cast<size_t>(ncols), 0.0);
    const double pi[4] = {0.3, 0.2, 0.2, 0.3};
    for (auto* PT : {&PT1, &PT2}) {
      PT->resize(static_cast<size_t>(16 * ncat));
      for (long k = 0; k < ncat; ++k) {
        double P[16];
        tn93_matrix(P, pi, (PT == &PT1 ? 0.05 : 0.2) * (0.5 + 0.5 * static_cast<double>(k)), 0.6, 0.9,
                    1.0);
        for (int s = 0; s < 4; ++s)
          for (int t = 0; t < 4; ++t) (*PT)[static_cast<size_t>(k * 16 + t * 4 + s)] = P[s * 4 + t];
      }
    }
  }
};

void run_kernel(benchmark::State& state, kernel_fn f) {
  const long ncols = state.range(0), ncat = state.range(1);
  kernel_case c(ncols, ncat);
  for (auto _ : state) {
    f(c.x1.data(), c.s1.data(), c.x2.data(), c.s2.data(), c.PT1.data(), c.PT2.data(), ncols, ncat,
      c.out.data(), c.out_scale.data(), true, true);
    benchmark::DoNotOptimize(c.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_update"] = benchmark::Counter(
      static_cast<double>(ncols * ncat) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_KernelTn93Reference(benchmark::State& state) { run_kernel(state, kernel_tn93_reference); }
void BM_KernelTn93Scalar(benchmark::State& state) { run_kernel(state, kernel_tn93); }
void BM_KernelTn93Simd(benchmark::State& state) { run_kernel(state, kernel_tn93_simd); }

#define KERNEL_SIZES ->Args({30, 1})->Args({100, 1})->Args({1000, 1})->Args({10000, 1})->Args({1000, 4})
BENCHMARK(BM_KernelTn93Reference) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93Scalar) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93Simd) KERNEL_SIZES;

}  // namespace
