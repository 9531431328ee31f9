// The marginal likelihood through the built program, against values known in
// advance:
// - data that are all missing have likelihood 1 on every genealogy, so every
//   estimator of every locus must give log P(D) = 0;
// - one population, two sequences under Jukes-Cantor: P(D) is the double
//   integral over Theta (its prior) and the coalescence time t (density
//   (2/Theta) exp(-2t/Theta)) of the likelihood of the pair at distance 2t,
//   done here by quadrature.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

const char *const kLadder = "heating=YES:1:{1.0,1.3,1.7,2.2,3.0,4.5,7.0,12.0,25.0,60.0,200.0,1000.0,10000.0,1000000.0}\n";

std::string parmfile(const std::string &extra) {
  return "################################################################\n"
         "# Parmfile for Tolvary, marginal-likelihood check\n"
         "menu=NO\nprogress=NO\ndatatype=SequenceData\ndatamodel=JC\ninfile=infile\n"
         "outfile=outfile\npdf-outfile=outfile.pdf\nrandom-seed=OWN:2718\nprint-tree=NONE\n"
         "bayes-allfile=NO\n" +
         extra + "end\n";
}

// Per-locus rows of a report of several loci: TI, Bezier, harmonic mean.
std::vector<std::vector<double>> locus_rows(const std::string &report) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(report);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line.find("Raw Thermodynamic score(1a)") != std::string::npos) {
      table = true;
      continue;
    }
    if (!table) continue;
    if (line.rfind("-----", 0) == 0) {
      if (!rows.empty()) break;
      continue;
    }
    std::istringstream f(line);
    long locus;
    std::vector<double> v(3);
    if (f >> locus >> v[0] >> v[1] >> v[2]) rows.push_back(v);
  }
  return rows;
}

// The one-locus lines: TI, Bezier, harmonic mean.
std::vector<double> single_locus(const std::string &report) {
  std::vector<double> v;
  double ti, bz, hm;
  const size_t a = report.find("(1a) Thermodynamic integration: log(Prob(D|Model))=");
  const size_t b = report.find("(2) Harmonic mean:             log(Prob(D|Model))=");
  if (a == std::string::npos || b == std::string::npos) return v;
  if (std::sscanf(report.c_str() + a, "(1a) Thermodynamic integration: log(Prob(D|Model))=%lf (%lf", &ti, &bz) != 2)
    return v;
  if (std::sscanf(report.c_str() + b, "(2) Harmonic mean:             log(Prob(D|Model))=%lf", &hm) != 1) return v;
  return {ti, bz, hm};
}

// log P(D) of two sequences of `sites` sites, `diffs` of them different,
// Theta uniform on (0, theta_max].
double exact_pair_marginal(int sites, int diffs, double theta_max) {
  auto loglike = [&](double t) {
    const double e = std::exp(-8.0 * t / 3.0);
    return (sites - diffs) * std::log(0.25 * (0.25 + 0.75 * e)) + diffs * std::log(0.25 * (0.25 - 0.25 * e));
  };
  // t = Theta x / 2 with x ~ Exp(1); the inner integral is E_x[L(Theta x/2)].
  const int nt = 2000, nx = 6000;
  const double xmax = 60.0, hx = xmax / nx, ht = theta_max / nt;
  double ref = loglike(0.5 * theta_max * 1.0);
  double outer = 0.0;
  for (int i = 0; i < nt; ++i) {
    const double theta = (i + 0.5) * ht;
    double inner = 0.0;
    for (int j = 0; j < nx; ++j) {
      const double x = (j + 0.5) * hx;
      inner += std::exp(-x + loglike(0.5 * theta * x) - ref) * hx;
    }
    outer += inner * ht / theta_max;
  }
  return ref + std::log(outer);
}

}  // namespace

