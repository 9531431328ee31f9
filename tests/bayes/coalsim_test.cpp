// The simulator behind the end-to-end check of the posterior: its genealogies
// and sequences carry the diversity the model promises.
#include "coalsim.h"

#include <gtest/gtest.h>

namespace {

// Mean pairwise differences per site among the first `count` sequences.
double pairwise_diversity(const std::vector<std::string> &seq, size_t first, size_t count) {
  double diff = 0.0, pairs = 0.0;
  for (size_t a = first; a < first + count; ++a)
    for (size_t b = a + 1; b < first + count; ++b) {
      for (size_t s = 0; s < seq[a].size(); ++s) diff += seq[a][s] != seq[b][s];
      pairs += 1.0;
    }
  return diff / pairs / static_cast<double>(seq[first].size());
}

}  // namespace

TEST(Coalsim, DiversityWithinAPopulationIsTheta) {
  // All samples in population 1, which no lineage leaves: mean pairwise
  // diversity estimates Theta_1.
  const coalsim::model m{{0.01, 0.05}, {0.0, 100.0}};
  const int n[2] = {8, 0};
  coalsim::rng r(11);
  double sum = 0.0;
  const int loci = 400;
  for (int l = 0; l < loci; ++l) {
    const auto seq = coalsim::sequences(coalsim::genealogy(m, n, r), 8, 500, r);
    sum += pairwise_diversity(seq, 0, 8);
  }
  EXPECT_NEAR(sum / loci, 0.01, 0.001);
}

TEST(Coalsim, MigrationMixesThePopulations) {
  // Rare migration keeps the populations apart: diversity between them far
  // exceeds diversity within; frequent migration makes them alike.
  const int n[2] = {4, 4};
  auto between_over_within = [&](double mig) {
    const coalsim::model m{{0.01, 0.01}, {mig, mig}};
    coalsim::rng r(5);
    double within = 0.0, all = 0.0;
    for (int l = 0; l < 200; ++l) {
      const auto seq = coalsim::sequences(coalsim::genealogy(m, n, r), 8, 300, r);
      within += pairwise_diversity(seq, 0, 4) + pairwise_diversity(seq, 4, 4);
      all += pairwise_diversity(seq, 0, 8);
    }
    return all / (within / 2.0);
  };
  EXPECT_GT(between_over_within(1.0), 3.0);
  EXPECT_LT(between_over_within(10000.0), 1.2);
}
