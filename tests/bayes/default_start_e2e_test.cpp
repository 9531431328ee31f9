// Runs with the default start and the default run length on data simulated
// by the tests' own structured coalescent (coalsim.h):
//   - simulation-based calibration: parameters drawn from a moderate prior
//     and analysed under it, one and two populations; the ranks of the true
//     values among the posterior samples must be uniform and the 95%
//     intervals must cover at the nominal rate;
//   - three regimes of structure (Theta*M about 0.02, 0.3 and 2): each
//     locus's and the pooled 95% intervals of the report cover the truth;
//   - strongly structured data under the default priors: the default start
//     and a start at the true values give the same per-locus posteriors.
// CI runs one short case of the last check; the others are long checks
// (TOLVARY_LONG_TESTS=1, see README).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coalsim.h"

namespace {

bool long_checks() {
  const char* on = std::getenv("TOLVARY_LONG_TESTS");
  return on != nullptr && std::string(on) == "1";
}

// Parameters in the order of the bayesallfile columns.
const char* const kColumns[4] = {"Theta_1", "Theta_2", "M_2_1", "M_1_2"};
const char* const kNames[4] = {"Theta_1", "Theta_2", "M_2->1", "M_1->2"};

// A data file of one or two populations, `samples` copies each.
void write_data(const std::string& path, const coalsim::model& m, int pops, int samples, int loci,
                int sites, uint64_t seed) {
  if (pops == 2) {
    const int n[2] = {samples, samples};
    coalsim::write_datafile(path, m, n, loci, sites, seed);
    return;
  }
  coalsim::rng r(seed);
  const int n[2] = {samples, 0};
  FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "s 1 %d simulated\n", loci);
  for (int l = 0; l < loci; ++l) std::fprintf(f, "%d%s", sites, l + 1 < loci ? " " : "\n");
  std::vector<std::vector<std::string>> data;
  for (int l = 0; l < loci; ++l) data.push_back(coalsim::sequences(coalsim::genealogy(m, n, r), samples, sites, r));
  std::fprintf(f, "%d pop1\n", samples);
  for (int l = 0; l < loci; ++l)
    for (int k = 0; k < samples; ++k)
      std::fprintf(f, "%-10s%s\n", ("p1i" + std::to_string(k + 1)).c_str(),
                   data[static_cast<size_t>(l)][static_cast<size_t>(k)].c_str());
  std::fclose(f);
}

struct interval {
  double low = 0, high = 0;
  bool available = false;
};

struct run_result {
  bool ran = false;
  // per locus (1-based) and parameter: the samples of the bayesallfile
  std::map<int, std::vector<std::vector<double>>> samples;
  // per row label ("1", ..., "All") and parameter name: the report's 95% interval
  std::map<std::string, std::map<std::string, interval>> rows;
  std::string problems;  // the POTENTIAL PROBLEMS section of the report
};

void read_samples(const std::string& name, int params, run_result* out) {
  std::ifstream in(name);
  std::string line;
  std::vector<int> column(static_cast<size_t>(params), -1);
  int locus_column = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string piece;
    while (std::getline(s, piece, '\t')) f.push_back(piece);
    if (!f.empty() && f[0] == "Steps") {
      for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "Locus") locus_column = static_cast<int>(i);
        for (int p = 0; p < params; ++p)
          if (f[i] == kColumns[p]) column[static_cast<size_t>(p)] = static_cast<int>(i);
      }
      continue;
    }
    if (locus_column < 0) continue;
    const int locus = std::atoi(f[static_cast<size_t>(locus_column)].c_str());
    auto& per = out->samples[locus];
    per.resize(static_cast<size_t>(params));
    for (int p = 0; p < params; ++p) {
      const int c = column[static_cast<size_t>(p)];
      if (c >= 0 && c < static_cast<int>(f.size())) per[static_cast<size_t>(p)].push_back(std::atof(f[static_cast<size_t>(c)].c_str()));
    }
  }
}

