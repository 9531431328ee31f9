// The genealogy update with data and fixed parameters samples the posterior
// of the genealogy: its means are compared with importance sampling, which
// draws genealogies from the structured coalescent directly and weights each
// by the likelihood of the same sequences under the same model.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../sampler/genealogy_fixture.h"
#include "coalsim.h"
#include "common/model_fixture.h"
#include "data/likelihood.h"
#include "sampler/mcmc1.h"

namespace {

// Jukes-Cantor likelihood of one site pattern per column on a coalsim
// genealogy (samples first, root last).
double jc_loglike(const std::vector<coalsim::node> &nodes, const std::vector<std::string> &seq) {
  const size_t sites = seq[0].size();
  double lnl = 0.0;
  // Conditional likelihoods per node and base, overwritten for each site. One forward pass is
  // enough only because nodes are ordered with children before their parents and the root last.
  std::vector<std::array<double, 4>> part(nodes.size());
  for (size_t s = 0; s < sites; ++s) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      const coalsim::node &n = nodes[i];
      if (n.left < 0) {
        const char *b = "ACGT";
        for (int k = 0; k < 4; ++k) part[i][k] = seq[i][s] == b[k] ? 1.0 : 0.0;
        continue;
      }
      for (int k = 0; k < 4; ++k) part[i][k] = 1.0;
      for (int c : {n.left, n.right}) {
        // Branch length is the time difference, and z is the chance that no substitution event
        // hits the branch; otherwise the base is redrawn uniformly. For a length of 0.3, z =
        // exp(-0.4) = 0.67, so a base stays the same with 0.67 + 0.33/4 = 0.75 and becomes one
        // given other base with 0.08.
        const double z = std::exp(-4.0 / 3.0 * (n.time - nodes[c].time));
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += part[c][k];
        for (int k = 0; k < 4; ++k) part[i][k] *= z * part[c][k] + (1 - z) * 0.25 * sum;
      }
    }
    double site = 0;
    for (int k = 0; k < 4; ++k) site += 0.25 * part.back()[k];
    lnl += std::log(site);
  }
  return lnl;
}

// The fields first accumulate weighted sums; tmrca and length become means once divided by w.
struct weighted {
  double w = 0, tmrca = 0, length = 0;
};

}  // namespace

TEST(GenealogyPosterior, MatchesImportanceSamplingWithTwoPopulations) {
  const coalsim::model m{{0.3, 0.15}, {1.5, 3.0}};
  const int n[2] = {2, 2};
  const long sites = 30;
  // Sequences simulated under the model.
  coalsim::rng r(5);
  const std::vector<std::string> seq =
      coalsim::sequences(coalsim::genealogy(m, n, r), n[0] + n[1], sites, r);

  // Importance sampling from the prior.
  weighted is;
  std::vector<double> lw;
  std::vector<std::vector<coalsim::node>> trees;
  double best = -1e300;
  coalsim::rng g(77);
  const long draws = 400000;
  std::vector<double> tm(draws), len(draws), ll(draws);
  for (long k = 0; k < draws; ++k) {
    auto nodes = coalsim::genealogy(m, n, g);
    ll[k] = jc_loglike(nodes, seq);
    best = std::max(best, ll[k]);
    tm[k] = nodes.back().time;
    // Summing both child branches at every inner node counts each branch exactly once.
    double L = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].left >= 0)
        L += (nodes[i].time - nodes[nodes[i].left].time) + (nodes[i].time - nodes[nodes[i].right].time);
    len[k] = L;
  }
  // A second pass, since the largest log likelihood is known only after all draws. Subtracting it
  // keeps exp from underflowing: a draw 2 log units below the best gets weight 0.135. The common
  // factor cancels in the division by is.w.
  for (long k = 0; k < draws; ++k) {
    const double w = std::exp(ll[k] - best);
    is.w += w;
    is.tmrca += w * tm[k];
    is.length += w * len[k];
  }
  is.tmrca /= is.w;
  is.length /= is.w;

  // The sampler on the same sequences.
  genealogy_test::chain c({m.theta[0], m.theta[1]}, {{0, m.mig[0]}, {m.mig[1], 0}}, {0, 0, 1, 1});
  c.w.wopt->nodata = 0;
  mutationmodel mm = testing_genealogy::sequence_model('s', 0, sites, 1);  // Jukes-Cantor
  // Equal base frequencies and the factor 4/3 must match jc_loglike, or the two estimates would
  // target different posteriors.
  force_basefreqs(mm.freqs, 0.25, 0.25, 0.25);
  mm.xi = 0.0;
  mm.xv = 1.0;
  mm.fracchange_inv = 4.0 / 3.0;
  c.w.mutationmodels = {mm};
  c.w.firstsublocus = {0, 1};
  c.w.sublocicount = {1};
  choose_likelihood_routines(c.w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
  c.build();
  for (nodelet *p : c.w.nodep) {
    if (p == nullptr) continue;
    allocate_likelihood_blocks(p->x, p->scale, c.w.mutationmodels.data(), 1);
    p->dirty = 1;
    if (!p->tip) continue;
    // The tip number picks the sequence, so tip k carries the data of simulated sample k.
    fill_sequence_tip(c.w.mutationmodels[0], p->x[0], p->scale[0], seq[p->number].c_str());
  }
  allocate_likelihood_blocks(c.w.root->x, c.w.root->scale, c.w.mutationmodels.data(), 1);
  // The starting likelihood needs the tips filled and the blocks allocated, and must be set before
  // the first update.
  c.w.likelihood[0] = treelikelihood(&c.w);
  double s_tm = 0, s_len = 0;
  long count = 0;
  for (long i = 0; i < 600000; ++i) {
    tree_update(&c.w, 0, 0);
    // Drops 10,000 updates as burn-in and keeps every tenth after that, 59,000 genealogies in all.
    if (i < 10000 || i % 10) continue;
    nodelet *mrca = c.mrca();
    double L = 0;
    calc_treelength(mrca, &L);
    s_tm += mrca->tyme;
    s_len += L;
    ++count;
  }
  std::printf("IS: tmrca %f length %f (ess %f)\nMCMC: tmrca %f length %f\n", is.tmrca, is.length,
              is.w * is.w, s_tm / count, s_len / count);
  // The tolerance is relative, 3% of the importance sampling mean, and has to absorb the Monte
  // Carlo error of both estimates.
  EXPECT_NEAR(s_tm / count, is.tmrca, 0.03 * is.tmrca);
  EXPECT_NEAR(s_len / count, is.length, 0.03 * is.length);
}
