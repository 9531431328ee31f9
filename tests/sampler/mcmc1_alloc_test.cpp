// The genealogy update allocates nothing once its scratch and the genealogy
// have reached their size: the event rings an accepted update drops are the
// ones the next update inserts. This binary counts every operator new
// (common/alloc_count_impl.h is included here and only here).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/alloc_count.h"
#include "common/alloc_count_impl.h"
#include "bayes/coalsim.h"
#include "data/run_fixture.h"
#include "genealogy_fixture.h"
#include "sampler/proposal.h"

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
                   static_cast<long>(p->search_stack.capacity()), static_cast<long>(p->results.size()),
                   static_cast<long>(p->slot_x.size())})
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

// With sequence data the proposal also keeps its siblings' halves, in
// storage sized with its blocks: once the process-wide likelihood scratch
// has met the data (a first run of the same chain, without the halves),
// the updates allocate nothing while they read and form kept halves (one
// and two rate categories).
long allocations_of_updates(const std::string& settings, const std::string& data, bool halves, long* reads) {
  likelihood_sibling_halves = halves;
  long allocs = 0;
  {
    prepared_run r(settings, data);
    if (r.prepared) {
      world* w = r.cold();
      for (long i = 0; i < 2000; ++i) tree_update(w, w->G, 0);
      const long reads0 = w->proposal->halves.reads;
      const long before = heap_allocations();
      for (long i = 0; i < 5000; ++i) tree_update(w, w->G, 0);
      allocs = heap_allocations() - before;
      *reads = w->proposal->halves.reads - reads0;
    }
  }
  likelihood_sibling_halves = true;
  return allocs;
}

// Two populations of 8 sequences of 500 sites, simulated.
std::string simulated_sequences() {
  const coalsim::model m{{0.01, 0.01}, {1.0, 1.0}};
  const int n[2] = {8, 8};
  return coalsim::datafile_text(m, n, 1, 500, 11);
}

std::string sequence_settings(const char* model) {
  return std::string("datatype=SequenceData\n") + model +
         "theta=OWN:{0.01 0.01}\nmigration=OWN:{1.0 1.0}\nburn-in=10\nlong-inc=10\nlong-sample=100\n";
}

TEST(GenealogyUpdateAllocations, KeptSiblingHalvesAllocateNothing) {
  const std::string data = simulated_sequences();
  for (const char* model : {"datamodel=JC\n", "datamodel=HKY\nrates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\n"}) {
    SCOPED_TRACE(model);
    const std::string settings = sequence_settings(model);
    long reads_without = 0, reads_with = 0;
    allocations_of_updates(settings, data, false, &reads_without);
    EXPECT_EQ(reads_without, 0);
    EXPECT_EQ(allocations_of_updates(settings, data, true, &reads_with), 0);
    EXPECT_GT(reads_with, 0);
  }
}

// The path slots of the blocks an accept can take hold up to 64 MB per
// chain when every block of the climb is taken: a proposal then has a slot
// per node, taking the scratch blocks' a few, and taking none (the default)
// no slot.
TEST(GenealogyUpdateAllocations, PathSlotsOnlyWhileTheBlocksAreTaken) {
  const bool was = likelihood_adopt_blocks, was_scratch = likelihood_adopt_scratch_blocks;
  const struct {
    const char* what;
    bool every, scratch;
    size_t fewest, most;  // slots (16 tips)
  } steps[] = {
      {"no blocks taken", false, false, 0, 0},
      {"the scratch blocks' taken", false, true, 1, 3},
      {"every block taken", true, true, 16, 16},
      {"the scratch blocks' again", false, true, 1, 3},
  };
  prepared_run r(sequence_settings("datamodel=JC\n"), simulated_sequences());
  ASSERT_TRUE(r.prepared);
  world* w = r.cold();
  long adopted = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    likelihood_adopt_blocks = step.every;
    likelihood_adopt_scratch_blocks = step.scratch;
    for (long i = 0; i < 500; ++i) tree_update(w, w->G, 0);
    EXPECT_GE(w->proposal->slot_x.size(), step.fewest);
    EXPECT_LE(w->proposal->slot_x.size(), step.most);
    EXPECT_EQ(w->proposal->slot_scale.size(), w->proposal->slot_x.size());
    if (step.scratch) {
      EXPECT_GT(w->proposal->blocks_adopted, adopted);
    }
    adopted = w->proposal->blocks_adopted;
  }
  likelihood_adopt_blocks = was;
  likelihood_adopt_scratch_blocks = was_scratch;
}

}  // namespace
