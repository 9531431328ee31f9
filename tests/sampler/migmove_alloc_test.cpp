// The joint migration update allocates nothing once its scratch and the
// genealogy's event rings have reached their size. The counting operator
// new of this binary lives in mcmc1_alloc_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/coalsim.h"
#include "common/alloc_count.h"
#include "data/run_fixture.h"
#include "sampler/migmove.h"
#include "sampler/tree.h"

namespace {

// Sizes that may grow, and so allocate, during an update: every table of
// the scratch, the time list, and the largest number of events the
// genealogy has carried (the event rings an update drops are the ones it
// inserts next).
std::vector<long> high_water(const world &w, long most_events) {
  const migmove *s = w.migmove;
  std::vector<long> v = {w.treetimes->allocated, most_events};
  if (s == nullptr) return v;
  for (size_t c : {s->nodes.capacity(), s->child_a.capacity(), s->child_b.capacity(), s->branches.capacity(),
                   s->old_pop.capacity(), s->new_pop.capacity(), s->old_length.capacity(), s->old_events.capacity(),
                   s->new_events.capacity(), s->new_first.capacity(), s->new_count.capacity(),
                   s->partial.capacity(), s->transition.capacity(), s->rate.capacity(), s->out.capacity(),
                   s->columns.capacity(), s->times.capacity(), s->work_a.capacity(), s->work_b.capacity(),
                   s->log_rate.capacity(), s->scaled_rate.capacity(), s->jump.capacity(),
                   s->log_factorial.capacity(), s->columns_to.capacity(), s->columns_ready.capacity(),
                   s->terms.capacity(), s->weights.capacity(), s->stack.capacity(), s->walk_children.capacity(),
                   s->free_targets.capacity(), s->values.capacity(), s->previous.capacity()})
    v.push_back(static_cast<long>(c));
  for (const std::vector<double> &col : s->columns_to) v.push_back(static_cast<long>(col.capacity()));
  return v;
}

// Two populations, 4 + 4 sequences of 100 sites; M from few to many
// events, so that draws of long and short paths both occur.
std::string infile() {
  const coalsim::model m{{0.01, 0.01}, {3.0, 1.0}};
  const int n[2] = {4, 4};
  coalsim::rng r(7);
  const std::vector<std::string> seq = coalsim::sequences(coalsim::genealogy(m, n, r), 8, 100, r);
  std::ostringstream f;
  f << "s 2 1 joint update allocations\n100\n";
  for (int p = 0; p < 2; ++p) {
    f << "4 pop" << p + 1 << "\n";
    for (int i = 0; i < 4; ++i) {
      std::string name = "p" + std::to_string(p + 1) + "i" + std::to_string(i + 1);
      name.resize(10, ' ');
      f << name << seq[static_cast<size_t>(4 * p + i)] << "\n";
    }
  }
  return f.str();
}

}  // namespace

// Every update that allocates must have taken one of the sizes above past
// its largest value so far (but for a few, see below). The genealogy stays as it is between the
// updates (the genealogy update keeps event rings of its own); every
// update draws a new history all the same.
TEST(JointMigrationUpdateAllocations, UpdatesAllocateOnlyWhenAScratchOrTheGenealogyGrows) {
  prepared_run r("datatype=SequenceData\ndatamodel=JC\nNODATA=YES\ntheta=OWN:{0.01 0.01}\n"
                 "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\nburn-in=10\nlong-inc=10\nlong-sample=100\n",
                 infile());
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  ASSERT_TRUE(migmove_applies(w));
  long most_events = 0;
  auto events_now = [w]() {
    long mig = 0;
    count_migrations(crawlback(w->root->next), &mig);
    return mig;
  };
  // the scratch, and the genealogy density's memo of its last values
  for (int i = 0; i < 20; ++i) {
    migmove_update(w);
    most_events = std::max({most_events, events_now(), static_cast<long>(w->migmove->new_events.size())});
  }
  std::vector<long> peak = high_water(*w, most_events);
  long accepted = 0, allocating = 0, unexplained = 0;
  for (long i = 0; i < 4000; ++i) {
    const long before = heap_allocations();
    accepted += migmove_update(w);
    const long allocs = heap_allocations() - before;
    // a rejected history was written too, before the current one came back
    most_events = std::max({most_events, events_now(), static_cast<long>(w->migmove->new_events.size())});
    const std::vector<long> now = high_water(*w, most_events);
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
  ASSERT_GT(accepted, 20) << "the chain must move for the check to mean anything";
  // The genealogy density keeps tables for the last few time lists, each
  // growing to the longest list it has held, on a schedule of its own; a
  // table of this update that allocates shows in nearly every update.
  EXPECT_LE(unexplained, 10) << allocating << " of 4000 updates allocated";
}
