// The posterior report of a hand-built cold chain: the "Bayesian estimates"
// table, the bayesfile header and bin lines, and the pooled row.
#include "bayes/reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <functional>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/diagnostics.h"
#include "bayes/histogram.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "config/options.h"
#include "foundation/version.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

#include "common/hand_chain.h"

namespace {

// A cold chain with `numpop` populations and uniform priors, no data: only
// what the posterior report reads. Theta on [0, 0.1], migration on
// [0, mig_max], the rate (when on) on [0, 10]; `bins` bins each.
struct chain_fixture {
  options opt{};
  worldoptions wopt;
  worlddata wdata;
  bayes b;
  world w;
  std::string custm2;
  long n = 0;

  std::vector<species> events;

  chain_fixture(long loci, long numpop, long bins, std::string matrix = "", int rate_on = 0,
                double mig_max = 1000.0, long divergences = 0) {
    const long numpop2 = numpop * numpop;
    n = numpop2 + rate_on + 2 * divergences;
    custm2 = matrix.empty() ? std::string(static_cast<size_t>(numpop2), '*') : matrix;
    bayes_alloc_arrays(&b, n);
    b.numpop2 = numpop2;
    b.rate_on = rate_on;
    // Free parameters and fixed ones ('0', 'c') only.
    for (long i = 0; i < n; ++i) {
      const char c = i < static_cast<long>(custm2.size()) ? custm2[static_cast<size_t>(i)] : '*';
      b.map[static_cast<size_t>(i)] = {i, (c == '0' || c == 'c') ? BAYES_FIXED : i};
    }
    b.matrix_ordered = custm2.c_str();
    std::vector<int> kinds(static_cast<size_t>(n), UNIFORMPRIOR);
    for (long i = 0; i < n; ++i) {
      b.min[i] = 0.0;
      b.max[i] = i < numpop ? 0.1 : (i < numpop2 ? mig_max : 10.0);
      b.binwidth[i] = (b.max[i] - b.min[i]) / static_cast<double>(bins);
      prior *p = insert_option_prior(&opt, nullptr);
      p->posteriorbins = bins;
    }
    which_prior_kinds(kinds.data(), n);
    opt.posterior_maxtype = 4;
    opt.bayes_allfile_interval = 1;

    wire_hand_chain(w, wopt, wdata, b, events, loci, numpop, divergences);
    bayes_init_histogram(&w, &opt);
  }

  // Stores the rows (n values each) as the samples of `locus` and builds its
  // histograms, as the run driver does at the end of a locus.
  void run_locus(long locus, const std::vector<std::vector<double>> &rows) {
    b.samples.assign((rows.size() + 1) * static_cast<size_t>(n + 2), 0.0);
    for (size_t r = 0; r < rows.size(); ++r)
      for (long i = 0; i < n; ++i)
        b.samples[r * static_cast<size_t>(n + 2) + SAMPLE_VALUES + static_cast<size_t>(i)] =
            rows[r][static_cast<size_t>(i)];
    b.samples_used = static_cast<long>(rows.size());
    b.samples_allocated = b.samples_used + 1;
    calculate_credibility_interval(&w, locus);
    b.samples_used = 0;
  }
};

// Deterministic bell-shaped draws: sums of three uniforms from an integer
// linear congruential generator, so the fixture is the same everywhere.
struct draws {
  unsigned long long state;
  explicit draws(unsigned long long seed) : state(seed) {}
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  }
  double bell(double centre, double spread) {
    return centre + spread * (uniform() + uniform() + uniform() - 1.5);
  }
};

std::vector<std::vector<double>> two_pop_rows(unsigned long long seed, size_t count,
                                              const double centre[4], const double spread[4]) {
  draws d(seed);
  std::vector<std::vector<double>> rows(count, std::vector<double>(4));
  for (auto &r : rows)
    for (size_t i = 0; i < 4; ++i) r[i] = d.bell(centre[i], spread[i]);
  return rows;
}

std::string captured(const std::function<void(FILE *)> &print) {
  FILE *f = std::tmpfile();
  print(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  std::fclose(f);
  return text;
}

}  // namespace

