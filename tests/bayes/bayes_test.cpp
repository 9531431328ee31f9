// The parameter map, writing values under the custom-migration letters,
// clamping, and the density of the genealogy given the parameters.
#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "bayes/priors.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/paramvector.h"
#include "foundation/tools.h"
#include "sampler/tree.h"
#include "sampler/world.h"
#include "../sampler/genealogy_fixture.h"
#include "uniform_bayes_fixture.h"

namespace {

std::vector<long> targets(const char *custm2, long numpop, long rate_on, long count, long *fixed) {
  std::vector<bayes_map> map(count);
  *fixed = setup_bayes_map_text(map.data(), custm2, numpop, rate_on, count, nullptr);
  std::vector<long> t;
  for (const bayes_map &m : map) t.push_back(m.target);
  return t;
}

constexpr long F = BAYES_FIXED;

}  // namespace

TEST(BayesMap, CustomMatrixLetters) {
  // Ordered matrices: Thetas first, then immigration rates by receiving
  // population. With 2 populations position 2 is M 2->1 and 3 is M 1->2.
  struct Case {
    const char *matrix;
    long numpop, rate, count;
    std::vector<long> expect;
    long fixed;
  } cases[] = {
      {"****", 2, 0, 4, {0, 1, 2, 3}, 0},
      {"mm**", 2, 0, 4, {0, 0, 2, 3}, 0},
      {"0c**", 2, 0, 4, {F, F, 2, 3}, 2},
      {"ss**", 2, 0, 4, {0, 0, 2, 3}, 0},        // 's' on the diagonal links like 'm'
      {"**ss", 2, 0, 4, {0, 1, 2, 2}, 0},        // a symmetric pair targets its lower position
      {"**SS", 2, 0, 4, {0, 1, 2, 2}, 0},
      {"**mm", 2, 0, 4, {0, 1, 2, 2}, 0},
      {"**0*", 2, 1, 5, {0, 1, F, 3, 4}, 1},     // the rate modifier is its own target
      {"**d*", 2, 0, 6, {0, 1, F, 3, 4, 5}, 0},  // 'd' fixes the rate, opens D and S
      {"**D*", 2, 1, 7, {0, 1, 2, 3, 4, 5, 6}, 0},
      {"*m*m*m***", 3, 0, 9, {0, 1, 2, 3, 4, 3, 6, 7, 8}, 0},
  };
  for (const Case &c : cases) {
    long fixed = -1;
    EXPECT_EQ(targets(c.matrix, c.numpop, c.rate, c.count, &fixed), c.expect) << c.matrix;
    EXPECT_EQ(fixed, c.fixed) << c.matrix;
  }
  long fixed = -1;
  targets("00c0", 2, 0, 4, &fixed);
  EXPECT_EQ(fixed, 4);  // every parameter fixed
}

TEST(BayesMap, UnknownLetterIsAnInternalError) {
  std::vector<bayes_map> map(4);
  EXPECT_EXIT(setup_bayes_map_text(map.data(), "**x*", 2, 0, 4, nullptr), ::testing::ExitedWithCode(1), "");
}

TEST(BayesSetParam, WritesTiedValues) {
  // Three populations: Thetas 0..2, then M into 1 (from 2, 3), into 2 (from
  // 1, 3), into 3 (from 1, 2) at positions 3..8.
  const double start[9] = {0.01, 0.02, 0.04, 1, 2, 3, 4, 5, 6};
  struct Case {
    const char *matrix;
    long pos;
    double x;
    std::vector<double> expect;
  } cases[] = {
      {"*********", 4, 9.0, {0.01, 0.02, 0.04, 1, 9, 3, 4, 5, 6}},
      {"c********", 0, 9.0, {0.01, 0.02, 0.04, 1, 2, 3, 4, 5, 6}},
      {"m*m******", 0, 0.5, {0.5, 0.02, 0.5, 1, 2, 3, 4, 5, 6}},
      {"Ms*******", 1, 0.5, {0.5, 0.5, 0.04, 1, 2, 3, 4, 5, 6}},  // linked Thetas, whatever the letter
      {"***m*m***", 3, 7.0, {0.01, 0.02, 0.04, 7, 2, 7, 4, 5, 6}},
      // s: M 2->1 (pos 3) and M 1->2 (pos 5) both get x.
      {"***s*s***", 3, 7.0, {0.01, 0.02, 0.04, 7, 2, 7, 4, 5, 6}},
      // S: M 2->1 gets x, M 1->2 gets x * Theta_1 / Theta_2.
      {"***S*S***", 3, 8.0, {0.01, 0.02, 0.04, 8, 2, 8 * 0.01 / 0.02, 4, 5, 6}},
      // M: the product with the receiving Theta is shared: 3 * Theta_1 = 0.03.
      {"***M*M***", 3, 3.0, {0.01, 0.02, 0.04, 3, 2, 0.03 / 0.02, 4, 5, 6}},
      // Letters beyond the matrix (divergence letters) are not read; a
      // short text ties only what it spells out and leaves the rest direct.
      {"m*m******DT", 0, 0.5, {0.5, 0.02, 0.5, 1, 2, 3, 4, 5, 6}},
      {"m*", 2, 0.5, {0.01, 0.02, 0.5, 1, 2, 3, 4, 5, 6}},
      {"mm", 0, 0.5, {0.5, 0.5, 0.04, 1, 2, 3, 4, 5, 6}},
      {"***m", 3, 7.0, {0.01, 0.02, 0.04, 7, 2, 3, 4, 5, 6}},
      {"", 4, 9.0, {0.01, 0.02, 0.04, 1, 9, 3, 4, 5, 6}},
      {nullptr, 0, 9.0, {9.0, 0.02, 0.04, 1, 2, 3, 4, 5, 6}},
  };
  for (const Case &c : cases) {
    std::vector<double> p(start, start + 9);
    EXPECT_DOUBLE_EQ(bayes_set_param(p.data(), c.pos, c.matrix, 3, c.x), c.x);
    const char *name = c.matrix ? c.matrix : "(none)";
    for (int i = 0; i < 9; i++) EXPECT_NEAR(p[i], c.expect[i], 1e-12) << name << " at " << i;
  }
  // Beyond numpop2 values are written directly.
  std::vector<double> p(11, 0.0);
  bayes_set_param(p.data(), 10, "c********", 3, 2.5);
  EXPECT_EQ(p[10], 2.5);
  // Five populations, positions far into the text: a constant rate stays,
  // the free one beside it and those of a shorter text are written.
  const char *five = "******************c******";
  std::vector<double> q(25, 1.0);
  bayes_set_param(q.data(), 18, five, 5, 4.0);
  EXPECT_EQ(q[18], 1.0);
  bayes_set_param(q.data(), 19, five, 5, 4.0);
  EXPECT_EQ(q[19], 4.0);
  bayes_set_param(q.data(), 18, "******************c", 5, 6.0);
  EXPECT_EQ(q[18], 1.0);
  bayes_set_param(q.data(), 18, "*****************", 5, 6.0);
  EXPECT_EQ(q[18], 6.0);
}

