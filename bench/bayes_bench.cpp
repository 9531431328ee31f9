// Costs of the pieces of one parameter update: the log prior of a gamma
// prior (cached normaliser against the full truncated density) and the
// density of a genealogy given the parameters. And the cost of one
// bayesallfile line, printf against to_chars, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/common/printf_allfile_line.h"
#include "../tests/common/alloc_count.h"
#include "bayes/bayes.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "config/options.h"
#include "foundation/numfmt.h"
#include "sampler/tree.h"
#include "sampler/world.h"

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

// A two-population chain as a bayesallfile sees it: four parameters and
// the rate modifier; with `heated` chains above 1 also their mean log
// likelihoods and the running thermodynamic value. A typical line of one
// chain holds 9 + 5 + 1 fields.
struct line_chain {
  world w;
  worldoptions wo;
  bayes b;
  options o{};
  // Rows of a short stretch of a run, cycled: the values move from line to
  // line but keep their magnitudes.
  std::vector<std::vector<double>> rows;
  size_t next_row = 0;
  explicit line_chain(long heated) {
    w.wopt = &wo;
    w.cold = 1;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 1;
    w.lnprior = -12.3456;
    w.treelen = 0.0345678;
    b.numpop2 = 4;
    b.rate_on = 1;
    bayes_alloc_arrays(&b, 5);
    for (long i = 0; i < 5; i++) b.map[static_cast<size_t>(i)] = bayes_map{i, i};
    w.bayes = &b;
    o.heating = heated > 1;
    o.heated_chains = heated;
    for (long c = 0; c < heated; ++c) o.heat[c] = 1.0 + 10.0 * static_cast<double>(c * c);
    b.run_options = &o;
    setup_marginal_block(&w, heated);
    for (long c = 0; c < heated; ++c) w.bfmeans[c] = -1190.0 - 50.0 * static_cast<double>(c);
    w.hmscale[0] = -1201.25;
    w.hm[0] = 0.37;
    std::vector<double> row = {-1234.5678, -1187.0625, 0.012345, 0.0098765, 123.45, 87.654, 1.0};
    for (int i = 0; i < 64; ++i) {
      const double f = 1.0 + 0.013 * static_cast<double>(i % 7) - 0.011 * static_cast<double>(i % 5);
      rows.push_back({row[0] * f, row[1] * f, row[2] * f, row[3] / f, row[4] * f, row[5] / f, f});
    }
  }
  const double *row() {
    const double *r = rows[next_row].data();
    next_row = next_row + 1 < rows.size() ? next_row + 1 : 0;
    return r;
  }
};

void line_counters(benchmark::State &state, long allocs, size_t bytes) {
  const double iters = static_cast<double>(state.iterations());
  state.counters["allocs/line"] = iters > 0 ? static_cast<double>(allocs) / iters : 0.0;
  state.counters["bytes/line"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

// The line as snprintf built it, one call per field. Argument: chains.
void BM_AllfileLinePrintf(benchmark::State &state) {
  line_chain c(state.range(0));
  size_t bytes = 0;
  const long a0 = heap_allocations();
  for (auto _ : state) {
    const std::string line = printf_allfile::line(c.row(), &c.b, &c.w, 0, 0, 1000);
    benchmark::DoNotOptimize(line.data());
    bytes = line.size();
  }
  line_counters(state, heap_allocations() - a0, bytes);
}
BENCHMARK(BM_AllfileLinePrintf)->Arg(1)->Arg(4);

// The writer's line: to_chars into the record's reused buffer.
void BM_AllfileLineToChars(benchmark::State &state) {
  line_chain c(state.range(0));
  std::string &line = c.b.allfile_line;
  bayesallfile_line(line, c.row(), &c.b, &c.w, 0, 0, 1000);
  const long a0 = heap_allocations();
  for (auto _ : state) {
    bayesallfile_line(line, c.row(), &c.b, &c.w, 0, 0, 1000);
    benchmark::DoNotOptimize(line.data());
  }
  line_counters(state, heap_allocations() - a0, line.size());
}
BENCHMARK(BM_AllfileLineToChars)->Arg(1)->Arg(4);

// One number of a line, the log likelihoods' "%f" and a parameter's
// decimals, over values of every column's magnitude.
const std::vector<double> &column_values() {
  static const std::vector<double> v = {-1234.5678, 0.012345, 123.45, -0.0000123, 87654.321, 1.0,
                                        -98765.4321, 0.00098765, 3.25, -1187.0625};
  return v;
}

void BM_FixedNumberPrintf(benchmark::State &state) {
  const int decimals = static_cast<int>(state.range(0));
  char cell[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(cell, sizeof cell, "\t%.*f", decimals, column_values()[i]));
    i = i + 1 < column_values().size() ? i + 1 : 0;
  }
}
BENCHMARK(BM_FixedNumberPrintf)->Arg(4)->Arg(6);

void BM_FixedNumberToChars(benchmark::State &state) {
  const int decimals = static_cast<int>(state.range(0));
  std::string cell;
  cell.reserve(64);
  size_t i = 0;
  for (auto _ : state) {
    cell.clear();
    cell += '\t';
    append_fixed(cell, column_values()[i], decimals);
    benchmark::DoNotOptimize(cell.data());
    i = i + 1 < column_values().size() ? i + 1 : 0;
  }
}
BENCHMARK(BM_FixedNumberToChars)->Arg(4)->Arg(6);

}  // namespace
