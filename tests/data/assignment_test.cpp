/*
 * Checks how individuals of unknown origin are registered, moved between populations, counted and
 * reported. Names beginning with '?' enter a database in the world: entry 0 is a placeholder, and
 * real individuals follow from index 1 in the order they are registered. The first tests use a
 * bare chain with loose tips, while the update tests build a genealogy and let
 * assignment_tree_update() move tips 0 and 3. Tips, database entries and genealogy point at one
 * another, so most steps here check that these links still agree after a change.
 */
#include "data/assignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sampler/genealogy_fixture.h"
#include "data_test_util.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// A chain of two populations and two loci with the database made, for
// tests without a genealogy.
struct db_chain {
  world w{};
  // Owns the tips handed out by tip(); the destructor frees them. The database holds plain
  // pointers to the same nodes.
  std::vector<nodelet *> made;
  db_chain() {
    w.numpop = 2;
    w.loci = 2;
    w.has_unassigned = 1;
    fill_world_unassigned(&w, nullptr);
  }
  nodelet *tip(const std::string &name, long pop) {
    nodelet *t = allocate_tip_node(static_cast<long>(made.size()), pop, w.numpop, name);
    made.push_back(t);
    return t;
  }
  ~db_chain() {
    for (nodelet *t : made) free_nodelet(t, 1);
  }
};

TEST(UnassignedDatabase, EntriesFollowLociAndReplicates) {
  db_chain c;
  world &w = c.w;
  // The placeholder entry is there before an individual is known, which is why a count of 1 means
  // an empty database and "?x" gets id 1 below.
  EXPECT_EQ(w.unassigned_count, 1);
  EXPECT_EQ(w.unassigned[0]->name, "%$^&!@");
  EXPECT_EQ(w.assign_accept, 0);

  // Locus 0, replicate 0: the first copy keeps its population, the second
  // goes to the one drawn for the individual; named individuals are ignored.
  nodelet *a = c.tip("?x", 1), *b = c.tip("?x", 0), *known = c.tip("n1", 0);
  set_unassigned(a, &w);
  set_unassigned(b, &w);
  set_unassigned(known, &w);
  ASSERT_EQ(w.unassigned_count, 2);
  unassigned_entry *e = w.unassigned[1].get();
  EXPECT_EQ(e->name, "?x");
  EXPECT_EQ(e->id, 1);
  EXPECT_EQ(w.unassigned[0]->next, e);
  // One counter for each locus and population: 2 * 2 = 4.
  EXPECT_EQ(e->counts.size(), 4u);
  EXPECT_EQ(e->tip_count, 2);
  EXPECT_EQ(a->pop, 1);
  EXPECT_EQ(b->pop, e->pop);
  EXPECT_EQ(b->actualpop, e->pop);
  // A sampled population of -1 marks the origin as unknown. The named individual keeps its 0 and
  // gets no entry.
  EXPECT_EQ(a->sampledpop, -1);
  EXPECT_EQ(b->sampledpop, -1);
  EXPECT_EQ(known->sampledpop, 0);
  EXPECT_EQ(find_unassigned(&w, "n1"), nullptr);

  // A dropped copy leaves the list.
  remove_node_assigndb(&w, b);
  EXPECT_EQ(e->tip_count, 1);
  EXPECT_EQ(e->tips[0], a);

  // A new replicate restarts the list and keeps the population.
  const long pop = e->pop;
  // The entry notices the change of replicate when the next tip is registered: the old list
  // holding `a` is dropped, so the count is 1 and not 2.
  w.curreplicate = 1;
  nodelet *d = c.tip("?x", 0);
  set_unassigned(d, &w);
  EXPECT_EQ(e->tip_count, 1);
  EXPECT_EQ(e->tips[0], d);
  EXPECT_EQ(d->pop, pop);

  // A new locus: the links are cleared, the list restarts, a population is drawn.
  reset_all_assigned_nodes(&w);
  EXPECT_EQ(e->tips[0], nullptr);
  w.locus = 1;
  w.curreplicate = 0;
  nodelet *f = c.tip("?x", 0);
  set_unassigned(f, &w);
  EXPECT_EQ(e->tip_count, 1);
  EXPECT_EQ(e->tips[0], f);
  EXPECT_EQ(e->locus, 1);
  // The population is drawn at random, so just its range can be checked.
  EXPECT_GE(f->pop, 0);
  EXPECT_LT(f->pop, 2);

  empty_world_unassigned(&w);
  EXPECT_EQ(w.unassigned_count, 1);
  EXPECT_EQ(w.unassigned[0]->next, nullptr);
}

