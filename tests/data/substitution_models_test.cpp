// Every named nucleotide model against an independent computation: the rate
// matrix written from the model's definition, normalised to one expected
// substitution per unit time, exponentiated by scaling and squaring, and the
// likelihood of a three-tip genealogy summed site by site. The program's side
// goes through the data reader, the options, the site patterns, the rate
// table and the routine choice, as a run does.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/genealogy_builder.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "data/sequence.h"
#include "data_test_util.h"

namespace {

using mat4 = std::array<std::array<double, 4>, 4>;

mat4 multiply(const mat4& a, const mat4& b) {
  mat4 c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// exp(Q t): the Taylor series of Q t / 2^s (norm below 1/8) to 30 terms,
// squared s times.
mat4 expm(const mat4& Q, double t) {
  double norm = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) norm = std::max(norm, std::fabs(Q[i][j] * t));
  int s = 0;
  while (norm * 4 > 0.125) {
    norm /= 2;
    ++s;
  }
  mat4 A{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) A[i][j] = Q[i][j] * t / std::ldexp(1.0, s);
  mat4 sum{}, term{};
  for (int i = 0; i < 4; ++i) sum[i][i] = term[i][i] = 1.0;
  for (int n = 1; n <= 30; ++n) {
    term = multiply(term, A);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) term[i][j] /= n;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum[i][j] += term[i][j];
  }
  for (int k = 0; k < s; ++k) sum = multiply(sum, sum);
  return sum;
}

// States A, C, G, T: A<->G and C<->T are transitions.
bool purine(int i) { return i == 0 || i == 2; }
bool transition(int i, int j) { return i != j && purine(i) == purine(j); }

// Off-diagonal rates of a model with transversion rate pi_j and purine and
// pyrimidine transition rates kr * pi_j and ky * pi_j; diagonal completed,
// then normalised to one expected substitution per unit time.
mat4 tamura_nei(const double* pi, double kr, double ky) {
  mat4 Q{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      if (i == j) continue;
      Q[i][j] = pi[j] * (transition(i, j) ? (purine(i) ? kr : ky) : 1.0);
      Q[i][i] -= Q[i][j];
    }
  double rate = 0.0;
  for (int i = 0; i < 4; ++i) rate -= pi[i] * Q[i][i];
  for (auto& row : Q)
    for (double& q : row) q /= rate;
  return Q;
}

// Expected transitions per expected transversion under Q.
double transition_share(const mat4& Q, const double* pi) {
  double ts = 0.0, tv = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (i != j) (transition(i, j) ? ts : tv) += pi[i] * Q[i][j];
  return ts / tv;
}

// Felsenstein 84: a transition to j within its class at pi_j (1 + K / pi_class),
// a transversion at pi_j; K is the value that gives `ratio` transitions per
// transversion (found by bisection on the matrix itself).
mat4 felsenstein84(const double* pi, double ratio) {
  const double pr = pi[0] + pi[2], py = pi[1] + pi[3];
  double lo = 0.0, hi = 100.0;
  mat4 Q{};
  for (int it = 0; it < 200; ++it) {
    const double K = 0.5 * (lo + hi);
    Q = tamura_nei(pi, 1.0 + K / pr, 1.0 + K / py);
    (transition_share(Q, pi) < ratio ? lo : hi) = K;
  }
  return Q;
}

struct model_case {
  const char* name;
  int code;
  double ratio1, ratio2;  // the parmfile's ttratio values
  bool equal_freqs;       // the model's definition has frequencies 0.25
  mat4 (*rates)(const double* pi, double r1, double r2);
};

const model_case kModels[] = {
    {"JC", 0, 3.0, 0.0, true, [](const double* pi, double, double) { return tamura_nei(pi, 1, 1); }},
    {"K2P", 1, 3.0, 0.0, true, [](const double* pi, double k, double) { return tamura_nei(pi, k, k); }},
    {"F81", 2, 3.0, 0.0, false, [](const double* pi, double, double) { return tamura_nei(pi, 1, 1); }},
    {"F84", 3, 1.7, 0.0, false, [](const double* pi, double r, double) { return felsenstein84(pi, r); }},
    {"HKY", 4, 4.0, 0.0, false, [](const double* pi, double k, double) { return tamura_nei(pi, k, k); }},
    {"TN93", 5, 5.0, 2.0, false,
     [](const double* pi, double kr, double ky) { return tamura_nei(pi, kr, ky); }},
};

// Three sequences of 12 sites; a category file puts sites in category 1 or 2.
const char* kSeq[3] = {"ACGTAGCTTACA", "ACATGGCTCACG", "GCGTAGTTTTCA"};
const char* kSiteCats = "112211221212";

struct variant {
  const char* name;
  bool rate_categories;  // rates=2: 0.5 2.0, prob-rates=2: 0.3 0.7
  bool site_categories;  // categories=2 with rates 1.0 and 3.0
  double prob_scale;     // prob-rates given as this multiple (3 7 is 0.3 0.7)
};
const variant kVariants[] = {{"plain", false, false, 1},
                             {"rates", true, false, 1},
                             {"rates+categories", true, true, 1},
                             {"rates with probabilities 3 7", true, false, 10}};

// The three-tip genealogy: tips 0 and 1 meet at 0.15, tip 2 joins at 0.4.
constexpr double kT1 = 0.15, kT2 = 0.4;