// Three loci of two populations; locus 2 recorded no sample, locus 3's
// M_1->2 is piled against its upper prior bound.
TEST(BayesEstimates, GoldenTableOverThreeLoci) {
  chain_fixture c(3, 2, 100);
  const double centre1[4] = {0.010, 0.020, 300.0, 800.0};
  const double centre3[4] = {0.012, 0.018, 350.0, 960.0};
  const double spread1[4] = {0.004, 0.006, 120.0, 300.0};
  const double spread3[4] = {0.004, 0.006, 120.0, 100.0};
  c.run_locus(0, two_pop_rows(1, 400, centre1, spread1));
  c.run_locus(1, {});
  c.run_locus(2, two_pop_rows(2, 400, centre3, spread3));
  bayes_combine_loci(&c.w);
  const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &c.w); });
  const char *golden =
      "\n"
      "\n"
      "\n"
      "Bayesian estimates\n"
      "==================\n"
      "\n"
      "Locus Parameter        2.5%      25.0%    mode     75.0%   97.5%     median   mean\n"
      "-----------------------------------------------------------------------------------\n"
      "    1  Theta_1         0.00600  0.00835  0.01050  0.01100  0.01414  0.01005  0.01004\n"
      "    1  Theta_2         0.01400  0.01700  0.01850  0.02128  0.02620  0.01985  0.01993\n"
      "    1  M_2->1         186.6667 260.5000 315.0000 340.0000 420.0000 305.2000 302.9158\n"
      "    1  M_1->2         562.0000 811.4286 995.0000 1000.0000 1000.0000 811.4286 808.8264\n"
      "    2  Theta_1             n/a      n/a      n/a      n/a      n/a      n/a      n/a\n"
      "    2  Theta_2             n/a      n/a      n/a      n/a      n/a      n/a      n/a\n"
      "    2  M_2->1              n/a      n/a      n/a      n/a      n/a      n/a      n/a\n"
      "    2  M_1->2              n/a      n/a      n/a      n/a      n/a      n/a      n/a\n"
      "    3  Theta_1         0.00780  0.01100  0.01150  0.01395  0.01600  0.01186  0.01197\n"
      "    3  Theta_2         0.01217  0.01700  0.01850  0.02093  0.02300  0.01828  0.01796\n"
      "    3  M_2->1         240.0000 300.0000 355.0000 382.5000 468.3333 349.6154 348.5126\n"
      "    3  M_1->2         878.3333 962.9630 995.0000 1000.0000 1000.0000 962.9630 960.4950\n"
      "  All  Theta_1         0.00800  0.01000  0.01050  0.01192  0.01393  0.01085  0.01090\n"
      "  All  Theta_2         0.01433  0.01800  0.01850  0.02078  0.02300  0.01901  0.01898\n"
      "  All  M_2->1         240.0000 300.0000 325.0000 358.5716 409.7161 326.4767 326.2479\n"
      "  All  M_1->2         879.3765 975.4205 995.0000 1000.0000 1000.0000 975.4205 960.4176\n"
      "-----------------------------------------------------------------------------------\n";
  EXPECT_EQ(table, golden);
  // Loci 1 and 3 and the pooled M_1->2 are piled against the upper bound (a
  // fifth of locus 1's draws lie at or beyond it): the diagnostics name them
  // as the table does.
  EXPECT_EQ(c.w.warningstore, "");
  diagnose_run(&c.w);
  EXPECT_EQ(c.w.warningstore,
            "Locus 1, M_1->2: Upper prior boundary seems too low! Its posterior is piled against "
            "the upper bound 1000; raise the prior's maximum\n"
            "Locus 3, M_1->2: Upper prior boundary seems too low! Its posterior is piled against "
            "the upper bound 1000; raise the prior's maximum\n"
            "All loci, M_1->2: Upper prior boundary seems too low! Its posterior is piled against "
            "the upper bound 1000; raise the prior's maximum\n");
}

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The row of `label` and `name` in a table, "" when there is none.
std::string row_of(const std::string &table, const std::string &start) {
  for (const std::string &line : lines_of(table))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

std::vector<std::vector<double>> constant_rows(size_t count, std::vector<double> values,
                                               size_t jitter_position = 99, double jitter = 0.0) {
  std::vector<std::vector<double>> rows(count, values);
  draws d(7);
  if (jitter_position < values.size())
    for (auto &r : rows) r[jitter_position] = d.bell(values[jitter_position], jitter);
  return rows;
}

}  // namespace

