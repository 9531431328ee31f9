// Model choice by Bayes factor through the built program: data simulated by
// the tests' own simulator (tests/bayes/coalsim.h) under one panmictic
// population, or under two populations with little migration, each
// analysed under both models (one population: the two sampling locations
// relabelled into one; two populations with migration). The Bayes factor
// from the Bezier-corrected thermodynamic integration of the "All" rows must
// pick the model the data came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/coalsim.h"
#include "common/program_run.h"

namespace {

bool long_tests() {
  const char *e = std::getenv("TOLVARY_LONG_TESTS");
  return e != nullptr && std::string(e) == "1";
}

struct design {
  int loci, sites, per_pop;  // loci, sites per locus, sequences per population
  long burnin, increment, samples;
};

// Writes `loci` loci of two sampling locations of n sequences each. Under
// panmixia the 2n sequences come from one population (Theta 2 x theta, the
// size of the two populations together) and are split in two groups;
// otherwise from two populations of Theta theta exchanging migrants at rate M.
void write_data(const std::string &path, bool panmictic, const design &d, uint64_t seed) {
  const double theta = 0.01;
  coalsim::rng r(seed);
  std::vector<std::vector<std::string>> seq;
  for (int l = 0; l < d.loci; ++l) {
    if (panmictic) {
      const coalsim::model m{{2.0 * theta, 2.0 * theta}, {0.0, 0.0}};
      const int n[2] = {2 * d.per_pop, 0};
      seq.push_back(coalsim::sequences(coalsim::genealogy(m, n, r), 2 * d.per_pop, d.sites, r));
    } else {
      const coalsim::model m{{theta, theta}, {20.0, 20.0}};
      const int n[2] = {d.per_pop, d.per_pop};
      seq.push_back(coalsim::sequences(coalsim::genealogy(m, n, r), 2 * d.per_pop, d.sites, r));
    }
  }
  std::ofstream f(path);
  f << "s 2 " << d.loci << " simulated\n";
  for (int l = 0; l < d.loci; ++l) f << d.sites << (l + 1 < d.loci ? " " : "\n");
  for (int p = 0; p < 2; ++p) {
    f << d.per_pop << " pop" << p + 1 << "\n";
    for (int l = 0; l < d.loci; ++l)
      for (int k = 0; k < d.per_pop; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "p%di%d", p + 1, k + 1);
        f << name << std::string(10 - std::string(name).size(), ' ')
          << seq[static_cast<size_t>(l)][static_cast<size_t>(p * d.per_pop + k)] << "\n";
      }
  }
}

std::string parmfile(const std::string &name, bool one_population, const design &d, long seed) {
  std::ostringstream p;
  p << "################################################################\n"
    << "# Parmfile for Tolvary, Bayes-factor check\n"
    << "menu=NO\nprogress=NO\ndatatype=SequenceData\ndatamodel=JC\ninfile=infile\n"
    << "outfile=" << name << ".out\npdf-outfile=" << name << ".pdf\nrandom-seed=OWN:" << seed << "\n"
    << "print-tree=NONE\nbayes-allfile=NO\n"
    << (one_population ? "population-relabel={1 1}\n" : "")
    << "bayes-priors= THETA UNIFORMPRIOR: 0.0 0.05 0.005\n"
    << "bayes-priors= MIG UNIFORMPRIOR: 0.0 100.0 10.0\n"
    << "heating=YES:1:{1.0,1.3,1.7,2.2,3.0,4.5,7.0,12.0,25.0,60.0,200.0,1000.0,10000.0,1000000.0}\n"
    << "burn-in=" << d.burnin << "\nlong-inc=" << d.increment << "\nlong-sample=" << d.samples << "\nend\n";
  return p.str();
}

// The Bezier-corrected value of the "All" row (nan when there is none).
double all_row(const std::string &report) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string word;
    double ti, bz;
    if (f >> word && word == "All" && f >> ti >> bz) return bz;
  }
  return std::nan("");
}

// log P(D | two populations) - log P(D | one population) for each data set,
// every data set's two runs side by side.
std::vector<double> log_bayes_factors(bool panmictic, const design &d, int datasets, uint64_t seed0) {
  program_run::run_dir dir("heating_seq1pop", panmictic ? "bf_panmictic" : "bf_structured");
  std::string cmd = "cd " + dir.path + " && (";
  for (int k = 0; k < datasets; ++k) {
    const std::string sub = dir.file("d" + std::to_string(k));
    std::system(("mkdir -p " + sub).c_str());
    write_data(sub + "/infile", panmictic, d, seed0 + static_cast<uint64_t>(k));
    for (int one = 0; one < 2; ++one) {
      const std::string name = one ? "one" : "two";
      std::ofstream(sub + "/" + name) << parmfile(name, one != 0, d, 1000 + 17 * k + one);
      // `wait` reports no child's status, so each run leaves its own.
      cmd += "(cd " + sub + " && " + TOLVARY_BINARY + " " + name + " -nomenu < /dev/null > " + name +
             ".stdout 2>&1; echo $? > " + name + ".status) & ";
    }
    // At most six runs at a time.
    if (k % 3 == 2) cmd += "wait; ";
  }
  cmd += "wait)";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::vector<double> bf;
  for (int k = 0; k < datasets; ++k) {
    const std::string sub = dir.file("d" + std::to_string(k));
    // A run that stopped (a failed write, a full disk) has no "All" row:
    // say so with its own words rather than as a NaN Bayes factor.
    for (const char *name : {"two", "one"}) {
      const std::string status = program_run::slurp(sub + "/" + name + ".status");
      EXPECT_EQ(status, "0\n") << "data set " << k + 1 << ", " << name << " run:\n"
                                << program_run::slurp(sub + "/" + name + ".stdout");
    }
    const double two = all_row(program_run::slurp(sub + "/two.out"));
    const double one = all_row(program_run::slurp(sub + "/one.out"));
    std::printf("%s data set %d: log P(D) two populations %.2f, one population %.2f, log BF %.2f\n",
                panmictic ? "panmictic" : "structured", k + 1, two, one, two - one);
    bf.push_back(two - one);
  }
  return bf;
}

int picks(const std::vector<double> &bf, bool two_true) {
  int n = 0;
  for (double b : bf) n += two_true ? (b > 0.0) : (b < 0.0);
  return n;
}

}  // namespace

// One data set of each kind, short chains: the decision is clear-cut.
TEST(BayesFactorEndToEnd, PicksTheTrueModelOnOneDataSetOfEachKind) {
  const design d{3, 300, 5, 2000, 10, 1000};
  EXPECT_EQ(picks(log_bayes_factors(true, d, 1, 501), false), 1) << "panmictic data";
  EXPECT_EQ(picks(log_bayes_factors(false, d, 1, 601), true), 1) << "two-population data";
}

TEST(BayesFactorEndToEnd, LONG_PicksTheTrueModelInFourOfFiveDataSetsOfEachKind) {
  if (!long_tests()) GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  const design d{5, 500, 6, 10000, 10, 5000};
  EXPECT_GE(picks(log_bayes_factors(true, d, 5, 701), false), 4) << "panmictic data";
  EXPECT_GE(picks(log_bayes_factors(false, d, 5, 801), true), 4) << "two-population data";
}