TEST(MarginalLikelihoodEndToEnd, AllMissingDataGiveZeroForEveryLocusAndEstimator) {
  program_run::run_dir dir("heating_seq1pop", "marginal_missing");
  {
    // Two populations, two loci of 30 and 20 sites, every base unknown.
    std::ofstream f(dir.file("infile"));
    f << "s 2 2 all missing\n30 20\n";
    for (int p = 1; p <= 2; ++p) {
      f << "3 pop" << p << "\n";
      for (int locus = 0; locus < 2; ++locus)
        for (int k = 1; k <= 3; ++k)
          f << "p" << p << "i" << k << "      " << std::string(locus == 0 ? 30 : 20, '?') << "\n";
    }
  }
  ASSERT_EQ(program_run::run_parmfile(dir, parmfile(std::string(kLadder) +
                                                    "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\n"
                                                    "bayes-priors= MIG UNIFORMPRIOR: 0.0 20.0 2.0\n"
                                                    "burn-in=1000\nlong-inc=5\nlong-sample=2000\n")),
            0)
      << program_run::slurp(dir.file("stdout"));
  const std::string report = program_run::slurp(dir.file("outfile"));
  const auto rows = locus_rows(report);
  ASSERT_EQ(rows.size(), 2u) << report;
  for (size_t l = 0; l < rows.size(); ++l)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rows[l][static_cast<size_t>(k)], 0.0, 0.1) << "locus " << l + 1 << " estimator " << k;
}

TEST(MarginalLikelihoodEndToEnd, TwoSequencesAgreeWithTheDoubleIntegral) {
  program_run::run_dir dir("heating_seq1pop", "marginal_exact");
  // 40 sites, 5 of them different.
  const std::string a = "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT";
  std::string b = a;
  for (int k : {3, 11, 19, 27, 35}) b[static_cast<size_t>(k)] = b[static_cast<size_t>(k)] == 'A' ? 'C' : 'A';
  {
    std::ofstream f(dir.file("infile"));
    f << "s 1 1 pair\n40\n2 pop1\nseq1      " << a << "\nseq2      " << b << "\n";
  }
  ASSERT_EQ(program_run::run_parmfile(dir, parmfile(std::string(kLadder) +
                                                    "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\n"
                                                    "burn-in=2000\nlong-inc=10\nlong-sample=20000\n")),
            0)
      << program_run::slurp(dir.file("stdout"));
  const std::string report = program_run::slurp(dir.file("outfile"));
  const std::vector<double> v = single_locus(report);
  ASSERT_EQ(v.size(), 3u) << report;
  const double exact = exact_pair_marginal(40, 5, 0.1);
  std::printf("log P(D): exact %.3f  TI %.3f  Bezier %.3f  harmonic mean %.3f\n", exact, v[0], v[1], v[2]);
  EXPECT_NEAR(v[1], exact, 0.5) << "Bezier-corrected thermodynamic integration";
  EXPECT_NEAR(v[0], exact, 0.5) << "thermodynamic integration";
  EXPECT_NE(report.find("Thermodynamic integration has converged on this ladder of 14 temperatures"), std::string::npos)
      << report;
}

// The same pair under the three heating schemes, side by side: the cold
// chain's posterior does not depend on the scheme, no chain's average
// temperature is below the cold chain's, and every scheme gives log P(D)
// within Monte Carlo error of the exact value, with the verdict that the
// integration has converged. (The standard adaptive scheme used to widen
// every gap of this ladder while the chains swapped often; it gave -78.79
// against the exact -77.60, with a warning, and once the averages of chains
// 2 and 3 below 1.)
TEST(MarginalLikelihoodEndToEnd, HeatingSchemesAgreeOrWarn) {
  program_run::run_dir dir("heating_seq1pop", "marginal_schemes");
  const std::string a = "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT";
  std::string b = a;
  for (int k : {3, 11, 19, 27, 35}) b[static_cast<size_t>(k)] = b[static_cast<size_t>(k)] == 'A' ? 'C' : 'A';
  std::ofstream(dir.file("infile")) << "s 1 1 pair\n40\n2 pop1\nseq1      " << a << "\nseq2      " << b << "\n";
  const char *schemes[] = {"YES", "ADAPTIVE", "BOUNDED"};
  std::string cmd = "cd " + dir.path + " && (";
  for (const char *scheme : schemes) {
    std::string ladder = kLadder;
    ladder.replace(ladder.find("YES"), 3, scheme);
    std::string text = parmfile(ladder + "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.1 0.01\n"
                                          "burn-in=2000\nlong-inc=10\nlong-sample=20000\n");
    text.replace(text.find("outfile=outfile\n"), 16, std::string("outfile=") + scheme + ".out\n");
    std::ofstream(dir.file(scheme)) << text;
    cmd += std::string(TOLVARY_BINARY) + " " + scheme + " -nomenu < /dev/null > " + scheme + ".stdout 2>&1 & ";
  }
  cmd += "wait)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const double exact = exact_pair_marginal(40, 5, 0.1);
  std::vector<double> mean_theta;
  for (const char *scheme : schemes) {
    SCOPED_TRACE(scheme);
    const std::string report = program_run::slurp(dir.file(std::string(scheme) + ".out"));
    const std::vector<double> v = single_locus(report);
    ASSERT_EQ(v.size(), 3u) << report;
    std::printf("%-8s log P(D): TI %.3f  Bezier %.3f  harmonic mean %.3f (exact %.3f)\n", scheme, v[0], v[1], v[2], exact);
    EXPECT_EQ(report.find("WARNING: thermodynamic integration has not converged"), std::string::npos) << report;
    EXPECT_NEAR(v[1], exact, 0.5) << report;
    // The Theta_1 row: 2.5%, 25%, mode, 75%, 97.5%, median, mean.
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string locus, name;
      std::vector<double> row(7);
      if (!(f >> locus >> name) || locus != "1" || name != "Theta_1") continue;
      for (double &x : row) f >> x;
      mean_theta.push_back(row[6]);
      break;
    }
    const size_t at = report.find("Average temperatures during the run");
    if (at != std::string::npos) {
      std::istringstream t(report.substr(report.find("Chain Temperature", at) + 17));
      long chain;
      double temperature;
      while (t >> chain >> temperature) EXPECT_GE(temperature, 1.0) << "chain " << chain;
    }
  }
  ASSERT_EQ(mean_theta.size(), 3u);
  // The posterior mean of Theta: about 0.0005 apart between seeds.
  EXPECT_NEAR(mean_theta[1], mean_theta[0], 0.002);
  EXPECT_NEAR(mean_theta[2], mean_theta[0], 0.002);
}

