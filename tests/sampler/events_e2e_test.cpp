// End to end with event recording and the skyline on: the run finishes, the
// mighistfile and the skylinefile hold their headers and shares, the text
// report and the PDF report carry the event and skyline sections, and a
// summary run of the same files reproduces the skyline lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "common/program_run.h"

namespace {

using program_run::slurp;

struct run_dir : program_run::run_dir {
  explicit run_dir(const std::string &fixture) : program_run::run_dir(fixture, "events") {}
};

// Opening is enough, so an empty file counts as existing; slurp could not tell an empty file from
// a missing one.
bool exists(const std::string &name) { return std::ifstream(name).good(); }

// Unlike the other settings, outfile is left to the caller, so that a second run in the same
// directory can write its own report while it finds the other files under the same names. Each
// line in extra needs its newline, because "end" is appended directly behind it.
int run(const run_dir &dir, const std::string &extra) {
  return program_run::run_parmfile(
      dir, std::string("################################################################\n") +
               "# Parmfile for Tolvary, event and skyline end-to-end check\n"
               "menu=NO\nprogress=YES\ninfile=infile\n"
               "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\n"
               "bayes-file=YES\nburn-in=10\nlong-inc=5\nlong-sample=200\nheating=NO\n"
               "bayes-allfile=YES:1:bayesallfile.gz\n" +
               extra + "end\n");
}

// A text the PDF library drew ("(text) Tj" in an uncompressed page stream).
bool pdf_has(const std::string &pdf, const std::string &text) {
  // The parentheses make this a match of the whole drawn string, not of a part of it.
  return pdf.find("(" + text + ") Tj") != std::string::npos;
}

// Returns the text from the start of `from` up to but without `to`, or an empty string if either
// is missing. Callers check for empty first, since two missing sections would compare as equal.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
  const size_t a = text.find(from);
  const size_t b = text.find(to, a == std::string::npos ? 0 : a);
  if (a == std::string::npos || b == std::string::npos) return "";
  return text.substr(a, b - a);
}

// Both settings use a bin width of 0.001, which the mighistfile header prints as 0.001000.
const char *EVENTS = "mig-histogram=ALL:0.001:mighistfile\nskyline=YES:0.001:skylinefile\n";

