// End to end: on every data fixture, the per-locus numbers of the "Bayesian
// estimates" table are those of the samples the run wrote to its
// bayesallfile: median and mean, and the 50% and 95% limits as intervals
// that hold their share of the samples and are no longer than the shortest
// such interval (for the 50% one, the shortest inside the 95% one), all
// within one histogram bin. Where a flat stretch makes several intervals
// about as short, binning may pick another of them, so the limits are not
// compared one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

using program_run::slurp;

struct table_row {
  double v[7] = {0, 0, 0, 0, 0, 0, 0};  // 2.5% 25% mode 75% 97.5% median mean
};

// Locus rows (1-based locus, parameter name as the table prints it).
std::map<long, std::map<std::string, table_row>> read_table(const std::string &text) {
  std::map<long, std::map<std::string, table_row>> rows;
  std::istringstream in(text);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line == "Bayesian estimates") table = true;
    if (!table) continue;
    std::istringstream fields(line);
    std::string label, name, v[7];
    if (!(fields >> label >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6])) continue;
    if (label == "All" || v[0] == "n/a" || name == "mu") continue;
    char *end = nullptr;
    const long locus = std::strtol(label.c_str(), &end, 10);
    if (end == label.c_str() || *end != '\0') continue;
    table_row r;
    for (int k = 0; k < 7; ++k) r.v[k] = std::atof(v[k].c_str());
    rows[locus][name] = r;
  }
  return rows;
}

// The bayesallfile's column name of a table parameter: M_2->1 is M_2_1.
std::string column_of(std::string name) {
  const size_t arrow = name.find("->");
  if (arrow != std::string::npos) name.replace(arrow, 2, "_");
  return name;
}

// The bayesfile's parameter number of a table parameter (from the "#@"
// order lines: Theta_1, M_(2,1), D_(1,2), ...), and the bin width of each
// number (from the spacing of its bin lines).
struct bayesfile_facts {
  std::map<std::string, long> number;
  std::map<long, double> width;
};
bayesfile_facts read_bayesfile(const std::string &text) {
  bayesfile_facts f;
  std::istringstream in(text);
  std::string line;
  std::map<long, std::vector<double>> mids;
  while (std::getline(in, line)) {
    if (line.rfind("#@", 0) == 0) {
      std::istringstream fields(line.substr(2));
      long p;
      std::string name;
      if (!(fields >> p >> name)) continue;
      const size_t open = name.find("_(");
      if (open != std::string::npos) {
        const size_t comma = name.find(',', open), close = name.find(')', open);
        name = name.substr(0, open) + "_" + name.substr(open + 2, comma - open - 2) + "->" +
               name.substr(comma + 1, close - comma - 1);
      }
      f.number[name] = p;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    long locus, p;
    char a, b;
    double mid;
    if (std::sscanf(line.c_str(), "%ld %ld %c %c %lf", &locus, &p, &a, &b, &mid) == 5 &&
        mids[p].size() < 2)
      mids[p].push_back(mid);
  }
  for (const auto &[p, m] : mids)
    if (m.size() == 2) f.width[p] = m[1] - m[0];
  return f;
}

// Samples per locus and column of the bayesallfile.
std::map<long, std::map<std::string, std::vector<double>>> read_samples(const std::string &text) {
  std::map<long, std::map<std::string, std::vector<double>>> samples;
  std::istringstream in(text);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) f.push_back(w);
    if (!f.empty() && f[0] == "Steps") {
      names = f;
      continue;
    }
    if (names.empty() || f.size() < 2) continue;
    const long locus = std::atol(f[1].c_str());
    for (size_t k = 9; k < f.size() && k < names.size(); ++k)
      samples[locus][names[k]].push_back(std::atof(f[k].c_str()));
  }
  return samples;
}

struct fixture_run {
  std::string fixture;
  int status = -1;
  std::string outfile, bayesfile, allfile, stdout_text;
};

// A fixture and the settings its run adds.
struct fixture_case {
  const char *fixture;
  const char *extra = "";
};

fixture_run run_fixture(const fixture_case &c) {
  const std::string fixture = c.fixture;
  fixture_run r;
  r.fixture = fixture + (c.extra[0] != '\0' ? std::string(" with ") + c.extra : std::string());
  program_run::run_dir dir(fixture, "summary");
  r.status = program_run::run_parmfile(
      dir, "################################################################\n"
           "# Parmfile for Tolvary, summaries against the samples\n"
           "menu=NO\nprogress=NO\ninfile=infile\noutfile=outfile\npdf-outfile=outfile.pdf\n"
           "random-seed=OWN:4021\nprint-tree=NONE\nbayes-file=YES:bayesfile\n"
           "bayes-allfile=YES:1:bayesallfile\nburn-in=100\nlong-inc=5\nlong-sample=400\n"
           "heating=NO\n" + std::string(c.extra) + "end\n");
  r.outfile = slurp(dir.file("outfile"));
  r.bayesfile = slurp(dir.file("bayesfile"));
  r.allfile = slurp(dir.file("bayesallfile"));
  r.stdout_text = slurp(dir.file("stdout"));
  return r;
}

}  // namespace

