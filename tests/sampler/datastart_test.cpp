// The start from the data: the UPGMA merges, the start genealogy built on a
// real data file (clades, populations, times, missing data, identical
// copies), the start values of Theta and M, every data type, divergence
// models, and the explicit start methods that keep their meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/options.h"
#include "data/run_fixture.h"
#include "foundation/paramvector.h"
#include "sampler/datastart.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// ------------------------------------------------------------- UPGMA

struct upgma_case {
  const char* name;
  long n;
  std::vector<double> upper;  // row-major upper triangle, -1 unknown
  std::vector<long> left, right;
  std::vector<double> height;
};

std::vector<double> full_matrix(long n, const std::vector<double>& upper) {
  std::vector<double> d(static_cast<size_t>(n * n), 0.0);
  size_t k = 0;
  for (long i = 0; i < n; ++i)
    for (long j = i + 1; j < n; ++j) d[i * n + j] = d[j * n + i] = upper[k++];
  return d;
}

TEST(Upgma, MergesTheNearestClustersAtHalfTheirDistance) {
  const upgma_case cases[] = {
      // ((0,1),(2,3)): pairs at 0.02 and 0.04, 0.3 between
      {"two clades", 4, {0.02, 0.3, 0.3, 0.3, 0.3, 0.04}, {0, 2, 4}, {1, 3, 5}, {0.01, 0.02, 0.15}},
      // the cluster {0,1} is 0.2 (average of 0.1 and 0.3) from 2
      {"average distance", 3, {0.05, 0.1, 0.3}, {0, 3}, {1, 2}, {0.025, 0.1}},
      // an unknown pair takes the mean of the known ones (0.2), so {0,2}
      // is (0.2 + 0.3) / 2 from 1
      {"unknown pair", 3, {-1, 0.1, 0.3}, {0, 3}, {2, 1}, {0.05, 0.125}},
      // identical copies merge at 0
      {"identical copies", 3, {0.0, 0.0, 0.2}, {0, 3}, {1, 2}, {0.0, 0.05}},
  };
  for (const upgma_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> left, right;
    std::vector<double> height;
    ASSERT_TRUE(upgma(full_matrix(c.n, c.upper), c.n, &left, &right, &height));
    ASSERT_EQ(height.size(), c.height.size());
    for (size_t k = 0; k < height.size(); ++k) {
      EXPECT_NEAR(height[k], c.height[k], 1e-12) << k;
      // the children of a merge in either order
      const bool same = left[k] == c.left[k] && right[k] == c.right[k];
      const bool swapped = left[k] == c.right[k] && right[k] == c.left[k];
      EXPECT_TRUE(same || swapped) << k << ": " << left[k] << " " << right[k];
    }
  }
  std::vector<long> left, right;
  std::vector<double> height;
  EXPECT_FALSE(upgma(full_matrix(3, {-1, -1, -1}), 3, &left, &right, &height));
  EXPECT_FALSE(upgma({0.0}, 1, &left, &right, &height));
}

// ------------------------------------------------- genealogy helpers

// Tip populations of the subtree below a top nodelet.
void subtree_pops(nodelet* p, std::vector<long>* pops) {
  if (p->type == 't') {
    pops->push_back(p->pop);
  } else if (p->type == 'm' || p->type == 'd') {
    subtree_pops(p->next->back, pops);
  } else {
    subtree_pops(p->next->back, pops);
    subtree_pops(p->next->next->back, pops);
  }
}

struct walk {
  long tips = 0, events = 0, divergences = 0;
  bool ordered = true;      // no node younger than a child
  bool consistent = true;   // a branch's population agrees at both ends
  double smallest_branch = 1e300;
};

void check(nodelet* p, walk* w) {
  if (p->type == 't') {
    ++w->tips;
    return;
  }
  std::vector<nodelet*> kids;
  if (p->type == 'm' || p->type == 'd') {
    ++(p->type == 'm' ? w->events : w->divergences);
    kids.push_back(p->next->back);
    if (p->next->back->pop != p->actualpop) w->consistent = false;
  } else {
    kids.push_back(p->next->back);
    kids.push_back(p->next->next->back);
    for (nodelet* k : kids)
      if (k->pop != p->pop) w->consistent = false;
  }
  for (nodelet* k : kids) {
    if (!(p->tyme > k->tyme)) w->ordered = false;
    w->smallest_branch = std::min(w->smallest_branch, p->tyme - k->tyme);
    check(k, w);
  }
}

walk check_genealogy(world* w) {
  walk out;
  check(crawlback(w->root->next), &out);
  return out;
}

