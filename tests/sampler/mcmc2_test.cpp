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

// The walk's thresholds against the exact event time: where the bound puts
// a time at or past the interval's end, the time the walk would form there
// (x + (-ln u) / rate, with the coalescence rate 2 lines / denominator) must
// not fall before the end; and far from the end the bound must decide.
// Cases: coalescences with one to many lineages and small to huge
// denominators, migrations of small to huge rates, starts far from 0 (the
// sum's rounding), uniforms at the log bound's bin edges, ends on the exact
// time and its neighbours. Denominators and rates where no bound holds
// (zero, negative, infinite, NaN) must leave every time to be formed.
TEST(WaitingTimeBound, WalkThresholdsNeverPutAnEarlierTimePastTheEnd) {
  struct kind_case {
    long lines;    // > 0: a coalescence with this denominator; 0: a migration at this rate
    double value;  // denominator or rate
  };
  const std::vector<kind_case> kinds = {{1, 0.01}, {1, 1.0}, {2, 0.003}, {7, 0.7}, {15, 40.0}, {300, 1e-6},
                                        {3, 1e200}, {0, 1e-5}, {0, 0.3}, {0, 2.0}, {0, 150.0}, {0, 1e250}};
  const std::vector<double> starts = {0.0, 1e-9, 0.37, 5.0, 1e4};
  std::vector<double> us = {std::nextafter(1.0, 0.0), 0.5, 0x1p-64, 0x1p-30, 0.9, 1e-3};
  for (int b = 0; b < 128; b += 5)
    for (double scale : {0.5, 0x1p-9, 0x1p-33}) us.push_back(std::nextafter((1.0 + (b + 1) / 128.0) * scale, 0.0));
  sfmt_init_gen_rand(&sfmt_stream, 23);
  for (int i = 0; i < 300; ++i) us.push_back(randum());
  for (const kind_case& k : kinds) {
    const bool coal = k.lines > 0;
    const double rate = coal ? 2.0 * static_cast<double>(k.lines) / k.value : k.value;
    for (double x : starts)
      for (double u : us) {
        const double dt = -std::log(u) / rate;
        const double tm = x + dt;
        // ends on the exact time, just above and below it, and below it by
        // a share of the waiting time (the last: far below, by half)
        const double ends[] = {tm, std::nextafter(tm, HUGE_VAL), std::nextafter(tm, 0.0), x + dt * (1.0 - 1e-13),
                               x + dt * 0.9, x + dt * 0.5};
        for (double end : ends) {
          if (!(end > x)) continue;
          const double span = end - x;
          const double threshold = coal ? walk_bound_span(span) * static_cast<double>(k.lines) *
                                              walk_bound_factor(k.value)
                                        : walk_bound_span(span) * rate;
          const bool past = walk_surely_past(u, threshold);
          if (past) {
            ASSERT_GE(tm, end) << "lines " << k.lines << " value " << k.value << " x " << x << " u " << u;
          }
          // Far below the time, where the log bound's bin is narrow against
          // the waiting time, the bound must decide.
          if (end == ends[5] && span <= 0.6 * dt && -std::log(u) > 0.05) {
            EXPECT_TRUE(past) << "lines " << k.lines << " value " << k.value << " x " << x << " u " << u;
          }
        }
      }
  }
  // No bound where the denominator gives no positive normal rate factor.
  for (double denom : {0.0, -1.0, HUGE_VAL, -HUGE_VAL, std::nan(""), 1e-310})
    for (double span : {0.0, 1e-300, 1e-3, 2.0})
      for (double u : {0x1p-64, 1e-9, 0.5}) {
        const double threshold = walk_bound_span(span) * 3.0 * walk_bound_factor(denom);
        EXPECT_FALSE(walk_surely_past(u, threshold)) << "denominator " << denom << " span " << span;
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