TEST(SummaryFromSamples, EveryFixtureReportsTheNumbersOfItsBayesallfile) {
  // The last one adds time-dependent multipliers (elements 2 and 3 of
  // width 0.002), whose rows have no bayesfile lines: their bins are the
  // 1,500 over the multipliers' range [0.01, 100].
  const fixture_case fixtures[] = {{"qa_seq_s"},       {"qa_seq_f"},        {"qa_snp_n"},
                                   {"qa_snp_u"},       {"qa_hapmap_h"},     {"qa_allele_a"},
                                   {"qa_msat_m"},      {"qa_brown_b"},      {"qa_mixed"},
                                   {"qa_msat_missing_locus"}, {"allfile_seq2pop"}, {"heating_seq1pop"},
                                   {"phase_mixed2pop"}, {"assign_seq2pop"}, {"infile.seq2pop"},
                                   {"infile.msat2pop"}, {"infile.allele1pop"},
                                   {"allfile_seq2pop", "mig-histogram=ALL:0.002:mighistfile\n"
                                                       "skyline=PARAM:4:0.002:skylinefile\n"}};
  std::vector<std::future<fixture_run>> runs;
  for (const fixture_case &f : fixtures) runs.push_back(std::async(std::launch::async, run_fixture, f));
  for (auto &future : runs) {
    const fixture_run r = future.get();
    const std::string &name = r.fixture;
    ASSERT_EQ(r.status, 0) << name << "\n" << r.stdout_text;
    const auto table = read_table(r.outfile);
    const bayesfile_facts facts = read_bayesfile(r.bayesfile);
    const auto samples = read_samples(r.allfile);
    ASSERT_FALSE(table.empty()) << name;
    long compared = 0, sky_compared = 0;
    for (const auto &[locus, params] : table) {
      for (const auto &[param, row] : params) {
        double bin = (100.0 - 0.01) / 1500;
        if (param.rfind("Sky_", 0) != 0) {
          ASSERT_EQ(facts.number.count(param), 1u) << name << " " << param;
          const long number = facts.number.at(param);
          ASSERT_EQ(facts.width.count(number), 1u) << name << " " << param;
          bin = facts.width.at(number);
        }
        ASSERT_TRUE(samples.count(locus) && samples.at(locus).count(column_of(param)))
            << name << " locus " << locus << " " << param;
        std::vector<double> x = samples.at(locus).at(column_of(param));
        std::sort(x.begin(), x.end());
        const size_t n = x.size();
        ASSERT_GT(n, 10u) << name;
        // The table prints 5 significant decimals or fewer; allow for them.
        const double printed = 1e-5 + 1e-4 * std::fabs(x.back());
        const double tol = bin + printed;
        double mean = 0.0;
        for (double v : x) mean += v / static_cast<double>(n);
        const double median = n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
        const std::string where = name + " locus " + std::to_string(locus) + " " + param;
        EXPECT_NEAR(row.v[5], median, tol) << where << " median";
        EXPECT_NEAR(row.v[6], mean, printed + 1e-3 * std::fabs(mean)) << where << " mean";
        for (const auto &[share, low, high] : {std::tuple{0.50, row.v[1], row.v[3]},
                                               std::tuple{0.95, row.v[0], row.v[4]}}) {
          const auto m = static_cast<size_t>(std::ceil(share * static_cast<double>(n)));
          // The 50% interval is the shortest inside the 95% one (so that the
          // two nest on a many-peaked posterior).
          const double from = share < 0.9 ? row.v[0] : -HUGE_VAL;
          const double to = share < 0.9 ? row.v[4] : HUGE_VAL;
          double shortest = HUGE_VAL;
          for (size_t i = 0; i + m - 1 < n; ++i)
            if (x[i] >= from && x[i + m - 1] <= to) shortest = std::min(shortest, x[i + m - 1] - x[i]);
          if (shortest == HUGE_VAL) shortest = to - from;
          const auto inside = std::count_if(x.begin(), x.end(), [&](double v) {
            return v >= low - tol && v <= high + tol;
          });
          EXPECT_GE(static_cast<size_t>(inside), m) << where << " " << share;
          EXPECT_LE(high - low, shortest + 2.0 * tol) << where << " " << share;
        }
        EXPECT_LE(row.v[1], row.v[2]) << where;
        EXPECT_LE(row.v[2], row.v[3]) << where;
        ++compared;
        sky_compared += param.rfind("Sky_", 0) == 0;
      }
    }
    EXPECT_GT(compared, 0) << name;
    // Two loci, four parameters with two free elements each.
    if (name.find("skyline=PARAM") != std::string::npos) {
      EXPECT_EQ(sky_compared, 16) << name;
    }
  }
}

