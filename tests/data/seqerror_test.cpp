// Sequencing errors: tip vectors under error rates, the likelihood of a
// small genealogy with errors, the rate update on a chain (its invariants,
// its prior under a flat likelihood, its recording), the report, the
// parmfile forms and a whole run of the program with the rates estimated.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../config/config_fixture.h"
#include "../sampler/genealogy_fixture.h"
#include "common/file_text.h"
#include "common/model_fixture.h"
#include "common/program_run.h"
#include "config/options.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "data/seqerror.h"
#include "sampler/world.h"

using genealogy_test::chain;
using testing_genealogy::cherry;
using testing_genealogy::sequence_model;

namespace {

const double kNone[4] = {0.0, 0.0, 0.0, 0.0};

// ------------------------------------------------------------ tip vectors

TEST(SeqerrorTips, ErrorRatesEnterEveryColumnByHand) {
  // Two patterns "AY", two rate categories: every category holds the same
  // vector; for 'n' the invariant columns follow the patterns, for 'u' each
  // SNP's companions keep one base of the SNP's vector.
  const double err[4] = {0.01, 0.02, 0.03, 0.04};
  const double a[4] = {0.91, 0.02, 0.03, 0.04};
  const double y[4] = {0.01, 0.96, 0.03, 0.96};
  struct row {
    char type;
    long columns;
  } rows[] = {{'s', 2}, {'n', 6}, {'u', 14}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    mutationmodel m = sequence_model(r.type, 3, 2, 2);
    std::vector<double> x, sc;
    fill_sequence_tip(m, x, sc, "AY");
    ASSERT_EQ(static_cast<long>(x.size()), r.columns * 2 * 4);
    write_sequence_tip(m, x.data(), "AY", err, err);
    auto cell = [&x](long j, long k) { return &x[static_cast<size_t>((j * 2 + k) * 4)]; };
    const long first_snp = 0, second_snp = r.type == 'u' ? 5 : 1;
    for (long k = 0; k < 2; ++k)
      for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(cell(first_snp, k)[s], a[s], 1e-15);
        EXPECT_NEAR(cell(second_snp, k)[s], y[s], 1e-15);
      }
    if (r.type == 'n') {
      for (int s = 0; s < 4; ++s) EXPECT_NEAR(cell(2, 0)[s], a[s], 1e-15);  // invariant A
      EXPECT_NEAR(cell(5, 1)[3], 0.94, 1e-15);                               // invariant T
    }
    if (r.type == 'u') {
      // companion C of the second SNP (Y) keeps only its C entry
      EXPECT_NEAR(cell(7, 1)[1], 0.96, 1e-15);
      EXPECT_EQ(cell(7, 1)[3], 0.0);
      EXPECT_NEAR(cell(13, 0)[3], 0.94, 1e-15);  // last invariant column T
    }
  }
}

TEST(SeqerrorTips, ZeroRatesGiveThePlainTips) {
  for (char type : {'s', 'n', 'u', 'h'}) {
    SCOPED_TRACE(type);
    mutationmodel m = sequence_model(type, 3, 5, 3);
    std::vector<double> plain, sc;
    fill_sequence_tip(m, plain, sc, "ACRN?");
    std::vector<double> x(plain.size(), 7.0);
    write_sequence_tip(m, x.data(), "ACRN?", kNone, kNone);
    EXPECT_EQ(x, plain);
  }
}