TEST(UnassignedDatabaseDeathTest, InconsistenciesEndTheRun) {
  // Each block runs in a child process that must end with status 1, so the objects are built
  // inside it. Output is redirected first because the message is matched against standard error.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        world w{};
        nodelet t;
        t.type = 't';
        t.indname = "?x";
        remove_node_assigndb(&w, &t);
      },
      ::testing::ExitedWithCode(1), "unassigned DB not allocated");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        db_chain c;
        set_unassigned(c.tip("?x", 0), &c.w);
        nodelet interior;
        interior.type = 'i';
        interior.indname = "?x";
        reset_unassigned(1, &interior, 0, &c.w);
      },
      ::testing::ExitedWithCode(1), "node is not tip");
  // Here the node is a proper tip, but no entry carries the name "?y".
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        db_chain c;
        set_unassigned(c.tip("?x", 0), &c.w);
        reset_unassigned(1, c.tip("?y", 0), 0, &c.w);
      },
      ::testing::ExitedWithCode(1), "assignment Database is incorrect -- check reset_unassigned\\(\\)");
}

// Lets the report write to a temporary file and returns its text, so that whole reports can be
// compared character by character.
std::string report_of(db_chain &c) {
  FILE *f = std::tmpfile();
  report_unassigned(f, &c.w);
  std::string text = file_text(f);
  std::fclose(f);
  return text;
}

const char *kReportHeader =
    "\n\n\n\nAssignment of Individuals to populations\n"
    "========================================\n\n"
    "Individual Locus        1     2 \n"
    "---------- -------- ----- ----- \n";

TEST(AssignmentReport, SharesPerLocusAndCombined) {
  db_chain c;
  // With the placeholder alone the header is still printed, and the placeholder gets no row.
  EXPECT_EQ(report_of(c), kReportHeader);
  set_unassigned(c.tip("?first", 0), &c.w);
  set_unassigned(c.tip("?second", 0), &c.w);
  // ?first: counts 3 and 1, then 1 and 3; ?second: nothing at locus 0.
  c.w.unassigned[1]->counts = {3, 1, 1, 3};
  // Counts run through the populations of locus 1, then those of locus 2. For ?first, 3 of 4 gives
  // 0.750. A locus without counts is shown with equal shares, 0.500 each, but does not weigh in
  // the combined row: ?second ends at 1.000, not at the average of 0.750.
  c.w.unassigned[2]->counts = {0, 0, 4, 0};
  EXPECT_EQ(report_of(c), std::string(kReportHeader) +
                              "?first             1 0.750 0.250 \n"
                              "?first             2 0.250 0.750 \n"
                              "?first           All 0.500 0.500 \n"
                              "?second            1 0.500 0.500 \n"
                              "?second            2 1.000 0.000 \n"
                              "?second          All 1.000 0.000 \n");
  c.w.has_unassigned = 0;
  EXPECT_EQ(report_of(c), "");
}

// The population of the branch just above a tip: the younger side of the
// first event on it, else the population of its parent.
long branch_pop(const nodelet *tip) {
  const nodelet *q = tip->back;
  if (q->type == 'm' || q->type == 'd') return q->actualpop;
  return showtop(const_cast<nodelet *>(q))->pop;
}

// A chain with a real genealogy in which two tips are turned into unknown individuals. Entry 1 of
// the database belongs to tip 0 and entry 2 to tip 3.
struct assign_chain : genealogy_test::chain {
  assign_chain(const std::vector<double> &thetas, const std::vector<std::vector<double>> &mig,
               const std::vector<long> &pops)
      : chain(thetas, mig, pops) {
    build();
    w.has_unassigned = 1;
    w.sumtips = static_cast<long>(pops.size());
    fill_world_unassigned(&w, nullptr);
    // Tips 0 and 3 are individuals of unknown origin.
    for (long j : {0L, 3L}) {
      // The name has to change before the tip is registered, since a tip without the leading '?'
      // is ignored.
      w.nodep[j]->indname = "?" + std::to_string(j);
      set_unassigned(w.nodep[j], &w);
    }
  }
  // To be called after each update: the genealogy and its time list must be intact, and a tip must
  // agree with the branch above it. A tip moved without rebuilding its branch fails in the last
  // check.
  void expect_consistent() {
    traverse_check(mrca());
    std::string why;
    EXPECT_TRUE(check_timelist(*w.treetimes, &why)) << why;
    for (long j = 0; j < w.sumtips; ++j) {
      const nodelet *t = w.nodep[j];
      EXPECT_EQ(t->pop, t->actualpop);
      EXPECT_EQ(branch_pop(t), t->actualpop) << "tip " << j;
    }
  }
};

