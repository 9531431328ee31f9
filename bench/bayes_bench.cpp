// Costs of the pieces of one parameter update: the log prior of a gamma
// prior (cached normaliser against the full truncated density) and the
// density of a genealogy given the parameters.
#include <benchmark/benchmark.h>

#include <vector>

#include "bayes/bayes.h"
#include "bayes/priors.h"
#include "sampler/tree.h"

namespace {

bayes gamma_record() {
  bayes b;
  bayes_alloc_arrays(&b, 1);
  b.min[0] = 1e-10;
  b.max[0] = 0.1;
  b.alpha[0] = 2.0;
  b.beta[0] = 0.005;
  b.map[0] = bayes_map{0, 0};
  return b;
}

void BM_LogPriorGammaCached(benchmark::State &state) {
  bayes b = gamma_record();
  double x = 0.001;
  for (auto _ : state) {
    benchmark::DoNotOptimize(log_prior_gamma_b(&b, 0, x));
    x = x < 0.09 ? x * 1.001 : 0.001;
  }
}
BENCHMARK(BM_LogPriorGammaCached);

void BM_LogPriorGammaUncached(benchmark::State &state) {
  double x = 0.001;
  for (auto _ : state) {
    benchmark::DoNotOptimize(logpdf_truncgamma(2.0, 0.005, 1e-10, 0.1, x));
    x = x < 0.09 ? x * 1.001 : 0.001;
  }
}
BENCHMARK(BM_LogPriorGammaUncached);

// A caterpillar genealogy of n tips in two populations, as a time list.
void BM_ProbgTreetimes(benchmark::State &state) {
  const long n = state.range(0);
  std::vector<nodelet> nodes(2 * n);
  std::vector<std::vector<long>> rows;
  timelist tl;
  tl.numpop = 2;
  long k = 0;
  for (long i = 0; i < n; i++, k++) {
    nodes[k].type = 't';
    rows.push_back({n / 2, n - n / 2});
  }
  long a = n / 2, b = n - n / 2;
  for (long i = 0; i < n - 1; i++, k++) {
    nodes[k].type = 'i';
    nodes[k].pop = a > 1 ? 0 : 1;
    nodes[k].tyme = 0.001 * (i + 1);
    rows.push_back({a, b});
    if (a > 1) a--; else b--;
  }
  nodes[k].type = 'r';
  nodes[k].tyme = 0.001 * n;
  rows.push_back({1, 0});
  k++;
  tl.used = k;
  tl.entries.resize(k);
  for (long i = 0; i < k; i++) {
    tl.entries[i].eventnode = &nodes[i];
    tl.entries[i].age = nodes[i].tyme;
    tl.entries[i].lineages = rows[i].data();
  }
  const double param[4] = {0.01, 0.02, 100.0, 50.0};
  for (auto _ : state) benchmark::DoNotOptimize(probg_treetimes_core(&tl, param, 2, 0, nullptr, 0));
  state.SetItemsProcessed(state.iterations() * k);
}
BENCHMARK(BM_ProbgTreetimes)->Arg(50)->Arg(500);

}  // namespace