void read_report(const std::string& name, run_result* out) {
  std::ifstream in(name);
  std::string line;
  bool table = false, problems = false;
  while (std::getline(in, line)) {
    if (line == "Bayesian estimates") table = true;
    if (line.find("POTENTIAL PROBLEMS") != std::string::npos) problems = true;
    if (problems) out->problems += line + "\n";
    if (!table || line.empty() || line[0] == '-' || line[0] == '=' || line.rfind("Locus", 0) == 0) continue;
    std::istringstream fields(line);
    std::string label, param, v[7];
    if (!(fields >> label >> param >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6])) {
      if (!out->rows.empty()) table = false;
      continue;
    }
    interval i;
    i.available = v[0] != "n/a";
    i.low = std::atof(v[0].c_str());
    i.high = std::atof(v[4].c_str());
    out->rows[label][param] = i;
  }
}

// One analysis in a scratch folder: `settings` are the parmfile lines after
// the fixed ones.
run_result analyse(const coalsim::model& truth, int pops, int samples, int loci, int sites, uint64_t seed,
                   const std::string& settings) {
  run_result out;
  char dir_template[] = "/tmp/tolvary_start_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return out;
  const std::string base(dir);
  write_data(base + "/infile", truth, pops, samples, loci, sites, seed);
  {
    std::ofstream parm(base + "/parmfile");
    parm << "################################################################\n"
         << "# Parmfile for Tolvary, runs from the default start\n"
         << "menu=NO\nprogress=NO\ndatatype=SequenceData\ndatamodel=JC\n"
         << "infile=infile\noutfile=outfile\npdf-outfile=outfile.pdf\n"
         << "bayes-file=YES:bayesfile\nbayes-allfile=YES:1:bayesallfile\n"
         << "random-seed=OWN:" << (seed * 7919 + 17) << "\n"
         << settings << "end\n";
  }
  const std::string command =
      "cd " + base + " && " + TOLVARY_BINARY + " parmfile -nomenu < /dev/null > stdout 2>&1";
  out.ran = std::system(command.c_str()) == 0;
  read_samples(base + "/bayesallfile", pops == 2 ? 4 : 1, &out);
  read_report(base + "/outfile", &out);
  std::system(("rm -rf " + base).c_str());
  return out;
}

// Priors of moderate range: Theta uniform 0.001-0.05, M uniform 0-100.
const std::string kModeratePriors =
    "bayes-priors= THETA UNIFORMPRIOR: 0.001 0.05 0.005\n"
    "bayes-priors= MIG UNIFORMPRIOR: 0.0 100.0 10.0\n";

double quantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0.0;
  const double at = p * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// Monte Carlo standard error of the median by batch means (20 batches).
double median_error(const std::vector<double>& v) {
  const size_t batches = 20, size = v.size() / batches;
  if (size < 2) return 1e300;
  std::vector<double> medians;
  for (size_t b = 0; b < batches; ++b)
    medians.push_back(quantile(std::vector<double>(v.begin() + static_cast<long>(b * size),
                                                   v.begin() + static_cast<long>((b + 1) * size)),
                               0.5));
  double mean = 0.0;
  for (double m : medians) mean += m;
  mean /= static_cast<double>(batches);
  double var = 0.0;
  for (double m : medians) var += (m - mean) * (m - mean);
  var /= static_cast<double>(batches - 1);
  return std::sqrt(var / static_cast<double>(batches));
}

// Runs jobs(k) for k = 0 .. count-1, at most six at once.
template <typename Job>
auto run_batches(int count, Job job) {
  std::vector<decltype(job(0))> out;
  for (int first = 0; first < count; first += 6) {
    std::vector<std::future<decltype(job(0))>> running;
    for (int k = first; k < std::min(count, first + 6); ++k) running.push_back(std::async(std::launch::async, job, k));
    for (auto& r : running) out.push_back(r.get());
  }
  return out;
}