// The oldest coalescence below a top nodelet (0 for a tip).
double oldest_coalescence(nodelet* p) {
  if (p->type == 't') return 0.0;
  if (p->type == 'm' || p->type == 'd') return oldest_coalescence(p->next->back);
  return std::max({p->tyme, oldest_coalescence(p->next->back), oldest_coalescence(p->next->next->back)});
}

std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(TOLVARY_TEST_DATA) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double harmonic(long n) {
  double a = 0.0;
  for (long i = 1; i < n; ++i) a += 1.0 / static_cast<double>(i);
  return a;
}

// Two populations of four sequences of 20 sites. North: a1 and a2 are
// identical, a3 differs from them at site 1, a4 at site 2 and is unknown
// (N, ?) elsewhere. South differs from North at sites 11-20 and within
// itself at sites 3-5 (three segregating sites):
//
//        North                      South
//   a1 AAAAAAAAAA CCCCCCCCCC   b1 AAAAAAAAAA GGGGGGGGGG
//   a2 AAAAAAAAAA CCCCCCCCCC   b2 AAGAAAAAAA GGGGGGGGGG
//   a3 TAAAAAAAAA CCCCCCCCCC   b3 AAAGAAAAAA GGGGGGGGGG
//   a4 ATAAAANN?? CCCCCCCCCC   b4 AAAAGAAAAA GGGGGGGGGG
const char* const kStructured =
    "s 2 1 structured\n20\n4 North\n"
    "a1        AAAAAAAAAACCCCCCCCCC\n"
    "a2        AAAAAAAAAACCCCCCCCCC\n"
    "a3        TAAAAAAAAACCCCCCCCCC\n"
    "a4        ATAAAANN??CCCCCCCCCC\n"
    "4 South\n"
    "b1        AAAAAAAAAAGGGGGGGGGG\n"
    "b2        AAGAAAAAAAGGGGGGGGGG\n"
    "b3        AAAGAAAAAAGGGGGGGGGG\n"
    "b4        AAAAGAAAAAGGGGGGGGGG\n";

const char* const kJC = "datamodel=JC\n";

// ------------------------------------------------ the start genealogy

// The default start on strongly structured data: each population's copies
// form one clade joined by a single migration, times rise from the tips
// (identical copies too), Theta_p is Watterson's estimate within p, and M
// starts at the events per lineage time, far below the default prior's
// median of 2,500 where a chain used to start.
TEST(DataStart, GenealogyAndStartValuesFollowTheData) {
  prepared_run r(kJC, kStructured);
  ASSERT_TRUE(r.prepared);
  world* w = r.cold();
  const walk g = check_genealogy(w);
  EXPECT_EQ(g.tips, 8);
  EXPECT_TRUE(g.ordered);
  EXPECT_TRUE(g.consistent);
  EXPECT_GT(g.smallest_branch, 0.0);
  EXPECT_EQ(g.events, 1);
  EXPECT_EQ(g.divergences, 0);
  nodelet* mrca = crawlback(w->root->next);
  std::vector<long> first, second;
  nodelet* a = mrca->next->back;
  nodelet* b = mrca->next->next->back;
  subtree_pops(a, &first);
  subtree_pops(b, &second);
  ASSERT_EQ(first.size(), 4u);
  for (long p : first) EXPECT_EQ(p, first[0]);
  for (long p : second) EXPECT_EQ(p, second[0]);
  EXPECT_NE(first[0], second[0]);

  // Watterson per site: North has 2 segregating sites, South 3, among 4 copies
  EXPECT_NEAR(w->param0[0], 2.0 / harmonic(4) / 20.0, 1e-6);
  EXPECT_NEAR(w->param0[1], 3.0 / harmonic(4) / 20.0, 1e-6);
  for (long pos : {mm2m(0, 1, 2), mm2m(1, 0, 2)}) {
    EXPECT_GT(w->param0[pos], 0.0) << pos;
    EXPECT_LT(w->param0[pos], 100.0) << pos;
  }
  // the scaled times fit the start Thetas: the between-population node is
  // far older than the within-population ones
  EXPECT_GT(mrca->tyme, 3.0 * std::max(oldest_coalescence(a), oldest_coalescence(b)));
}

