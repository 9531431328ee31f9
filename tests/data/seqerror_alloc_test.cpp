// The sequencing-error update rebuilds every tip and recomputes the whole
// genealogy at each call: it must do so in the blocks the chain already has.
// Counts the allocations of this test binary while the counter is armed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "../sampler/genealogy_fixture.h"
#include "common/model_fixture.h"
#include "config/options.h"
#include "data/likelihood.h"
#include "data/seqerror.h"

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

// The sanitizer builds bring their own allocator; the count is only taken in
// the plain builds.
#if !defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 1
void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Kept out of line, so that the compiler does not pair the malloc inside
// operator new with the free here and warn about a mismatch.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

TEST(SeqerrorSpeed, TipRebuildAllocatesNothingAndSamplesGrowInChunks) {
#if !defined(COUNTS_ALLOCATIONS)
  GTEST_SKIP() << "allocations are not counted under the sanitizers";
#endif
  options o{};
  init_options(&o);
  o.seqerror_estimate = 1;
  o.seqerror_rates[0] = o.seqerror_rates[1] = o.seqerror_rates[2] = o.seqerror_rates[3] = 0.001;
  genealogy_test::chain c({0.05}, {{0}}, std::vector<long>(8, 0), 99);
  c.w.wopt->nodata = 0;
  for (char type : {'s', 'n'}) {
    c.w.mutationmodels.push_back(testing_genealogy::sequence_model(type, 3, 30, 2));
    c.w.mutationmodels.back().seqerror_estimate = 1;
  }
  c.w.firstsublocus = {0, 2};
  c.w.sublocicount = {2};
  c.w.cold = 1;
  c.w.increment = 1;
  choose_likelihood_routines(c.w.mutationmodels.data(), 2, 0, 1, 0.0, 0.5, 's');
  c.w.has_estimateseqerror = 1;
  fill_world_seqerror(&c.w, &o);
  c.build();
  std::mt19937_64 rng(1);
  for (nodelet* n : c.w.nodep) {
    if (n == nullptr) continue;
    allocate_likelihood_blocks(n->x, n->scale, c.w.mutationmodels.data(), 2);
    n->dirty = 1;
    if (!n->tip) continue;
    n->bases.clear();
    for (int m = 0; m < 2; ++m) {
      std::string l;
      for (int j = 0; j < 30; ++j) l.push_back("ACGTN"[rng() % 5]);
      fill_sequence_tip(c.w.mutationmodels[m], n->x[m], n->scale[m], l.c_str());
      n->bases.push_back(l);
    }
  }
  allocate_likelihood_blocks(c.w.root->x, c.w.root->scale, c.w.mutationmodels.data(), 2);
  c.w.likelihood[0] = treelikelihood(&c.w);

  double rates[4] = {0.002, 0.003, 0.004, 0.005};
  seqerror_set_tips(&c.w, rates);  // the kernels size their scratch once
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 5; ++i) {
    rates[i % 4] += 0.001;
    seqerror_set_tips(&c.w, rates);
  }
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
  // The cold chain's sample store grows by a hundred samples at a time.
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 300; ++i) seqerror_record(&c.w, rates);
  g_counting = false;
  EXPECT_LE(g_allocations, 3);
  EXPECT_EQ(c.w.seqerror_count[0], 301);
  destroy_options(&o);
}

}  // namespace
