// The genealogy update allocates nothing once its scratch and the genealogy
// have reached their size: the event rings an accepted update drops are the
// ones the next update inserts. This binary counts every operator new
// (common/alloc_count_impl.h is included here and only here).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/alloc_count.h"
#include "common/alloc_count_impl.h"
#include "genealogy_fixture.h"

using genealogy_test::chain;

namespace {

// Sizes that may grow, and so allocate, during an update: the genealogy's
// nodes (event rings, time list rows) and the proposal's scratch tables.
std::vector<long> high_water(const world& w) {
  const proposal* p = w.proposal;
  std::vector<long> s = {w.treetimes->used, w.treetimes->allocated};
  if (p != nullptr)
    for (long v : {p->event_capacity, p->root_event_capacity, static_cast<long>(p->event_table.size()),
                   static_cast<long>(p->root_event_table.size()), static_cast<long>(p->targets.size()),
                   static_cast<long>(p->cut_nodes.size()), static_cast<long>(p->path_old.size()),
                   static_cast<long>(p->path_target.size()), p->localtimelist.allocated,
                   static_cast<long>(p->cut_divergences.pairs.size()),
                   static_cast<long>(p->search_stack.capacity())})
      s.push_back(v);
  return s;
}

// Every update that allocates must have taken one of the sizes above past
// its largest value so far. Three populations with frequent migration, so
// that almost every accepted update replaces events.
TEST(GenealogyUpdateAllocations, UpdatesAllocateOnlyWhenAScratchOrTheGenealogyGrows) {
  chain c({1.0, 0.5, 2.0}, {{0, 3.0, 1.5}, {4.0, 0, 0.9}, {0.6, 2.1, 0}}, {0, 0, 1, 1, 2, 2, 0, 1});
  c.build();
  tree_update(&c.w, 0, 0);  // makes the proposal record
  std::vector<long> peak = high_water(c.w);
  long accepted = 0, allocating = 0, unexplained = 0;
  for (long i = 0; i < 20000; ++i) {
    const long before = heap_allocations();
    accepted += tree_update(&c.w, 0, 0);
    const long allocs = heap_allocations() - before;
    const std::vector<long> now = high_water(c.w);
    bool grew = false;
    for (size_t k = 0; k < now.size(); ++k)
      if (now[k] > peak[k]) {
        grew = true;
        peak[k] = now[k];
      }
    if (allocs > 0) {
      ++allocating;
      if (!grew) ++unexplained;
    }
  }
  ASSERT_GT(accepted, 5000);
  EXPECT_EQ(unexplained, 0) << allocating << " of 20000 updates allocated";
}

}  // namespace
