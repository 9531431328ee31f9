// Node update and full likelihood of 4-state sequence data under F84.
// Reported as nanoseconds per (site pattern x node x rate category). The
// node update of a cherry and the full likelihood run with the kernel's tip
// forms (second argument 1) and without them (0, the generic vector form
// for tip children): compare the two by their ratio in one run.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "sampler/tree.h"

namespace {

mutationmodel f84_model(long patterns, long categories) {
  mutationmodel m;
  m.datatype = 's';
  m.model = 3;
  m.numpatterns = patterns;
  m.numsites = patterns;
  m.numcategs = categories;
  m.numstates = 4;
  for (long k = 0; k < categories; ++k) {
    m.rates.push_back(categories == 1 ? 1.0 : 0.25 + 0.5 * static_cast<double>(k));
    m.probcat.push_back(1.0 / static_cast<double>(categories));
  }
  force_basefreqs(m.freqs, 0.3, 0.2, 0.2);
  // F84 parameters in the kernel's form: kappa 2 times the pyrimidine and
  // purine shares, transversion rate 1.
  m.params[0] = 2.0 * 0.5;
  m.params[1] = 2.0 * 0.5;
  m.params[2] = 1.0;
  m.aliasweight.assign(static_cast<size_t>(patterns), 1.0);
  // The rate table as the data setup builds it (the mean rate is already 1),
  // so that an update does not form the mean over the patterns.
  m.ratetable.assign(static_cast<size_t>(categories), std::vector<std::array<double, ratetable_width>>(1));
  for (long k = 0; k < categories; ++k) m.ratetable[static_cast<size_t>(k)][0][0] = m.rates[static_cast<size_t>(k)];
  m.rescale = 1;
  return m;
}

std::string random_bases(std::mt19937_64& rng, long n) {
  std::uniform_int_distribution<int> b(0, 3);
  std::string s;
  for (long i = 0; i < n; ++i) s.push_back("ACGT"[b(rng)]);
  return s;
}

// A cherry: one interior node above two tips.
struct cherry {
  nodelet* root = nullptr;
  nodelet* node = nullptr;
  cherry(const mutationmodel& m, std::mt19937_64& rng) {
    node = allocate_ring('i', 3);
    for (nodelet* child : {node->next, node->next->next}) {
      nodelet* t = allocate_tip_node(0, 0, 1, "t");
      t->v = 0.05;
      allocate_likelihood_blocks(t->x, t->scale, &m, 1);
      fill_sequence_tip(m, t->x[0], t->scale[0], random_bases(rng, m.numpatterns).c_str());
      child->back = t;
      t->back = child;
    }
    allocate_likelihood_blocks(node->x, node->scale, &m, 1);
  }
  ~cherry() {
    free_nodelet(node->next->back, 1);
    free_nodelet(node->next->next->back, 1);
    free_nodelet(node, 3);
  }
};


void BM_NuviewF84(benchmark::State& state) {
  const long patterns = 1000, cats = state.range(0);
  std::mt19937_64 rng(1);
  std::vector<mutationmodel> models = {f84_model(patterns, cats)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  cherry c(models[0], rng);
  likelihood_tip_forms = state.range(1) != 0;
  for (auto _ : state) {
    nuview[0](models[0], 0, c.node);
    benchmark::DoNotOptimize(c.node->x[0].data());
  }
  likelihood_tip_forms = true;
  state.counters["per_pattern_node_cat"] = benchmark::Counter(
      static_cast<double>(patterns * cats) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NuviewF84)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1});

void BM_PseudonuviewF84(benchmark::State& state) {
  const long patterns = 1000, cats = state.range(0);
  std::mt19937_64 rng(2);
  std::vector<mutationmodel> models = {f84_model(patterns, cats)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  cherry c(models[0], rng);
  xarray A = c.node->next->back->x, As = c.node->next->back->scale;
  // The other side is a tip of unknown bases: combining with it again and
  // again leaves A in range, so every iteration does the same work.
  xarray B = A, Bs = As;
  fill_sequence_tip(models[0], B[0], Bs[0], std::string(static_cast<size_t>(patterns), 'N').c_str());
  for (auto _ : state) {
    pseudonuview_models(models.data(), 1, A, As, B, Bs, 0.05, 0.05);
    benchmark::DoNotOptimize(A[0].data());
  }
  state.counters["per_pattern_node_cat"] = benchmark::Counter(
      static_cast<double>(patterns * cats) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PseudonuviewF84)->Arg(1)->Arg(4);

// Full likelihood of a 64-tip genealogy (63 interior nodes recomputed;
// arguments: rate categories, tip forms, site patterns).
void BM_TreeLikelihood64(benchmark::State& state) {
  const long patterns = state.range(2), cats = state.range(0), tips = 64;
  std::mt19937_64 rng(3);
  std::vector<mutationmodel> models = {f84_model(patterns, cats)};
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  // Random coalescent topology with times growing by 0.01.
  std::vector<nodelet*> active;
  for (long i = 0; i < tips; ++i) {
    nodelet* t = allocate_tip_node(i, 0, 1, "t");
    allocate_likelihood_blocks(t->x, t->scale, models.data(), 1);
    fill_sequence_tip(models[0], t->x[0], t->scale[0], random_bases(rng, patterns).c_str());
    active.push_back(t);
  }
  double time = 0.0;
  while (active.size() > 1) {
    std::uniform_int_distribution<size_t> pick(0, active.size() - 1);
    const size_t i = pick(rng);
    nodelet* a = active[i];
    active.erase(active.begin() + static_cast<long>(i));
    const size_t j = std::uniform_int_distribution<size_t>(0, active.size() - 1)(rng);
    nodelet* b = active[j];
    active.erase(active.begin() + static_cast<long>(j));
    time += 0.01;
    nodelet* p = allocate_ring('i', 3);
    adjust_time(p, time);
    p->next->back = a;
    a->back = p->next;
    p->next->next->back = b;
    b->back = p->next->next;
    allocate_likelihood_blocks(p->x, p->scale, models.data(), 1);
    active.push_back(p);
  }
  nodelet* root = allocatepoproot();
  root->next->back = active[0];
  active[0]->back = root->next;
  root->tyme = root->next->tyme = root->next->next->tyme = time + 10000.0;
  allocate_likelihood_blocks(root->x, root->scale, models.data(), 1);
  set_top(active[0]);
  set_v(active[0]);
  double L = 0.0;
  likelihood_tip_forms = state.range(1) != 0;
  for (auto _ : state) {
    set_tree_all_dirty(root);
    L = treelikelihood_models(models.data(), 1, root);
    benchmark::DoNotOptimize(L);
  }
  likelihood_tip_forms = true;
  state.counters["lnL"] = L;
  state.counters["per_pattern_node_cat"] = benchmark::Counter(
      static_cast<double>(patterns * cats * (tips - 1)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  free_tree(root, &root);
}
BENCHMARK(BM_TreeLikelihood64)
    ->Args({1, 0, 100})
    ->Args({1, 1, 100})
    ->Args({1, 0, 1000})
    ->Args({1, 1, 1000})
    ->Args({4, 0, 1000})
    ->Args({4, 1, 1000});

}  // namespace
