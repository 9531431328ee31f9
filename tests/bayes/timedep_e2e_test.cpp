// End to end: a run without data (NODATA) with time-dependent multipliers
// and a heated chain samples the joint prior, so the multipliers it writes to
// its bayesallfile must follow their prior, uniform in ln m on
// [0.01, 100]: the mean of ln m and the shares below 0.1, 1 and 10 (a
// quarter, a half, three quarters) within Monte Carlo error, and the
// Kolmogorov-Smirnov distance of ln m within the 0.1% limit for the
// effective sample size. A genealogy proposal and a genealogy density that
// disagreed about the rates of some element would move that element's
// multipliers away from their prior.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ks.h"
#include "common/program_run.h"

namespace {

// Batch-means standard error of the mean of a series.
double batch_se(const std::vector<double> &v, long batches = 20) {
  const long n = static_cast<long>(v.size()) / batches;
  double mean = 0.0;
  for (long i = 0; i < n * batches; ++i) mean += v[static_cast<size_t>(i)];
  mean /= static_cast<double>(n * batches);
  double ss = 0.0;
  for (long k = 0; k < batches; ++k) {
    double s = 0.0;
    for (long i = k * n; i < (k + 1) * n; ++i) s += v[static_cast<size_t>(i)];
    s = s / static_cast<double>(n) - mean;
    ss += s * s;
  }
  return std::sqrt(ss / static_cast<double>(batches - 1) / static_cast<double>(batches));
}

double mean_of(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

}  // namespace

TEST(TimeParamRun, NodataRunWithHeatingReturnsTheMultiplierPrior) {
  program_run::run_dir dir("allfile_seq2pop", "sky_nodata");
  {
    // Two populations of two sequences, one locus of 20 sites (the data are
    // not used; few tips keep the run short).
    std::ofstream in(dir.file("infile"), std::ios::trunc);
    in << "s 2 1 multipliers without data\n20\n"
          "2 North\nn1        ACGTACGTACGTACGTACGT\nn2        ACGTACGTACGAACGTACGT\n"
          "2 South\ns1        ACGTTCGTACGTACGTACGA\ns2        ACGTTCGTACGTACCTACGA\n";
  }
  const int status = program_run::run_parmfile(
      dir, "################################################################\n"
           "# Parmfile for Tolvary, multipliers without data\n"
           "menu=NO\nprogress=NO\ndatatype=SequenceData\ninfile=infile\noutfile=outfile\n"
           "pdf-outfile=outfile.pdf\nrandom-seed=OWN:2027\nprint-tree=NONE\nNODATA=YES\n"
           "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\nbayes-priors= MIG UNIFORMPRIOR: 0.0 20.0 2.0\n"
           "heating=YES:1:{1.0,3.0}\nburn-in=2000\nlong-inc=150\nlong-sample=4000\n"
           "bayes-allfile=YES:1:bayesallfile\nmig-histogram=ALL:0.01:mighistfile\n"
           "skyline=PARAM:4:0.01:skylinefile\nend\n");
  ASSERT_EQ(status, 0) << program_run::slurp(dir.file("stdout"));

  std::map<std::string, std::vector<double>> logm;
  std::istringstream file(program_run::slurp(dir.file("bayesallfile")));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string w; std::getline(fields, w, '\t');) f.push_back(w);
    if (f[0] == "Steps") {
      names = f;
      continue;
    }
    ASSERT_EQ(f.size(), names.size()) << line;
    for (size_t k = 0; k < f.size(); ++k)
      if (names[k].rfind("Sky_", 0) == 0) logm[names[k]].push_back(std::log(std::stod(f[k])));
  }
  ASSERT_EQ(logm.size(), 8u);  // 4 parameters, elements 2 and 3

  const double lo = std::log(0.01), hi = std::log(100.0);
  for (const auto &[name, v] : logm) {
    SCOPED_TRACE(name);
    ASSERT_EQ(v.size(), 3999u);
    const double se = batch_se(v);
    EXPECT_NEAR(mean_of(v), 0.5 * (lo + hi), 4.5 * se) << "mean of ln m";
    for (const auto &[q, share] : {std::pair{std::log(0.1), 0.25}, {0.0, 0.5}, {std::log(10.0), 0.75}}) {
      std::vector<double> below(v.size());
      for (size_t i = 0; i < v.size(); ++i) below[i] = v[i] < q ? 1.0 : 0.0;
      EXPECT_NEAR(mean_of(below), share, 4.5 * batch_se(below) + 0.01) << "share below " << std::exp(q);
    }
    // Effective sample size from the batch means of ln m.
    const double var = (hi - lo) * (hi - lo) / 12.0;
    const auto ess = static_cast<size_t>(var / (se * se));
    EXPECT_LT(ks_distance(v, [&](double x) { return (x - lo) / (hi - lo); }), ks_limit(ess)) << "ESS " << ess;
  }
}
