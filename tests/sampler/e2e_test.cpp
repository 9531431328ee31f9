// End to end through the built program, as a user runs it: every data type
// the reader knows finishes a short run with a posterior table and no NaN,
// and broken inputs stop with a user error that names the problem and exit
// status 1.
//
// Fixtures (tests/data/qa_*): one to three populations, one to three loci,
// with missing data ('?', 'N', '-') and a population name of 40 characters;
// qa_msat_missing_locus has a second locus where every allele is missing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/program_run.h"

namespace {

using program_run::slurp;

struct run_dir : program_run::run_dir {
  explicit run_dir(const std::string &fixture) : program_run::run_dir(fixture, "qa") {}
};

// Writes a short-run parmfile (the lines of `extra` last), runs the program
// with standard input closed and returns its exit status (-1 when it did not
// exit normally, for example on a signal).
int run(const run_dir &dir, const std::string &extra) {
  return program_run::run_parmfile(
      dir, std::string("################################################################\n") +
               "# Parmfile for Tolvary, user-level end-to-end check\n"
               "menu=NO\nprogress=YES\ninfile=infile\noutfile=outfile\n"
               "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\n"
               "bayes-file=YES\nburn-in=10\nlong-inc=5\nlong-sample=60\nheating=NO\n" +
               extra + "end\n");
}

// A number printed as nan or inf, whatever its sign, case or a trailing
// punctuation mark.
bool has_nan(const std::string &text) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    for (char &ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    while (!word.empty() && std::string(",;)]").find(word.back()) != std::string::npos) word.pop_back();
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) word.erase(0, 1);
    if (word == "nan" || word == "inf" || word == "infinity") return true;
  }
  return false;
}

TEST(UserRuns, EveryDataTypeFinishesWithAPosteriorTable) {
  const struct {
    const char *fixture;
    const char *extra;
  } cases[] = {
      {"qa_seq_s", ""},
      {"qa_seq_f", ""},
      {"qa_snp_n", ""},
      {"qa_snp_u", ""},
      {"qa_hapmap_h", ""},
      {"qa_allele_a", ""},
      {"qa_msat_m", ""},
      {"qa_brown_b", ""},
      {"qa_mixed", ""},
      {"qa_msat_missing_locus", ""},
      {"qa_snp_n", "custom-migration={*0 **}\n"},
      {"qa_snp_n", "custom-migration={*d 0*}\n"},
      {"qa_seq_s", "heating=YES:1:{1.0,1.5,3.0,1000000.0}\n"},
      // 1200 steps per locus: the adaptation rounds fall every 1000 steps.
      {"qa_seq_s", "heating=ADAPTIVE:1:{1.0,1.5,3.0,1000000.0}\nlong-inc=20\n"},
      {"qa_seq_s", "heating=BOUNDED:1:{1.0,1.5,3.0,1000000.0}\nlong-inc=20\n"},
      {"qa_seq_s", "bayes-priors=THETA EXPPRIOR: 0.0 0.01 0.1\n"},
  };
  for (const auto &c : cases) {
    run_dir dir(c.fixture);
    ASSERT_FALSE(dir.path.empty());
    EXPECT_EQ(run(dir, c.extra), 0) << c.fixture << " " << c.extra << slurp(dir.file("stdout"));
    const std::string out = slurp(dir.file("outfile"));
    EXPECT_NE(out.find("Bayesian estimates"), std::string::npos) << c.fixture << " " << c.extra;
    EXPECT_NE(out.find("Theta_1"), std::string::npos) << c.fixture << " " << c.extra;
    EXPECT_FALSE(has_nan(out)) << c.fixture << " " << c.extra;
    EXPECT_FALSE(slurp(dir.file("bayesfile")).empty()) << c.fixture << " " << c.extra;
  }
}

// Rates from the data of a mixed-form file, two loci of two subloci each
// (qa_mixed_rates: (s10 m1), (n6 a1)): one positive rate per locus, both
// varying loci informative.
TEST(UserRuns, MixedFormRatesFromTheDataArePerLocus) {
  run_dir dir("qa_mixed_rates");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(run(dir, "mutation=DATA\n"), 0) << slurp(dir.file("stdout"));
  const std::string out = slurp(dir.file("outfile"));
  const size_t at = out.find("Rates per locus: ");
  ASSERT_NE(at, std::string::npos) << out;
  double r1 = 0, r2 = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "Rates per locus: %lf, %lf", &r1, &r2), 2);
  EXPECT_GT(r1, 0.5);
  EXPECT_GT(r2, 0.5);
  EXPECT_NEAR(r1 + r2, 2.0, 0.002);
}

TEST(UserRuns, BrokenInputsStopWithAUserError) {
  const struct {
    const char *fixture;
    const char *extra;
    const char *message;
  } cases[] = {
      {"qa_broken_truncated", "", "ERROR: The data file ends inside the sequence of individual 2"},
      {"qa_broken_sites", "", "ERROR: The sites line (line 2) gives 1 site counts"},
      {"qa_broken_pops", "", "ERROR: The data file ends before the line of population 2"},
      {"qa_seq_s", "long-sample=0\n", "ERROR: long-sample must be at least 1"},
      {"qa_seq_s", "long-inc=0\n", "ERROR: long-inc must be at least 1 (it is 0)"},
      {"qa_seq_s", "bayes-priors=THETA UNIFORMPRIOR: 0.1 0.01 0.01\n",
       "ERROR: bayes-priors: the maximum 0.010000 of the THETA prior must be larger than its minimum"},
      {"qa_seq_s", "theta=OWN:{0.01 0.02\n", "ERROR: theta=OWN startvalue not correctly formatted"},
      {"qa_seq_s", "geo=YES:nosuchgeofile\n", "ERROR: Cannot read from file \"nosuchgeofile\": No such file or directory\n"},
      {"qa_mixed_rates", "mutation=OWN:2: 0 0\n",
       "ERROR: The relative mutation rate of locus 1 is 0: every rate must be larger than 0"},
  };
  for (const auto &c : cases) {
    run_dir dir(c.fixture);
    ASSERT_FALSE(dir.path.empty());
    EXPECT_EQ(run(dir, c.extra), 1) << c.fixture << " " << c.extra;
    const std::string out = slurp(dir.file("stdout"));
    EXPECT_NE(out.find(c.message), std::string::npos) << c.fixture << " " << c.extra << "\n" << out;
  }
}

}  // namespace