// Two populations, the immigration rate into population 1 fixed at zero,
// Theta*M reported: the bayesfile header up to the column line.
TEST(Bayesfile, GoldenHeader) {
  chain_fixture c(1, 2, 10, "**0*");
  c.wopt.usem = 0;
  const std::string header = captured([&](FILE *f) {
    print_locus_histogram_header(f, c.b.binwidth, c.b.matrix_ordered, c.n, c.b.rate_on, &c.w);
  });
  const std::string golden = std::string(
      "# Raw data for the histogram of the posterior probabilities for all parameters and loci\n"
      "# produced by the program tolvary ") + TOLVARY_VERSION + " (" +
      TOLVARY_WEB_ADDRESS + ")\n"
      "# written by the posterior report of Tolvary\n"
      "#\n"
      "# The HPC values are indicators whether the parametervalue is in the highest-posterior "
      "credibility set,\n"
      "# a 0 means it is outside and a 1 means the value is inside the credibility set.\n"
      "#\n"
      "## Order of the parameters:\n"
      "# Parameter-number Parameter\n"
      "#@      1    Theta_1\n"
      "#@      2    Theta_2\n"
      "#@      4    xNm_(1,2) = M_(1,2)*Theta_2\n"
      "\n"
      "# Delta for Theta and M 0.010000 0.010000 -99.000000 100.000000 \n"
      "# -----------------------------------------------------------------------------------------\n"
      "# Locus Parameter 50%HPC  95%HPC parameter-value count frequency cummulative_freq "
      "priorfreq\n"
      "# -------------------------------------------------------------------------------------------\n";
  EXPECT_EQ(header, golden);
}

// bayes_stat over two loci writes the header, every bin of every free
// parameter for each locus and for all loci, and the table.
TEST(Bayesfile, BinLinesOfEveryLocusAndOfAllLoci) {
  chain_fixture c(2, 2, 10, "**0*");
  const double centre[4] = {0.03, 0.05, 0.0, 400.0};
  const double spread[4] = {0.02, 0.02, 0.0, 200.0};
  c.run_locus(0, two_pop_rows(3, 300, centre, spread));
  c.run_locus(1, two_pop_rows(4, 300, centre, spread));
  FILE *bayesfile = std::tmpfile();
  FILE *outfile = std::tmpfile();
  c.wopt.has_bayesfile = 1;
  c.w.bayesfile = bayesfile;
  c.w.outfile = outfile;
  bayes_stat(&c.w, nullptr);
  const std::string text = captured([&](FILE *f) {
    std::rewind(bayesfile);
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, bayesfile)) > 0) std::fwrite(buf, 1, got, f);
  });
  std::fclose(bayesfile);
  std::fclose(outfile);

  // Per record: 3 free parameters x 10 bins, each parameter closed by a blank line.
  int bins[4] = {0, 0, 0, 0}, blanks = 0;
  double last_cumulative[4][5] = {};
  for (const std::string &line : lines_of(text)) {
    if (line.empty()) {
      ++blanks;
      continue;
    }
    if (line[0] == '#') continue;
    long locus, param;
    char f50, f95;
    double mid, dens, mass, cum, prior;
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %c %c %lf %lf %lf %lf %lf", &locus, &param, &f50,
                          &f95, &mid, &dens, &mass, &cum, &prior),
              9)
        << line;
    ASSERT_TRUE(locus >= 1 && locus <= 3) << line;
    EXPECT_NE(param, 3) << "a fixed parameter has no bins";
    EXPECT_TRUE(f50 == '0' || f50 == '1');
    EXPECT_TRUE(f95 == '1' || f50 == '0') << "the 50% set lies inside the 95% set";
    const double width = param <= 2 ? 0.01 : 100.0;
    EXPECT_NEAR(mass, dens * width, 1e-6 + 0.5e-6 * width);  // both printed with "%f"
    EXPECT_NEAR(prior, param <= 2 ? 10.0 : 0.001, 1e-9);
    ++bins[locus];
    last_cumulative[locus][param] = cum;
  }
  EXPECT_EQ(bins[1], 30);
  EXPECT_EQ(bins[2], 30);
  EXPECT_EQ(bins[3], 30);
  EXPECT_EQ(blanks, 1 + 9);  // the one after the order block, then one per parameter
  for (int l = 1; l <= 3; ++l)
    for (int p : {1, 2, 4}) EXPECT_NEAR(last_cumulative[l][p], 1.0, 1e-5) << l << " " << p;
}

