// Cost of one draw from the process-wide random stream.
#include <benchmark/benchmark.h>

#include "foundation/random.h"

// Each benchmark seeds its generator with the same constant before the timed loop, so repeated
// runs time the same sequence; two use the shared stream, two a local state.
static void BM_randum(benchmark::State &state) {
  sfmt_init_gen_rand(&sfmt_stream, 4321);
  for (auto _ : state) benchmark::DoNotOptimize(randum());
}
BENCHMARK(BM_randum);

static void BM_random_integer(benchmark::State &state) {
  sfmt_init_gen_rand(&sfmt_stream, 4321);
  for (auto _ : state) benchmark::DoNotOptimize(random_integer(0, 99));
}
BENCHMARK(BM_random_integer);

// One iteration regenerates the whole state array, so the time is per block, not per number.
static void BM_refill(benchmark::State &state) {
  sfmt s;
  sfmt_init_gen_rand(&s, 4321);
  for (auto _ : state) {
    sfmt_gen_rand_all(&s);
    benchmark::DoNotOptimize(s.state[0]);
  }
}
BENCHMARK(BM_refill);

// The mean per draw includes the occasional block refill.
static void BM_genrand_uint64(benchmark::State &state) {
  sfmt s;
  sfmt_init_gen_rand(&s, 4321);
  for (auto _ : state) benchmark::DoNotOptimize(sfmt_genrand_uint64(&s));
}
BENCHMARK(BM_genrand_uint64);