// A recovery run does not run again a locus that finished before the
// interruption; its marginal likelihood must still be the finished run's
// (its harmonic mean, and the "All" row with it, printed as inf before).
TEST(MarginalLikelihoodEndToEnd, RecoveryKeepsTheValuesOfAFinishedLocus) {
  program_run::run_dir dir("allfile_seq2pop", "marginal_recover");
  const std::string common = "heating=YES:1:{1.0,3.0,1000000.0}\nburn-in=10\nlong-inc=5\nlong-sample=200\n"
                             "bayes-allfile=YES:1:bayesallfile\n";
  ASSERT_EQ(program_run::run_parmfile(dir, parmfile(common)), 0) << program_run::slurp(dir.file("stdout"));
  const auto full = locus_rows(program_run::slurp(dir.file("outfile")));
  ASSERT_EQ(full.size(), 2u);
  // The interruption: the file keeps locus 1 and 60 samples of locus 2.
  {
    std::ifstream in(dir.file("bayesallfile"));
    std::string line, kept;
    long locus2 = 0;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string step, locus;
      const bool sample = line[0] != '#' && std::getline(f, step, '\t') && std::getline(f, locus, '\t') &&
                          !step.empty() && std::isdigit(static_cast<unsigned char>(step[0]));
      if (sample && locus == "2" && ++locus2 > 60) break;
      kept += line + "\n";
    }
    in.close();
    std::ofstream(dir.file("bayesallfile"), std::ios::trunc) << kept;
  }
  std::string parm = parmfile(common + "recover=YES\n");
  parm.replace(parm.find("outfile=outfile\n"), 16, "outfile=outfile.rec\n");
  ASSERT_EQ(program_run::run_parmfile(dir, parm, "parm_rec", "stdout.rec"), 0) << program_run::slurp(dir.file("stdout.rec"));
  const std::string report = program_run::slurp(dir.file("outfile.rec"));
  const auto rows = locus_rows(report);
  ASSERT_EQ(rows.size(), 2u) << report;
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(std::isfinite(rows[0][static_cast<size_t>(k)])) << report;
    // The last sample line is written before its step joins the sums.
    EXPECT_NEAR(rows[0][static_cast<size_t>(k)], full[0][static_cast<size_t>(k)], 0.1) << "estimator " << k;
    EXPECT_TRUE(std::isfinite(rows[1][static_cast<size_t>(k)])) << report;
  }
  // No infinite or undefined number anywhere in the section.
  const size_t from = report.find("Log-Probability of the data given the model");
  ASSERT_NE(from, std::string::npos);
  std::istringstream words(report.substr(from, 1500));
  std::string w;
  while (words >> w) EXPECT_TRUE(w != "inf" && w != "-inf" && w != "nan" && w != "-nan") << w;
}
