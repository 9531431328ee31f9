// The TN93-family partials kernel in its forms side by side on the same
// arrays: the plain reference loop, the restructured scalar form
// (kernel_tn93), the vector form (kernel_tn93_simd) for two inner children,
// and the tip forms for a tip and an inner child and for two tips (the
// reference and the vector form run on the same tip blocks for the ratio).
// Reported as nanoseconds per update, one update being one (node x pattern x
// rate category); compare the forms by the ratio of their figures in one run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "data/kernels.h"
#include "data/kernels_simd.h"

namespace {

using kernel_fn = void (*)(const double*, const double*, const double*, const double*, const double*,
                           const double*, long, long, double*, double*, bool, bool);

// A tip's block: one base letter per column (A, C, G, T and a few R, Y, N),
// the same cell in every rate category, as the tip builder writes them.
std::vector<double> tip_block(std::mt19937_64& rng, long ncols, long ncat) {
  static const double cells[7][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                     {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}};
  std::uniform_int_distribution<int> letter(0, 99);
  std::vector<double> x(static_cast<size_t>(ncols * ncat * 4));
  for (long j = 0; j < ncols; ++j) {
    const int l = letter(rng);
    const int c = l < 96 ? l % 4 : 4 + (l - 96) % 3;
    for (long k = 0; k < ncat; ++k)
      for (int s = 0; s < 4; ++s) x[static_cast<size_t>((j * ncat + k) * 4 + s)] = cells[c][s];
  }
  return x;
}

struct kernel_case {
  long ncols, ncat;
  std::vector<double> x1, x2, s1, s2, PT1, PT2, out, out_scale, lookup;
  std::vector<double> tip1, tip2, cells1, cells2;  // tip blocks and their codes' cells
  std::vector<unsigned char> codes1, codes2;
  long ncodes1 = 0, ncodes2 = 0;
  kernel_case(long ncols_, long ncat_) : ncols(ncols_), ncat(ncat_) {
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
    tip1 = tip_block(rng, ncols, ncat);
    tip2 = tip_block(rng, ncols, ncat);
    codes1.resize(static_cast<size_t>(ncols));
    codes2.resize(static_cast<size_t>(ncols));
    cells1.resize(static_cast<size_t>(64 * ncat * 4));
    cells2.resize(cells1.size());
    ncodes1 = tn93_tip_codes(tip1.data(), ncols, ncat, codes1.data(), cells1.data(), 64);
    ncodes2 = tn93_tip_codes(tip2.data(), ncols, ncat, codes2.data(), cells2.data(), 64);
    lookup.resize(static_cast<size_t>(256 * ncat * 4));
  }
};

enum class children { inner_inner, tip_inner, tip_tip };

void per_update(benchmark::State& state, const kernel_case& c) {
  state.counters["per_update"] = benchmark::Counter(
      static_cast<double>(c.ncols * c.ncat) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A generic form on the children the case names.
void run_kernel(benchmark::State& state, kernel_fn f, children which) {
  kernel_case c(state.range(0), state.range(1));
  const double* a = which == children::inner_inner ? c.x1.data() : c.tip1.data();
  const double* b = which == children::tip_tip ? c.tip2.data() : c.x2.data();
  for (auto _ : state) {
    f(a, c.s1.data(), b, c.s2.data(), c.PT1.data(), c.PT2.data(), c.ncols, c.ncat, c.out.data(),
      c.out_scale.data(), true, true);
    benchmark::DoNotOptimize(c.out.data());
    benchmark::ClobberMemory();
  }
  per_update(state, c);
}

void BM_KernelTn93Reference(benchmark::State& state) {
  run_kernel(state, kernel_tn93_reference, children::inner_inner);
}
void BM_KernelTn93Scalar(benchmark::State& state) { run_kernel(state, kernel_tn93, children::inner_inner); }
void BM_KernelTn93Simd(benchmark::State& state) { run_kernel(state, kernel_tn93_simd, children::inner_inner); }

void BM_KernelTn93TipInnerReference(benchmark::State& state) {
  run_kernel(state, kernel_tn93_reference, children::tip_inner);
}
void BM_KernelTn93TipInnerSimd(benchmark::State& state) {
  run_kernel(state, kernel_tn93_simd, children::tip_inner);
}
void BM_KernelTn93TipInner(benchmark::State& state) {
  kernel_case c(state.range(0), state.range(1));
  for (auto _ : state) {
    kernel_tn93_tip_inner(c.codes1.data(), c.cells1.data(), c.ncodes1, c.tip1.data(), c.s1.data(),
                          c.x2.data(), c.s2.data(), c.PT1.data(), c.PT2.data(), c.ncols, c.ncat,
                          c.out.data(), c.out_scale.data(), true, true, c.lookup.data());
    benchmark::DoNotOptimize(c.out.data());
    benchmark::ClobberMemory();
  }
  per_update(state, c);
}

void BM_KernelTn93TipTipReference(benchmark::State& state) {
  run_kernel(state, kernel_tn93_reference, children::tip_tip);
}
void BM_KernelTn93TipTipSimd(benchmark::State& state) { run_kernel(state, kernel_tn93_simd, children::tip_tip); }
void BM_KernelTn93TipTip(benchmark::State& state) {
  kernel_case c(state.range(0), state.range(1));
  for (auto _ : state) {
    kernel_tn93_tip_tip(c.codes1.data(), c.cells1.data(), c.ncodes1, c.tip1.data(), c.s1.data(),
                        c.codes2.data(), c.cells2.data(), c.ncodes2, c.tip2.data(), c.s2.data(),
                        c.PT1.data(), c.PT2.data(), c.ncols, c.ncat, c.out.data(), c.out_scale.data(),
                        true, true, c.lookup.data());
    benchmark::DoNotOptimize(c.out.data());
    benchmark::ClobberMemory();
  }
  per_update(state, c);
}

#define KERNEL_SIZES \
  ->Args({30, 1})->Args({100, 1})->Args({1000, 1})->Args({10000, 1})->Args({1000, 4})->Args({10000, 4})
BENCHMARK(BM_KernelTn93Reference) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93Scalar) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93Simd) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipInnerReference) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipInnerSimd) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipInner) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipTipReference) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipTipSimd) KERNEL_SIZES;
BENCHMARK(BM_KernelTn93TipTip) KERNEL_SIZES;

}  // namespace
