// The lineage walk's bound of a waiting time's log: it decides that an
// event time lies past its interval without the log, so it must never
// exceed the value the log gives, and be close enough to decide often.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "genealogy_fixture.h"
#include "sampler/mcmc1.h"
#include "sampler/mcmc2.h"

TEST(WaitingTimeBound, NeverAboveTheLogAndWithinABin) {
  // Edges: 1 and its neighbour, the exponent steps, the mantissa bins'
  // ends and their neighbours, the smallest uniform the stream gives.
  std::vector<double> us = {1.0, std::nextafter(1.0, 0.0), 0.5, std::nextafter(0.5, 1.0),
                            std::nextafter(0.5, 0.0), 0x1p-64, std::nextafter(0x1p-64, 1.0), 0x1p-30};
  for (int b = 0; b <= 128; ++b)
    for (double scale : {0.5, 0x1p-7, 0x1p-40}) {
      const double edge = (1.0 + b / 128.0) * scale;
      us.push_back(edge);
      us.push_back(std::nextafter(edge, 0.0));
      us.push_back(std::nextafter(edge, 1.0));
    }
  sfmt_init_gen_rand(&sfmt_stream, 17);
  for (int i = 0; i < 200000; ++i) us.push_back(randum());
  for (double u : us) {
    if (!(u > 0.0 && u <= 1.0)) continue;
    const double exact = -std::log(u);
    const double lb = neglog_lower(u);
    ASSERT_LE(lb, exact) << "u = " << u;
    ASSERT_LT(exact - lb, 0.008) << "u = " << u;
  }
}

// The target search walking down each branch gives the plain search's
// targets in the same order (the order decides which one the random number
// picks): for every cut (each node with a parent below the root) of
// genealogies along a chain, every population, and times at every node's
// age (ties with the search's strict comparisons), between neighbouring
// ages and just below the MRCA. The choice that knows the count stops at
// its pick and must take the same branch for the same draw. Cases: migration back and forth between two
// populations (many events per branch), three populations, tips sampled at
// tied ages.
TEST(TargetSearch, WalkDownEachBranchFindsThePlainTargetsInOrder) {
  using genealogy_test::scenario;
  const std::vector<scenario> cases = {
      {"two populations, many events", {1.0, 0.6}, {{0, 6.0}, {5.0, 0}}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {}},
      {"three populations", {1.0, 0.5, 2.0}, {{0, 3.0, 1.5}, {4.0, 0, 0.9}, {0.6, 2.1, 0}},
       {0, 1, 2, 0, 1, 2, 0, 1, 2}, {}},
      {"tied tip ages", {0.8, 1.5}, {{0, 1.2}, {0.7, 0}}, {0, 1, 0, 1, 0, 1, 0, 1}, {0.3, 0.3, 0.3, 0.05, 0.05}},
  };
  long compared = 0;
  for (const scenario& sc : cases) {
    SCOPED_TRACE(sc.name);
    genealogy_test::chain c(sc);
    for (long step = 0; step < 30; ++step) {
      for (int k = 0; k < 20; ++k) tree_update(&c.w, 0, 0);
      nodelet* mrca = c.mrca();
      std::vector<double> ages;
      for (long k = 0; k < c.w.treetimes->used; ++k) ages.push_back(c.w.treetimes->entries[k].age);
      std::vector<double> times;
      for (size_t k = 0; k < ages.size(); ++k) {
        if (ages[k] > mrca->tyme) continue;
        times.push_back(ages[k]);
        if (k + 1 < ages.size()) times.push_back(0.5 * (ages[k] + std::min(ages[k + 1], mrca->tyme)));
      }
      times.push_back(std::nextafter(mrca->tyme, 0.0));
      proposal* p = chain_proposal(&c.w);
      for (nodelet* orig : c.w.nodep) {
        if (orig == nullptr || orig == mrca) continue;
        p->orig = orig;
        p->orig_back = showtop(crawlback(orig));
        p->orig_sister = showsister(orig);
        for (double t : times) {
          p->time = t;
          for (long pop = 0; pop < c.w.numpop; ++pop) {
            std::vector<nodelet*> fast(4), plain(4);
            long nfast = 0, nplain = 0;
            findbordernodes(mrca, p, pop, fast, &nfast);
            bookkeeping_speedups = false;
            findbordernodes(mrca, p, pop, plain, &nplain);
            bookkeeping_speedups = true;
            fast.resize(nfast);
            plain.resize(nplain);
            ASSERT_EQ(fast, plain) << "step " << step << " t " << t << " pop " << pop;
            compared += nplain > 0;
            if (nplain == 0) continue;
            // The choice with the count known draws the same pick and takes
            // the same branch; with one branch too many counted a pick past
            // the last branch gives the update up.
            for (long extra : {0L, 1L}) {
              const uint32_t seed = static_cast<uint32_t>(1000 * step + 7 * nplain + extra);
              sfmt_init_gen_rand(&sfmt_stream, seed);
              const long pick = random_integer(0, nplain + extra - 1);
              const double after_pick = randum();
              sfmt_init_gen_rand(&sfmt_stream, seed);
              const long got = choose_counted_target(p, pop, nplain + extra);
              ASSERT_EQ(randum(), after_pick) << "one uniform drawn";
              if (pick == nplain) {
                ASSERT_EQ(got, -1);
                continue;
              }
              nodelet* seg = plain[pick];
              ASSERT_EQ(got, nplain + extra);
              ASSERT_EQ(p->target_segment, seg) << "step " << step << " t " << t << " pop " << pop;
              ASSERT_EQ(p->target, (seg->type == 'm' || seg->type == 'd') ? crawlback(seg->next) : seg);
              ASSERT_EQ(p->target_sister, seg == mrca ? nullptr : showsister(seg));
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);  // the searches found targets, not only empty lists
}