// Strongly structured data under the default priors (M uniform 0-5,000):
// per locus, the posterior medians from the default start and from a start
// at the true values agree within their Monte Carlo error, or the report's
// POTENTIAL PROBLEMS section names the locus (when `warning_will_do`).
void compare_starts(int datasets, int loci, int sites, const std::string& run_length, bool warning_will_do,
                    uint64_t first_seed = 1) {
  const coalsim::model truth{{0.01, 0.01}, {2.0, 2.0}};
  const std::string at_truth = "theta=OWN:{0.01 0.01}\nmigration=OWN:{- 2 2 -}\nusertree=RANDOM\n";
  auto results = run_batches(2 * datasets, [&](int k) {
    return analyse(truth, 2, 8, loci, sites, static_cast<uint64_t>(k / 2) + first_seed,
                   run_length + (k % 2 == 0 ? std::string() : at_truth));
  });
  int agree = 0, warned = 0, total = 0;
  for (int set = 0; set < datasets; ++set) {
    const run_result& a = results[static_cast<size_t>(2 * set)];
    const run_result& b = results[static_cast<size_t>(2 * set + 1)];
    ASSERT_TRUE(a.ran && b.ran) << "data set " << set + 1;
    for (int l = 1; l <= loci; ++l) {
      ASSERT_EQ(a.samples.count(l), 1u);
      ASSERT_EQ(b.samples.count(l), 1u);
      bool same = true;
      std::ostringstream text;
      for (int p = 0; p < 4; ++p) {
        const auto& x = a.samples.at(l)[static_cast<size_t>(p)];
        const auto& y = b.samples.at(l)[static_cast<size_t>(p)];
        const double mx = quantile(x, 0.5), my = quantile(y, 0.5);
        const double e = std::hypot(median_error(x), median_error(y));
        // four standard errors: four parameters of every locus are compared
        same = same && std::fabs(mx - my) <= 4.0 * e;
        text << kNames[p] << " " << mx << " vs " << my << " (se " << e << ") ";
      }
      const std::string locus_word = "locus " + std::to_string(l);
      const bool warns = warning_will_do && (a.problems.find(locus_word) != std::string::npos ||
                                             a.problems.find("Locus " + std::to_string(l)) != std::string::npos);
      std::printf("data set %d locus %d: %s%s%s\n", static_cast<int>(first_seed) + set, l, text.str().c_str(), same ? "same" : "differ",
                  warns ? ", warned" : "");
      // which warnings the default start's report gives for the locus
      std::istringstream lines(a.problems);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind(locus_word, 0) == 0 || line.rfind("Locus " + std::to_string(l) + ",", 0) == 0)
          std::printf("    %s\n", line.c_str());
      ++total;
      agree += same;
      warned += !same && warns;
      EXPECT_TRUE(same || warns) << "data set " << set + 1 << " locus " << l << ": " << text.str();
    }
  }
  std::printf("loci agreeing %d of %d, differing but warned %d\n", agree, total, warned);
}

}  // namespace

// Strongly structured loci with a short chain: the default start and the
// start at the truth reach the same posterior, or the report warns. On the
// first data set the posterior under the default prior has a long tail of
// high M that the chains visit through the joint update of M and the
// migration events; 60,000 steps do not settle how much time they spend
// there, and the report says so (effective sample sizes far below 200). On
// the second the medians must agree.
TEST(DefaultStart, StronglyStructuredLocusAgreesWithAStartAtTheTruth) {
  const std::string run_length = "burn-in=2000\nlong-inc=20\nlong-sample=1000\n";
  compare_starts(1, 1, 1000, run_length, true, 1);
  compare_starts(1, 1, 1000, run_length, false, 2);
}