TEST(BayesClamp, BoundsAreInclusive) {
  struct Case {
    double v, expect;
  } cases[] = {{1.0, 1.0}, {3.0, 3.0}, {6.0, 3.0}, {0.5, 1.0}, {2.0, 2.0}};
  for (const Case &c : cases) {
    double v = c.v;
    check_min_max_param(&v, 1.0, 3.0);
    EXPECT_EQ(v, c.expect);
  }
}

// Hand-built time lists. Each fixture holds its nodes and the list.
namespace {
struct tl_fixture {
  std::vector<nodelet> nodes;
  timelist tl;
  std::vector<std::vector<long>> rows;
  // entries: (type, pop, actualpop, age, lineages)
  void add(char type, long pop, long actualpop, double age, std::vector<long> lineages) {
    nodelet n;
    n.type = type;
    n.pop = pop;
    n.actualpop = actualpop;
    n.tyme = age;
    nodes.push_back(n);
    rows.push_back(lineages);
  }
  void finish(long numpop) {
    tl.numpop = numpop;
    tl.used = (long)nodes.size();
    tl.entries.resize(nodes.size());
    for (size_t k = 0; k < nodes.size(); k++) {
      tl.entries[k].eventnode = &nodes[k];
      tl.entries[k].age = nodes[k].tyme;
      tl.entries[k].lineages = rows[k].data();
      tl.entries[k].from = nodes[k].pop;
      tl.entries[k].to = nodes[k].actualpop;
    }
  }
};
}  // namespace

TEST(ProbG, HandBuiltTimeLists) {
  {
    // Only tips and the root: nothing between them counts.
    tl_fixture f;
    f.add('t', 0, 0, 0.0, {2});
    f.add('t', 0, 0, 0.0, {2});
    f.add('r', 0, 0, 0.5, {1});
    f.finish(1);
    const double theta[1] = {0.01};
    EXPECT_EQ(probg_treetimes_core(&f.tl, theta, 1, 0, nullptr, 0), 0.0);
  }
  {
    // One coalescence of two lineages at t with Theta 0.01.
    const double t = 0.003;
    tl_fixture f;
    f.add('t', 0, 0, 0.0, {2});
    f.add('t', 0, 0, 0.0, {2});
    f.add('i', 0, 0, t, {2});
    f.add('r', 0, 0, t, {1});
    f.finish(1);
    const double theta[1] = {0.01};
    EXPECT_NEAR(probg_treetimes_core(&f.tl, theta, 1, 0, nullptr, 0), -t * 2 / 0.01 + std::log(2.0) - std::log(0.01),
                1e-12);
  }
  {
    // Two populations: a tip in each, a migration of the lineage of
    // population 1 into population 0 (backwards) at 0.1, then coalescence in
    // population 0 at 0.3. Vector: Theta_1, Theta_2, M 2->1, M 1->2.
    const double p[4] = {0.02, 0.05, 100.0, 300.0};
    tl_fixture f;
    f.add('t', 0, 0, 0.0, {1, 1});
    f.add('t', 1, 1, 0.0, {1, 1});
    f.add('m', 0, 1, 0.1, {1, 1});  // older side pop 0, younger side pop 1
    f.add('i', 0, 0, 0.3, {2, 0});
    f.add('r', 0, 0, 0.3, {1, 0});
    f.finish(2);
    // Interval to the migration: no coalescence, immigration into both.
    double expect = -0.1 * (1 * 100.0 + 1 * 300.0);
    expect += std::log(300.0);  // immigration into pop 1 from pop 0: position of (0 -> 1)
    expect += -(0.3 - 0.1) * (2.0 * 1.0 / 0.02 + 2 * 100.0);
    expect += std::log(2.0) - std::log(0.02);
    EXPECT_NEAR(probg_treetimes_core(&f.tl, p, 2, 0, nullptr, 0), expect, 1e-9);
  }
}

// A tip sampled at 0.1: the two lineages below it wait from 0 to 0.1
// without an event, and that waiting counts.
TEST(ProbG, IntervalEndingAtADatedTipCounts) {
  tl_fixture f;
  f.add('t', 0, 0, 0.0, {2});
  f.add('t', 0, 0, 0.0, {2});
  f.add('t', 0, 0, 0.1, {2});  // lineages of the interval (0, 0.1)
  f.add('i', 0, 0, 0.2, {3});
  f.add('i', 0, 0, 0.3, {2});
  f.add('r', 0, 0, 0.3, {1});
  f.finish(1);
  const double theta[1] = {0.01};
  const double expect = -0.1 * 2 / 0.01 - 0.1 * 6 / 0.01 + std::log(2 / 0.01) - 0.1 * 2 / 0.01 +
                        std::log(2 / 0.01);
  EXPECT_NEAR(probg_treetimes_core(&f.tl, theta, 1, 0, nullptr, 0), expect, 1e-9);
}

TEST(ProbG, UnknownNodeTypeIsAnInternalError) {
  tl_fixture f;
  f.add('t', 0, 0, 0.0, {2});
  f.add('x', 0, 0, 0.1, {2});
  f.add('r', 0, 0, 0.2, {1});
  f.finish(1);
  const double theta[1] = {0.01};
  EXPECT_EXIT(probg_treetimes_core(&f.tl, theta, 1, 0, nullptr, 0), ::testing::ExitedWithCode(1), "");
}

