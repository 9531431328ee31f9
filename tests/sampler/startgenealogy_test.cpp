// "-s": the program prints the first start genealogy as one Newick line and
// stops with status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
