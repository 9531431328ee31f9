// "-s": the program prints the first start genealogy as one Newick line and
// stops with status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/program_run.h"

TEST(StartGenealogyProgram, SwitchSPrintsTheStartGenealogyAndStops) {
  const std::string examples = std::string(TOLVARY_TEST_DATA) + "/../../examples";
  char dir[] = "/tmp/tolvary_s_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  std::string cmd = "cp " + examples + "/parmfile " + examples + "/infile " + d + " && cd " + d +
                    " && " + TOLVARY_BINARY + " -nomenu -s parmfile > out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  std::ifstream in(d + "/out.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string out = ss.str();
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.substr(out.size() - 3), ");\n");
  size_t open = out.rfind("\n(");
  ASSERT_NE(open, std::string::npos);
  std::string tree = out.substr(open + 1);
  long depth = 0, tips = 0;
  for (char c : tree) {
    depth += (c == '(') - (c == ')');
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  for (size_t at = tree.find(" :"); at != std::string::npos; at = tree.find(" :", at + 1)) ++tips;
  EXPECT_GE(tips, 2);
  std::system(("rm -rf " + d).c_str());
}

// Priors whose start values make migration far more frequent than
// coalescence (huge M or Theta bounds, a Theta range from 0): the random
// start genealogy (usertree=RANDOM) stops at its event limit with a user error naming the cause and
// the limit, under 1 GB of address space (it used to grow until memory ran
// out, or overflowed the stack in its checker).
TEST(StartGenealogyProgram, RatesThatExplodeTheEventCountStopWithTheirCause) {
  const char *priors[] = {
      "bayes-priors=THETA UNIFORMPRIOR: 0.0001 4294967296 0.01\n",
      "bayes-priors=MIG UNIFORMPRIOR: 0.0 2147483648 10\n",
      "bayes-priors=THETA UNIFORMPRIOR: 0.0 1000 0.01\n",
  };
  for (const char *prior : priors) {
    program_run::run_dir dir("infile.seq2pop", "events");
    const std::string parm = std::string("################################################################\n") +
                             "# Parmfile for Tolvary\nmenu=NO\ninfile=infile\noutfile=outfile\n"
                             "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\nburn-in=10\n"
                             "long-inc=5\nlong-sample=60\nheating=NO\nusertree=RANDOM\n" +
                             prior + "end\n";
    EXPECT_EQ(program_run::run_parmfile_limited(dir, parm, 1000000), 1) << prior;
    const std::string out = program_run::slurp(dir.file("stdout"));
    EXPECT_NE(out.find("ERROR: The start genealogy needs more than 20000 migration events (the limit is 10000 per "
                       "population): with the largest M = "),
              std::string::npos)
        << prior << out.substr(out.size() > 600 ? out.size() - 600 : 0);
  }
}
