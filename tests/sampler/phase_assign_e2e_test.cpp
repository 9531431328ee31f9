// End to end through the built program: a run with the phase update on and
// one with individuals of unknown origin, each with and without heated
// chains, finish with their report sections in the text and PDF reports.
//
// Fixtures: tests/data/phase_mixed2pop (two populations of three diploid
// individuals on two lines each, one locus of two sequence subloci) and
// tests/data/assign_seq2pop (two populations, two loci; ?u1 is listed in
// North but drawn from South's sequences, ?u2 is listed in South).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/program_run.h"

namespace {

struct short_run {
  program_run::run_dir dir;
  int status = -1;
  short_run(const std::string &fixture, const std::string &extra) : dir(fixture, "phase") {
    status = program_run::run_parmfile(
        dir, std::string("################################################################\n") +
                 "# Parmfile for Tolvary, phase and assignment check\n"
                 "menu=NO\nprogress=YES\ninfile=infile\noutfile=outfile\n"
                 "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\n"
                 "burn-in=10\nlong-inc=5\nlong-sample=100\n" +
                 extra + "end\n");
  }
  std::string file(const std::string &name) const { return program_run::slurp(dir.file(name)); }
};

// The text between `title` and the next blank line.
std::string section(const std::string &text, const std::string &title) {
  const size_t at = text.find(title);
  if (at == std::string::npos) return "";
  const size_t end = text.find("\n\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(PhaseRun, ReportListsEveryIndividualWithItsPhases) {
  for (const char *heating : {"heating=NO\n", "heating=YES:1:{1.0,1.5,3.0}\n"}) {
    short_run r("phase_mixed2pop", std::string("haplotyping=YES:reporting\n") + heating);
    ASSERT_EQ(r.status, 0) << heating << r.file("stdout");
    const std::string out = r.file("outfile");
    const std::string s = section(out, "Haplotype states and probabilities\n");
    ASSERT_FALSE(s.empty()) << out;
    EXPECT_NE(s.find("Locus: 1\n"), std::string::npos);
    for (const char *row : {"1:a1        \t 0", "1:a2        \t 0", "1:a3        \t 0",
                            "2:b1        \t 0", "2:b2        \t 0", "2:b3        \t 0"})
      EXPECT_NE(s.find(row), std::string::npos) << row << "\n" << s;
    EXPECT_NE(out.find("Bayesian estimates"), std::string::npos);
    EXPECT_NE(r.file("outfile.pdf").find("Haplotype states and probabilities"), std::string::npos);
  }
}

TEST(AssignmentRun, ReportGivesSharesPerLocusAndCombined) {
  for (const char *heating : {"heating=NO\n", "heating=YES:1:{1.0,1.5,3.0}\n"}) {
    short_run r("assign_seq2pop", std::string("assign=YES\n") + heating);
    ASSERT_EQ(r.status, 0) << heating << r.file("stdout");
    const std::string out = r.file("outfile");
    // The table closes the report, before the finishing time.
    const std::string s = section(out, "Individual Locus ");
    ASSERT_FALSE(s.empty()) << out;
    for (const char *row : {"?u1                1 ", "?u1                2 ", "?u1              All ",
                            "?u2                1 ", "?u2                2 ", "?u2              All "})
      EXPECT_NE(s.find(row), std::string::npos) << row << "\n" << s;
    // Named individuals are not in the table.
    EXPECT_EQ(s.find("n1 "), std::string::npos);
    EXPECT_NE(r.file("stdout").find("Assignment of Individuals to populations"), std::string::npos);
    const std::string pdf = r.file("outfile.pdf");
    EXPECT_NE(pdf.find("Summary Assignment of Individuals to Populations"), std::string::npos);
    EXPECT_NE(pdf.find("Detailed Assignment of Individuals to Populations"), std::string::npos);
  }
}

}  // namespace