TEST(SeqerrorTips, RatesThatMakeATipNegativeAreRefused) {
  const struct {
    double r[4];
    bool valid;
  } rows[] = {
      {{0.0001, 0.0001, 0.0001, 0.0001}, true},
      {{0.3, 0.3, 0.3, 0.3}, true},           // 1 - 0.9 stays positive
      {{0.34, 0.34, 0.34, 0.34}, false},      // one base would get 1 - 1.02
      {{0.9, 0.03, 0.03, 0.03}, true},        // C keeps 1 - 0.96
      {{0.9, 0.05, 0.05, 0.05}, false},       // C would get 0
      {{-0.01, 0.0, 0.0, 0.0}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(seqerror_rates_valid(row.r), row.valid) << row.r[0] << " " << row.r[3];
    if (!row.valid) continue;
    double cell[4];
    for (char letter : {'A', 'C', 'G', 'T', 'R', 'B'}) {
      set_nucleotide(cell, letter, row.r);
      for (double v : cell) EXPECT_GE(v, 0.0) << letter;
    }
  }
}

// --------------------------------------------------- a two-tip genealogy

TEST(SeqerrorLikelihood, TwoTipsUnderJukesCantorMatchTheClosedForm) {
  // Tips at time 0 joined at t. With one error rate e the tip of base b is
  // (e, e, e, e) with 1 - 3e at b, so the vectors sum to 1 and
  //   L = 1/4 [p S + q (1 - S)],  S = sum_s v1[s] v2[s],
  // with p = P_same(2t) = 1/4 + 3/4 z and q = P_diff(2t) = 1/4 - 1/4 z,
  // z = exp(-4/3 2t). Patterns: A/A and A/C.
  const double t = 0.2;
  const double z = std::exp(-4.0 / 3.0 * 2 * t);
  const double p = 0.25 + 0.75 * z, q = 0.25 - 0.25 * z;
  for (double e : {0.0, 0.001, 0.05}) {
    std::vector<mutationmodel> models = {sequence_model('s', 0, 2, 1, 0.0, 0.0, 1.0)};
    force_basefreqs(models[0].freqs, 0.25, 0.25, 0.25);
    choose_likelihood_routines(models.data(), 1, 1, 1, 0, 0.5, 's');
    cherry c(models, t, "AA", "AC");
    const double err[4] = {e, e, e, e};
    write_sequence_tip(models[0], c.x.node->x[0].data(), "AA", err, err);
    write_sequence_tip(models[0], c.y.node->x[0].data(), "AC", err, err);
    const double same = (1 - 3 * e) * (1 - 3 * e) + 3 * e * e;
    const double differ = 2 * e * (1 - 3 * e) + 2 * e * e;
    const double expect = std::log(0.25 * (p * same + q * (1 - same))) +
                          std::log(0.25 * (p * differ + q * (1 - differ)));
    EXPECT_NEAR(treelikelihood_models(models.data(), 1, c.b.root), expect, 1e-12) << e;
  }
}

// ------------------------------------------------------- the chain update

// A chain of sequence data: one 's' sublocus with the given letters per tip
// (one string per tip, one letter per pattern), rates estimated from the
// options' start values; tips built and the likelihood stored.
struct seq_chain {
  options_holder o;
  chain c;
  seq_chain(const std::vector<std::string>& letters, int one_rate, uint32_t seed,
            double start = 0.0001, double weight = 1.0)
      : c({0.05}, {{0}}, std::vector<long>(letters.size(), 0), seed) {
    const long npat = static_cast<long>(letters[0].size());
    c.w.wopt->nodata = 0;
    c.w.mutationmodels = {sequence_model('s', 3, npat, 1)};
    c.w.mutationmodels[0].seqerror_estimate = 1;
    c.w.mutationmodels[0].aliasweight.assign(static_cast<size_t>(npat), weight);
    c.w.firstsublocus = {0, 1};
    c.w.sublocicount = {1};
    c.w.increment = 1;
    choose_likelihood_routines(c.w.mutationmodels.data(), 1, 0, 1, 0.0, 0.5, 's');
    o->seqerror_estimate = 1;
    o->seqerror_one_rate = one_rate;
    for (double& r : o->seqerror_rates) r = start;
    c.w.has_estimateseqerror = 1;
    fill_world_seqerror(&c.w, o.get());
    c.build();
    double rates[4];
    seqerror_current(&c.w, 0, rates);
    for (nodelet* n : c.w.nodep) {
      if (n == nullptr) continue;
      allocate_likelihood_blocks(n->x, n->scale, c.w.mutationmodels.data(), 1);
      n->dirty = 1;
      if (!n->tip) continue;
      const std::string& l = letters[static_cast<size_t>(n->number)];
      fill_sequence_tip(c.w.mutationmodels[0], n->x[0], n->scale[0], l.c_str());
      write_sequence_tip(c.w.mutationmodels[0], n->x[0].data(), l.c_str(), rates, rates);
      n->bases = {l};
    }
    allocate_likelihood_blocks(c.w.root->x, c.w.root->scale, c.w.mutationmodels.data(), 1);
    c.w.likelihood[0] = treelikelihood(&c.w);
  }
  world* w() { return &c.w; }
};

std::vector<std::string> random_letters(long tips, long npat, uint32_t seed, const char* alphabet) {
  std::mt19937_64 rng(seed);
  const long k = static_cast<long>(std::string(alphabet).size());
  std::uniform_int_distribution<long> pick(0, k - 1);
  std::vector<std::string> out(static_cast<size_t>(tips));
  for (std::string& s : out)
    for (long j = 0; j < npat; ++j) s.push_back(alphabet[pick(rng)]);
  return out;
}

// Every tip holds the vectors of its letters under the chain's current
// rates, and the stored likelihood is that of the genealogy from scratch.
void expect_consistent(world* w) {
  double rates[4];
  seqerror_current(w, w->locus, rates);
  const mutationmodel& m = w->mutationmodels[0];
  for (long t = 0; t < w->sumtips; ++t) {
    nodelet* tip = w->nodep[t];
    std::vector<double> x(tip->x[0].size(), 0.0);
    write_sequence_tip(m, x.data(), tip->bases[0].c_str(), rates, rates);
    ASSERT_EQ(x, tip->x[0]) << "tip " << t;
  }
  const double stored = w->likelihood[0];
  set_tree_all_dirty(w->root);
  first_smooth(w, w->locus);
  ASSERT_NEAR(treelikelihood(w), stored, 1e-9 * std::fabs(stored));
}

TEST(SeqerrorUpdate, TipsAndLikelihoodFollowTheKeptRatesOnBothPaths) {
  for (int one_rate : {0, 1}) {
    SCOPED_TRACE(one_rate);
    seq_chain s(random_letters(7, 25, 11, "ACGT"), one_rate, 901);
    ASSERT_LT(s.w()->likelihood[0], -20.0);
    const long updates = 300;
    for (long i = 0; i < updates; ++i) {
      change_freq(s.w());
      expect_consistent(s.w());
      if (HasFatalFailure()) return;
    }
    // both the kept and the refused proposals were seen
    const long accepted = s.w()->seqerror_accepted[0];
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, updates);
    EXPECT_EQ(s.w()->seqerror_count[0], 1 + updates);
  }
}

