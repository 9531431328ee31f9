// The genealogy update samples the structured coalescent: with no data and
// fixed parameters the sampled genealogies are compared with the known
// means for one population and with genealogies simulated directly for two
// populations with migration and for a divergence model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/model_fixture.h"
#include "data/likelihood.h"
#include "genealogy_fixture.h"
#include "sampler/mcmc2.h"
#include "sampler/treefile.h"
#include "common/batch_series.h"

using genealogy_test::chain;

namespace {

bool long_tests() {
  const char* e = std::getenv("TOLVARY_LONG_TESTS");
  return e != nullptr && std::string(e) == "1";
}

struct stats {
  double tmrca = 0, length = 0, migrations = 0, divergence = 0;
};

struct sample_set {
  series tmrca, length, migrations, divergence;
};

// Checks the genealogy after an accepted update.
void check_genealogy(chain& c) {
  nodelet* mrca = c.mrca();
  traverse_check(mrca);
  std::string why;
  ASSERT_TRUE(check_timelist(*c.w.treetimes, &why)) << why;
  ASSERT_EQ(c.w.root->pop, mrca->pop);
  ASSERT_NE(c.w.root->next->back->type, 'm');
}

double divergence_time(nodelet* p) {
  // time of the first divergence node found below p
  if (p->type == 't') return -1;
  if (p->type == 'd') return p->tyme;
  if (p->type == 'm') return divergence_time(p->next->back);
  double a = divergence_time(p->next->back);
  return a >= 0 ? a : divergence_time(p->next->next->back);
}

// Statistics of one genealogy as the tree file writes it: height of the
// MRCA above the tips, sum of branch lengths, number of migration comments.
struct newick_reader {
  const std::string& s;
  size_t i = 0;
  double length = 0;
  long migrations = 0;
  double subtree() {  // returns the height of the subtree's top above its tips
    double h;
    if (s[i] == '(') {
      ++i;
      double a = branch();
      ++i;  // ','
      double b = branch();
      ++i;  // ')'
      h = std::max(a, b);
    } else {
      while (s[i] != ' ') ++i;  // tip name
      ++i;
      h = 0;
    }
    return h;
  }
  double branch() {  // a subtree with its ":length " and event comments
    double h = subtree();
    ++i;  // ':'
    size_t used = 0;
    double len = std::stod(s.substr(i), &used);
    i += used;
    while (i < s.size() && (s[i] == ' ' || s[i] == '[')) {
      if (s[i] == '[') {
        if (s.compare(i, 3, "[&M") == 0) ++migrations;
        i = s.find(']', i) + 1;
      } else {
        ++i;
      }
    }
    length += len;
    return h + len;
  }
};

// Reads the genealogies the tree buffer holds ("tree repl.N = [&R] ...").
void read_tree_buffer(const std::string& text, sample_set& s) {
  for (size_t at = text.find("[&R] "); at != std::string::npos; at = text.find("[&R] ", at)) {
    at += 5;
    size_t end = text.find(";\n", at);
    std::string line = text.substr(at, end - at);
    newick_reader r{line};
    double h = r.subtree();
    s.tmrca.v.push_back(h);
    s.length.v.push_back(r.length);
    s.migrations.v.push_back(static_cast<double>(r.migrations));
    at = end;
  }
}

// Samples genealogies as a user sees them: every `thin`-th genealogy goes to
// the tree buffer (print-tree=ALL) and is read back from its Newick text.
sample_set run_sampler_treefile(chain& c, long updates, long thin) {
  sample_set s;
  c.w.wopt->treeprint = 1;
  c.w.wopt->treeinc = 1;
  c.w.in_last_chain = 1;
  long pos = 0;
  for (long i = 0; i < updates; ++i) {
    tree_update(&c.w, 0, 0);
    if (i % thin == 0) print_tree(&c.w, 0, &pos);
    if (c.w.treespace[0].size() > 1000000) {
      read_tree_buffer(c.w.treespace[0], s);
      c.w.treespace[0].clear();
    }
  }
  if (!c.w.treespace.empty()) read_tree_buffer(c.w.treespace[0], s);
  return s;
}

sample_set run_sampler(chain& c, long updates, long thin, bool check_every = false) {
  sample_set s;
  for (long i = 0; i < updates; ++i) {
    int accepted = tree_update(&c.w, 0, 0);
    if (check_every && accepted) check_genealogy(c);
    if (i % thin == 0) {
      nodelet* mrca = c.mrca();
      double len = 0;
      calc_treelength(mrca, &len);
      s.tmrca.v.push_back(mrca->tyme);
      s.length.v.push_back(len);
      s.migrations.v.push_back(static_cast<double>(c.w.migration_count));
      if (c.w.nspecies > 0) s.divergence.v.push_back(divergence_time(mrca));
    }
  }
  return s;
}

// Direct simulation of the structured coalescent: thetas[p], mig[to][from].
struct direct_result {
  series tmrca, length, migrations;
};

direct_result simulate_direct(const std::vector<double>& thetas,
                              const std::vector<std::vector<double>>& mig,
                              const std::vector<long>& tip_pops, long reps, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  const long np = static_cast<long>(thetas.size());
  direct_result r;
  for (long rep = 0; rep < reps; ++rep) {
    std::vector<long> k(np, 0);
    for (long p : tip_pops) ++k[p];
    long total = static_cast<long>(tip_pops.size());
    double t = 0, len = 0;
    long migs = 0;
    while (total > 1) {
      std::vector<double> rates;
      double sum = 0;
      for (long p = 0; p < np; ++p) {
        double coal = k[p] * (k[p] - 1) / thetas[p];
        rates.push_back(coal);
        sum += coal;
        for (long q = 0; q < np; ++q) {
          double m = (q == p) ? 0.0 : k[p] * mig[p][q];
          rates.push_back(m);
          sum += m;
        }
      }
      double dt = -std::log(unif(gen)) / sum;
      t += dt;
      len += dt * total;
      double u = unif(gen) * sum;
      long idx = 0;
      while (u > rates[idx]) u -= rates[idx++];
      long p = idx / (np + 1), q = idx % (np + 1);
      if (q == 0) {
        --k[p];
        --total;
      } else {
        --k[p];
        ++k[q - 1];
        ++migs;
      }
    }
    r.tmrca.v.push_back(t);
    r.length.v.push_back(len);
    r.migrations.v.push_back(static_cast<double>(migs));
  }
  return r;
}

double iid_se(const series& s) {
  double m = s.mean(), ss = 0;
  for (double x : s.v) ss += (x - m) * (x - m);
  return std::sqrt(ss / (s.v.size() - 1) / s.v.size());
}

// The sampled mean agrees with the expected one within Monte Carlo error
// (four standard errors) or `rel` of the value.
void expect_mean(const char* what, const series& sampled, double expected, double expected_se,
                 double rel) {
  double m = sampled.mean();
  double se = std::sqrt(sampled.se() * sampled.se() + expected_se * expected_se);
  double tol = std::max(4.0 * se, rel * std::fabs(expected));
  EXPECT_NEAR(m, expected, tol) << what << ": sampled " << m << " +- " << sampled.se()
                                << ", expected " << expected << " +- " << expected_se;
}

struct two_pop_case {
  const char* name;
  std::vector<double> thetas;
  std::vector<std::vector<double>> mig;
  std::vector<long> tips;
};

const std::vector<two_pop_case>& two_pop_cases() {
  static const std::vector<two_pop_case> cases = {
      {"two tips in different populations", {1.0, 0.5}, {{0, 1.0}, {2.0, 0}}, {0, 1}},
      {"three tips, asymmetric rates", {1.0, 0.5}, {{0, 0.5}, {1.5, 0}}, {0, 0, 1}},
      {"four tips, low migration", {0.8, 1.2}, {{0, 0.3}, {0.4, 0}}, {0, 0, 1, 1}},
  };
  return cases;
}

void check_two_populations(const two_pop_case& tc, long updates, long reps, double rel) {
  chain c(tc.thetas, tc.mig, tc.tips);
  c.build();
  sample_set s = run_sampler_treefile(c, updates, 10);
  direct_result d = simulate_direct(tc.thetas, tc.mig, tc.tips, reps, 99);
  SCOPED_TRACE(tc.name);
  expect_mean("TMRCA", s.tmrca, d.tmrca.mean(), iid_se(d.tmrca), rel);
  expect_mean("total length", s.length, d.length.mean(), iid_se(d.length), rel);
  expect_mean("migration events", s.migrations, d.migrations.mean(), iid_se(d.migrations), rel);
}

double harmonic(long n) {
  double h = 0;
  for (long i = 1; i <= n; ++i) h += 1.0 / i;
  return h;
}

}  // namespace