TEST(TraverseAdjust, ScalesEveryNodeBelowIncludingDatedTips) {
  // I (interior, ring of three) with children A (tip, dated 0.1) and a
  // migration node M (ring of two) above tip B:
  //        I0
  //     I1    I2
  //     A     M0
  //           M1
  //           B
  nodelet I0, I1, I2, A, M0, M1, B;
  I0.type = I1.type = I2.type = 'i';
  I0.next = &I1;
  I1.next = &I2;
  I2.next = &I0;
  I0.top = 1;
  M0.type = M1.type = 'm';
  M0.next = &M1;
  M1.next = &M0;
  M0.top = 1;
  A.type = B.type = 't';
  A.tip = B.tip = 1;
  A.next = &A;
  B.next = &B;
  I1.back = &A;
  A.back = &I1;
  I2.back = &M0;
  M0.back = &I2;
  M1.back = &B;
  B.back = &M1;
  I0.tyme = I1.tyme = I2.tyme = 0.5;
  M0.tyme = M1.tyme = 0.2;
  A.tyme = 0.1;
  B.tyme = 0.0;
  traverse_adjust(&I0, 2.0);
  for (nodelet *p : {&I0, &I1, &I2}) EXPECT_DOUBLE_EQ(p->tyme, 1.0);
  for (nodelet *p : {&M0, &M1}) EXPECT_DOUBLE_EQ(p->tyme, 0.4);
  EXPECT_DOUBLE_EQ(A.tyme, 0.2);
  EXPECT_DOUBLE_EQ(B.tyme, 0.0);
  traverse_adjust(&I0, 0.5);  // undone exactly
  EXPECT_EQ(I0.tyme, 0.5);
  EXPECT_EQ(M1.tyme, 0.2);
  EXPECT_EQ(A.tyme, 0.1);
}

TEST(BayesRefreshMigration, LinkedRatesRefreshEveryRow) {
  // Three populations, M 2->1 (position 3) and M 1->2 (position 5) linked
  // ('m'): writing one changes the rows of populations 1 and 2.
  world w;
  worldoptions wo;
  worlddata wd;
  w.wopt = &wo;
  w.wdata = &wd;
  w.numpop = 3;
  w.numpop2 = 9;
  wo.custm2 = "***m*m***";
  for (long j = 0; j < 3; j++) {
    w.mstartlist.push_back((int)mstart(j, 3));
    w.mendlist.push_back((int)mend(j, 3));
  }
  w.param0 = {0.01, 0.01, 0.01, 1, 1, 1, 1, 1, 1};
  precalc_world(&w);
  bayes_set_param(w.param0.data(), 3, wo.custm2.c_str(), 3, 7.0);
  bayes_refresh_migration(&w, 3);
  EXPECT_DOUBLE_EQ(w.mig0list[0], 8.0);
  EXPECT_DOUBLE_EQ(w.mig0list[1], 8.0);
  EXPECT_DOUBLE_EQ(w.mig0list[2], 2.0);
}

TEST(ProbG, LocusScalesFollowTheGenealogyProposal) {
  // Coalescence with Theta x mu x h, migration with g x M / mu.
  const double p[4] = {0.02, 0.05, 100.0, 300.0};
  const double geo[4] = {1.0, 1.0, 0.5, 2.0};
  auto build = [](tl_fixture &f, double r) {
    f.add('t', 0, 0, 0.0, {1, 1});
    f.add('t', 1, 1, 0.0, {1, 1});
    f.add('m', 0, 1, 0.1 * r, {1, 1});
    f.add('i', 0, 0, 0.3 * r, {2, 0});
    f.add('r', 0, 0, 0.3 * r, {1, 0});
    f.finish(2);
  };
  tl_fixture f;
  build(f, 1.0);
  probg_scales sc;
  sc.theta = 2.0 * 0.5;  // mu 2, h 0.5
  sc.mig = 0.5;          // 1 / mu
  sc.geo = geo;
  double expect = -0.1 * (0.5 * 100.0 * 0.5 + 2.0 * 300.0 * 0.5);
  expect += std::log(2.0 * 300.0 * 0.5);
  expect += -0.2 * (2.0 / (0.02 * 1.0) + 2 * 0.5 * 100.0 * 0.5);
  expect += std::log(2.0) - std::log(0.02 * 1.0);
  EXPECT_NEAR(probg_treetimes_core(&f.tl, p, 2, 0, nullptr, 0, &sc), expect, 1e-9);

  // Rescaling every time by r together with the rate modifier leaves the
  // density unchanged up to the Jacobian of the rescaling (one factor per event).
  const double r = 1.7;
  tl_fixture g;
  build(g, r);
  probg_scales sr = sc;
  sr.theta *= r;
  sr.mig /= r;
  EXPECT_NEAR(probg_treetimes_core(&g.tl, p, 2, 0, nullptr, 0, &sr) + 2 * std::log(r),
              probg_treetimes_core(&f.tl, p, 2, 0, nullptr, 0, &sc), 1e-9);
}

TEST(PlotterPriors, DensityAtEveryBinMidpoint) {
  // Two positions, the second linked to the first: one block of bins.
  world w;
  bayes b;
  bayes_alloc_arrays(&b, 2);
  b.map[0] = bayes_map{0, 0};
  b.map[1] = bayes_map{1, 0};
  b.min[0] = 0.0;
  b.max[0] = 2.0;
  b.binwidth[0] = 0.5;
  w.bayes = &b;
  const int kinds[2] = {UNIFORMPRIOR, UNIFORMPRIOR};
  which_prior_kinds(kinds, 2);
  b.histograms.resize(1);
  b.histograms[0].total_bins = 4;
  b.histograms[0].bins = {4, 0};
  b.histograms[0].minima = {0.0, 0.0};
  calculate_plotter_priors(&w);
  ASSERT_EQ(b.prior_density.size(), 4u);
  for (double d : b.prior_density) EXPECT_DOUBLE_EQ(d, 0.5);
}