// The effective sample size the report gives for a chain agrees with batch
// means (an estimator independent of the program's) on the same samples, as
// the bayesallfile holds them: one locus, so the report's figure is that
// locus's own.
TEST(SummaryFromSamples, ReportedEssAgreesWithBatchMeansOfTheSamples) {
  program_run::run_dir dir("heating_seq1pop", "ess");
  ASSERT_EQ(program_run::run_parmfile(
                dir, "################################################################\n"
                     "# Parmfile for Tolvary, effective sample size against batch means\n"
                     "menu=NO\nprogress=NO\ninfile=infile\noutfile=outfile\n"
                     "pdf-outfile=outfile.pdf\nrandom-seed=OWN:911\nprint-tree=NONE\n"
                     "bayes-allfile=YES:1:bayesallfile\nburn-in=500\nlong-inc=1\n"
                     "long-sample=100000\nheating=NO\nend\n"),
            0)
      << slurp(dir.file("stdout"));
  const std::string out = slurp(dir.file("outfile"));
  const size_t table = out.find("Autocorrelation and Effective sample size");
  ASSERT_NE(table, std::string::npos) << out;
  const size_t row = out.find("  Theta_1 ", table);
  ASSERT_NE(row, std::string::npos) << out.substr(table);
  std::istringstream fields(out.substr(row, out.find('\n', row) - row));
  std::string name;
  double autocorrelation = 0.0, reported = 0.0;
  fields >> name >> autocorrelation >> reported;

  const auto samples = read_samples(slurp(dir.file("bayesallfile")));
  ASSERT_TRUE(samples.count(1) && samples.at(1).count("Theta_1"));
  const std::vector<double> &x = samples.at(1).at("Theta_1");
  const size_t n = x.size();
  ASSERT_GT(n, 50000u);
  // The initial positive sequence on the raw samples, every lag (the
  // program keeps batch means instead).
  double mean = 0.0;
  for (double v : x) mean += v / static_cast<double>(n);
  auto gamma = [&](size_t k) {
    double acc = 0.0;
    for (size_t i = 0; i + k < n; ++i) acc += (x[i] - mean) * (x[i + k] - mean);
    return acc / static_cast<double>(n);
  };
  const double g0 = gamma(0);
  double sigma = -g0, tau = 0.0;
  for (size_t k = 0; 2 * k + 1 < n; ++k) {
    const double pair = gamma(2 * k) + gamma(2 * k + 1);
    if (!(pair > 0.0)) break;
    sigma += 2.0 * pair;
  }
  tau = sigma / g0;
  const double raw_ips = static_cast<double>(n) * g0 / sigma;
  EXPECT_NEAR(reported / raw_ips, 1.0, 0.05) << "reported " << reported << " raw " << raw_ips;

  // Batch means, with batches of at least ten autocorrelation times (shorter
  // ones miss the slow part and overstate); with so few batches they carry
  // an error of sqrt(2 / (batches - 1)) of their own.
  const auto size = static_cast<size_t>(std::ceil(10.0 * tau));
  const size_t batches = n / size;
  ASSERT_GE(batches, 10u) << "tau " << tau;
  double var = 0.0;
  for (double v : x) var += (v - mean) * (v - mean) / static_cast<double>(n - 1);
  std::vector<double> means(batches, 0.0);
  for (size_t b = 0; b < batches; ++b)
    for (size_t i = 0; i < size; ++i) means[b] += x[b * size + i] / static_cast<double>(size);
  double grand = 0.0, between = 0.0;
  for (double m : means) grand += m / static_cast<double>(batches);
  for (double m : means) between += (m - grand) * (m - grand) / static_cast<double>(batches - 1);
  const double batch_ess = static_cast<double>(n) * var / (static_cast<double>(size) * between);
  const double error = std::sqrt(2.0 / static_cast<double>(batches - 1));
  EXPECT_NEAR(reported / batch_ess, 1.0, 2.5 * error)
      << "reported " << reported << " batch means " << batch_ess << " (" << batches
      << " batches) lag-one "
      << static_cast<double>(n) * (1.0 - autocorrelation) / (1.0 + autocorrelation);
}