TEST(GenealogyUpdateDistribution, OnePopulationMatchesKingmanMeans) {
  for (long n : {2L, 5L}) {
    const double theta = 0.7;
    chain c({theta}, {{0}}, std::vector<long>(n, 0));
    c.build();
    sample_set s = run_sampler_treefile(c, 150000, 10);
    SCOPED_TRACE(n);
    expect_mean("TMRCA", s.tmrca, theta * (1.0 - 1.0 / n), 0.0, 0.0);
    expect_mean("total length", s.length, theta * harmonic(n - 1), 0.0, 0.0);
    EXPECT_EQ(c.w.migration_count, 0);
  }
}

TEST(GenealogyUpdateDistribution, TwoPopulationsMatchDirectSimulation) {
  for (const two_pop_case& tc : two_pop_cases()) check_two_populations(tc, 200000, 100000, 0.0);
}

TEST(GenealogyUpdateDistribution, LONG_TwoPopulationsMatchDirectSimulation) {
  if (!long_tests()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  for (const two_pop_case& tc : two_pop_cases()) check_two_populations(tc, 4000000, 1000000, 0.0);
}

// Above the last node the other lineage is the kept lineage of the old
// MRCA up to orig_back's old time: letting it move from the start instead
// biases the sampled genealogies against direct simulation.
TEST(GenealogyUpdateDistribution, ReleasingTheOtherLineageEarlyIsBiased) {
  const two_pop_case& tc = two_pop_cases()[2];
  resimulation_release_phase1 = 1;
  chain c(tc.thetas, tc.mig, tc.tips);
  c.build();
  sample_set s = run_sampler(c, 200000, 10);
  resimulation_release_phase1 = 0;
  direct_result d = simulate_direct(tc.thetas, tc.mig, tc.tips, 100000, 7);
  double z = (s.tmrca.mean() - d.tmrca.mean()) /
             std::sqrt(s.tmrca.se() * s.tmrca.se() + iid_se(d.tmrca) * iid_se(d.tmrca));
  double zm = (s.migrations.mean() - d.migrations.mean()) /
              std::sqrt(s.migrations.se() * s.migrations.se() +
                        iid_se(d.migrations) * iid_se(d.migrations));
  EXPECT_GT(std::max(std::fabs(z), std::fabs(zm)), 6.0)
      << "TMRCA " << s.tmrca.mean() << " vs " << d.tmrca.mean() << ", migrations "
      << s.migrations.mean() << " vs " << d.migrations.mean();
}

TEST(GenealogyUpdateDistribution, DivergenceTimeFollowsTruncatedNormal) {
  // Population 1 (one tip) merges into population 0 at T ~ N(D, S) below Dmax.
  const double D = 0.6, S = 0.2, dmax = 0.8;
  chain c({1.0, 1.0}, {{0, 0}, {0, 0}}, {0, 0, 1});
  c.add_divergence(0, 1, D, S, dmax);
  c.build();
  sample_set s = run_sampler(c, 150000, 10, true);
  // moments of the normal truncated to (0, dmax)
  auto phi = [](double z) { return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI); };
  auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  double a = (0 - D) / S, b = (dmax - D) / S, Z = Phi(b) - Phi(a);
  double mean = D + S * (phi(a) - phi(b)) / Z;
  double var = S * S * (1 + (a * phi(a) - b * phi(b)) / Z - std::pow((phi(a) - phi(b)) / Z, 2));
  for (double t : s.divergence.v) ASSERT_GT(t, 0.0);
  expect_mean("divergence time", s.divergence, mean, 0.0, 0.0);
  series sq;
  for (double t : s.divergence.v) sq.v.push_back((t - mean) * (t - mean));
  expect_mean("divergence variance", sq, var, 0.0, 0.05);
}