TEST(SeqerrorUpdate, RefusedRatesLeaveTheTipVectorsAsTheyWere) {
  // Forty patterns of a thousand identical sites each on every tip and no
  // error so far: any error rate the proposal is likely to draw costs far
  // too much likelihood to be kept, so every proposal is refused.
  seq_chain s(std::vector<std::string>(6, std::string(40, 'A')), 1, 17, 0.0, 1000.0);
  std::vector<std::vector<double>> before;
  for (long t = 0; t < s.w()->sumtips; ++t) before.push_back(s.w()->nodep[t]->x[0]);
  for (long i = 0; i < 50; ++i) change_freq(s.w());
  EXPECT_EQ(s.w()->seqerror_accepted[0], 0);
  for (long t = 0; t < s.w()->sumtips; ++t) EXPECT_EQ(s.w()->nodep[t]->x[0], before[static_cast<size_t>(t)]);
  for (long i = 0; i < s.w()->seqerror_count[0]; ++i) EXPECT_EQ(s.w()->seqerror_samples[0][i], 0.0);
}

// Fraction of values at most x.
double below(const std::vector<double>& v, double x) {
  long n = 0;
  for (double a : v) n += a <= x;
  return static_cast<double>(n) / static_cast<double>(v.size());
}

TEST(SeqerrorUpdate, FlatLikelihoodSamplesTheProposalPrior) {
  // Every tip is missing at every site, so the rates do not change the
  // likelihood: the chain must sample the prior of the update, the beta
  // distribution (1, 10) cut where a tip would turn negative (one rate:
  // above 1/3). Its distribution function is 1 - (1 - x)^10.
  auto cdf = [](double x) { return 1.0 - std::pow(1.0 - x, 10.0); };
  for (int one_rate : {1, 0}) {
    SCOPED_TRACE(one_rate);
    seq_chain s(std::vector<std::string>(6, std::string(5, '?')), one_rate, 5 + one_rate);
    const long n = 20000;
    std::vector<std::vector<double>> values(4);
    for (long i = 0; i < n; ++i) {
      change_freq(s.w());
      double r[4];
      seqerror_current(s.w(), 0, r);
      for (int b = 0; b < 4; ++b) values[b].push_back(r[b]);
    }
    const double cut = one_rate ? cdf(1.0 / 3.0) : 1.0;
    // the four-rate chain renews one base per update: fewer fresh values
    const double tol = one_rate ? 0.015 : 0.03;
    for (int b = 0; b < 4; ++b)
      for (double x : {0.01, 0.05, 0.1, 0.2}) EXPECT_NEAR(below(values[b], x), cdf(x) / cut, tol) << b << " " << x;
    for (double v : values[0]) ASSERT_LT(v, one_rate ? 1.0 / 3.0 : 1.0);
  }
}