namespace {

// Three populations, many coalescences and migrations on every route.
void fill_three_population_list(tl_fixture &f) {
  const long numpop = 3;
  for (long j = 0; j < 12; ++j) f.add('t', j % numpop, j % numpop, 0.0, {4, 4, 4});
  unsigned long state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005UL + 1442695040888963407UL;
    return (long)(state >> 33);
  };
  double age = 0.0;
  for (long k = 0; k < 300; ++k) {
    age += 1e-4 * (double)(1 + next() % 97);
    const long to = next() % numpop;
    std::vector<long> lin = {1 + next() % 9, next() % 9, 1 + next() % 5};
    if (next() % 3 == 0) {
      f.add('i', to, to, age, lin);
    } else {
      const long from = (to + 1 + next() % (numpop - 1)) % numpop;
      f.add('m', from, to, age, lin);
    }
  }
  f.add('r', 0, 0, age, {1, 0, 0});
  f.finish(numpop);
}

// The density taking every log term at its node, in genealogy order.
double node_by_node_sum(const timelist &tl, const double *p, long numpop, const probg_scales &sc) {
  std::vector<double> migsum(numpop), inv_theta(numpop);
  for (long j = 0; j < numpop; j++) {
    double sm = 0.0;
    const long start = numpop + j * (numpop - 1);
    for (long l = start; l < start + numpop - 1; l++) sm += (sc.geo ? sc.geo[l] : 1.0) * p[l];
    migsum[j] = sm * sc.mig;
    inv_theta[j] = 1.0 / (p[j] * sc.theta);
  }
  double expect = 0.0;
  for (long k = 1; k < tl.used - 1; k++) {
    const nodelet *node = tl.entries[k].eventnode;
    if (node->type == 't') continue;
    const long *lin = tl.entries[k].lineages;
    double rate = 0.0;
    for (long j = 0; j < numpop; j++) {
      const double nj = (double)lin[j];
      rate += nj * (nj - 1.0) * inv_theta[j] + nj * migsum[j];
    }
    expect -= (tl.entries[k].age - tl.entries[k - 1].age) * rate;
    if (node->type == 'i') {
      expect += M_LN2 - std::log(p[node->pop]) - std::log(sc.theta);
    } else {
      const long pos = m2mmm(node->pop, node->actualpop, numpop);
      expect += std::log((sc.geo ? sc.geo[pos] : 1.0) * p[pos] * sc.mig);
    }
  }
  return expect;
}

}  // namespace

TEST(ProbG, EqualsTheNodeByNodeSumExactly) {
  // The density is summed in genealogy order; taking the log terms once per
  // call must give bit for bit the value of taking them at every node, or
  // a run would no longer repeat from its seed. Scales and geographic
  // weights.
  const long numpop = 3, numpop2 = 9;
  const double p[numpop2] = {0.013, 0.021, 0.0077, 310.0, 42.5, 1700.0, 0.9, 77.7, 2400.0};
  const double geo[numpop2] = {1.0, 1.0, 1.0, 0.5, 2.0, 1.5, 0.25, 3.0, 1.1};
  probg_scales sc;
  sc.theta = 1.3 * 0.25;
  sc.mig = 1.0 / 1.3;
  sc.geo = geo;
  tl_fixture f;
  fill_three_population_list(f);
  EXPECT_EQ(probg_treetimes_core(&f.tl, p, numpop, 0, nullptr, 0, &sc), node_by_node_sum(f.tl, p, numpop, sc));
}

TEST(ProbG, SuccessiveCallsUseTheLogTermsOfTheirOwnParameters) {
  // The log terms are kept from one call to the next and taken again only
  // for inputs that changed. A sequence of calls as the sampler makes them,
  // each changing one input (a Theta, an M, the locus scales, the weights,
  // back to earlier values, another list), must equal the node-by-node sum
  // of its own inputs every time.
  const long numpop = 3, numpop2 = 9;
  const double geo_a[numpop2] = {1.0, 1.0, 1.0, 0.5, 2.0, 1.5, 0.25, 3.0, 1.1};
  const double geo_b[numpop2] = {1.0, 1.0, 1.0, 0.5, 2.0, 1.5, 0.25, 0.3, 1.1};
  struct call {
    const char *what;
    std::vector<double> p;
    double theta_scale, mig_scale;
    const double *geo;
  };
  const std::vector<double> p0 = {0.013, 0.021, 0.0077, 310.0, 42.5, 1700.0, 0.9, 77.7, 2400.0};
  auto with = [&p0](long i, double v) {
    std::vector<double> q = p0;
    q[i] = v;
    return q;
  };
  const std::vector<call> calls = {
      {"start", p0, 1.0, 1.0, nullptr},
      {"same again", p0, 1.0, 1.0, nullptr},
      {"Theta 2 changed", with(1, 0.05), 1.0, 1.0, nullptr},
      {"Theta 2 back", p0, 1.0, 1.0, nullptr},
      {"M 3->1 changed", with(4, 4.25), 1.0, 1.0, nullptr},
      {"theta scale", p0, 0.4, 1.0, nullptr},
      {"mig scale", p0, 0.4, 2.5, nullptr},
      {"weights", p0, 0.4, 2.5, geo_a},
      {"other weights", p0, 0.4, 2.5, geo_b},
      {"no weights, unit scales", with(0, 0.02), 1.0, 1.0, nullptr},
  };
  tl_fixture f;
  fill_three_population_list(f);
  for (const call &c : calls) {
    probg_scales sc;
    sc.theta = c.theta_scale;
    sc.mig = c.mig_scale;
    sc.geo = c.geo;
    EXPECT_EQ(probg_treetimes_core(&f.tl, c.p.data(), numpop, 0, nullptr, 0, &sc),
              node_by_node_sum(f.tl, c.p.data(), numpop, sc))
        << c.what;
  }
  // A one-population list in between uses its own terms, and the
  // three-population list afterwards its own again.
  tl_fixture g;
  g.add('t', 0, 0, 0.0, {2});
  g.add('t', 0, 0, 0.0, {2});
  g.add('i', 0, 0, 0.5, {2});
  g.add('r', 0, 0, 0.5, {1});
  g.finish(1);
  const double theta[1] = {0.013};
  probg_scales unit;
  unit.theta = unit.mig = 1.0;
  unit.geo = nullptr;
  EXPECT_EQ(probg_treetimes_core(&g.tl, theta, 1, 0, nullptr, 0, &unit), node_by_node_sum(g.tl, theta, 1, unit));
  EXPECT_EQ(probg_treetimes_core(&f.tl, p0.data(), numpop, 0, nullptr, 0, &unit),
            node_by_node_sum(f.tl, p0.data(), numpop, unit));
}