TEST(GenealogyUpdate, EveryAcceptedUpdateKeepsTheGenealogyConsistent) {
  chain c({1.0, 0.5, 2.0}, {{0, 1.0, 0.5}, {2.0, 0, 0.3}, {0.2, 0.7, 0}}, {0, 0, 1, 1, 2, 2, 0});
  c.build();
  long accepted = 0;
  for (long i = 0; i < 20000; ++i) {
    if (tree_update(&c.w, 0, 0)) {
      ++accepted;
      check_genealogy(c);
      long count = 0;
      count_migrations(c.mrca(), &count);
      ASSERT_EQ(count, c.w.migration_count);
      // The tree length the sample file records, formed when asked for
      // (after one update or several): the plain sum's bits.
      if (accepted % 3 == 0) {
        double plain = 0.0;
        bookkeeping_speedups = false;
        calc_treelength(c.mrca(), &plain);
        bookkeeping_speedups = true;
        const double recorded = chain_treelength(&c.w);
        ASSERT_EQ(std::memcmp(&recorded, &plain, sizeof plain), 0) << recorded << " against " << plain;
      }
    }
  }
  EXPECT_GT(accepted, 15000);
}

TEST(GenealogyUpdate, GenealogyWithOneTipIsNotUpdated) {
  chain c({1.0}, {{0}}, {0});
  c.build();
  EXPECT_EQ(tree_update(&c.w, 0, 0), 0);
}