TEST(BayesEstimates, DecimalsFollowTheDigitsOfTheMode) {
  const struct {
    double mig_max, value;
    size_t decimals;
  } cases[] = {{1.0, 0.0123, 5}, {1000.0, 123.4, 4}, {20000.0, 12345.6, 2}};
  for (const auto &k : cases) {
    chain_fixture c(1, 2, 100, "", 0, k.mig_max);
    c.run_locus(0, constant_rows(50, {0.01, 0.02, k.value, k.value}));
    const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &c.w); });
    std::istringstream row(row_of(table, "    1  M_2->1"));
    std::string label, name, low95, low50, mode;
    row >> label >> name >> low95 >> low50 >> mode;
    ASSERT_NE(mode.find('.'), std::string::npos) << table;
    EXPECT_EQ(mode.size() - mode.find('.') - 1, k.decimals) << k.value << "\n" << table;
    // Theta rows always carry five decimals.
    std::istringstream theta(row_of(table, "    1  Theta_1"));
    theta >> label >> name >> low95;
    EXPECT_EQ(low95.size() - low95.find('.') - 1, 5u);
  }
}

// The rate modifier gets its own row scaled to the locus's rate per year; a
// skipped locus has no rows but its rate enters the pooled row's mean.
TEST(BayesEstimates, RateRowAndMutationRateNotes) {
  chain_fixture c(3, 1, 100, "", 1);
  c.wopt.meanmu = {1e-8, 1e-2, 1e-8};
  c.wdata.skiploci[1] = 1;
  c.run_locus(0, constant_rows(200, {0.01, 1.2}, 1, 0.05));
  c.run_locus(2, constant_rows(200, {0.01, 1.2}, 1, 0.05));
  bayes_combine_loci(&c.w);
  const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &c.w); });

  const std::string row1 = row_of(table, "    1  mu [10^-8]     ");
  ASSERT_FALSE(row1.empty()) << table;
  std::istringstream values(row1.substr(22));
  double low95, low50, mode;
  values >> low95 >> low50 >> mode;
  EXPECT_NEAR(mode, 1.2, 0.1);
  EXPECT_TRUE(row_of(table, "    2 ").empty()) << table;
  // (1e-8 + 1e-2 + 1e-8) / 3 is about 3.3e-3: mode 1.2 times it has power -3.
  EXPECT_FALSE(row_of(table, "  All  mu [10^-3]     ").empty()) << table;
  EXPECT_NE(table.find("(*) Mutation rate for locus 1 was set to 1.00000e-08\n"
                       "(*) Mutation rate for locus 3 was set to 1.00000e-08\n"
                       "(*) Average mutation rate for all loci is  1.00000e-08\n"),
            std::string::npos)
      << table;
}

TEST(BayesEstimates, OneLocusHasNoPooledRows) {
  chain_fixture c(1, 2, 50);
  c.run_locus(0, constant_rows(100, {0.01, 0.02, 100.0, 200.0}, 0, 0.004));
  const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &c.w); });
  EXPECT_EQ(table.find("All"), std::string::npos);
  EXPECT_FALSE(row_of(table, "    1  M_1->2").empty());
  EXPECT_EQ(lines_of(table).size(), 8u + 4u + 1u);  // head, four rows, rule
}

// A skipped locus takes no part in the pooled posterior: three loci with the
// middle one skipped pool exactly as the two others alone.
TEST(CombineLociOfAChain, SkippedLocusContributesNothing) {
  const double centre_a[4] = {0.010, 0.020, 300.0, 400.0};
  const double centre_b[4] = {0.050, 0.060, 700.0, 800.0};
  const double spread[4] = {0.006, 0.006, 200.0, 200.0};
  chain_fixture three(3, 2, 100);
  three.wdata.skiploci[1] = 1;
  three.run_locus(0, two_pop_rows(5, 300, centre_a, spread));
  three.run_locus(1, two_pop_rows(6, 300, centre_b, spread));
  three.run_locus(2, two_pop_rows(7, 300, centre_a, spread));
  bayes_combine_loci(&three.w);

  chain_fixture two(2, 2, 100);
  two.run_locus(0, two_pop_rows(5, 300, centre_a, spread));
  two.run_locus(1, two_pop_rows(7, 300, centre_a, spread));
  bayes_combine_loci(&two.w);

  const bayeshistogram &a = three.b.histograms[3];
  const bayeshistogram &b = two.b.histograms[2];
  ASSERT_EQ(a.density.size(), b.density.size());
  for (size_t k = 0; k < a.density.size(); ++k) EXPECT_FLOAT_EQ(a.density[k], b.density[k]) << k;
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_DOUBLE_EQ(a.mode[t], b.mode[t]);
    EXPECT_DOUBLE_EQ(a.post_mean[t], b.post_mean[t]);
    EXPECT_DOUBLE_EQ(three.b.hist_work_a[t], two.b.hist_work_a[t]);
  }
  // The pooled record's prior densities are the uniform prior's.
  EXPECT_NEAR(three.b.prior_density[0], 10.0, 1e-9);
  EXPECT_NEAR(three.b.prior_density[399], 0.001, 1e-12);
  // The skipped locus has no rows in the table.
  const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &three.w); });
  EXPECT_TRUE(row_of(table, "    2 ").empty());
  EXPECT_FALSE(row_of(table, "    3 ").empty());
}