TEST(SeqerrorUpdate, RecordingFollowsBurnInChainAndIncrement) {
  // The rate given to the recorder is the update's number, so the stored
  // samples show which update they come from.
  const struct {
    int cold;
    long increment;
    long burnin, sampling;
    std::vector<double> expect;
  } rows[] = {
      {1, 1, 3, 4, {3, 4, 5, 6, 7}},      // burn-in overwrites sample 0
      {1, 10, 0, 25, {9, 19, 25}},        // a sample per ten updates, then followed
      {1, 10, 2, 9, {11}},                // no tenth update yet
      {0, 1, 2, 5, {7}},                  // a heated chain keeps its current state only
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.cold) + " " + std::to_string(row.increment));
    world w;
    options_holder o;
    o->seqerror_one_rate = 1;
    o->seqerror_rates[0] = 0.5;
    w.loci = 2;
    w.locus = 1;
    w.cold = row.cold;
    w.increment = row.increment;
    fill_world_seqerror(&w, o.get());
    double u = 0;
    w.in_burnin = 1;
    for (long i = 0; i < row.burnin; ++i) {
      const double r[4] = {++u, u, u, u};
      seqerror_record(&w, r);
    }
    w.in_burnin = 0;
    for (long i = 0; i < row.sampling; ++i) {
      const double r[4] = {++u, u, u, u};
      seqerror_record(&w, r);
    }
    ASSERT_EQ(w.seqerror_count[1], static_cast<long>(row.expect.size()));
    for (size_t i = 0; i < row.expect.size(); ++i) EXPECT_EQ(w.seqerror_samples[1][i], row.expect[i]);
    EXPECT_EQ(w.seqerror_count[0], 1);  // the other locus keeps its start
    EXPECT_EQ(w.seqerror_samples[0][0], 0.5);
    EXPECT_EQ(w.seqerror_updates[1], row.sampling);
  }
}

TEST(SeqerrorUpdate, SampleStoreGrowsPastItsFirstCapacity) {
  world w;
  options_holder o;
  w.loci = 1;
  w.cold = 1;
  w.increment = 1;
  fill_world_seqerror(&w, o.get());
  EXPECT_EQ(w.seqerror_capacity[0], 10);
  for (long i = 1; i <= 250; ++i) {
    const double r[4] = {1.0 * i, 2.0 * i, 3.0 * i, 4.0 * i};
    seqerror_record(&w, r);
  }
  ASSERT_EQ(w.seqerror_count[0], 251);
  EXPECT_GE(w.seqerror_capacity[0], 251);
  EXPECT_EQ(w.seqerror_samples[0][4 * 250 + 3], 1000.0);
  EXPECT_EQ(w.seqerror_samples[0][4 * 17 + 1], 34.0);
}

TEST(SeqerrorUpdate, SwappedGenealogiesTakeTheirRatesAlong) {
  seq_chain a(random_letters(6, 12, 3, "ACGT"), 0, 41);
  seq_chain b(random_letters(6, 12, 3, "ACGT"), 0, 43);
  for (long i = 0; i < 40; ++i) change_freq(a.w());
  double ra[4], rb[4];
  seqerror_current(a.w(), 0, ra);
  seqerror_current(b.w(), 0, rb);
  ASSERT_NE(ra[0] + ra[1] + ra[2] + ra[3], rb[0] + rb[1] + rb[2] + rb[3]);
  swap_tree(a.w(), b.w());
  std::swap(a.w()->likelihood[0], b.w()->likelihood[0]);
  swap_seqerror_state(a.w(), b.w());
  expect_consistent(a.w());
  expect_consistent(b.w());
  double after[4];
  seqerror_current(b.w(), 0, after);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k], ra[k]);
  EXPECT_EQ(a.w()->seqerror_count[0], 41);  // the cold chain's history stays
}

// ------------------------------------------------------------- the report