double independent_loglike(const model_case& mc, const variant& v) {
  double pi[4] = {0.1, 0.2, 0.3, 0.4};
  if (mc.equal_freqs) pi[0] = pi[1] = pi[2] = pi[3] = 0.25;
  const mat4 Q = mc.rates(pi, mc.ratio1, mc.ratio2);
  std::vector<double> rates = {1.0}, probs = {1.0};
  if (v.rate_categories) rates = {0.5, 2.0}, probs = {0.3, 0.7};
  const double catrate[2] = {1.0, v.site_categories ? 3.0 : 1.0};
  const long nsites = 12;
  auto site_cat = [&](long s) { return v.site_categories ? kSiteCats[s] - '1' : 0; };
  // The mean rate over sites is 1: it sets the time scale of Theta.
  double mean = 0.0;
  for (long s = 0; s < nsites; ++s)
    for (size_t c = 0; c < rates.size(); ++c) mean += probs[c] * rates[c] * catrate[site_cat(s)];
  mean /= nsites;
  auto index = [](char b) { return b == 'A' ? 0 : b == 'C' ? 1 : b == 'G' ? 2 : 3; };
  double total = 0.0;
  for (long s = 0; s < nsites; ++s) {
    double site = 0.0;
    for (size_t c = 0; c < rates.size(); ++c) {
      const double r = rates[c] * catrate[site_cat(s)] / mean;
      const mat4 Pt = expm(Q, r * kT1), Pu = expm(Q, r * (kT2 - kT1)), Pz = expm(Q, r * kT2);
      const int x = index(kSeq[0][s]), y = index(kSeq[1][s]), z = index(kSeq[2][s]);
      double L = 0.0;
      for (int root = 0; root < 4; ++root) {
        double below = 0.0;
        for (int u = 0; u < 4; ++u) below += Pu[root][u] * Pt[u][x] * Pt[u][y];
        L += pi[root] * Pz[root][z] * below;
      }
      site += probs[c] * L;
    }
    total += std::log(site);
  }
  return total;
}

double program_loglike(const model_case& mc, const variant& v) {
  data_fixture f;
  f.opt.sequence_model = mc.code;
  f.opt.sequence_model_params[0] = mc.ratio1;
  f.opt.sequence_model_params[1] = mc.ratio2;
  f.opt.freqs_from_data = 0;
  const double given[4] = {0.1, 0.2, 0.3, 0.4};
  for (int i = 0; i < 4; ++i) f.opt.base_freqs[i] = given[i];
  if (v.rate_categories) {
    f.opt.rates_count = 2;
    f.opt.rates = {0.5, 2.0};
    f.opt.prob_rates = {0.3 * v.prob_scale, 0.7 * v.prob_scale};
  }
  if (v.site_categories) {
    f.opt.categories = 2;
    f.d.catfile = text_file(std::string("2 1.0 3.0 ") + kSiteCats + "\n");
  }
  std::string text = "s 1 1\n12\n3 pop\n";
  for (int i = 0; i < 3; ++i) text += "ind" + std::to_string(i + 1) + "      " + kSeq[i] + "\n";
  f.read(text);
  init_sequences_aliases(&f.w, &f.opt, &f.d, 0);
  finish_mutationmodel(&f.w, &f.d, &f.opt, 0);
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  init_tbl(&f.w, 0);
  if (f.d.catfile != nullptr) std::fclose(f.d.catfile);
  std::vector<mutationmodel> models = {f.w.mutationmodels[0]};
  mutationmodel& m = models[0];
  choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
  EXPECT_EQ(m.model, mc.code);

  testing_genealogy::builder b;
  testing_genealogy::lineage tips[3] = {b.tip(0), b.tip(0), b.tip(0)};
  b.finish(b.join(b.join(tips[0], tips[1], kT1), tips[2], kT2));
  for (nodelet* p : b.nodep) allocate_likelihood_blocks(p->x, p->scale, models.data(), 1);
  allocate_likelihood_blocks(b.root->x, b.root->scale, models.data(), 1);
  for (int i = 0; i < 3; ++i) {
    std::string bases;
    for (long j = 0; j < m.numpatterns; ++j) bases.push_back(kSeq[i][m.alias[j] - 1]);
    fill_sequence_tip(m, tips[i].node->x[0], tips[i].node->scale[0], bases.c_str());
  }
  const double full = treelikelihood_models(models.data(), 1, b.root);
  // The proposal form: the pair's node over its branch joined with tip 2.
  nodelet* pair = showtop(tips[0].node->back);
  xarray A = pair->x, As = pair->scale;
  pseudonuview_models(models.data(), 1, A, As, tips[2].node->x, tips[2].node->scale, kT2 - kT1, kT2);
  EXPECT_NEAR(pseudotreelikelihood_models(models.data(), 1, A, As), full, 1e-10) << mc.name;
  return full;
}

TEST(SubstitutionModels, EveryModelMatchesTheMatrixExponentialOfItsDefinition) {
  for (const model_case& mc : kModels)
    for (const variant& v : kVariants) {
      const double expect = independent_loglike(mc, v);
      const double got = program_loglike(mc, v);
      EXPECT_NEAR(got, expect, 1e-9) << mc.name << " " << v.name;
    }
}

TEST(SubstitutionModels, IndependentMatricesAreProperAndScaled) {
  // The test's own matrices: rows of P sum to 1 and the rate is one
  // substitution per unit time, so a mismatch above is the program's.
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  for (const model_case& mc : kModels) {
    const mat4 Q = mc.rates(pi, mc.ratio1, mc.ratio2);
    double rate = 0.0;
    for (int i = 0; i < 4; ++i) rate -= pi[i] * Q[i][i];
    EXPECT_NEAR(rate, 1.0, 1e-12) << mc.name;
    const mat4 P = expm(Q, 0.7);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(P[i][0] + P[i][1] + P[i][2] + P[i][3], 1.0, 1e-12);
  }
  EXPECT_NEAR(transition_share(felsenstein84(pi, 1.7), pi), 1.7, 1e-9);
}

}  // namespace