// Four loci of a few hundred samples over 1,500 bins, as a short run leaves
// them: most bins of a locus are empty or hold one sample. The pooled
// posterior is the product of the loci's posteriors: bell-shaped around their
// common centre with half their spread, not a spike where single samples of
// all loci happen to meet.
TEST(CombineLociOfAChain, SparselyFilledLociPoolAroundTheirCommonCentre) {
  const double centre[4] = {0.05, 0.05, 400.0, 600.0};
  const double spread[4] = {0.03, 0.03, 300.0, 300.0};
  chain_fixture c(4, 2, 1500);
  for (long l = 0; l < 4; ++l) c.run_locus(l, two_pop_rows(11 + l, 300, centre, spread));
  bayes_combine_loci(&c.w);
  const bayeshistogram &all = c.b.histograms[4];
  for (size_t t = 2; t < 4; ++t) {
    ASSERT_TRUE(all.valid[t]) << t;
    // A sum of three uniforms times 300 has a standard deviation of 150; four
    // loci pool to 75, a 95% interval about 300 wide.
    EXPECT_NEAR(all.mode[t], centre[t], 60.0) << t;
    EXPECT_NEAR(all.post_mean[t], centre[t], 40.0) << t;
    EXPECT_LT(all.hpd95_low[t], centre[t]) << t;
    EXPECT_GT(all.hpd95_high[t], centre[t]) << t;
    const double width = all.hpd95_high[t] - all.hpd95_low[t];
    EXPECT_GT(width, 200.0) << t;
    EXPECT_LT(width, 420.0) << t;
    for (long l = 0; l < 4; ++l) {
      const bayeshistogram &h = c.b.histograms[static_cast<size_t>(l)];
      EXPECT_LT(width, h.hpd95_high[t] - h.hpd95_low[t]) << t << " locus " << l + 1;
    }
  }
}

namespace {

// Values at the quantiles (i + 1/2)/n of a normal distribution: a sample
// without chance in it.
std::vector<double> normal_quantiles(size_t n, double mean, double sd) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double p = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    double lo = -10.0, hi = 10.0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
    }
    x[i] = mean + sd * 0.5 * (lo + hi);
  }
  return x;
}

}  // namespace

// The table's numbers are those of the locus's samples: median, mean and the
// shortest intervals holding 50% and 95% of them, within one bin.
TEST(BayesEstimates, LocusNumbersAreThoseOfItsSamples) {
  const double centre[4] = {0.010, 0.020, 300.0, 500.0};
  const double spread[4] = {0.004, 0.006, 120.0, 300.0};
  chain_fixture c(1, 2, 100);
  const auto rows = two_pop_rows(1, 400, centre, spread);
  c.run_locus(0, rows);
  const bayeshistogram &h = c.b.histograms[0];
  for (size_t t = 0; t < 4; ++t) {
    std::vector<double> x;
    for (const auto &r : rows) x.push_back(r[t]);
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    double mean = 0.0;
    for (double v : x) mean += v / static_cast<double>(n);
    // Where several intervals are about as short (a flat-topped posterior),
    // binning may pick another of them: the interval must hold its share of
    // the samples and be no longer than the shortest, both within a bin.
    const double bin = c.b.binwidth[t];
    auto check_interval = [&](double share, double low, double high) {
      const auto m = static_cast<size_t>(std::ceil(share * static_cast<double>(n)));
      double shortest = x.back() - x.front();
      for (size_t i = 0; i + m - 1 < n; ++i) shortest = std::min(shortest, x[i + m - 1] - x[i]);
      const auto inside = std::count_if(x.begin(), x.end(), [&](double v) {
        return v >= low - bin && v <= high + bin;
      });
      EXPECT_GE(static_cast<size_t>(inside), m) << t << " share " << share;
      EXPECT_LE(high - low, shortest + bin) << t << " share " << share;
    };
    EXPECT_NEAR(h.median[t], 0.5 * (x[n / 2 - 1] + x[n / 2]), bin) << t;
    EXPECT_NEAR(h.post_mean[t], mean, 1e-6 * std::fabs(mean)) << t;
    check_interval(0.50, h.hpd50_low[t], h.hpd50_high[t]);
    check_interval(0.95, h.hpd95_low[t], h.hpd95_high[t]);
  }
}