// The table and the raw lines of recorded samples: one common rate over two
// loci (the start sample of locus 1 only, locus 2 with two more), and four
// rates of one locus, whose raw lines number the loci from 0.
TEST(SeqerrorReport, TableAndRawLinesOfOneAndOfFourRates) {
  const struct {
    int one_rate;
    long loci;
    double start[4];
    std::vector<std::vector<double>> recorded;  // into the last locus
    const char *rows;
    const char *raw;
  } cases[] = {
      {1, 2, {0.0001, 0.0001, 0.0001, 0.0001}, {{0.01, 0.01, 0.01, 0.01}, {0.03, 0.03, 0.03, 0.03}},
       "    1     N        0.000100            -999.000000           1\n"
       "    2     N        0.013367            0.015232           3\n"
       "  All     N        0.010050            0.014095           4\n",
       "1 0.000100 \n2 0.000100 \n2 0.010000 \n2 0.030000 \n"},
      {0, 1, {0.001, 0.002, 0.003, 0.004}, {{0.003, 0.002, 0.001, 0.004}},
       "    1         A        0.002000        0.001414           2\n"
       "    1         C        0.002000        0.000000           2\n"
       "    1         G        0.002000        0.001414           2\n"
       "    1         T        0.004000        0.000000           2\n"
       "  All         A        0.002000        0.001414           2\n"
       "  All         C        0.002000        0.000000           2\n"
       "  All         G        0.002000        0.001414           2\n"
       "  All         T        0.004000        0.000000           2\n",
       "0 0.001000 0.002000 0.003000 0.004000\n0 0.003000 0.002000 0.001000 0.004000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.one_rate ? "one rate" : "four rates");
    world w;
    options_holder o;
    o->seqerror_one_rate = c.one_rate;
    for (int b = 0; b < 4; ++b) o->seqerror_rates[b] = c.start[b];
    w.loci = c.loci;
    w.cold = 1;
    w.increment = 1;
    fill_world_seqerror(&w, o.get());
    w.locus = c.loci - 1;
    for (const auto& r : c.recorded) seqerror_record(&w, r.data());
    FILE* out = std::tmpfile();
    FILE* raw = std::tmpfile();
    print_seqerror_table(out, raw, &w);
    EXPECT_EQ(file_text(out), std::string("\n\nEstimation of sequencing error\n"
                                          "------------------------------------------------\n\n"
                                          "Locus   Nucleotide   Mean error    Standard deviation    n\n"
                                          "-----------------------------------------------------------\n") +
                                  c.rows);
    EXPECT_EQ(file_text(raw), c.raw);
    std::fclose(out);
    std::fclose(raw);
  }
}

// A raw file that cannot be created leaves the table in the report and a
// warning naming the file and the reason; one that opens but cannot be
// written is an error naming it.
TEST(SeqerrorReport, UncreatableRawFileIsAWarningAndAFailedWriteAnError) {
  world w;
  options_holder o;
  o->seqerror_one_rate = 1;
  o->seqerror_rates[0] = 0.0001;
  w.loci = 1;
  w.cold = 1;
  fill_world_seqerror(&w, o.get());
  w.outfile = std::tmpfile();
  seqerror_report(&w, "/nonexistent-folder/seqerror");
  EXPECT_NE(file_text(w.outfile).find("    1     N        0.000100            -999.000000           1\n"),
            std::string::npos);
  EXPECT_EQ(w.warningstore,
            "Cannot write to file \"/nonexistent-folder/seqerror\": No such file or directory; the raw "
            "sequencing-error samples are not written\n");
  // /dev/full opens, and every write to it fails.
  EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), seqerror_report(&w, "/dev/full")),
              ::testing::ExitedWithCode(74), "Cannot write to file \"/dev/full\": No space left on device");
  std::fclose(w.outfile);
  w.outfile = nullptr;
}

// ------------------------------------------------------- parmfile forms

