// Mutation models and tip data for likelihood tests.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/genealogy_builder.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"

namespace testing_genealogy {

// A sequence-type model: `npat` patterns of weight 1, `ncat` rate
// categories (rates 0.5, 1, 1.5, ... with equal probabilities), base
// frequencies (0.3, 0.2, 0.2, 0.3), rate parameters (p1, p2, p3).
inline mutationmodel sequence_model(char type, int model, long npat, long ncat, double p1 = 0.6,
                                    double p2 = 0.9, double p3 = 1.0) {
  mutationmodel m;
  m.datatype = type;
  m.model = model;
  m.numpatterns = npat;
  m.numsites = npat;
  m.numcategs = ncat;
  m.numstates = 4;
  m.numinvariants = (type == 'n' || type == 'u' || type == 'h') ? 4 : 0;
  for (long k = 0; k < ncat; ++k) {
    m.rates.push_back(ncat == 1 ? 1.0 : 0.5 + 0.5 * static_cast<double>(k));
    m.probcat.push_back(1.0 / static_cast<double>(ncat));
  }
  force_basefreqs(m.freqs, 0.3, 0.2, 0.2);
  m.params[0] = p1;
  m.params[1] = p2;
  m.params[2] = p3;
  m.aliasweight.assign(static_cast<size_t>(npat + 4), 1.0);
  m.xi = 0.6;
  m.xv = 0.4;
  m.fracchange_inv = 1.3;
  m.rescale = 1;
  return m;
}

inline mutationmodel allele_model(char type, long states) {
  mutationmodel m;
  m.datatype = type;
  m.model = type == 'a' ? 10 : (type == 'm' ? 7 : 9);
  m.numsites = 1;
  m.numstates = states;
  m.numallelestates = type == 'b' ? 3 : states;
  m.allele_freq = 1.0 / static_cast<double>(states);
  m.micro_threshold = 10;
  return m;
}

// Gives every top nodelet of the genealogy its likelihood blocks and the
// tips random data (bases, allele states, repeat numbers or lengths).
inline void give_tip_data(builder& b, std::vector<mutationmodel>& models, std::mt19937_64& rng) {
  const long count = static_cast<long>(models.size());
  std::uniform_int_distribution<int> base(0, 3);
  for (nodelet* p : b.nodep) {
    allocate_likelihood_blocks(p->x, p->scale, models.data(), count);
    p->dirty = 1;
    if (!p->tip) continue;
    for (long i = 0; i < count; ++i) {
      const mutationmodel& m = models[static_cast<size_t>(i)];
      std::vector<double>& x = p->x[static_cast<size_t>(i)];
      if (is_sequence_type(m.datatype)) {
        std::string letters;
        for (long j = 0; j < m.numpatterns; ++j) letters.push_back("ACGTRN"[base(rng) + (j % 7 == 3 ? 2 : 0)]);
        fill_sequence_tip(m, x, p->scale[static_cast<size_t>(i)], letters.c_str());
      } else if (m.datatype == 'b') {
        x[0] = 10.0 + base(rng);
      } else {
        // States near the middle so that microsatellite steps stay in range.
        const long s = std::min(m.numallelestates - 1, m.numallelestates / 2 - 1 + base(rng));
        x[static_cast<size_t>(s)] = 1.0;
      }
    }
  }
  allocate_likelihood_blocks(b.root->x, b.root->scale, models.data(), count);
}

// Two tips of population 0 joined at time t, every node with its
// likelihood blocks for the one sequence model, the tips holding the
// sequences `first` and `second`.
struct cherry {
  builder b;
  lineage x, y;
  cherry(std::vector<mutationmodel>& models, double t, const char* first, const char* second) {
    x = b.tip(0);
    y = b.tip(0);
    b.finish(b.join(x, y, t));
    for (nodelet* p : b.nodep) allocate_likelihood_blocks(p->x, p->scale, models.data(), 1);
    allocate_likelihood_blocks(b.root->x, b.root->scale, models.data(), 1);
    fill_sequence_tip(models[0], x.node->x[0], x.node->scale[0], first);
    fill_sequence_tip(models[0], y.node->x[0], y.node->scale[0], second);
  }
};

// The plain and the fast likelihood forms (likelihood_speedups off and on)
// agree to this relative tolerance. The fast form's transition matrices are
// the plain ones to a few ulps of the row sum 1, which moves a site's
// logarithm by about 1e-15 per branch, and the sum over patterns adds such
// moves up (the vector log of the root sums adds at most one ulp per
// site): 1e-12 of the total holds them with a thousand-fold margin,
// while a stale block, tip code or matrix moves a likelihood by far more.
constexpr double kPlainFastTolerance = 1e-12;
// Value by value, each to the tolerance of its own size.
inline bool close_to_plain(const std::vector<double>& fast, const std::vector<double>& plain) {
  if (fast.size() != plain.size()) return false;
  for (size_t i = 0; i < fast.size(); ++i)
    if (!(std::fabs(fast[i] - plain[i]) <= kPlainFastTolerance * std::fabs(plain[i]))) return false;
  return true;
}

}  // namespace testing_genealogy
