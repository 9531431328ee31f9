// End to end, as a new user would run it: sequence data simulated under known
// Theta and M, analysed by the program; the "Bayesian estimates" table of its
// report must cover the true values at about the nominal rate, and the
// estimate over all loci must be narrower than every locus's own.
//
// CI runs one short analysis for the form of the table; the coverage check
// over ten data sets runs with TOLVARY_LONG_TESTS=1 (see README).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "coalsim.h"

namespace {

const char *const names[4] = {"Theta_1", "Theta_2", "M_2->1", "M_1->2"};

struct row {
  double low95 = 0, low50 = 0, mode = 0, high50 = 0, high95 = 0;
  bool available = true;
};

// Rows of the "Bayesian estimates" table: label ("1", "2", ..., "All") and
// parameter name to the row's values.
std::map<std::string, std::map<std::string, row>> read_estimates(const std::string &outfile) {
  std::map<std::string, std::map<std::string, row>> rows;
  std::ifstream in(outfile);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (line == "Bayesian estimates") table = true;
    if (!table || line.empty() || line[0] == '-' || line[0] == '=' ||
        line.rfind("Locus", 0) == 0)
      continue;
    if (line.rfind("(*)", 0) == 0 || line.find("estimates") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string label, name, v[7];
    if (!(fields >> label >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6])) {
      if (!rows.empty()) break;  // past the table
      continue;
    }
    row r;
    r.available = v[0] != "n/a";
    r.low95 = std::atof(v[0].c_str());
    r.low50 = std::atof(v[1].c_str());
    r.mode = std::atof(v[2].c_str());
    r.high50 = std::atof(v[3].c_str());
    r.high95 = std::atof(v[4].c_str());
    rows[label][name] = r;
  }
  return rows;
}

// Size of the 95% HPD set (flagged bins) per record (1-based locus, loci + 1
// for all loci) and parameter (1-based), from the bayesfile.
std::map<long, std::map<long, long>> hpd95_bins(const std::string &bayesfile) {
  std::map<long, std::map<long, long>> count;
  std::ifstream in(bayesfile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long locus, param;
    char f50, f95;
    if (std::sscanf(line.c_str(), "%ld %ld %c %c", &locus, &param, &f50, &f95) == 4)
      count[locus][param] += f95 == '1';
  }
  return count;
}

struct outcome {
  bool ran = false;
  std::map<std::string, std::map<std::string, row>> rows;
  bool covered[4] = {false, false, false, false};
  bool narrower[4] = {false, false, false, false};
  std::string report;
};

// One analysis: the true values (Theta_1, Theta_2, M_2->1, M_1->2), the
// loci and sites of the data, samples per population, the chain, the upper
// bounds of the uniform priors of Theta and M, and whether the samples go
// through the bayesallfile (as a long run keeps them) instead of memory.
struct design {
  coalsim::model truth;
  int loci, sites, samples;
  long increment, steps, burnin;
  double theta_max, mig_max;
  bool allfile = false;
  // start lines of the parmfile (empty: the default start from the data)
  const char *start = "";
  double true_value(int p) const { return p < 2 ? truth.theta[p] : truth.mig[p - 2]; }
};

outcome analyse(uint64_t seed, const design &d) {
  outcome out;
  char dir_template[] = "/tmp/tolvary_e2e_XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (dir == nullptr) return out;
  const std::string base(dir);
  const int n[2] = {d.samples, d.samples};
  coalsim::write_datafile(base + "/infile", d.truth, n, d.loci, d.sites, seed);
  {
    std::ofstream parm(base + "/parmfile");
    parm << "################################################################\n"
         << "# Parmfile for Tolvary, end-to-end check of the posterior\n"
         << "menu=NO\n"
         << "progress=NO\n"
         << "datatype=SequenceData\n"
         << "datamodel=JC\n"
         << "infile=" << base << "/infile\n"
         << "outfile=" << base << "/outfile\n"
         << "pdf-outfile=" << base << "/outfile.pdf\n"
         << "bayes-file=YES:" << base << "/bayesfile\n"
         << (d.allfile ? "bayes-allfile=YES:1:" + base + "/bayesallfile\n" : std::string())
         << "random-seed=OWN:" << (seed * 7919 + 17) << "\n"
         << "bayes-priors= THETA UNIFORMPRIOR: 0.000000 " << d.theta_max << " 0.050000\n"
         << "bayes-priors= MIG UNIFORMPRIOR: 0.000000 " << d.mig_max << " 20.000000\n"
         << "long-inc=" << d.increment << "\n"
         << "long-sample=" << d.steps << "\n"
         << "burn-in=" << d.burnin << "\n"
         << d.start
         << "end\n";
  }
  const std::string command = std::string("cd ") + base + " && " + TOLVARY_BINARY +
                              " parmfile -nomenu > " + base + "/stdout 2>&1";
  out.ran = std::system(command.c_str()) == 0;
  out.rows = read_estimates(base + "/outfile");
  auto &rows = out.rows;
  auto sets = hpd95_bins(base + "/bayesfile");
  std::ostringstream report;
  for (int p = 0; p < 4; ++p) {
    const row &all = rows["All"][names[p]];
    out.covered[p] = all.low95 <= d.true_value(p) && d.true_value(p) <= all.high95;
    // Narrower: the pooled 95% HPD set is smaller than every locus's set
    // (an interval keeps only the run around the mode, so the sets are
    // compared, not the intervals). A locus whose posterior is piled against
    // the lower prior bound is cut by it and can be narrower than its product
    // with loci that put the parameter higher: it is left out of the
    // comparison.
    bool narrower = sets.count(d.loci + 1) > 0;
    for (int l = 1; l <= d.loci; ++l) {
      const row &own = rows[std::to_string(l)][names[p]];
      if (own.low95 <= 0.0) continue;
      narrower = narrower && sets[d.loci + 1][p + 1] < sets[l][p + 1];
    }
    out.narrower[p] = narrower;
    report << names[p] << ": [" << all.low95 << ", " << all.high95 << "] mode " << all.mode
           << " true " << d.true_value(p) << "; 95% set bins: all " << sets[d.loci + 1][p + 1];
    for (int l = 1; l <= d.loci; ++l) report << ", locus " << l << " " << sets[l][p + 1];
    report << "\n";
  }
  out.report = report.str();
  std::system((std::string("rm -rf ") + base).c_str());
  return out;
}

