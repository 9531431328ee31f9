#include "foundation/paramvector.h"

#include <gtest/gtest.h>

#include "bayes/bayes.h"
#include "child.h"
#include "foundation/tools.h"

TEST(ParamVector, ThreePopulationLayout) {
  const long n = 3;
  // Rates into 0 from 1 and 2 at 3 and 4, into 1 from 0 and 2 at 5 and 6,
  // into 2 from 0 and 1 at 7 and 8.
  struct rate_case {
    long from, to, position;
  } rates[] = {{1, 0, 3}, {2, 0, 4}, {0, 1, 5}, {2, 1, 6}, {0, 2, 7}, {1, 2, 8}};
  for (auto r : rates) {
    EXPECT_EQ(mm2m(r.from, r.to, n), r.position);
    EXPECT_EQ(m2mmm(r.from, r.to, n), r.position);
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
  EXPECT_EQ(mend(2, n), 9);
  // One population: no rates, every position names itself.
  long from = -1, to = -1;
  m2mm(4, 1, &from, &to);
  EXPECT_EQ(from, 4);
  EXPECT_EQ(to, 4);
}

TEST(ParamVector, ShortcutSkipsFixedAndFollowingParameters) {
  bayes b;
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
  EXPECT_EQ(target, 4);
}

TEST(GeneCopies, PerDataTypeAndUnknownTypeStops) {
  for (char t : {'@', 'f', 'h', 'n', 's', 'u'}) EXPECT_EQ(number_genomes(t), 1) << t;
  for (char t : {'a', 'b', 'm'}) EXPECT_EQ(number_genomes(t), 2) << t;
  child_result r = run_child([] { number_genomes('x'); });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nERROR Wrong data type\n"), std::string::npos);
}
