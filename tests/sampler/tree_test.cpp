// Genealogy structure and time list on small hand-built genealogies.
#include "foundation/paramvector.h"
#include "sampler/tree.h"
#include "sampler/mcmc1.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "common/death.h"
#include "common/genealogy_builder.h"

using testing_genealogy::builder;
using testing_genealogy::lineage;

namespace {

// Three tips; tip 0 carries three migration events on its branch.
//
//            root (t = 10002)
//              |
//            MRCA t=2 (pop 0)
//           /        |
//       n3 t=1        |
//      /     |         |
//   m(0.9,0<-1)        t2 (pop 0)
//   m(0.6,1<-2)
//   m(0.3,2<-1)
//     |       |
//   t0 (pop 1) t1 (pop 0)
struct three_tips {
  builder b;
  lineage t0, t1, t2, n3, mrca;
  three_tips() {
    b.numpop = 3;
    t0 = b.tip(1);
    t1 = b.tip(0);
    t2 = b.tip(0);
    b.event(t0, 0.3, 2);
    b.event(t0, 0.6, 1);
    b.event(t0, 0.9, 0);
    n3 = b.join(t0, t1, 1.0);
    mrca = b.join(n3, t2, 2.0);
    b.finish(mrca);
  }
};

TEST(TreeNavigation, CrawlbackPassesMigrationNodes) {
  three_tips g;
  nodelet* up = crawlback(g.t0.node);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->type, 'i');
  EXPECT_FALSE(up->top);
  EXPECT_EQ(showtop(up), g.n3.node);
  EXPECT_EQ(crawlback(up), g.t0.node);
}

TEST(TreeNavigation, ShowtopChildrenAndSister) {
  three_tips g;
  nodelet* n = g.n3.node;
  for (nodelet* q : {n, n->next, n->next->next}) EXPECT_EQ(showtop(q), n);
  EXPECT_EQ(showtop(g.t1.node), g.t1.node);
  nodelet *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  children(n, &a, &b);
  children(n->next->next, &c, &d);
  EXPECT_EQ(a, c);
  EXPECT_EQ(b, d);
  EXPECT_TRUE((a == g.t0.node && b == g.t1.node) || (a == g.t1.node && b == g.t0.node));
  EXPECT_EQ(showsister(g.t0.node), g.t1.node);
  EXPECT_EQ(showsister(g.t1.node), g.t0.node);
  EXPECT_EQ(showsister(g.n3.node), g.t2.node);
}

TEST(TreeNavigation, BranchLengthsTimesAndTreeLength) {
  three_tips g;
  EXPECT_DOUBLE_EQ(lengthof(g.mrca.node), 10000.0);
  EXPECT_DOUBLE_EQ(g.t0.node->v, 1.0);  // through the three events
  EXPECT_DOUBLE_EQ(g.t0.node->length, 1.0);
  EXPECT_DOUBLE_EQ(g.t2.node->v, 2.0);
  EXPECT_DOUBLE_EQ(g.n3.node->v, 1.0);
  double len = 0.0;
  calc_treelength(g.mrca.node, &len);
  EXPECT_DOUBLE_EQ(len, 1.0 + 1.0 + 2.0 + 1.0);

  builder two;
  lineage a = two.tip(0), b = two.tip(0);
  lineage m = two.join(a, b, 0.7);
  two.finish(m);
  double l2 = 0.0;
  calc_treelength(m.node, &l2);
  EXPECT_DOUBLE_EQ(l2, 1.4);
}

TEST(TreeNavigation, TopFlagsAfterSetTop) {
  three_tips g;
  // Scramble the top flags of one ring, then restore them from the MRCA.
  g.n3.node->top = 0;
  g.n3.node->next->top = 1;
  set_top(g.mrca.node);
  EXPECT_TRUE(g.n3.node->top);
  EXPECT_FALSE(g.n3.node->next->top);
  EXPECT_FALSE(g.n3.node->next->next->top);
  EXPECT_FALSE(g.mrca.node->back->top);  // root's lower nodelet
  EXPECT_TRUE(g.b.root->top);
}