// Analyses data sets 1..datasets side by side (each is its own process and
// folder) and checks the pooled intervals: each parameter covered in at least
// `needed` of them, and the pooled sets narrower than every locus's for the
// first `narrow` parameters (a product of posteriors that spread over most
// of the prior, as weakly informed M do, need not be narrower than the
// narrowest of them).
void check_coverage(int datasets, const design &d, int needed, int narrow = 4) {
  std::vector<std::future<outcome>> runs;
  for (int k = 0; k < datasets; ++k)
    runs.push_back(std::async(std::launch::async, analyse, static_cast<uint64_t>(k + 1), d));
  int covered[4] = {0, 0, 0, 0};
  for (int k = 0; k < datasets; ++k) {
    const outcome o = runs[static_cast<size_t>(k)].get();
    ASSERT_TRUE(o.ran) << "data set " << k + 1;
    for (int p = 0; p < 4; ++p) {
      covered[p] += o.covered[p];
      if (p < narrow) {
        EXPECT_TRUE(o.narrower[p]) << "data set " << k + 1 << " " << names[p] << "\n" << o.report;
      }
    }
  }
  for (int p = 0; p < 4; ++p)
    EXPECT_GE(covered[p], needed) << names[p] << " covered in " << covered[p] << " of "
                                  << datasets;
}

}  // namespace

// Large enough Thetas that the sites resolve the genealogies, and a few
// migrations per genealogy (4Nm = Theta * M of 1 to 4), so that the loci tell
// something about M.
const coalsim::model weak_loci{{0.05, 0.1}, {20.0, 40.0}};
const coalsim::model informative_loci{{0.05, 0.1}, {20.0, 10.0}};

// A short run on one simulated data set: every locus and the pooled row
// report all four parameters, with nested intervals around the mode.
TEST(PosteriorEndToEnd, SimulatedRunReportsNestedIntervalsForEveryLocus) {
  const design d{weak_loci, 3, 300, 6, 20, 1000, 2000, 0.5, 200.0};
  const outcome o = analyse(1, d);
  ASSERT_TRUE(o.ran);
  for (const std::string label : {"1", "2", "3", "All"}) {
    ASSERT_EQ(o.rows.count(label), 1u) << label;
    for (const char *name : names) {
      ASSERT_EQ(o.rows.at(label).count(name), 1u) << label << " " << name;
      const row &r = o.rows.at(label).at(name);
      EXPECT_TRUE(r.available) << label << " " << name;
      EXPECT_LE(r.low95, r.low50) << label << " " << name;
      EXPECT_LE(r.low50, r.mode) << label << " " << name;
      EXPECT_LE(r.mode, r.high50) << label << " " << name;
      EXPECT_LE(r.high50, r.high95) << label << " " << name;
    }
  }
}

// Three small data sets of four short loci: the pooled intervals cover the
// truth in at least two of three, and the pooled Thetas are narrower than
// every locus's. The chains (250,000 steps) are sized for a start at the prior
// medians on a simulated genealogy: from the distance-tree start some of
// these weakly informative loci take longer to leave a mode of high Theta_2
// and high M_1->2 (runs ten times as long agree), so the check keeps that
// start.
TEST(PosteriorEndToEnd, PooledIntervalsCoverTheTruthOnThreeDataSets) {
#if defined(__SANITIZE_ADDRESS__)
  // Over 10 minutes of instrumented chains; the plain build runs it.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  design d{weak_loci, 4, 300, 6, 100, 2000, 50000, 0.5, 200.0};
  d.start = "usertree=RANDOM\ntheta=PRIOR:50\nmigration=PRIOR:50\n";
  check_coverage(3, d, 2, 2);
}

// Ten data sets of eight loci of 1,000 sites, with chains long enough for
// the migrations of informative genealogies to settle (with a burn-in of
// 10,000 the start genealogy's migrations still show), and priors no wider
// than the data call for: each locus's M is pooled with its own Thetas
// integrated out, so a Theta prior far wider than the data allow raises the
// pooled M once per locus.
TEST(PosteriorEndToEnd, LONG_HpdIntervalsCoverTheTruthOnTenDataSets) {
  const char *on = std::getenv("TOLVARY_LONG_TESTS");
  if (on == nullptr || std::string(on) != "1") GTEST_SKIP() << "set TOLVARY_LONG_TESTS=1";
  check_coverage(10, design{informative_loci, 8, 1000, 10, 200, 5000, 100000, 0.2, 100.0, true}, 8);
}