// With sequence data on the tips, the likelihood of every accepted proposal
// computed on the scratch blocks equals the full likelihood after rewiring,
// for each of the five ways a proposal changes the tree.
TEST(GenealogyUpdate, ScratchLikelihoodEqualsLikelihoodAfterRewiring) {
  chain c({0.05, 0.02}, {{0, 20.0}, {30.0, 0}}, {0, 0, 0, 1, 1, 1, 0, 1});
  c.w.wopt->nodata = 0;  // the data likelihood is what is checked
  c.w.mutationmodels = {testing_genealogy::sequence_model('s', 3, 12, 2)};
  c.w.firstsublocus = {0, 1};
  c.w.sublocicount = {1};
  choose_likelihood_routines(c.w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
  c.build();
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> base(0, 3);
  for (nodelet* p : c.w.nodep) {
    if (p == nullptr) continue;
    allocate_likelihood_blocks(p->x, p->scale, c.w.mutationmodels.data(), 1);
    p->dirty = 1;
    if (!p->tip) continue;
    std::string letters;
    for (long j = 0; j < 12; ++j) letters.push_back("ACGT"[base(rng)]);
    fill_sequence_tip(c.w.mutationmodels[0], p->x[0], p->scale[0], letters.c_str());
  }
  allocate_likelihood_blocks(c.w.root->x, c.w.root->scale, c.w.mutationmodels.data(), 1);
  c.w.likelihood[0] = treelikelihood(&c.w);
  ASSERT_LT(c.w.likelihood[0], -20.0);
  std::vector<long> cases(5, 0);
  for (long i = 0; i < 4000; ++i) {
    if (!tree_update(&c.w, 0, 0)) continue;
    proposal* p = c.w.proposal;
    ++cases[p->last_case];
    ASSERT_NEAR(p->likelihood, c.w.likelihood[0], 1e-8 * std::fabs(c.w.likelihood[0]))
        << "case " << p->last_case;
    check_genealogy(c);
    // the full likelihood from scratch agrees with the partial update
    set_tree_all_dirty(c.w.root);
    ASSERT_NEAR(treelikelihood(&c.w), c.w.likelihood[0], 1e-8 * std::fabs(c.w.likelihood[0]));
  }
  for (int k = 0; k < 5; ++k) EXPECT_GT(cases[k], 0) << "case " << k << " never hit";
}

TEST(GenealogyUpdate, CutIsNeverTheMrcaAndUniformOverOtherNodes) {
  chain c({1.0}, {{0}}, {0, 0, 0, 0});
  c.build();
  proposal* p = chain_proposal(&c.w);
  std::vector<long> hits(7, 0);
  const long draws = 60000;
  for (long i = 0; i < draws; ++i) {
    chooseOrigin(p);
    ASSERT_NE(p->orig, c.mrca());
    ++hits[p->orig->number];
  }
  for (long k = 0; k < 7; ++k) {
    if (c.w.nodep[k] == c.mrca()) {
      EXPECT_EQ(hits[k], 0);
      continue;
    }
    EXPECT_NEAR(hits[k] / static_cast<double>(draws), 1.0 / 6.0, 0.01) << k;
  }
}

TEST(GenealogyWalks, CountsAndDirtyMarksOnAHandBuiltTree) {
  //        root
  //         |
  //        (y) 2.0
  //       /    \     .
  //     (x) 1.0  \   .
  //    /  \    [d 1<-0] 1.5, [m 0<-1] 0.5
  //   a    b     c
  testing_genealogy::builder b;
  b.numpop = 2;
  auto a = b.tip(0), bb = b.tip(0), c = b.tip(1);
  b.event(c, 0.5, 0);
  b.event(c, 1.5, 1, 'd');
  auto x = b.join(a, bb, 1.0);
  // the event chain leaves c's lineage in population 1 at y: give y pop 1
  auto y = b.join(c, x, 2.0);
  b.finish(y);
  long count = 0;
  count_migrations(y.node, &count);
  EXPECT_EQ(count, 2);
  for (nodelet* n : b.nodep) n->dirty = 0;
  b.root->dirty = 0;
  nodelet* r = set_tree_down_dirty(b.nodep[0]);
  EXPECT_EQ(r, b.root);
  EXPECT_EQ(x.node->dirty, 1);
  EXPECT_EQ(y.node->dirty, 1);
  EXPECT_EQ(b.root->dirty, 1);
  EXPECT_EQ(b.nodep[0]->dirty, 0);
  // from c the walk passes the two event nodes through their lower nodelets
  x.node->dirty = 0;
  y.node->dirty = 0;
  set_tree_down_dirty(b.nodep[2]);
  EXPECT_EQ(x.node->dirty, 0);
  EXPECT_EQ(y.node->dirty, 1);
  for (nodelet* n : b.nodep) n->dirty = 0;
  set_tree_dirty(y.node);
  EXPECT_EQ(x.node->dirty, 1);
  EXPECT_EQ(y.node->dirty, 1);
  EXPECT_EQ(b.nodep[0]->dirty, 0);  // tips are not marked
}

namespace {

// A divergence time above x from the normal (D, S) truncated at dmax; at
// once when x is already beyond dmax.
double truncated_normal_above(std::mt19937_64& g, double x, double D, double S, double dmax) {
  if (x >= dmax) return x + 1e-6;
  std::uniform_real_distribution<double> u(0, 1);
  auto Phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  double lo = Phi((x - D) / S), hi = Phi((dmax - D) / S);
  double p = lo + u(g) * (hi - lo);
  double a = x, b = dmax;
  for (int i = 0; i < 60; ++i) {
    double m = 0.5 * (a + b);
    (Phi((m - D) / S) < p ? a : b) = m;
  }
  return 0.5 * (a + b);
}

// Two populations with migration; every lineage in population 1 moves into
// population 0 at its own divergence time.
direct_result simulate_direct_divergence(const std::vector<double>& th,
                                         const std::vector<std::vector<double>>& mig,
                                         const std::vector<long>& tips, double D, double S,
                                         double dmax, long reps) {
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> u(0, 1);
  direct_result r;
  for (long rep = 0; rep < reps; ++rep) {
    std::vector<long> pops = tips;
    double t = 0, len = 0;
    while (pops.size() > 1) {
      long k[2] = {0, 0};
      for (long p : pops) ++k[p];
      double c0 = k[0] * (k[0] - 1) / th[0], c1 = k[1] * (k[1] - 1) / th[1];
      double m0 = k[0] * mig[0][1], m1 = k[1] * mig[1][0];
      double rate = c0 + c1 + m0 + m1;
      double best = rate > 0 ? -std::log(u(g)) / rate : 1e300;
      long who = -1;
      for (size_t i = 0; i < pops.size(); ++i)
        if (pops[i] == 1) {
          double w = truncated_normal_above(g, t, D, S, dmax) - t;
          if (w < best) {
            best = w;
            who = static_cast<long>(i);
          }
        }
      len += best * pops.size();
      t += best;
      if (who >= 0) {
        pops[who] = 0;
        continue;
      }
      double x = u(g) * rate;
      long from = x < c0 ? 0 : x < c0 + c1 ? 1 : x < c0 + c1 + m0 ? 0 : 1;
      std::vector<size_t> idx;
      for (size_t i = 0; i < pops.size(); ++i)
        if (pops[i] == from) idx.push_back(i);
      size_t pick = idx[g() % idx.size()];
      if (x < c0 + c1)
        pops.erase(pops.begin() + pick);
      else
        pops[pick] = 1 - from;
    }
    r.tmrca.v.push_back(t);
    r.length.v.push_back(len);
  }
  return r;
}

}  // namespace

// A divergence after which migration goes on: the sampled genealogies match
// direct simulation of the same model (every route open all the time).
TEST(GenealogyUpdateDistribution, DivergenceWithMigrationMatchesDirectSimulation) {
  const double D = 0.6, S = 0.2, dmax = 0.9;
  const std::vector<double> th = {1.0, 0.5};
  const std::vector<std::vector<double>> mig = {{0, 0.8}, {1.2, 0}};
  for (const std::vector<long>& tips : {std::vector<long>{0, 1}, std::vector<long>{0, 1, 1}}) {
    chain c(th, mig, tips);
    c.add_divergence(0, 1, D, S, dmax);
    c.build();
    sample_set s = run_sampler(c, 250000, 10);
    direct_result d = simulate_direct_divergence(th, mig, tips, D, S, dmax, 60000);
    SCOPED_TRACE(tips.size());
    expect_mean("TMRCA", s.tmrca, d.tmrca.mean(), iid_se(d.tmrca), 0.0);
    expect_mean("total length", s.length, d.length.mean(), iid_se(d.length), 0.0);
  }
}

// Time-varying Theta: the multiplier of Theta is 1 below time 0.3 and 3
// above it; the walk draws every piece with the rates of its period.
TEST(GenealogyUpdateDistribution, PeriodsOfTimeVaryingThetaAreHonoured) {
  const double theta = 0.5, b = 0.3, f = 3.0;
  for (long n : {2L, 4L}) {
    chain c({theta}, {{0}}, std::vector<long>(n, 0));
    c.w.timeelements = 3;
    c.w.timeelement_bounds = {0.0, b, DBL_MAX};
    c.w.timeparams.assign(1, std::vector<double>{1.0, f, f});
    c.build();
    sample_set s = run_sampler(c, 150000, 10);
    // direct: k lineages coalesce at k(k-1)/(multiplier x theta)
    std::mt19937_64 g(5);
    std::uniform_real_distribution<double> u(0, 1);
    series d;
    for (long rep = 0; rep < 100000; ++rep) {
      double t = 0;
      for (long k = n; k > 1; --k) {
        double rate = k * (k - 1) / theta;
        double w = -std::log(u(g)) / rate;
        if (t < b && t + w > b) {
          w = b - t - std::log(u(g)) / (rate / f);
        } else if (t >= b) {
          w *= f;
        }
        t += w;
      }
      d.v.push_back(t);
    }
    SCOPED_TRACE(n);
    expect_mean("TMRCA", s.tmrca, d.mean(), iid_se(d), 0.0);
  }
}

// The bookkeeping speedups (reused event rings, the time list sorted by
// keys, the re-simulation on the chain's list in place of a filtered copy
// with its rates formed once per period, kept density terms) change no
// result: from the same seed, chains with and without them make the same
// updates, and after every update the time lists hold the same nodes in the
// same order, ties of tips above the lowest age included, with the same
// lineage rows; the random streams end at the same place. The tips that
// share the lowest age (the present) may come in another order, as the
// rebuild by merging keeps them in its last order: they are compared as a
// set, without the rows of the zero-length intervals between them, which
// no reader uses (the chains' equal decisions show it). Every 50 updates a Theta or an M
// changes, as parameter updates do between genealogy updates. The cases:
// migration among three populations; tips sampled at tied non-zero ages,
// whose zero-length intervals decide which waiting times are drawn; one
// population; a period boundary of time-varying Theta inside the
// intervals; a divergence; closed routes (no draw) with a period boundary;
// waiting times much shorter or longer than the intervals, where the walk's
// bound of a waiting time decides nearly always or hardly ever.
TEST(GenealogyUpdate, BookkeepingSpeedupsChangeNoResult) {
  struct entry {
    char type;
    long number, from, to;
    double age;
    std::vector<long> lineages;
    bool operator==(const entry&) const = default;
  };
  struct scenario {
    const char* name;
    std::vector<double> thetas;
    std::vector<std::vector<double>> mig;
    std::vector<long> tips;
    std::vector<double> tip_ages;
    double period_bound;  // 0: one period
    bool divergence;
  };
  const std::vector<long> three_pops = {0, 0, 1, 1, 2, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1};
  const std::vector<scenario> cases = {
      {"three populations", {1.0, 0.5, 2.0}, {{0, 3.0, 1.5}, {4.0, 0, 0.9}, {0.6, 2.1, 0}}, three_pops, {}, 0.0,
       false},
      {"tied tip ages",
       {0.8, 1.5},
       {{0, 1.2}, {0.7, 0}},
       {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
       {0.3, 0.3, 0.3, 0.0, 0.05, 0.05, 0.3, 0.05, 0.0, 0.3},
       0.0,
       false},
      {"one population", {1.0}, {{0}}, std::vector<long>(10, 0), {0.0, 0.2, 0.2, 0.2}, 0.0, false},
      {"period boundary", {0.6, 1.1}, {{0, 2.0}, {1.0, 0}}, {0, 0, 0, 1, 1, 1, 0, 1}, {}, 0.15, false},
      {"divergence", {1.0, 0.5}, {{0, 0.8}, {1.2, 0}}, {0, 1, 1, 0, 1, 0, 0, 1}, {}, 0.0, true},
      {"closed routes", {1.0, 0.5, 2.0}, {{0, 0.0, 1.5}, {4.0, 0, 0.0}, {0.6, 2.1, 0}}, three_pops, {}, 0.3, false},
      // waiting times far shorter and far longer than the intervals
      {"extreme rates", {0.02, 40.0}, {{0, 60.0}, {0.01, 0}}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {}, 0.0, false},
  };
  for (const scenario& sc : cases) {
    auto trace = [&sc](bool speedups, std::vector<double>* after) {
      bookkeeping_speedups = speedups;
      chain c(sc.thetas, sc.mig, sc.tips);
      c.tip_ages = sc.tip_ages;
      if (sc.period_bound > 0.0) {
        c.w.timeelements = 3;
        c.w.timeelement_bounds = {0.0, sc.period_bound, DBL_MAX};
        c.w.timeparams.assign(c.w.numpop2, std::vector<double>{1.0, 2.5, 2.5});
      }
      if (sc.divergence) c.add_divergence(0, 1, 0.6, 0.2, 0.9);
      c.build();
      std::vector<std::vector<entry>> lists;
      long accepted = 0;
      for (long i = 0; i < 1500; ++i) {
        accepted += tree_update(&c.w, 0, 0);
        if (i % 50 == 49) {
          const size_t k = static_cast<size_t>(i / 50) % static_cast<size_t>(c.w.numpop2);
          if (c.w.param0[k] > 0.0) c.w.param0[k] *= (i / 50) % 2 == 0 ? 1.25 : 0.8;
        }
        std::vector<entry> list;
        const timelist& tl = *c.w.treetimes;
        for (long k = 0; k < tl.used; ++k) {
          const timelist_entry& e = tl.entries[k];
          list.push_back({e.eventnode->type, e.eventnode->number, e.from, e.to, e.age,
                          std::vector<long>(e.lineages, e.lineages + tl.numpop)});
        }
        size_t run = 0;
        while (run < list.size() && list[run].type == 't' && list[run].age == list[0].age) list[run++].lineages.clear();
        std::sort(list.begin(), list.begin() + static_cast<long>(run),
                  [](const entry& a, const entry& b) { return a.number < b.number; });
        lists.push_back(std::move(list));
      }
      *after = {static_cast<double>(accepted), randum()};
      bookkeeping_speedups = true;
      return lists;
    };
    SCOPED_TRACE(sc.name);
    std::vector<double> end_with, end_without;
    const auto with = trace(true, &end_with);
    const auto without = trace(false, &end_without);
    ASSERT_EQ(with.size(), without.size());
    for (size_t i = 0; i < with.size(); ++i) ASSERT_TRUE(with[i] == without[i]) << "after update " << i;
    EXPECT_EQ(end_with, end_without);
    EXPECT_GT(end_with[0], 100.0);  // the chain moves: updates were accepted
  }
}