TEST(ProbG, ChainDensityFollowsEveryChangeOfGenealogyAndParameters) {
  // A list's statistics are kept while it does not change (its stamp).
  // Along genealogy updates (each accepted one rebuilds the list),
  // parameter changes kept or taken back, locus scales, and two chains
  // exchanging their lists as heated chains do, the chain's density must
  // equal the density computed afresh from the list every time.
  genealogy_test::chain a({0.8, 0.3}, {{0, 2.0}, {1.5, 0}}, {0, 0, 0, 1, 1, 1});
  genealogy_test::chain b({0.5, 0.6}, {{0, 0.7}, {3.0, 0}}, {0, 1, 0, 1, 0, 1}, 99);
  bayes ba, bb;
  a.w.bayes = &ba;
  b.w.bayes = &bb;
  a.build();
  b.build();
  a.w.wopt->mu_rates = {1.0};
  b.w.wopt->mu_rates = {1.0};
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> unit(0.5, 1.5);
  auto fresh = [](world &w) {
    const probg_scales sc = probg_chain_scales(&w);
    return probg_treetimes_core(w.treetimes, w.param0.data(), w.numpop, 0, nullptr, 0, &sc);
  };
  long accepted = 0;
  for (long i = 0; i < 3000; ++i) {
    world &w = (i % 2 == 0) ? a.w : b.w;
    ASSERT_EQ(probg_treetimes(&w), fresh(w)) << "step " << i;
    switch (i % 5) {
      case 0:
      case 1:
        accepted += tree_update(&w, 0, 0);
        break;
      case 2: {
        // a parameter changed, the density asked for, and taken back
        const size_t k = static_cast<size_t>(i / 5) % w.param0.size();
        const double old = w.param0[k];
        w.param0[k] = old * unit(rng);
        ASSERT_EQ(probg_treetimes(&w), fresh(w)) << "step " << i;
        if (i % 3 != 0) w.param0[k] = old;
        break;
      }
      case 3:
        w.wopt->mu_rates[0] = unit(rng);
        break;
      case 4:
        std::swap(a.w.treetimes, b.w.treetimes);
        ASSERT_EQ(probg_treetimes(&a.w), fresh(a.w)) << "step " << i;
        ASSERT_EQ(probg_treetimes(&b.w), fresh(b.w)) << "step " << i;
        std::swap(a.w.treetimes, b.w.treetimes);
        break;
    }
  }
  EXPECT_GT(accepted, 100);
}

namespace {

// The rate at which interval k of the list ends: coalescences of the lines
// of each population and their migrations out of it.
double interval_rate(const timelist &tl, long k, const double *p, long numpop, const probg_scales &sc) {
  const long *lin = tl.entries[k].lineages;
  double rate = 0.0;
  for (long j = 0; j < numpop; j++) {
    const double nj = (double)lin[j];
    double sm = 0.0;
    const long start = numpop + j * (numpop - 1);
    for (long l = start; l < start + numpop - 1; l++) sm += (sc.geo ? sc.geo[l] : 1.0) * p[l];
    rate += nj * (nj - 1.0) / (p[j] * sc.theta) + nj * sm * sc.mig;
  }
  return rate;
}

// The sum of the magnitudes of the density's terms (every interval's wait
// and every node's log term): the scale of the rounding error of any order
// of summing them.
double term_magnitude(const timelist &tl, const double *p, long numpop, const probg_scales &sc) {
  double m = 0.0;
  for (long k = 1; k < tl.used - 1; k++) {
    const double rate = interval_rate(tl, k, p, numpop, sc);
    m += std::fabs((tl.entries[k].age - tl.entries[k - 1].age) * rate) + 50.0;  // log terms are far below 50
  }
  return m;
}

// The density of a list of coalescences and migrations written out with
// nothing kept: per interval the waiting term, per node the log of its
// rate (2 / (Theta x scale), weight x M x scale).
double density_written_out(const timelist &tl, const double *p, long numpop, const probg_scales &sc) {
  double sum = 0.0;
  for (long k = 1; k < tl.used - 1; k++) {
    const double rate = interval_rate(tl, k, p, numpop, sc);
    sum -= (tl.entries[k].age - tl.entries[k - 1].age) * rate;
    const nodelet *node = tl.entries[k].eventnode;
    if (node->type == 'i') sum += std::log(2.0 / (p[node->pop] * sc.theta));
    if (node->type == 'm') {
      const long pos = m2mmm(node->pop, node->actualpop, numpop);
      sum += std::log((sc.geo ? sc.geo[pos] : 1.0) * p[pos] * sc.mig);
    }
  }
  return sum;
}

// The fast density (statistics of the list) against the plain walk over
// the list's intervals: equal to rounding, and exactly equal where either
// is not finite (a migration on a route of rate zero).
void expect_as_the_interval_sum(const timelist *tl, const double *p, long numpop, const probg_scales &sc,
                                const std::string &where, bool ask_kept = true) {
  const double fast = probg_treetimes_core(tl, p, numpop, 0, nullptr, 0, &sc, ask_kept);
  bookkeeping_speedups = false;
  const double plain = probg_treetimes_core(tl, p, numpop, 0, nullptr, 0, &sc);
  bookkeeping_speedups = true;
  if (!std::isfinite(plain) || !std::isfinite(fast)) {
    EXPECT_EQ(fast, plain) << where;
    return;
  }
  // Each part is a sum of n terms of one sign: a few ulps of the terms'
  // magnitudes, 1e-13 with room.
  EXPECT_NEAR(fast, plain, 1e-13 * term_magnitude(*tl, p, numpop, sc)) << where << ": " << fast << " against "
                                                                       << plain;
}

// Five populations, every route open at its own rate, two tips in each.
genealogy_test::scenario five_populations() {
  return {"five populations",
          {1.0, 0.5, 2.0, 0.7, 1.2},
          {{0, 1.0, 0.5, 0.8, 0.2},
           {1.2, 0, 0.9, 0.3, 0.6},
           {0.6, 1.1, 0, 0.4, 0.5},
           {0.5, 0.7, 1.3, 0, 0.9},
           {0.4, 0.3, 0.8, 1.0, 0}},
          {0, 1, 2, 3, 4, 0, 1, 2, 3, 4},
          {}};
}

}  // namespace