// Every data type starts from a valid genealogy of all its copies, with
// every start value inside its prior and no M at 0.
TEST(DataStart, EveryDataTypeGivesAValidStart) {
  struct type_case {
    const char* fixture;
    const char* settings;
  };
  const type_case cases[] = {
      {"infile.seq2pop", ""},       {"infile.msat2pop", ""}, {"infile.allele1pop", ""},
      {"qa_snp_u", ""},             {"qa_snp_n", ""},        {"qa_seq_f", ""},
      {"qa_brown_b", ""},           {"qa_msat_m", ""},       {"qa_allele_a", ""},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string infile = fixture_text(c.fixture);
    prepared_run r(c.settings, infile);
    ASSERT_TRUE(r.prepared);
    world* w = r.cold();
    ASSERT_NE(w->root, nullptr);
    const walk g = check_genealogy(w);
    EXPECT_EQ(g.tips, w->sumtips);
    EXPECT_TRUE(g.ordered);
    EXPECT_TRUE(g.consistent);
    for (long i = 0; i < w->numpop2; ++i) {
      EXPECT_GE(w->param0[i], w->bayes->min[i]) << i;
      EXPECT_LE(w->param0[i], w->bayes->max[i]) << i;
      EXPECT_GT(w->param0[i], 0.0) << i;
    }
    EXPECT_TRUE(std::isfinite(w->likelihood[0]));
  }
}

// A divergence model: lineages of the descendant population enter the
// ancestral one by divergence nodes, and the divergence time starts at their
// mean age.
TEST(DataStart, DivergenceModelStartsAtTheGenealogysDivergences) {
  prepared_run r(std::string(kJC) + "custom-migration={*d0*}\n", kStructured);
  ASSERT_TRUE(r.prepared);
  world* w = r.cold();
  const walk g = check_genealogy(w);
  EXPECT_TRUE(g.ordered);
  EXPECT_TRUE(g.consistent);
  EXPECT_EQ(g.events, 0);
  ASSERT_EQ(g.divergences, 1);
  EXPECT_GT(w->param0[0], 0.0);
  EXPECT_GT(w->param0[1], 0.0);
  // the one divergence node's age
  nodelet* mrca = crawlback(w->root->next);
  double age = -1.0;
  for (nodelet* k : {mrca->next->back, mrca->next->next->back})
    if (k->type == 'd') age = k->tyme;
  ASSERT_GT(age, 0.0);
  const long split = w->numpop2 + (w->bayes->rate_on ? 1 : 0);
  EXPECT_NEAR(w->param0[split], std::max(age, w->bayes->min[split]), 1e-9);
}

// The explicit methods keep their meaning next to the start from the data.
TEST(DataStart, ExplicitMethodsKeepTheirMeaning) {
  const std::string priors =
      std::string(kJC) +
      "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\nbayes-priors= MIG UNIFORMPRIOR: 0.0 100.0 10.0\n";
  const double m12 = mm2m(0, 1, 2);
  {
    // prior quantiles stay quantiles; the genealogy still comes from the data
    prepared_run r(priors + "theta=PRIOR:50\nmigration=PRIOR:25\n", kStructured);
    ASSERT_TRUE(r.prepared);
    EXPECT_NEAR(r.cold()->param0[0], 0.05, 1e-6);
    EXPECT_NEAR(r.cold()->param0[static_cast<size_t>(m12)], 25.0, 1e-4);
    EXPECT_EQ(check_genealogy(r.cold()).events, 1);
  }
  {
    // own Thetas are kept and the times fitted to them; M still from the data
    prepared_run r(priors + "theta=OWN:0.02\n", kStructured);
    ASSERT_TRUE(r.prepared);
    EXPECT_NEAR(r.cold()->param0[0], 0.02, 1e-7);
    EXPECT_NEAR(r.cold()->param0[1], 0.02, 1e-7);
    EXPECT_NE(r.cold()->param0[static_cast<size_t>(m12)], 50.0);
  }
  {
    // a random start genealogy leaves the default at the prior median
    prepared_run r(priors + "usertree=RANDOM\n", kStructured);
    ASSERT_TRUE(r.prepared);
    EXPECT_NEAR(r.cold()->param0[0], 0.05, 1e-6);
    EXPECT_NEAR(r.cold()->param0[static_cast<size_t>(m12)], 50.0, 1e-4);
  }
}

// One population: no events, and Theta from Watterson's estimator.
TEST(DataStart, OnePopulation) {
  const char* one =
      "s 1 1 one population\n20\n4 Lake\n"
      "c1        AAAAAAAAAAAAAAAAAAAA\n"
      "c2        AAAAAAAAAAAAAAAAAAAA\n"
      "c3        ACAAAAAAAAAAAAAAAAAA\n"
      "c4        ACGAAAAAAAAAAAAAAAAA\n";
  prepared_run r(kJC, one);
  ASSERT_TRUE(r.prepared);
  const walk g = check_genealogy(r.cold());
  EXPECT_EQ(g.tips, 4);
  EXPECT_EQ(g.events, 0);
  EXPECT_TRUE(g.ordered);
  EXPECT_NEAR(r.cold()->param0[0], 2.0 / harmonic(4) / 20.0, 1e-6);
}

}  // namespace