// The scaling factor of the pooled row is ln of the integral of the product
// of the loci's posterior densities over the prior density to the power
// loci - 1. Three loci with normal samples under uniform priors: each locus's
// kernel density is normal with the sample variance plus the squared
// bandwidth, so the integral has a closed form; and it equals the direct
// sum over the loci's own densities. It does not depend on the bin width.
TEST(CombineLociOfAChain, ScalingFactorIsTheIntegralOfThePooledDensities) {
  const double means[3][4] = {{0.030, 0.040, 400.0, 450.0},
                              {0.034, 0.045, 430.0, 520.0},
                              {0.028, 0.041, 390.0, 480.0}};
  const double sds[4] = {0.005, 0.006, 40.0, 50.0};
  const size_t count = 2000;
  for (long bins : {1500L, 500L}) {
    chain_fixture c(3, 2, bins);
    for (long l = 0; l < 3; ++l) {
      std::vector<std::vector<double>> rows(count, std::vector<double>(4));
      for (size_t t = 0; t < 4; ++t) {
        const std::vector<double> x = normal_quantiles(count, means[l][t], sds[t]);
        for (size_t i = 0; i < count; ++i) rows[i][t] = x[i];
      }
      c.run_locus(l, rows);
    }
    bayes_combine_loci(&c.w);
    for (size_t t = 0; t < 4; ++t) {
      const double range = c.b.max[t] - c.b.min[t];
      const double width = c.b.binwidth[t];
      // Closed form for normal densities of variance sd^2 + h^2.
      const double h = 0.9 * sds[t] * std::pow(static_cast<double>(count), -0.2);
      const double v = sds[t] * sds[t] + h * h;
      double s1 = 0.0, s2 = 0.0;
      for (long l = 0; l < 3; ++l) {
        s1 += means[l][t] / v;
        s2 += means[l][t] * means[l][t] / v;
      }
      const double precision = 3.0 / v;
      const double closed = -std::log(2.0 * M_PI) - 1.5 * std::log(v) - 0.5 * std::log(precision) -
                            0.5 * (s2 - s1 * s1 / precision) + 2.0 * std::log(range);
      // Direct sum over the loci's densities.
      double direct = 0.0;
      const size_t offset = static_cast<size_t>(bins) * t;
      for (long k = 0; k < bins; ++k) {
        double product = range * range;
        for (long l = 0; l < 3; ++l)
          product *= c.b.histograms[static_cast<size_t>(l)].density[offset + static_cast<size_t>(k)];
        direct += product * width;
      }
      EXPECT_NEAR(c.b.hist_work_a[t], std::log(direct), 1e-3) << t << " bins " << bins;
      EXPECT_NEAR(c.b.hist_work_a[t], closed, 0.05) << t << " bins " << bins;
    }
  }
}

// A divergence of population 1 from population 2: its D and S rows and
// their lines in the parameter order.
TEST(BayesEstimates, DivergenceRowsNameTheirPopulations) {
  chain_fixture c(1, 2, 100, "", 0, 1000.0, 1);
  c.events[0].from = 1;
  c.events[0].to = 0;
  c.run_locus(0, constant_rows(100, {0.01, 0.02, 100.0, 200.0, 3.0, 0.5}, 4, 1.0));
  const std::string table = captured([&](FILE *f) { print_bayes_estimates(f, &c.w); });
  EXPECT_FALSE(row_of(table, "    1  D_2->1         ").empty()) << table;
  EXPECT_FALSE(row_of(table, "    1  S_2->1         ").empty()) << table;
  std::string order;
  print_param_order(order, &c.w, c.n);
  EXPECT_NE(order.find("#@      4    M_(1,2)\n#@      5    D_(2,1)\n#@      6    S_(2,1)\n"),
            std::string::npos)
      << order;
}
