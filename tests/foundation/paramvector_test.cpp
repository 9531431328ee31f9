/*
 * Fixes the layout of the flat parameter vector: population sizes first, then migration rates
 * grouped by receiving population, then an optional rate modifier, then two positions per
 * divergence event. The index functions are checked in both directions, from a population pair to
 * a position and back, and the labels are built from the same positions. Indices start at 0 while
 * labels count populations from 1. Wrong contexts end the process and therefore run in a child.
 */
#include "foundation/paramvector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bayes/bayes.h"
#include "child.h"
#include "foundation/tools.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

TEST(ParamVector, ThreePopulationLayout) {
  const long n = 3;
  // Rates into 0 from 1 and 2 at 3 and 4, into 1 from 0 and 2 at 5 and 6,
  // into 2 from 0 and 1 at 7 and 8.
  struct rate_case {
    long from, to, position;
  } rates[] = {{1, 0, 3}, {2, 0, 4}, {0, 1, 5}, {2, 1, 6}, {0, 2, 7}, {1, 2, 8}};
  for (auto r : rates) {
    // For a rate the position is n + to * (n - 1) + from, less 1 when from is above to, because
    // the diagonal is left out. From 2 to 1 gives 3 + 2 + 2 - 1 = 6.
    EXPECT_EQ(mm2m(r.from, r.to, n), r.position);
    EXPECT_EQ(m2mmm(r.from, r.to, n), r.position);
    // Starting from -1, which is no valid population, exposes an output that was never written.
    long from = -1, to = -1;
    m2mm(r.position, n, &from, &to);
    EXPECT_EQ(from, r.from) << r.position;
    EXPECT_EQ(to, r.to) << r.position;
  }
  for (long pop = 0; pop < n; ++pop) {
    EXPECT_EQ(mm2m(pop, pop, n), pop);
    long from = -1, to = -1;
    m2mm(pop, n, &from, &to);
    EXPECT_EQ(from, pop);
    EXPECT_EQ(to, pop);
  }
  EXPECT_EQ(mstart(0, n), 3);
  EXPECT_EQ(mstart(2, n), 7);
  // The end is exclusive: population 2 owns positions 7 and 8, so 9 is one past its last rate.
  EXPECT_EQ(mend(2, n), 9);
  // One population: no rates, every position names itself.
  long from = -1, to = -1;
  m2mm(4, 1, &from, &to);
  EXPECT_EQ(from, 4);
  EXPECT_EQ(to, 4);
}

TEST(ParamVector, ShortcutSkipsFixedAndFollowingParameters) {
  bayes b;
  // A return of 1 tells the caller to skip the parameter, and target says why: -1 for a fixed one,
  // a lower position for one that follows another.
  b.map = {{0, 0}, {1, BAYES_FIXED}, {2, 0}, {3, 5}};
  long target = 0;
  EXPECT_EQ(shortcut(0, &b, &target), 0);  // free
  EXPECT_EQ(target, 0);
  EXPECT_EQ(shortcut(1, &b, &target), 1);  // not estimated
  EXPECT_EQ(target, -1);
  EXPECT_EQ(shortcut(2, &b, &target), 1);  // follows position 0
  EXPECT_EQ(target, 0);
  EXPECT_EQ(shortcut(3, &b, &target), 0);  // target is not lower
  EXPECT_EQ(target, 5);
  EXPECT_EQ(shortcut(4, &b, &target), 0);  // beyond the map
  // A position outside the map has no entry and is reported as its own target.
  EXPECT_EQ(target, 4);
}

TEST(GeneCopies, PerDataTypeAndUnknownTypeStops) {
  for (char t : {'@', 'f', 'h', 'n', 's', 'u'}) EXPECT_EQ(number_genomes(t), 1) << t;
  for (char t : {'a', 'b', 'm'}) EXPECT_EQ(number_genomes(t), 2) << t;
  child_result r = run_child([] { number_genomes('x'); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nERROR Wrong data type\n"), std::string::npos);
}

namespace {

// A chain of 3 populations; with the rate modifier when `rate` is set.
struct three_populations {
  worldoptions wopt;
  bayes b;
  world w;
  three_populations(int use_m, int rate) {
    wopt.usem = use_m;
    b.rate_on = rate;
    // The world points at members of this same object, so a copy of the struct would still refer
    // to the original's options and bayes record.
    w.wopt = &wopt;
    w.bayes = &b;
    w.numpop = 3;
    w.numpop2 = 9;
  }
  std::string label(long position) {
    char buffer[1024];
    long length = set_paramstr(buffer, position, &w);
    // The returned length must match the text, including the two trailing blanks of the Theta
    // labels.
    EXPECT_EQ(length, static_cast<long>(strlen(buffer)));
    return buffer;
  }
};

}  // namespace

TEST(ParamLabels, ThetaAndMigrationLabels) {
  three_populations m(1, 1);
  EXPECT_EQ(m.label(0), "Theta_1  ");
  EXPECT_EQ(m.label(2), "Theta_3  ");
  EXPECT_EQ(m.label(3), "M_2->1");
  EXPECT_EQ(m.label(6), "M_3->2");
  EXPECT_EQ(m.label(9), "Rate");
  // With usem at 0 the same positions are labelled as xNm, and the receiving population's number
  // appears in the name as well.
  three_populations xnm(0, 0);
  EXPECT_EQ(xnm.label(3), "xN_1m_2->1");
  EXPECT_EQ(xnm.label(8), "xN_3m_2->3");
}

TEST(ParamLabels, DivergencePositionsNeedAnEvent) {
  three_populations p(1, 1);
  child_result below = run_child([&p] {
    long from, to;
    // Position 8 is still a migration rate; with 3 populations the vector's first 9 positions are
    // taken before any divergence entry.
    d2mm(8, &p.w, &from, &to);
  });
  EXPECT_EQ(below.status, 1);
  EXPECT_NE(below.out.find("ERROR d2mm called in the wrong context\n"), std::string::npos);
  child_result none = run_child([&p] { mm2d(0, 2, &p.w); });
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("ERROR mm2d called in the wrong context \n"), std::string::npos);
}

TEST(ParamLabels, DivergenceMeanAndSpread) {
  // Two events: population 2 splits from 1 (event 0), 3 from 1 (event 1).
  species events[2];
  events[0].ordinal = 0;
  events[0].from = 0;
  events[0].to = 1;
  events[1].ordinal = 1;
  events[1].from = 0;
  events[1].to = 2;
  for (int rate = 0; rate <= 1; ++rate) {
    three_populations p(1, rate);
    p.w.species = events;
    p.w.nspecies = 2;
    // The rate modifier, when on, occupies position 9 and shifts the events by one. Event k has
    // its mean at d0 + 2k and its spread right after it.
    const long d0 = 9 + rate;
    EXPECT_EQ(mm2d(0, 1, &p.w), d0);
    EXPECT_EQ(mm2d(0, 2, &p.w), d0 + 2);
    EXPECT_EQ(p.label(d0), "D_1->2");
    EXPECT_EQ(p.label(d0 + 1), "S_1->2");
    EXPECT_EQ(p.label(d0 + 2), "D_1->3");
    EXPECT_EQ(p.label(d0 + 3), "S_1->3");
    long from = -1, to = -1;
    // An odd offset must lead to the same event as its mean: d0 + 3 is the spread of event 1,
    // which goes from 0 to 2.
    d2mm(d0 + 3, &p.w, &from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 2);
  }
}
