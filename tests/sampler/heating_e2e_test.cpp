// End to end through the built program: a heated chain only helps the cold
// chain mix, so the cold chain's posterior must not depend on heating.
//
// Data: tests/data/heating_seq1pop, one population of eight sequences of 120
// sites in two clades (ten segregating sites): Theta is informed by the data
// and the posterior sits well inside its prior (0 .. 0.1). A hot chain at
// temperature 1.5 swaps often and holds a Theta that differs from the cold
// chain's; genealogies taken over without regard to that shifted the cold
// posterior's lower tail up by about 15 %.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

// The runs here read the one-population sequence fixture.
struct run_dir : program_run::run_dir {
  run_dir() : program_run::run_dir("heating_seq1pop", "heating") {}
};

void write_parmfile(const run_dir &dir, const std::string &name, const std::string &extra) {
  std::ofstream p(dir.file(name));
  p << "################################################################\n"
    << "# Parmfile for Tolvary, heated-chain end-to-end check\n"
    << "menu=NO\nprogress=NO\ndatatype=SequenceData\ninfile=infile\n"
    << "random-seed=OWN:4242\nprint-tree=NONE\nbayes-allfile=NO\n"
    << "burn-in=2000\nlong-inc=10\nlong-sample=100000\n"
    << "outfile=" << name << ".out\npdf-outfile=" << name << ".pdf\n"
    << extra << "end\n";
}

// The seven numbers of the Theta_1 row of locus 1: 2.5 %, 25 %, mode, 75 %,
// 97.5 %, median, mean.
std::vector<double> theta_row(const std::string &report_name) {
  std::ifstream in(report_name);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string locus, name;
    if (!(f >> locus >> name) || locus != "1" || name != "Theta_1") continue;
    std::vector<double> v(7);
    for (double &x : v)
      if (!(f >> x)) return {};
    return v;
  }
  return {};
}

}  // namespace

// The same long run with and without a heated chain: quantiles and mean of
// the cold chain agree within Monte Carlo error (the two runs differ by
// about 0.0003 at this length, over seeds; the fault moved every one of the
// four by 0.0015 to 0.0021).
TEST(HeatingEndToEnd, ColdChainPosteriorDoesNotDependOnHeating) {
  run_dir dir;
  write_parmfile(dir, "plain", "heating=NO\n");
  write_parmfile(dir, "heated", "heating=YES:1:{1.0,1.5}\n");
  const std::string bin = TOLVARY_BINARY;
  const std::string cmd = "cd " + dir.path + " && (" + bin + " plain -nomenu > plain.stdout 2>&1 & " +
                          bin + " heated -nomenu > heated.stdout 2>&1; wait)";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto plain = theta_row(dir.file("plain.out"));
  const auto heated = theta_row(dir.file("heated.out"));
  ASSERT_EQ(plain.size(), 7u);
  ASSERT_EQ(heated.size(), 7u);
  EXPECT_NEAR(heated[0], plain[0], 0.0007) << "2.5 % quantile";
  EXPECT_NEAR(heated[1], plain[1], 0.0010) << "25 % quantile";
  EXPECT_NEAR(heated[5], plain[5], 0.0010) << "median";
  EXPECT_NEAR(heated[6], plain[6], 0.0009) << "mean";
}