TEST(DefaultStart, LONG_StronglyStructuredDataAgreeWithAStartAtTheTruth) {
  if (!long_checks()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  compare_starts(5, 3, 1000, "", true);
}

// Simulation-based calibration: the truth drawn from the analysis prior,
// one locus of 1,000 sites and 8 copies per population, the default start
// and run length. Ranks of the truth among 100 thinned posterior samples
// must be uniform (Kolmogorov-Smirnov p >= 0.01) and the central 95%
// intervals of the samples must cover 93-97% of the true values.
TEST(DefaultStart, LONG_CalibrationFromTheDefaultStart) {
  if (!long_checks()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  const int replicates = 100;
  for (int pops : {1, 2}) {
    const int params = pops == 2 ? 4 : 1;
    auto results = run_batches(replicates, [&](int k) {
      coalsim::rng draw(static_cast<uint64_t>(1000 * pops + k));
      coalsim::model truth{{0.001 + 0.049 * draw.uniform(), 0.001 + 0.049 * draw.uniform()},
                           {100.0 * draw.uniform(), 100.0 * draw.uniform()}};
      if (pops == 1) truth.mig[0] = truth.mig[1] = 0.0;
      return std::make_pair(truth, analyse(truth, pops, 8, 1, 1000, static_cast<uint64_t>(k + 1), kModeratePriors));
    });
    for (int p = 0; p < params; ++p) {
      std::vector<double> ranks;
      int covered = 0, used = 0;
      for (const auto& [truth, r] : results) {
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(r.samples.count(1), 1u);
        const auto& v = r.samples.at(1)[static_cast<size_t>(p)];
        if (v.size() < 100) continue;
        const double t = p < 2 ? truth.theta[p] : truth.mig[p - 2];
        // 100 samples spread over the run, so that neighbours are nearly independent
        const size_t stride = v.size() / 100;
        double below = 0;
        for (size_t i = 0; i < 100; ++i) below += v[i * stride] < t;
        ranks.push_back((below + 0.5) / 101.0);
        covered += quantile(v, 0.025) <= t && t <= quantile(v, 0.975);
        ++used;
      }
      std::sort(ranks.begin(), ranks.end());
      double ks = 0.0;
      const double n = static_cast<double>(ranks.size());
      for (size_t i = 0; i < ranks.size(); ++i)
        ks = std::max({ks, std::fabs(ranks[i] - static_cast<double>(i) / n), std::fabs(static_cast<double>(i + 1) / n - ranks[i])});
      const double coverage = used > 0 ? static_cast<double>(covered) / used : 0.0;
      std::printf("%d population(s) %s: KS distance %.3f (limit %.3f), 95%% coverage %.2f of %d\n", pops, kNames[p], ks,
                  1.63 / std::sqrt(n), coverage, used);
      EXPECT_EQ(used, replicates);
      EXPECT_LE(ks, 1.63 / std::sqrt(n)) << pops << " " << kNames[p];  // KS p >= 0.01
      EXPECT_GE(coverage, 0.93) << pops << " " << kNames[p];
      EXPECT_LE(coverage, 0.97) << pops << " " << kNames[p];
    }
  }
}

// Three regimes of structure, ten data sets of three loci of 1,000 sites
// each, 8 copies per population, the default start and run length and
// priors of moderate range: each locus's and the pooled 95% intervals of
// the report cover the truth in at least 8 of 10 data sets per parameter.
TEST(DefaultStart, LONG_RegimesCoverTheTruth) {
  if (!long_checks()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  struct regime {
    const char* name;
    coalsim::model truth;
  };
  const regime regimes[] = {
      {"strong (Theta*M 0.02)", {{0.01, 0.01}, {2.0, 2.0}}},
      {"moderate (Theta*M 0.3)", {{0.01, 0.01}, {30.0, 30.0}}},
      {"weak (Theta*M 2)", {{0.04, 0.04}, {50.0, 50.0}}},
  };
  const int datasets = 10, loci = 3;
  for (const regime& g : regimes) {
    auto results = run_batches(datasets, [&](int k) {
      return analyse(g.truth, 2, 8, loci, 1000, static_cast<uint64_t>(k + 1), kModeratePriors);
    });
    for (int p = 0; p < 4; ++p) {
      const double t = p < 2 ? g.truth.theta[p] : g.truth.mig[p - 2];
      std::string line = std::string(g.name) + " " + kNames[p] + ":";
      for (int l = 0; l <= loci; ++l) {
        const std::string label = l == 0 ? "All" : std::to_string(l);
        int covered = 0;
        for (const run_result& r : results) {
          ASSERT_TRUE(r.ran);
          const auto row = r.rows.find(label);
          if (row == r.rows.end() || row->second.count(kNames[p]) == 0) continue;
          const interval& i = row->second.at(kNames[p]);
          covered += i.available && i.low <= t && t <= i.high;
        }
        line += " " + label + " " + std::to_string(covered) + "/10";
        EXPECT_GE(covered, 8) << g.name << " " << kNames[p] << " row " << label;
      }
      std::printf("%s\n", line.c_str());
    }
  }
}