TEST(SeqerrorParmfile, FormsReachTheChainAndTheModels) {
  const struct {
    const char* line;
    int estimate, one_rate;
    double rates[4];
  } rows[] = {
      {"seqerror-rate=0.01", 0, 0, {0.01, 0.01, 0.01, 0.01}},
      {"seqerror-rate={0.01,0.02,0.03,0.04}", 0, 0, {0.01, 0.02, 0.03, 0.04}},
      {"seqerror-rate=Estimate:1", 1, 1, {0.0001, 0.0001, 0.0001, 0.0001}},
      {"seqerror-rate=Estimate:4", 1, 0, {0.0001, 0.0001, 0.0001, 0.0001}},
      {"seqerror-rate=Estimate", 1, 0, {0.0001, 0.0001, 0.0001, 0.0001}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    options_holder o;
    read_line(o.get(), row.line);
    EXPECT_EQ(o->seqerror_estimate, row.estimate);
    EXPECT_EQ(o->seqerror_one_rate, row.one_rate);
    world w;
    w.loci = 1;
    w.has_estimateseqerror = o->seqerror_estimate;
    if (w.has_estimateseqerror) {
      fill_world_seqerror(&w, o.get());
      EXPECT_EQ(static_cast<long>(w.seqerror_samples[0].size()), 10 * (row.one_rate ? 1 : 4));
    }
    // the tip builder's rates: fixed ones, or the chain's start sample
    mutationmodel m = sequence_model('s', 3, 2, 1);
    m.seqerror_estimate = o->seqerror_estimate;
    for (int b = 0; b < 4; ++b) m.seqerror[b] = o->seqerror_rates[b];
    double r[4];
    EXPECT_TRUE(seqerror_tip_rates(&w, 0, m, r));
    for (int b = 0; b < 4; ++b) EXPECT_DOUBLE_EQ(r[b], row.rates[b]);
  }
  world w;
  mutationmodel m = sequence_model('s', 3, 2, 1);
  double r[4];
  EXPECT_FALSE(seqerror_tip_rates(&w, 0, m, r));  // no error: plain tips
}

// ------------------------------------------------------------ whole runs

// The runs here read the one-locus sequence fixture.
struct run_dir : program_run::run_dir {
  run_dir() : program_run::run_dir("qa_seq_s", "seqerror") {}
  std::string slurp(const std::string& name) const { return program_run::slurp(file(name)); }
};

int run(const run_dir& dir, const std::string& extra) {
  return program_run::run_parmfile(
      dir, std::string("################################################################\n") +
               "# Parmfile for Tolvary, sequencing-error run\n"
               "menu=NO\nprogress=NO\ninfile=infile\noutfile=outfile\n"
               "pdf-outfile=outfile.pdf\nrandom-seed=OWN:2024\nprint-tree=NONE\n"
               "bayes-file=NO\nburn-in=20\nlong-inc=5\nlong-sample=200\n" +
               extra + "end\n");
}

long count_lines(const std::string& text) {
  long n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(SeqerrorRun, EstimatedRatesAreReportedAndWritten) {
  const struct {
    const char* extra;
    const char* row;     // start of a table row of locus 1
    const char* all;     // start of the row over all loci
    long raw_fields;     // numbers per raw line
  } rows[] = {
      {"seqerror-rate=Estimate:1\nheating=NO\n", "    1     N        ", "  All     N        ", 2},
      {"seqerror-rate=Estimate:4\nheating=YES:1:{1.0,1.5,3.0,6.0}\n", "    1         A        ",
       "  All         A        ", 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.extra);
    run_dir dir;
    ASSERT_EQ(run(dir, row.extra), 0) << dir.slurp("stdout");
    const std::string out = dir.slurp("outfile");
    const size_t at = out.find("Estimation of sequencing error");
    ASSERT_NE(at, std::string::npos) << out;
    const size_t r = out.find(row.row, at);
    ASSERT_NE(r, std::string::npos) << out.substr(at, 800);
    // more than the start sample was recorded, and the mean is a rate
    std::istringstream line(out.substr(r + std::string(row.row).size()));
    double mean = -1, sd = -1;
    long n = 0;
    line >> mean >> sd >> n;
    EXPECT_GT(n, 10);
    EXPECT_GT(mean, 0.0);
    EXPECT_LT(mean, 1.0 / 3.0);
    EXPECT_EQ(out.find("nan"), std::string::npos);
    // one raw line per sample of every locus
    const size_t a = out.find(row.all, r);
    ASSERT_NE(a, std::string::npos);
    std::istringstream all(out.substr(a + std::string(row.all).size()));
    long total = 0;
    all >> mean >> sd >> total;
    EXPECT_GT(total, n);  // two loci
    const std::string raw = dir.slurp("seqerror");
    EXPECT_EQ(count_lines(raw), total);
    std::istringstream first(raw.substr(0, raw.find('\n')));
    long fields = 0;
    std::string word;
    while (first >> word) ++fields;
    EXPECT_EQ(fields, row.raw_fields);
  }
}

TEST(SeqerrorRun, FixedRatesRunWithoutTheEstimateTable) {
  run_dir dir;
  ASSERT_EQ(run(dir, "seqerror-rate=0.01\nheating=NO\n"), 0) << dir.slurp("stdout");
  EXPECT_EQ(dir.slurp("outfile").find("Estimation of sequencing error"), std::string::npos);
  std::ifstream raw(dir.file("seqerror"));
  EXPECT_FALSE(raw.good());
}

}  // namespace