TEST(ProbG, StatisticsFormEqualsTheIntervalSum) {
  // The first request for a rebuilt list collects its exposures (dt n(n-1)
  // and dt n per population) and event counts, every request evaluates them
  // under its parameters. Along genealogy updates of chains of one to five
  // populations, with tips sampled at tied ages and a route of rate zero,
  // every density under changed parameters, locus scales and geographic
  // weights must equal the plain walk over the list to rounding.
  using genealogy_test::scenario;
  const std::vector<scenario> cases = {
      {"two populations", {0.8, 0.3}, {{0, 2.0}, {1.5, 0}}, {0, 0, 0, 1, 1, 1, 0, 1}, {}},
      {"three populations",
       {1.0, 0.5, 2.0},
       {{0, 3.0, 1.5}, {4.0, 0, 0.9}, {0.6, 2.1, 0}},
       {0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
       {}},
      {"a route of rate zero",
       {1.0, 0.5, 2.0},
       {{0, 3.0, 0.0}, {4.0, 0, 0.9}, {0.6, 2.1, 0}},
       {0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
       {}},
      {"tied tip ages", {0.8, 1.5}, {{0, 1.2}, {0.7, 0}}, {0, 1, 0, 1, 0, 1, 0, 1}, {0.3, 0.3, 0.0, 0.3, 0.05, 0.05}},
      {"one population", {0.9}, {{0}}, {0, 0, 0, 0, 0, 0, 0}, {}},
      {"four populations",
       {1.0, 0.5, 2.0, 0.7},
       {{0, 1.0, 0.5, 0.8}, {1.2, 0, 0.9, 0.3}, {0.6, 1.1, 0, 0.4}, {0.5, 0.7, 1.3, 0}},
       {0, 1, 2, 3, 0, 1, 2, 3},
       {}},
      five_populations(),
  };
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> unit(0.3, 3.0);
  std::vector<double> geo(25);
  for (const scenario &s : cases) {
    SCOPED_TRACE(s.name);
    genealogy_test::chain c(s);
    for (long step = 0; step < 200; ++step) {
      tree_update(&c.w, 0, 0);
      for (long call = 0; call < 5; ++call) {
        std::vector<double> p = c.w.param0;
        p[static_cast<size_t>(call + step) % p.size()] *= unit(rng);
        probg_scales sc;
        sc.theta = call >= 3 ? 0.7 : 1.0;
        sc.mig = call >= 3 ? 1.0 / 0.7 : 1.0;
        for (double &g : geo) g = unit(rng);
        sc.geo = call == 4 ? geo.data() : nullptr;
        expect_as_the_interval_sum(c.w.treetimes, p.data(), c.w.numpop, sc,
                                   "step " + std::to_string(step) + " call " + std::to_string(call));
      }
    }
  }
}

TEST(ProbG, RebuildsSumsGiveTheDensityOfTheCollectedOnes) {
  // A list rebuilt with the bookkeeping speedups carries the density's sums
  // counted while its rows were written; the density from them must be,
  // bit for bit, the one from the sums collected from the finished list (a
  // copy without them), along genealogy updates of two populations with
  // tips of many ages (the first interval not empty) and of five.
  using genealogy_test::scenario;
  const std::vector<scenario> cases = {
      {"two populations, dated tips", {0.8, 0.3}, {{0, 2.0}, {1.5, 0}}, {0, 0, 0, 1, 1, 1, 0, 1},
       {0.0, 0.1, 0.15, 0.2, 0.3, 0.3, 0.4, 0.5}},
      five_populations(),
  };
  for (const scenario &s : cases) {
    SCOPED_TRACE(s.name);
    genealogy_test::chain c(s);
    for (long step = 0; step < 200; ++step) {
      tree_update(&c.w, 0, 0);
      const timelist *tl = c.w.treetimes;
      ASSERT_EQ(tl->exposure_stamp, tl->stamp) << "step " << step;
      timelist copy = *tl;
      copy.exposure_stamp = 0;
      const probg_scales sc = probg_chain_scales(&c.w);
      const double counted = probg_treetimes_core(tl, c.w.param0.data(), c.w.numpop, 0, nullptr, 0, &sc);
      const double collected = probg_treetimes_core(&copy, c.w.param0.data(), c.w.numpop, 0, nullptr, 0, &sc);
      ASSERT_EQ(std::memcmp(&counted, &collected, sizeof counted), 0) << "step " << step;
    }
  }
}

TEST(ProbG, StatisticsFormOnHandBuiltLists) {
  // Lists the sampler rarely makes, marked as rebuilt: many events on every
  // route; intervals from 1e-12 to 1e4 long; rate zero on a route without
  // migrations (finite) and on one with (-inf, as the plain walk gives); a
  // divergence node, which the
  // statistics leave to the plain walk (the same value bit for bit).
  const long numpop = 3;
  const std::vector<double> p0 = {0.013, 0.021, 0.0077, 310.0, 42.5, 1700.0, 0.9, 77.7, 2400.0};
  const double geo[9] = {1.0, 1.0, 1.0, 0.5, 2.0, 1.5, 0.25, 3.0, 1.1};
  struct list_case {
    const char *name;
    void (*fill)(tl_fixture &);
  };
  const list_case lists[] = {
      {"three populations, 300 events", fill_three_population_list},
      {"long and short intervals",
       [](tl_fixture &f) {
         for (long j = 0; j < 4; ++j) f.add('t', j % 2, j % 2, 0.0, {2, 2, 0});
         f.add('i', 0, 0, 1e-12, {2, 2, 0});
         f.add('m', 1, 2, 1e4, {1, 2, 0});
         f.add('i', 1, 1, 1e4 + 1e-9, {1, 1, 1});
         f.add('m', 2, 0, 2e4, {1, 1, 1});
         f.add('i', 1, 1, 2e4 + 3e-12, {0, 2, 1});
         f.add('i', 1, 1, 3e4, {0, 2, 0});
         f.add('r', 1, 1, 3e4, {0, 1, 0});
         f.finish(3);
       }},
      {"divergence node",
       [](tl_fixture &f) {
         f.add('t', 0, 0, 0.0, {1, 1, 0});
         f.add('t', 1, 1, 0.0, {1, 1, 0});
         f.add('d', 0, 1, 0.5, {1, 1, 0});
         f.add('i', 0, 0, 0.9, {2, 0, 0});
         f.add('r', 0, 0, 0.9, {1, 0, 0});
         f.finish(3);
       }},
  };
  unsigned long stamp = 1ul << 60;  // far from the sampler's stamps
  for (const list_case &lc : lists) {
    tl_fixture f;
    lc.fill(f);
    f.tl.stamp = ++stamp;
    for (long k = 0; k < 10; ++k) {
      std::vector<double> p = p0;
      p[static_cast<size_t>(k) % p.size()] *= 1.0 + 0.37 * (double)k;
      // Rate zero on the route 3 -> 2 (index 6), which no list but the first
      // uses, and on 2 -> 3 (index 8), which they all but the last use.
      if (k == 8) p[6] = 0.0;
      if (k == 9) p[8] = 0.0;
      probg_scales sc;
      sc.theta = k % 2 ? 0.4 : 1.0;
      sc.mig = k % 3 ? 2.5 : 1.0;
      sc.geo = k >= 5 ? geo : nullptr;
      expect_as_the_interval_sum(&f.tl, p.data(), numpop, sc, std::string(lc.name) + " " + std::to_string(k));
    }
  }
}

TEST(ProbG, KeptDensitiesAreThoseOfTheirOwnInputs) {
  // The last densities taken from a list's statistics are kept with their
  // inputs and handed back when asked again of the same ones. Along a
  // sequence of requests as the chains make them, each changing one input
  // (a Theta, an M, a value back, the locus scales, the weights with and
  // without a change in place, the list rebuilt in place under a new stamp,
  // a copy of the list, two lists in turn, proposals that do not ask the
  // kept values and are asked for afterwards), and then more distinct
  // requests than are kept, cycled twice, every value must be the plain
  // walk's of its own inputs to rounding.
  const long numpop = 3;
  const std::vector<double> p0 = {0.013, 0.021, 0.0077, 310.0, 42.5, 1700.0, 0.9, 77.7, 2400.0};
  double geo[9] = {1.0, 1.0, 1.0, 0.5, 2.0, 1.5, 0.25, 3.0, 1.1};
  tl_fixture a, b;
  fill_three_population_list(a);
  b.add('t', 0, 0, 0.0, {1, 1, 0});
  b.add('t', 1, 1, 0.0, {1, 1, 0});
  b.add('m', 1, 2, 0.2, {1, 0, 1});
  b.add('m', 2, 0, 0.3, {2, 0, 0});
  b.add('i', 0, 0, 0.7, {2, 0, 0});
  b.add('r', 0, 0, 0.7, {1, 0, 0});
  b.finish(numpop);
  unsigned long stamp = 1ul << 61;  // far from the sampler's stamps
  a.tl.stamp = ++stamp;
  b.tl.stamp = ++stamp;
  timelist copy = a.tl;
  auto with = [&p0](long i, double v) {
    std::vector<double> q = p0;
    q[static_cast<size_t>(i)] = v;
    return q;
  };
  struct request {
    const char *what;
    std::function<void()> change;  // done before the request
    const timelist *tl;
    std::vector<double> p;
    double theta_scale, mig_scale;
    bool weights;
    bool proposed = false;  // the kept values not asked
  };
  auto none = [] {};
  const std::vector<request> requests = {
      {"start", none, &a.tl, p0, 1.0, 1.0, false},
      {"Theta 2 changed", none, &a.tl, with(1, 0.05), 1.0, 1.0, false},
      {"Theta 2 back", none, &a.tl, p0, 1.0, 1.0, false},
      {"M 3->1 changed", none, &a.tl, with(4, 4.25), 1.0, 1.0, false},
      {"the other list", none, &b.tl, with(4, 4.25), 1.0, 1.0, false},
      {"first list again", none, &a.tl, with(4, 4.25), 1.0, 1.0, false},
      {"theta scale", none, &a.tl, p0, 0.4, 1.0, false},
      {"mig scale", none, &a.tl, p0, 0.4, 2.5, false},
      {"weights", none, &a.tl, p0, 0.4, 2.5, true},
      {"a weight changed in place", [&geo] { geo[7] = 0.3; }, &a.tl, p0, 0.4, 2.5, true},
      {"no weights", none, &a.tl, p0, 0.4, 2.5, false},
      {"the list rebuilt in place", [&a, &stamp] {
         a.tl.entries[20].age = 0.5 * (a.tl.entries[19].age + a.tl.entries[20].age);
         a.tl.stamp = ++stamp;
       }, &a.tl, p0, 0.4, 2.5, false},
      {"a copy of the list before", none, &copy, p0, 0.4, 2.5, false},
      {"the rebuilt list again", none, &a.tl, p0, 0.4, 2.5, false},
      {"a proposal", none, &a.tl, with(2, 0.009), 0.4, 2.5, false, true},
      {"the proposal asked", none, &a.tl, with(2, 0.009), 0.4, 2.5, false},
      {"the state before it asked", none, &a.tl, p0, 0.4, 2.5, false},
      {"a proposal of a weight", [&geo] { geo[7] = 2.0; }, &a.tl, p0, 0.4, 2.5, true, true},
      {"a proposal of another list", none, &b.tl, p0, 0.4, 2.5, true, true},
      {"that list asked", none, &b.tl, p0, 0.4, 2.5, true},
  };
  for (const request &r : requests) {
    r.change();
    probg_scales sc;
    sc.theta = r.theta_scale;
    sc.mig = r.mig_scale;
    sc.geo = r.weights ? geo : nullptr;
    expect_as_the_interval_sum(r.tl, r.p.data(), numpop, sc, r.what, !r.proposed);
  }
  for (int round = 0; round < 2; ++round)
    for (long k = 0; k < 12; ++k) {
      probg_scales unit;
      expect_as_the_interval_sum(k % 2 ? &b.tl : &a.tl, with(k % 9, 0.5 + 0.25 * (double)k).data(), numpop, unit,
                                 "request " + std::to_string(k) + " of round " + std::to_string(round));
    }
}

TEST(ProbG, KeptTermsServeValuesTakenBack) {
  // Two inputs are kept per log term and per 1/Theta: a proposal taken back
  // asks again for the value before it. Along sequences of requests for
  // proposals (no kept density asked) as the updates make them, a value
  // changed and taken back, three values in turn (the older kept input is
  // the one replaced), two positions in turn, the same values under another
  // locus scale, every density must be the plain walk's of its own inputs
  // to rounding (written out here, nothing kept).
  const long numpop = 3;
  const std::vector<double> p0 = {0.013, 0.021, 0.0077, 310.0, 42.5, 1700.0, 0.9, 77.7, 2400.0};
  tl_fixture f;
  fill_three_population_list(f);
  f.tl.stamp = (1ul << 59) + 1;  // far from the sampler's stamps
  struct request {
    long pos;      // position changed, -1 none
    double value;  // its value
    double theta_scale;
  };
  struct sequence {
    const char *name;
    std::vector<request> requests;
  };
  const std::vector<sequence> sequences = {
      {"a Theta changed and taken back",
       {{-1, 0, 1.0}, {1, 0.05, 1.0}, {-1, 0, 1.0}, {1, 0.004, 1.0}, {-1, 0, 1.0}, {1, 0.004, 1.0}, {-1, 0, 1.0}}},
      {"three Thetas in turn",
       {{0, 0.02, 1.0}, {0, 0.03, 1.0}, {0, 0.04, 1.0}, {0, 0.02, 1.0}, {0, 0.04, 1.0}, {0, 0.03, 1.0}}},
      {"an M changed and taken back",
       {{-1, 0, 1.0}, {5, 12.5, 1.0}, {-1, 0, 1.0}, {5, 0.75, 1.0}, {-1, 0, 1.0}, {5, 0.75, 1.0}, {-1, 0, 1.0}}},
      {"three Ms in turn", {{4, 1.0, 1.0}, {4, 2.0, 1.0}, {4, 3.0, 1.0}, {4, 1.0, 1.0}, {4, 3.0, 1.0}}},
      {"a Theta and an M in turn",
       {{2, 0.5, 1.0}, {7, 5.0, 1.0}, {2, 0.5, 1.0}, {-1, 0, 1.0}, {7, 5.0, 1.0}, {2, 0.25, 1.0}, {-1, 0, 1.0}}},
      {"the same values under another scale",
       {{-1, 0, 1.0}, {-1, 0, 0.4}, {1, 0.05, 0.4}, {1, 0.05, 1.0}, {-1, 0, 1.0}, {-1, 0, 0.4}, {1, 0.05, 0.4}}},
  };
  for (const sequence &q : sequences) {
    for (size_t k = 0; k < q.requests.size(); ++k) {
      const request &r = q.requests[k];
      std::vector<double> p = p0;
      if (r.pos >= 0) p[static_cast<size_t>(r.pos)] = r.value;
      probg_scales sc;
      sc.theta = r.theta_scale;
      const double fast = probg_treetimes_core(&f.tl, p.data(), numpop, 0, nullptr, 0, &sc, false);
      EXPECT_NEAR(fast, density_written_out(f.tl, p.data(), numpop, sc),
                  1e-13 * term_magnitude(f.tl, p.data(), numpop, sc))
          << q.name << ", request " << k;
    }
  }
}

TEST(ProbG, ChainsDecideAsWithThePlainDensity) {
  // Genealogy and parameter updates of a data-free chain with the density
  // from the list's statistics, and the same chain from the same seed with
  // the plain walk: every decision the same, the densities equal to
  // rounding.
  struct trace {
    std::vector<long> accepted;
    std::vector<double> lnpg;
    std::vector<std::vector<double>> params;
  };
  auto run = [](bool fast) {
    genealogy_test::chain c({0.05, 0.02, 0.03}, {{0, 40.0, 10.0}, {25.0, 0, 30.0}, {15.0, 20.0, 0}},
                            {0, 0, 0, 1, 1, 1, 2, 2, 2}, 77);
    world &w = c.w;
    bayes b;
    w.wopt->nodata = 0;
    w.wopt->mu_rates = {1.0};
    w.wopt->lmu_rates = {0.0};
    w.wopt->lsteps = 100;
    w.increment = 10;
    w.heat = 1.0;
    bayes_test::set_uniform_bayes(b, w, 0.1, 100.0);
    precalc_world(&w);
    c.build();
    bookkeeping_speedups = fast;
    b.lnpgparam = probg_treetimes(&w);
    trace t;
    for (long s = 0; s < 400; ++s) {
      t.accepted.push_back(s % 2 ? bayes_update(&w) : tree_update(&w, 0, 0));
      t.lnpg.push_back(b.lnpgparam);
      t.params.push_back(w.param0);
    }
    bookkeeping_speedups = true;
    w.bayes = nullptr;
    return t;
  };
  const trace fast = run(true);
  const trace plain = run(false);
  ASSERT_EQ(fast.accepted.size(), plain.accepted.size());
  // Parameter updates (the odd ones) both kept and taken back: decisions
  // that the density decides.
  bool kept = false, rejected = false;
  for (size_t s = 1; s < fast.accepted.size(); s += 2) (fast.accepted[s] ? kept : rejected) = true;
  EXPECT_TRUE(kept && rejected);
  for (size_t s = 0; s < fast.accepted.size(); ++s) {
    ASSERT_EQ(fast.accepted[s], plain.accepted[s]) << "update " << s;
    ASSERT_EQ(fast.params[s], plain.params[s]) << "update " << s;
    ASSERT_NEAR(fast.lnpg[s], plain.lnpg[s], 1e-12 * std::fabs(plain.lnpg[s])) << "update " << s;
  }
}