TEST(TreeNavigation, AdjustTimeByKind) {
  three_tips g;
  nodelet* root = g.b.root;
  const double rt = root->tyme;
  adjust_time(root, 5.0);
  adjust_time(g.t1.node, 5.0);
  EXPECT_EQ(root->tyme, rt);
  EXPECT_EQ(g.t1.node->tyme, 0.0);
  adjust_time(g.n3.node, 1.5);
  EXPECT_EQ(g.n3.node->next->next->tyme, 1.5);
  EXPECT_EQ(g.n3.node->dirty, 1);  // set on creation, not by adjust_time
  g.n3.node->dirty = 0;
  adjust_time(g.n3.node, 1.2);
  EXPECT_EQ(g.n3.node->dirty, 0);
  adjust_time_all(g.n3.node, 1.1);
  EXPECT_EQ(g.n3.node->dirty, 1);
  testing::internal::CaptureStdout();
  adjust_time_all(root, 20000.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: root adjusted time");
  EXPECT_EQ(root->next->tyme, 20000.0);
  EXPECT_EQ(root->next->next->tyme, 20000.0);
}

TEST(TreeNavigation, SetPopByKind) {
  three_tips g;
  set_pop(g.n3.node, 2, 2);
  EXPECT_EQ(g.n3.node->next->pop, 2);
  set_pop(g.t1.node, 0, 0);  // same population: nothing
  nodelet* m = g.t0.node->back;  // lowest migration node, lower nodelet
  set_pop(m, 2, 1);
  EXPECT_EQ(m->next->actualpop, 1);
  EXPECT_EQ(m->next->pop, 2);
}

TEST(TreeNavigationDeathTest, StructuralErrorsEndTheRun) {
  three_tips g;
  nodelet *a = nullptr, *b = nullptr;
  EXPECT_DIES_WITH(children(g.t1.node, &a, &b), "this is a tip, so there are no more child nodes");
  EXPECT_DIES_WITH(showtop(nullptr), "darn showtop got a nULL");
  EXPECT_DIES_WITH(lengthof(g.t0.node->back), "A migration node was feed into lengthof");
  double len = 0.0;
  EXPECT_DIES_WITH(calc_treelength(g.t0.node->back->next, &len), "yelp");
  nodelet bad;
  bad.type = 'x';
  EXPECT_DIES_WITH(adjust_time(&bad, 1.0), "Wrong node type");
  EXPECT_DIES_WITH(set_pop(&bad, 0, 0), "Undefined node type");
  EXPECT_DIES_WITH(set_pop(g.t1.node, 2, 2), "Population designation scrambled");
  EXPECT_DIES_WITH(free_tree(&bad), "error in freeing nodes, a node with no type found");
}

TEST(TraverseCheck, AcceptsOrderedTimesAndStopsOnConflict) {
  three_tips g;
  traverse_check(g.mrca.node);  // returns
  // A child older than its parent.
  adjust_time(g.n3.node, 2.5);
  EXPECT_DIES_WITH(traverse_check(g.mrca.node), "time conflict");
  EXPECT_DIES_WITH(traverse_check(nullptr), "Node is NULL");
}

TEST(TreeCreation, RingsTipsAndInteriorTable) {
  nodelet* r = allocatepoproot();
  EXPECT_EQ(r->type, 'r');
  EXPECT_TRUE(r->top);
  EXPECT_EQ(r->next->next->next, r);
  EXPECT_EQ(r->next->dirty, 1);
  EXPECT_FALSE(r->next->top);
  free_nodelet(r, 3);

  nodelet* t = allocate_tip_node(4, 1, 3, "ind1");
  EXPECT_EQ(t->next, t);
  EXPECT_EQ(t->tip, 1);
  EXPECT_EQ(t->sampledpop, 1);
  EXPECT_EQ(t->sancost[0], DBL_MAX);
  EXPECT_EQ(t->sancost[1], 0.0);
  EXPECT_EQ(t->indname, "ind1");
  free_nodelet(t, 1);

  std::vector<nodelet*> nodep(3, nullptr);
  allocateinterior(nodep, 3, 2);
  ASSERT_EQ(nodep.size(), 6u);
  EXPECT_EQ(nodep[3]->number, 3);
  EXPECT_EQ(nodep[4]->number, 4);
  EXPECT_EQ(nodep[4]->next->number, -1);
  EXPECT_EQ(nodep[4]->sancost.size(), 2u);
  EXPECT_EQ(nodep[5], nullptr);
  free_nodelet(nodep[3], 3);
  free_nodelet(nodep[4], 3);
}

TEST(TreeCreation, TipNames) {
  struct row {
    const char* name;
    const char* first;
    bool translate, unpad;
    const char* expect;
  } rows[] = {
      {"ind 1     ", "x", false, false, "ind 1"},
      {"", "first  ", false, false, "first"},
      {" lead", "first", false, false, "first"},
      {"a  b   c  ", "x", true, false, "a_b_c"},
      {"ab__   ", "x", true, true, "ab"},
  };
  for (const row& r : rows)
    EXPECT_EQ(tip_display_name(r.name, r.first, r.translate, r.unpad), r.expect) << r.name;
}

TEST(TreeCreation, InsertMigrationChainBetweenNodes) {
  builder b;
  b.numpop = 3;
  lineage a = b.tip(2), c = b.tip(0);
  lineage m = b.join(c, a, 1.0);  // a joins pop 0 directly (inconsistent until events are inserted)
  b.finish(m);
  // Cut a's branch and put two events on it: 2 -> 1 at 0.2, 1 -> 0 at 0.5.
  nodelet* down = a.node->back;
  a.node->back = nullptr;
  migr_table_entry ev[2] = {{1, 2, 0.2, 'm'}, {0, 1, 0.5, 'd'}};
  insert_migr_node(a.node, down, ev, 2);
  nodelet* e1 = a.node->back->next;
  EXPECT_EQ(e1->type, 'm');
  EXPECT_DOUBLE_EQ(e1->tyme, 0.2);
  EXPECT_EQ(e1->actualpop, 2);
  nodelet* e2 = e1->back->next;
  EXPECT_EQ(e2->type, 'd');
  EXPECT_DOUBLE_EQ(e2->tyme, 0.5);
  EXPECT_EQ(e2->back, down);
  EXPECT_EQ(crawlback(a.node), down);
  migr_table_entry late[1] = {{0, 2, 2.0, 'm'}};
  nodelet* down2 = c.node->back;
  c.node->back = nullptr;
  EXPECT_DIES_WITH(insert_migr_node(c.node, down2, late, 1), "Problem with migration addition");
  migr_table_entry wrongpop[1] = {{1, 0, 0.5, 'm'}};
  EXPECT_DIES_WITH(insert_migr_node(c.node, down2, wrongpop, 1), "wrong choice of nodes");
  migr_table_entry early[1] = {{0, 0, -1.0, 'm'}};
  EXPECT_DIES_WITH(insert_migr_node(c.node, down2, early, 1), "has a wrong time for up");
  EXPECT_DIES_WITH(insert_migr_node(down2, c.node, early, 1), "up has to be a top-node");
  c.node->back = down2;
}

TEST(TreeFreeing, FreeingTheRootClearsTheRootPointer) {
  builder b;
  lineage x = b.tip(0), y = b.tip(0);
  b.finish(b.join(x, y, 1.0));
  free_tree(b.root, &b.root);
  EXPECT_EQ(b.root, nullptr);
}

// A branch carrying 200,000 migration events, walked by the checker and
// freed under a 1 MB stack: neither walk may use the stack per event (the
// recursive ones overflowed it on such genealogies).
void walk_deep_chain_under_small_stack() {
  builder b;
  b.numpop = 2;
  lineage x = b.tip(0), y = b.tip(0);
  const long events = 200000;
  for (long i = 1; i <= events; ++i) b.event(x, 0.5 * static_cast<double>(i) / events, i % 2 == 1 ? 1 : 0);
  lineage top = b.join(x, y, 1.0);
  b.finish(top);
  struct rlimit small = {1UL << 20, 1UL << 20};
  setrlimit(RLIMIT_STACK, &small);
  traverse_check(top.node);
  free_tree(b.root, &b.root);
  std::exit(b.root == nullptr ? 0 : 3);
}

TEST(TreeWalks, DeepMigrationChainsNeedNoStackPerEvent) {
  EXPECT_EXIT(walk_deep_chain_under_small_stack(), ::testing::ExitedWithCode(0), "");
}

TEST(TreeCopy, CopyKeepsStructureAndIsIndependent) {
  three_tips g;
  g.b.nodep[0]->x = {{1.0, 2.0}};
  std::vector<nodelet*> nodep2;
  nodelet* root2 = copy_genealogy(g.b.root, g.b.nodep, nodep2);
  ASSERT_EQ(nodep2.size(), g.b.nodep.size());
  for (size_t i = 0; i < nodep2.size(); ++i) {
    EXPECT_NE(nodep2[i], g.b.nodep[i]);
    EXPECT_EQ(nodep2[i]->number, g.b.nodep[i]->number);
    EXPECT_EQ(nodep2[i]->tyme, g.b.nodep[i]->tyme);
  }
  EXPECT_EQ(nodep2[0]->x[0][1], 2.0);
  EXPECT_EQ(showtop(crawlback(nodep2[0])), nodep2[3]);
  timelist a, b;
  construct_tymelist(g.b.root, 3, &a);
  construct_tymelist(root2, 3, &b);
  ASSERT_EQ(a.used, b.used);
  for (long k = 0; k < a.used; ++k) {
    EXPECT_EQ(a.entries[k].age, b.entries[k].age);
    for (long j = 0; j < 3; ++j) EXPECT_EQ(a.entries[k].lineages[j], b.entries[k].lineages[j]);
  }
  free_tree(root2, &root2);
  EXPECT_EQ(root2, nullptr);
  EXPECT_EQ(g.b.nodep[0]->x[0][1], 2.0);
}

// Five tips in three populations with migration and divergence nodes:
// population 2 splits from population 0 at 1.5 (divergence node on the
// branch of n6), tip 4 migrates from 1 to 0.
//
//                 root
//                  |
//                MRCA t=3 (pop 0)
//               /            |
//          n7 t=2           t4 (pop 1) m(0.5, 0<-1)
//         /      |
//     d(1.5,0<-2)  t2 (pop 0)
//        |
//      n6 t=1 (pop 2)
//     /       |
//   n5 t=0.5  t3 (pop 2)
//  /    |
// t0    t1  (pop 2)
struct five_tips {
  builder b;
  lineage t[5], n5, n6, n7, mrca;
  five_tips() {
    b.numpop = 3;
    const long pops[5] = {2, 2, 0, 2, 1};
    for (int i = 0; i < 5; ++i) t[i] = b.tip(pops[i]);
    n5 = b.join(t[0], t[1], 0.5);
    n6 = b.join(n5, t[3], 1.0);
    b.event(n6, 1.5, 0, 'd');
    n7 = b.join(n6, t[2], 2.0);
    b.event(t[4], 0.5, 0, 'm');
    mrca = b.join(n7, t[4], 3.0);
    b.finish(mrca);
  }
};

TEST(TreeNavigation, FiveTipsWithMigrationAndDivergence) {
  five_tips g;
  struct row {
    nodelet* child;
    nodelet* parent;
    nodelet* sister;
    double v;
  } rows[] = {
      {g.t[0].node, g.n5.node, g.t[1].node, 0.5}, {g.t[1].node, g.n5.node, g.t[0].node, 0.5},
      {g.n5.node, g.n6.node, g.t[3].node, 0.5},   {g.t[3].node, g.n6.node, g.n5.node, 1.0},
      {g.n6.node, g.n7.node, g.t[2].node, 1.0},   {g.t[2].node, g.n7.node, g.n6.node, 2.0},
      {g.n7.node, g.mrca.node, g.t[4].node, 1.0}, {g.t[4].node, g.mrca.node, g.n7.node, 3.0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(showtop(crawlback(r.child)), r.parent);
    EXPECT_EQ(showsister(r.child), r.sister);
    EXPECT_DOUBLE_EQ(r.child->v, r.v);
  }
  EXPECT_EQ(g.n6.node->back->type, 'd');
  EXPECT_EQ(g.n6.node->back->next->pop, 0);
  EXPECT_EQ(g.n6.node->back->next->actualpop, 2);
  EXPECT_EQ(crawlback(g.mrca.node)->type, 'r');
  traverse_check(g.mrca.node);
  double len = 0.0;
  calc_treelength(g.mrca.node, &len);
  EXPECT_DOUBLE_EQ(len, 0.5 + 0.5 + 0.5 + 1.0 + 1.0 + 2.0 + 1.0 + 3.0);

  timelist list;
  create_treetimelist(g.b.root, 3, &list);
  ASSERT_EQ(list.used, 12);  // 5 tips, 4 interior, 2 events, root
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
  // Between the migration (0.5) and n6 (1.0): after n5 has joined t0 and t1
  // (both at 0.5: either order), the interval ending at n6 holds t3 and n5
  // in pop 2, t2 and the migrated t4 in pop 0.
  for (long k = 0; k < list.used; ++k) {
    if (list.entries[k].eventnode == g.n6.node) {
      EXPECT_EQ(std::vector<long>(list.entries[k].lineages, list.entries[k].lineages + 3),
                (std::vector<long>{2, 0, 2}));
    }
  }
  // Above the divergence both lineages are in pop 0.
  for (long k = 0; k < list.used; ++k) {
    if (list.entries[k].eventnode == g.n7.node) {
      EXPECT_EQ(std::vector<long>(list.entries[k].lineages, list.entries[k].lineages + 3),
                (std::vector<long>{3, 0, 0}));
    }
  }
}

// ---------------------------------------------------------------- time list

std::vector<std::vector<long>> rows_of(const timelist& list) {
  std::vector<std::vector<long>> rows;
  for (long k = 0; k < list.used; ++k)
    rows.emplace_back(list.entries[k].lineages, list.entries[k].lineages + list.numpop);
  return rows;
}

TEST(TimeList, TwoTipsAndTheirMrca) {
  builder b;
  lineage x = b.tip(0), y = b.tip(0);
  b.finish(b.join(x, y, 1.0));
  timelist list;
  create_treetimelist(b.root, 1, &list);
  EXPECT_EQ(list.allocated, 500);
  ASSERT_EQ(list.used, 4);
  EXPECT_EQ(list.entries[2].eventnode->type, 'i');
  EXPECT_EQ(list.entries[3].eventnode, b.root);
  EXPECT_EQ(rows_of(list), (std::vector<std::vector<long>>{{0}, {1}, {2}, {1}}));
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
}

TEST(TimeList, MigrationMovesTheLineageBetweenPopulations) {
  // tip a (pop 1) migrates to pop 0 at 0.5 (going back); tip b in pop 0.
  builder b;
  b.numpop = 2;
  lineage a = b.tip(1), c = b.tip(0);
  b.event(a, 0.5, 0);
  b.finish(b.join(a, c, 1.0));
  timelist list;
  create_treetimelist(b.root, 2, &list);
  ASSERT_EQ(list.used, 5);
  // Entries: two tips (t=0), migration (0.5), MRCA (1), root.
  EXPECT_EQ(list.entries[2].eventnode->type, 'm');
  EXPECT_EQ(list.entries[2].from, 0);
  EXPECT_EQ(list.entries[2].to, 1);
  auto rows = rows_of(list);
  EXPECT_EQ(rows[2], (std::vector<long>{1, 1}));  // below the event: one in each
  EXPECT_EQ(rows[3], (std::vector<long>{2, 0}));  // above: both in pop 0
  EXPECT_EQ(rows[4], (std::vector<long>{1, 0}));
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
}

TEST(TimeList, DatedTipsCountOnlyTipsAlreadyPassed) {
  builder b;
  lineage x = b.tip(0, 0.0), y = b.tip(0, 0.4), z = b.tip(0, 0.0);
  lineage n = b.join(x, y, 1.0);
  b.finish(b.join(n, z, 2.0));
  timelist list;
  create_treetimelist(b.root, 1, &list);
  auto rows = rows_of(list);
  ASSERT_EQ(list.used, 6);
  EXPECT_EQ(list.entries[2].age, 0.4);
  EXPECT_EQ(rows[2][0], 2);  // between the present tips and the dated one
  EXPECT_EQ(rows[3][0], 3);
}

TEST(TimeList, GrowsByAQuarterWithoutLosingOrder) {
  builder b;
  std::mt19937_64 rng(7);
  testing_genealogy::random_genealogy(b, 320, rng);  // 639 nodes + root
  timelist list;
  create_treetimelist(b.root, 1, &list);
  EXPECT_EQ(list.used, 640);
  EXPECT_EQ(list.allocated, 781);
  EXPECT_EQ(list.previous_allocated, 625);
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
  // Rebuilding keeps the storage.
  construct_tymelist(b.root, 1, &list);
  EXPECT_EQ(list.allocated, 781);
  EXPECT_TRUE(check_timelist(list, &why)) << why;
}

TEST(TimeList, RootYoungerThanANodeIsMovedWithAWarning) {
  builder b;
  lineage x = b.tip(0), y = b.tip(0);
  lineage m = b.join(x, y, 1.0);
  b.finish(m);
  b.root->tyme = b.root->next->tyme = b.root->next->next->tyme = 0.5;
  timelist list;
  testing::internal::CaptureStdout();
  construct_tymelist(b.root, 1, &list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: construct_tymelist root moved: new time = 10001.000000\n");
  EXPECT_EQ(b.root->tyme, 10001.0);
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
}

TEST(TimeList, ListsWithDivergenceNodesLeaveTheDensitysSumsToIt) {
  // A divergence node is not one of the kinds the rebuild's sums for the
  // genealogy density describe: the list carries none (the density walks
  // the list), though its rows are counted as ever.
  builder b;
  b.numpop = 2;
  lineage a = b.tip(1), c = b.tip(0), d = b.tip(0);
  b.event(a, 0.5, 0, 'd');
  b.finish(b.join(b.join(a, c, 1.0), d, 1.5));
  timelist list;
  construct_tymelist(b.root, 2, &list);
  std::string why;
  EXPECT_TRUE(check_timelist(list, &why)) << why;
  EXPECT_NE(list.stamp, 0u);
  EXPECT_NE(list.exposure_stamp, list.stamp);
}

TEST(TimeListDeathTest, NegativeLineageCountEndsTheRun) {
  // Genealogies whose populations do not add up, with and without the
  // bookkeeping speedups (whose rebuild counts the rows forward in time and
  // must end the run as the backward count does): a tip claimed in
  // population 0 below an event from 1 (pop 1 runs out), and an MRCA named
  // in population 1 while its lineages are in 0 (counted forward nothing
  // goes below zero, but the root's row is not the one the count ends at).
  for (const bool speedups : {true, false}) {
    SCOPED_TRACE(speedups ? "speedups" : "plain");
    {
      builder b;
      b.numpop = 2;
      lineage a = b.tip(1), c = b.tip(0);
      b.event(a, 0.5, 0);
      b.finish(b.join(a, c, 1.0));
      a.node->actualpop = a.node->pop = 0;
      timelist list;
      bookkeeping_speedups = speedups;
      EXPECT_DIES_WITH(construct_tymelist(b.root, 2, &list), "lineages < 0 in addpartlineages");
      bookkeeping_speedups = true;
    }
    {
      builder b;
      b.numpop = 2;
      lineage a = b.tip(0), c = b.tip(0);
      lineage m = b.join(a, c, 1.0);
      b.finish(m);
      m.node->pop = m.node->next->pop = m.node->next->next->pop = 1;
      timelist list;
      bookkeeping_speedups = speedups;
      EXPECT_DIES_WITH(construct_tymelist(b.root, 2, &list), "lineages < 0 in addpartlineages");
      bookkeeping_speedups = true;
    }
  }
}

}  // namespace

TEST(TimeList, RebuildByKeysGivesThePlainRebuildsList) {
  // With the bookkeeping speedups the rebuild sorts (age, node) keys and
  // writes the entries once; the list must be the plain rebuild's, entry
  // for entry: the same nodes in the same order (ties of the many tips at
  // one age decide the order of zero-length intervals), rows and sizes.
  // Cases: tips at age 0 with and without migration among three
  // populations, a genealogy large enough to enlarge the list twice, a
  // root younger than the MRCA, which both move, four populations (the
  // last count with its own unrolled row copy), five (any count) and the
  // smallest genealogy. The rows of the rebuild by keys are counted
  // forward in time, those of the plain rebuild backward from the root.
  struct scenario {
    const char* name;
    long tips, numpop;
    double migration_chance;
    bool young_root;
  };
  const std::vector<scenario> cases = {
      {"one population", 40, 1, 0.0, false},
      {"three populations with migration", 60, 3, 0.5, false},
      {"list enlarged twice", 320, 2, 0.3, false},
      {"root moved", 30, 2, 0.3, true},
      {"four populations with migration", 48, 4, 0.5, false},
      {"five populations with migration", 50, 5, 0.6, false},
      {"two tips", 2, 1, 0.0, false},
  };
  auto build = [](const scenario& s, bool speedups) {
    bookkeeping_speedups = speedups;
    builder b;
    std::mt19937_64 rng(11);
    testing_genealogy::random_genealogy(b, s.tips, rng, s.numpop, s.migration_chance);
    if (s.young_root) b.root->tyme = b.root->next->tyme = b.root->next->next->tyme = 0.01;
    timelist list;
    testing::internal::CaptureStdout();
    construct_tymelist(b.root, s.numpop, &list);
    construct_tymelist(b.root, s.numpop, &list);  // a rebuild on the kept storage
    // A copy of a list points at the other list's rows until it is rebuilt.
    timelist copy = list;
    construct_tymelist(b.root, s.numpop, &copy);
    testing::internal::GetCapturedStdout();
    bookkeeping_speedups = true;
    std::string copy_why;
    EXPECT_TRUE(check_timelist(copy, &copy_why)) << copy_why;
    std::vector<std::vector<double>> out;
    for (long k = 0; k < list.used; ++k) {
      const timelist_entry& e = list.entries[static_cast<size_t>(k)];
      // a node by its number (tips, interior tops) or, for events, its age
      std::vector<double> row = {e.age, static_cast<double>(e.eventnode->number), static_cast<double>(e.from),
                                 static_cast<double>(e.to), static_cast<double>(e.slice)};
      for (long j = 0; j < list.numpop; ++j) row.push_back(static_cast<double>(e.lineages[j]));
      out.push_back(row);
    }
    out.push_back({static_cast<double>(list.allocated), static_cast<double>(list.previous_allocated)});
    std::string why;
    EXPECT_TRUE(check_timelist(list, &why)) << why;
    if (speedups) {
      // The rebuild's sums for the genealogy density, against the same sums
      // formed from the finished list (in the same order: equal bits).
      const long np = list.numpop;
      std::vector<double> exposure(2 * np, 0.0), events(np * np, 0.0);
      for (long k = 1; k < list.used - 1; ++k) {
        const timelist_entry& e = list.entries[static_cast<size_t>(k)];
        const double dt = e.age - list.entries[static_cast<size_t>(k - 1)].age;
        for (long j = 0; j < np; ++j) {
          const double nj = static_cast<double>(e.lineages[j]);
          exposure[j] += dt * (nj * (nj - 1.0));
          exposure[np + j] += dt * nj;
        }
        if (e.eventnode->type == 'i') events[e.eventnode->pop] += 1.0;
        if (e.eventnode->type == 'm') events[m2mmm(e.eventnode->pop, e.eventnode->actualpop, np)] += 1.0;
      }
      EXPECT_EQ(list.exposure_stamp, list.stamp);
      EXPECT_EQ(list.exposure, exposure);
      EXPECT_EQ(list.event_count, events);
    }
    return out;
  };
  for (const scenario& s : cases) {
    SCOPED_TRACE(s.name);
    const auto with = build(s, true);
    const auto without = build(s, false);
    ASSERT_EQ(with.size(), without.size());
    for (size_t k = 0; k < with.size(); ++k) EXPECT_EQ(with[k], without[k]) << "entry " << k;
  }
}

// With the bookkeeping speedups the tree length reaches each node's parent
// from the walk instead of walking back up through the branch's events; the
// sum must be the plain one bit for bit, from the MRCA and from a subtree
// below it (whose own branch counts), on genealogies with and without
// migration events.
TEST(TreeNavigation, TreeLengthFromTheWalkEqualsThePlainSum) {
  struct scenario {
    const char* name;
    long tips, numpop;
    double migration_chance;
  };
  const std::vector<scenario> cases = {
      {"one population", 25, 1, 0.0},
      {"two populations, many events", 40, 2, 0.9},
      {"three populations", 60, 3, 0.4},
  };
  for (const scenario& s : cases) {
    SCOPED_TRACE(s.name);
    builder b;
    std::mt19937_64 rng(5);
    testing_genealogy::random_genealogy(b, s.tips, rng, s.numpop, s.migration_chance);
    nodelet* mrca = crawlback(b.root->next);
    nodelet *left, *right;
    children(mrca, &left, &right);
    for (nodelet* start : {mrca, left, right}) {
      double fast = 0.25, plain = 0.25;  // a running total, as callers keep
      calc_treelength(start, &fast);
      bookkeeping_speedups = false;
      calc_treelength(start, &plain);
      bookkeeping_speedups = true;
      EXPECT_GT(fast, 0.25);
      EXPECT_EQ(std::memcmp(&fast, &plain, sizeof fast), 0) << fast << " against " << plain;
    }
  }
}

namespace {

// Edits of a genealogy between rebuilds, as updates make them: a node moved
// between its neighbours on the branches, a pair of migration events out to
// another population and back added on a branch or taken off (their rings
// are reused by the next pair), the root dropped below the MRCA.
struct genealogy_editor {
  builder& b;
  long numpop;
  std::mt19937_64 rng;
  std::vector<nodelet*> nodes;  // top nodelets below the root

  double uniform(double lo, double hi) { return lo + (hi - lo) * std::uniform_real_distribution<double>(0.05, 0.95)(rng); }
  nodelet* pick() { return nodes[std::uniform_int_distribution<size_t>(0, nodes.size() - 1)(rng)]; }
  void collect() {
    nodes.clear();
    std::vector<nodelet*> stack{b.root->next->back};
    while (!stack.empty()) {
      nodelet* q = stack.back();
      stack.pop_back();
      nodes.push_back(q);
      if (q->tip) continue;
      stack.push_back(q->next->back);
      if (q->type == 'i') stack.push_back(q->next->next->back);
    }
  }
  static double above(const nodelet* q) { return showtop(q->back)->tyme; }
  void move_node() {
    nodelet* q = pick();
    if (q->tip || q->type == 'd') return;
    double lo = q->next->back->tyme;
    if (q->type == 'i') lo = std::max(lo, q->next->next->back->tyme);
    adjust_time(q, uniform(lo, above(q)));
  }
  void add_pair() {
    nodelet* low = pick();
    nodelet* up = low->back;
    const long a = (low->type == 'm') ? low->pop : low->actualpop;
    const long other = (a + 1) % numpop;
    const double t1 = uniform(low->tyme, above(low));
    const double t2 = uniform(t1, above(low));
    nodelet* e1 = add_migration(low, 'm', other, a, t1 - low->tyme);
    nodelet* e2 = add_migration(e1, 'm', a, other, t2 - t1);
    e2->back = up;
    up->back = e2;
  }
  void remove_pair() {
    nodelet* e1 = pick();
    if (e1->type != 'm' || e1->back->type != 'm') return;
    nodelet* e2 = showtop(e1->back);
    if (e2->pop != e1->actualpop || e2->actualpop != e1->pop) return;
    nodelet* low = e1->next->back;
    nodelet* up = e2->back;
    low->back = up;
    up->back = low;
    free_mignodelet(e1);
    free_mignodelet(e2);
  }
  // An entry's age and its node's time changed together, as fitting the
  // start genealogy's times does.
  void retime_entry(timelist& list) {
    const long k = std::uniform_int_distribution<long>(0, list.used - 2)(rng);
    nodelet* q = list.entries[k].eventnode;
    if (q->tip || q->type == 'd') return;
    double lo = q->next->back->tyme;
    if (q->type == 'i') lo = std::max(lo, q->next->next->back->tyme);
    adjust_time(q, uniform(lo, above(q)));
    list.entries[k].age = q->tyme;
  }
  // An interior node moved between its children and its parent, as the
  // genealogy update moves the node it re-attaches: the events of a child
  // branch that returns to the node's population taken off, a pair out and
  // back put on a child branch (none now and then). Returns the node.
  nodelet* move_with_child_events() {
    nodelet* q = pick();
    for (int tries = 0; q->type != 'i' && tries < 50; ++tries) q = pick();
    if (q->type != 'i') return nullptr;
    for (nodelet* c : {q->next, q->next->next}) {
      nodelet* below = c->back;
      while (below->type == 'm' || below->type == 'd') below = below->next->back;
      if (below->pop != q->actualpop || c->back == below) continue;
      for (nodelet* e = c->back; e != below;) {
        nodelet* next = e->next->back;
        free_mignodelet(e);
        e = next;
      }
      c->back = below;
      below->back = c;
    }
    double lo = std::max(q->next->back->tyme, q->next->next->back->tyme);
    adjust_time(q, uniform(lo, above(q)));
    if (std::uniform_int_distribution<int>(0, 3)(rng) > 0) {
      nodelet* low = (std::uniform_int_distribution<int>(0, 1)(rng) ? q->next : q->next->next)->back;
      nodelet* up = low->back;
      const long a = (low->type == 'm' || low->type == 'd') ? low->pop : low->actualpop;
      const long other = (a + 1) % numpop;
      const double t1 = uniform(low->tyme, q->tyme);
      const double t2 = uniform(t1, q->tyme);
      nodelet* e1 = add_migration(low, 'm', other, a, t1 - low->tyme);
      nodelet* e2 = add_migration(e1, 'm', a, other, t2 - t1);
      e2->back = up;
      up->back = e2;
    }
    return q;
  }
  void root_up() {
    const double t = b.root->tyme + 0.5;
    b.root->tyme = b.root->next->tyme = b.root->next->next->tyme = t;
  }
  void root_below_mrca() {
    const double t = 0.5 * crawlback(b.root->next)->tyme;
    b.root->tyme = b.root->next->tyme = b.root->next->next->tyme = t;
  }
};

// The list's entries as the plain rebuild would have them, compared with
// the tips of the lowest age as a set (their order is free, see the
// rebuild), and the density's sums against those formed from the plain
// list.
void expect_plain_list(const timelist& fast, nodelet* root, long numpop) {
  timelist plain;
  bookkeeping_speedups = false;
  construct_tymelist(root, numpop, &plain);
  bookkeeping_speedups = true;
  ASSERT_EQ(fast.used, plain.used);
  std::string why;
  ASSERT_TRUE(check_timelist(fast, &why)) << why;
  long run = 0;
  while (run < plain.used && plain.entries[run].eventnode->type == 't' &&
         plain.entries[run].age == plain.entries[0].age)
    ++run;
  std::vector<nodelet*> fast_run, plain_run;
  for (long k = 0; k < run; ++k) {
    fast_run.push_back(fast.entries[k].eventnode);
    plain_run.push_back(plain.entries[k].eventnode);
  }
  std::sort(fast_run.begin(), fast_run.end());
  std::sort(plain_run.begin(), plain_run.end());
  EXPECT_EQ(fast_run, plain_run);
  for (long k = run; k < plain.used; ++k) {
    const timelist_entry &f = fast.entries[k], &p = plain.entries[k];
    ASSERT_EQ(f.eventnode, p.eventnode) << "entry " << k;
    EXPECT_EQ(std::memcmp(&f.age, &p.age, sizeof f.age), 0) << "entry " << k;
    EXPECT_EQ(f.from, p.from);
    EXPECT_EQ(f.to, p.to);
    EXPECT_EQ(f.slice, k);
    EXPECT_EQ(std::vector<long>(f.lineages, f.lineages + numpop), std::vector<long>(p.lineages, p.lineages + numpop))
        << "entry " << k;
  }
  if (fast.exposure_stamp != fast.stamp) return;
  std::vector<double> exposure(2 * numpop, 0.0), events(numpop * numpop, 0.0);
  for (long k = 1; k < plain.used - 1; ++k) {
    const timelist_entry& e = plain.entries[k];
    const double dt = e.age - plain.entries[k - 1].age;
    for (long j = 0; j < numpop; ++j) {
      const double nj = static_cast<double>(e.lineages[j]);
      exposure[j] += dt * (nj * (nj - 1.0));
      exposure[numpop + j] += dt * nj;
    }
    if (e.eventnode->type == 'i') events[e.eventnode->pop] += 1.0;
    if (e.eventnode->type == 'm') events[m2mmm(e.eventnode->pop, e.eventnode->actualpop, numpop)] += 1.0;
  }
  EXPECT_EQ(fast.exposure, exposure);
  EXPECT_EQ(fast.event_count, events);
}

}  // namespace

// With the bookkeeping speedups a rebuild after an edit keeps the entries
// whose node and age are unchanged in their order and merges the others in,
// when the last list's order was the only one by age (up to the tips of the
// lowest age); otherwise it sorts all keys. After every round of edits the
// list must be the plain rebuild's, with the density's sums when it has no
// divergence, the tree length it gives the plain sum's bits and the count
// of events below the MRCA the genealogy update's. Cases: tips of the
// present with migration pairs (merged), tips sampled at tied ages above
// the present and divergence events at one time (ties the plain sort
// orders: sorted), a root dropped below the MRCA now and then (moved,
// sorted), two lists of one genealogy rebuilt in turn (each finds the
// other's positions in the nodes), entries whose age is edited with their
// node's time (not kept: the sums and order of the last rebuild do not hold
// for them), and one divergence event (merged; the walk counts it among
// the events).
TEST(TimeList, RebuildAfterEditsGivesThePlainRebuildsList) {
  struct scenario {
    const char* name;
    long tips, numpop;
    std::vector<double> tip_ages;  // by tip, cycled; empty: all 0
    bool divergence_ties, root_drops, two_lists, retimed_entries, merges;
    bool one_divergence = false;  // a lineage's divergence event, at a time of its own
  };
  const std::vector<scenario> cases = {
      {"present tips, migration pairs", 16, 2, {}, false, false, false, false, true},
      {"three populations, many tips", 60, 3, {}, false, false, false, false, true},
      {"dated tips tied above the present", 12, 2, {0.0, 0.3, 0.0, 0.05, 0.3}, false, false, false, false, false},
      {"divergence events at one time", 12, 2, {}, true, false, false, false, false},
      {"root dropped below the MRCA", 16, 2, {}, false, true, false, false, true},
      {"two lists of one genealogy", 20, 2, {}, false, false, true, false, true},
      {"entries retimed with their nodes", 16, 2, {}, false, false, false, true, true},
      {"one divergence event", 16, 2, {}, false, false, false, false, true, true},
  };
  for (const scenario& s : cases) {
    SCOPED_TRACE(s.name);
    builder b;
    b.numpop = s.numpop;
    std::vector<lineage> active;
    for (long i = 0; i < s.tips; ++i)
      active.push_back(b.tip(0, s.tip_ages.empty() ? 0.0 : s.tip_ages[i % s.tip_ages.size()]));
    std::mt19937_64 rng(3);
    double t = 0.3;
    while (active.size() > 1) {
      t += std::exponential_distribution<double>(5.0)(rng);
      if (s.one_divergence && active.size() == 3) {
        b.event(active[0], t, 1, 'm');
        t += 0.1;
        b.event(active[0], t, 0, 'd');
        t += 0.1;
      }
      if (s.divergence_ties && active.size() == 4) {
        // every lineage left crosses from population 1 into 0 at one time
        for (lineage& l : active) b.event(l, t, 1, 'm');
        t += 0.1;
        for (lineage& l : active) b.event(l, t, 0, 'd');
        t += 0.1;
      }
      lineage joined = b.join(active[active.size() - 2], active.back(), t);
      active.pop_back();
      active.back() = joined;
      std::shuffle(active.begin(), active.end(), rng);
    }
    b.finish(active[0]);
    genealogy_editor edit{b, s.numpop, std::mt19937_64(9), {}};
    timelist list, other;
    testing::internal::CaptureStdout();
    construct_tymelist(b.root, s.numpop, &list);
    for (int round = 0; round < 60; ++round) {
      edit.collect();
      const int edits = 1 + round % 4;
      for (int e = 0; e < edits; ++e) {
        switch (std::uniform_int_distribution<int>(0, 2)(edit.rng)) {
          case 0: edit.move_node(); break;
          case 1: if (!s.divergence_ties) edit.add_pair(); break;
          default: edit.remove_pair();
        }
        edit.collect();
      }
      if (s.root_drops && round % 7 == 3) edit.root_below_mrca();
      if (s.retimed_entries) edit.retime_entry(list);
      double length = -1.0, plain_length = 0.0;
      long events = -1, plain_events = 0;
      construct_tymelist(b.root, s.numpop, &list, &length, &events);
      bookkeeping_speedups = false;
      calc_treelength(b.mrca(), &plain_length);
      bookkeeping_speedups = true;
      count_migrations(b.mrca(), &plain_events);
      EXPECT_EQ(std::memcmp(&length, &plain_length, sizeof length), 0) << length << " against " << plain_length;
      EXPECT_EQ(events, plain_events);
      if (s.two_lists) construct_tymelist(b.root, s.numpop, &other);
      EXPECT_EQ(list.order_by_age_only, s.merges) << "round " << round;
      expect_plain_list(list, b.root, s.numpop);
      if (s.two_lists) expect_plain_list(other, b.root, s.numpop);
      if (!s.divergence_ties && !s.one_divergence) {
        EXPECT_EQ(list.exposure_stamp, list.stamp) << "round " << round;
      }
      if (testing::Test::HasFatalFailure()) break;
    }
    testing::internal::GetCapturedStdout();
  }
}

// A rebuild after an update of the genealogy (construct_tymelist_updated)
// reads the list and the branches above its nodes instead of walking the
// genealogy; after every update it must give the plain rebuild's list, the
// tree length's bits and the count of events below the MRCA. Cases: a node
// moved with new events below it and others removed; the root moved up
// with it; the root dropped below the MRCA (sorted, moved up again); more
// edits in the same update (another node moved, events taken off or put on
// elsewhere); two lists of one genealogy rebuilt in turn (the other list
// wrote the nodes' slots: walked); tips of tied ages above the present
// (sorted).
TEST(TimeList, RebuildAfterAnUpdateGivesThePlainRebuildsList) {
  struct scenario {
    const char* name;
    long tips, numpop;
    std::vector<double> tip_ages;  // by tip, cycled; empty: all 0
    bool root_moves, root_drops, more_edits, two_lists;
  };
  const std::vector<scenario> cases = {
      {"moves with child events", 16, 2, {}, false, false, false, false},
      {"three populations, many tips", 60, 3, {}, false, false, false, false},
      {"root moved up", 16, 2, {}, true, false, false, false},
      {"root dropped below the MRCA", 16, 2, {}, false, true, false, false},
      {"more edits in one update", 20, 2, {}, false, false, true, false},
      {"two lists of one genealogy", 20, 2, {}, false, false, false, true},
      {"dated tips tied above the present", 12, 2, {0.0, 0.3, 0.0, 0.05, 0.3}, false, false, false, false},
  };
  for (const scenario& s : cases) {
    SCOPED_TRACE(s.name);
    builder b;
    b.numpop = s.numpop;
    std::vector<lineage> active;
    for (long i = 0; i < s.tips; ++i)
      active.push_back(b.tip(i % s.numpop, s.tip_ages.empty() ? 0.0 : s.tip_ages[i % s.tip_ages.size()]));
    std::mt19937_64 rng(4);
    double t = 0.3;
    while (active.size() > 1) {
      t += std::exponential_distribution<double>(5.0)(rng);
      // a lineage of another population migrates into the first one's
      if (active.back().end->pop != active[active.size() - 2].end->pop)
        b.event(active.back(), 0.5 * (t + active.back().end->tyme), active[active.size() - 2].end->pop, 'm');
      lineage joined = b.join(active[active.size() - 2], active.back(), t);
      active.pop_back();
      active.back() = joined;
      std::shuffle(active.begin(), active.end(), rng);
    }
    b.finish(active[0]);
    genealogy_editor edit{b, s.numpop, std::mt19937_64(11), {}};
    timelist list, other;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    construct_tymelist(b.root, s.numpop, &list);
    for (int round = 0; round < 80; ++round) {
      edit.collect();
      edit.move_with_child_events();
      if (s.root_moves && round % 3 == 1) edit.root_up();
      if (s.root_drops && round % 7 == 3) edit.root_below_mrca();
      if (s.more_edits) {
        edit.collect();
        switch (round % 3) {
          case 0: edit.move_node(); break;
          case 1: edit.remove_pair(); break;
          default: edit.add_pair();
        }
      }
      double length = -1.0, plain_length = 0.0;
      long events = -1, plain_events = 0;
      construct_tymelist_updated(b.root, s.numpop, &list, &length, &events);
      if (s.two_lists) construct_tymelist_updated(b.root, s.numpop, &other, nullptr, nullptr);
      bookkeeping_speedups = false;
      calc_treelength(b.mrca(), &plain_length);
      bookkeeping_speedups = true;
      count_migrations(b.mrca(), &plain_events);
      EXPECT_EQ(std::memcmp(&length, &plain_length, sizeof length), 0) << length << " against " << plain_length;
      EXPECT_EQ(events, plain_events) << "round " << round;
      expect_plain_list(list, b.root, s.numpop);
      if (s.two_lists) expect_plain_list(other, b.root, s.numpop);
      EXPECT_EQ(list.exposure_stamp, list.stamp) << "round " << round;
      if (testing::Test::HasFatalFailure()) break;
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
}