TEST(EventRuns, TwoPopulationsWriteTheFilesTheTablesAndThePages) {
  run_dir dir("qa_snp_n");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(run(dir, std::string("outfile=outfile\n") + EVENTS), 0) << slurp(dir.file("stdout"));

  const std::string hist = slurp(dir.file("mighistfile"));
  // rfind with position 0 tests for a prefix: the header must open the file.
  EXPECT_EQ(hist.rfind("# Raw record of the events histogram for all parameters and all loci\n"
                       "# The time interval is set to 0.001000\n", 0), 0u);
  EXPECT_NE(hist.find("# Parameter-number Parameter\n#      1    Theta_1\n#      2    Theta_2\n"
                      "#      3    M_(2,1)\n#      4    M_(1,2)\n"),
            std::string::npos);
  EXPECT_NE(hist.find("# Locus 3 is sum over all loci, when there are more than 1 locus\n"), std::string::npos);
  // Every locus's histogram of a position sums to one (or holds nothing).
  std::map<std::pair<long, long>, double> sums;
  std::istringstream lines(hist);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    long locus, position, bin;
    double age, events, mrca;
    // All six columns must parse; otherwise events could be added to the sum without ever having
    // been set.
    ASSERT_EQ(std::sscanf(line.c_str(), "%ld\t%ld\t%ld\t%lf\t%lf\t%lf", &locus, &position, &bin, &age, &events,
                          &mrca), 6) << line;
    sums[{locus, position}] += events;
  }
  // Without this a file of headers alone would pass, as the loop below would have nothing to
  // check.
  ASSERT_FALSE(sums.empty());
  // The loop below accepts a sum of 0, so this one position, Theta_1 at locus 1, must really hold
  // events.
  EXPECT_NEAR(sums[std::make_pair(1L, 1L)], 1.0, 1e-4);
  for (const auto &[key, sum] : sums)
    EXPECT_TRUE(std::fabs(sum - 1.0) < 1e-4 || sum == 0.0) << key.first << " " << key.second << " " << sum;

  const std::string sky = slurp(dir.file("skylinefile"));
  EXPECT_EQ(sky.rfind("# Raw record of the skyline histogram for all parameters and all loci\n", 0), 0u);
  // A data row that starts with 1, 1, 1; the leading newline ties the match to the start of a
  // line.
  EXPECT_NE(sky.find("\n1\t1\t1\t"), std::string::npos);

  const std::string out = slurp(dir.file("outfile"));
  for (const char *text : {"\n\nParameter changes over time\n---------------------------\nSEE IN PDF FILE AND SKYLINE FILE\n",
                           "\nLocus: 1   Parameter: Theta_1\nTime        Parameter       Frequency of visit\n",
                           "\n\nEvents over time\n--------------------\n\n",
                           "Approximate Summary of coalescence and migration events",
                           "Time and probability of most recent common ancestor", "Over all loci\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  // The skyline section comes before the event section, an order that between() relies on in the
  // summary test.
  EXPECT_LT(out.find("Parameter changes over time"), out.find("Events over time"));

  const std::string pdf = slurp(dir.file("outfile.pdf"));
  for (const char *text : {"Summary of parameter values through time over all loci",
                           "Summary of parameter values through RECENT time over all loci",
                           "Summary of events through time over all loci", "Freq. for ",
                           "Summary statistics of events through time",
                           "Time and probability of location of most recent common ancestor",
                           "Legend for Skyline and Event plots", "Event histograms:"})
    EXPECT_TRUE(pdf_has(pdf, text)) << text;
}

TEST(EventRuns, ASummaryRunReadsTheSkylineBackAndRedrawsTheSections) {
  run_dir dir("qa_seq_s");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(run(dir, std::string("outfile=outfile\n") + EVENTS), 0) << slurp(dir.file("stdout"));
  // The summary run reports to outfile.sum, so the first report stays in place for the comparison.
  ASSERT_EQ(run(dir, std::string("outfile=outfile.sum\nread-summary=YES\n") + EVENTS), 0)
      << slurp(dir.file("stdout"));
  const std::string first = slurp(dir.file("outfile"));
  const std::string again = slurp(dir.file("outfile.sum"));
  const std::string skyline = between(first, "Parameter changes over time", "Events over time");
  ASSERT_FALSE(skyline.empty());
  // The sections must agree character for character, so a value that changes in its printed digits
  // on the way through the files fails here.
  EXPECT_EQ(between(again, "Parameter changes over time", "Events over time"), skyline);
  // One population: the event summaries come from the shares alone.
  const std::string events = between(first, "Approximate Summary", "Time and probability");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(between(again, "Approximate Summary", "Time and probability"), events);
  // Both runs name the same PDF, so this looks at the file as it stands after the summary run.
  EXPECT_TRUE(pdf_has(slurp(dir.file("outfile.pdf")), "Legend for Skyline and Event plots"));
}

TEST(EventRuns, ARecoveredRunAppendsItsRecordsToTheFiles) {
  run_dir dir("qa_seq_s");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(run(dir, std::string("outfile=outfile\n") + EVENTS), 0) << slurp(dir.file("stdout"));
  ASSERT_EQ(run(dir, std::string("outfile=outfile.rec\nrecover=YES\n") + EVENTS), 0) << slurp(dir.file("stdout"));
  auto count = [](const std::string &text, const std::string &what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Each run writes the header once. Exactly two means the recovered run kept the first records
  // and added its own; one would mean that it replaced the file or wrote nothing.
  EXPECT_EQ(count(slurp(dir.file("mighistfile")), "# Raw record of the events histogram"), 2);
  EXPECT_EQ(count(slurp(dir.file("skylinefile")), "# Raw record of the skyline histogram"), 2);
  EXPECT_NE(slurp(dir.file("outfile.rec")).find("Events over time"), std::string::npos);
}

TEST(EventRuns, TheSkylineWithoutEventRecordingWritesNothing) {
  run_dir dir("qa_seq_s");
  ASSERT_FALSE(dir.path.empty());
  // EVENTS without its mig-histogram line: the run must still end with status 0, but the skyline
  // has no recorded events to build on.
  ASSERT_EQ(run(dir, "outfile=outfile\nskyline=YES:0.001:skylinefile\n"), 0) << slurp(dir.file("stdout"));
  // Tested with exists() because even an empty file would be wrong here.
  EXPECT_FALSE(exists(dir.file("skylinefile")));
  EXPECT_FALSE(exists(dir.file("mighistfile")));
  const std::string out = slurp(dir.file("outfile"));
  EXPECT_EQ(out.find("Parameter changes over time"), std::string::npos);
  EXPECT_EQ(out.find("Events over time"), std::string::npos);
  // The legend page follows whenever the skyline is asked for.
  EXPECT_TRUE(pdf_has(slurp(dir.file("outfile.pdf")), "Legend for Skyline and Event plots"));
}

}  // namespace