TEST(AssignmentUpdate, MovesUnknownCopiesAndCountsTheirPopulations) {
  assign_chain c({1.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}, {0, 0, 0, 1, 1, 1});
  ASSERT_EQ(c.w.unassigned_count, 3);
  long accepted = 0, moved = 0;
  for (int step = 0; step < 300; ++step) {
    const long p0 = c.w.nodep[0]->pop, p3 = c.w.nodep[3]->pop;
    accepted += assignment_tree_update(&c.w, 0);
    moved += (c.w.nodep[0]->pop != p0) + (c.w.nodep[3]->pop != p3);
    c.expect_consistent();
    for (long j : {1L, 2L}) EXPECT_EQ(c.w.nodep[j]->pop, 0);
    for (long j : {4L, 5L}) EXPECT_EQ(c.w.nodep[j]->pop, 1);
    // One broken genealogy would make the remaining steps fail too, so the loop ends at the first
    // failure.
    if (::testing::Test::HasFailure()) break;
  }
  // The updates are random, so these are loose lower limits. They guard against a test that passes
  // because nothing was accepted or moved.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(moved, 20);
  // Each accepted update counts both individuals once.
  double counted = 0.0;
  // Starts at 1 to leave out the placeholder.
  for (long i = 1; i < c.w.unassigned_count; ++i)
    for (double v : c.w.unassigned[i]->counts) counted += v;
  EXPECT_EQ(counted, 2.0 * static_cast<double>(accepted));
}

TEST(AssignmentUpdate, RejectedUpdateLeavesEveryTipWhereItWas) {
  assign_chain c({1.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}, {0, 0, 0, 1, 1, 1});
  c.wopt->nodata = 0;
  c.w.likelihood[0] = 1e300;  // no proposal can beat this
  for (int step = 0; step < 50; ++step) {
    EXPECT_EQ(assignment_tree_update(&c.w, 0), 0);
    EXPECT_EQ(c.w.nodep[0]->pop, 0);
    EXPECT_EQ(c.w.nodep[3]->pop, 1);
    c.expect_consistent();
  }
  // A rejected update must not count the populations it tried.
  for (double v : c.w.unassigned[1]->counts) EXPECT_EQ(v, 0.0);
}

TEST(AssignmentUpdate, OnePopulationKeepsTheCopyAndHeatedChainsCountNothing) {
  assign_chain one({1.0}, {{0.0}}, {0, 0, 0, 0});
  for (int step = 0; step < 30; ++step) {
    assignment_tree_update(&one.w, 0);
    one.expect_consistent();
  }
  EXPECT_EQ(one.w.nodep[0]->pop, 0);
  EXPECT_EQ(one.w.nodep[3]->pop, 0);

  assign_chain hot({1.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}, {0, 0, 0, 1, 1, 1});
  // A chain that is not cold still moves its tips, but its counters must stay at zero. The check
  // that some updates were accepted gives those zeros their meaning.
  hot.w.cold = 0;
  long accepted = 0;
  for (int step = 0; step < 30; ++step) accepted += assignment_tree_update(&hot.w, 0);
  EXPECT_GT(accepted, 0);
  for (double v : hot.w.unassigned[1]->counts) EXPECT_EQ(v, 0.0);
}

TEST(AssignmentUpdate, ChainSwapRelinksTipsOfTheNewGenealogy) {
  assign_chain a({1.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}, {0, 0, 0, 1, 1, 1});
  assign_chain b({1.0, 1.0}, {{0.0, 1.0}, {1.0, 0.0}}, {0, 0, 0, 1, 1, 1});
  swap_tree(&a.w, &b.w);
  // The genealogies have changed places, so the tip pointers in the databases must follow them.
  // The loop checks that each entry points into the genealogy its own chain now holds.
  swap_unassigned_nodecollection(&a.w, &b.w);
  for (assign_chain *c : {&a, &b}) {
    EXPECT_EQ(c->w.unassigned[1]->tips[0], c->w.nodep[0]);
    EXPECT_EQ(c->w.unassigned[2]->tips[0], c->w.nodep[3]);
  }
  // Hands both genealogies back, so each chain is destroyed with the one it built.
  swap_tree(&a.w, &b.w);
}

}  // namespace
