// End to end through the built program: a run that keeps its samples in the
// bayesallfile must report what a run with the samples in memory reports
// (same seed), a read-summary run of the file must reproduce the posterior
// table, and a recovery run of an interrupted file must finish it.
//
// Data: tests/data/allfile_seq2pop, two populations of three sequences, two
// loci (12 and 10 sites).
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/program_run.h"

namespace {

const long kSteps = 200;  // long-sample: 199 samples per locus

using program_run::slurp;

// Every run here reads the two-population sequence fixture.
struct run_dir : program_run::run_dir {
  run_dir() : program_run::run_dir("allfile_seq2pop", "allfile") {}
};

// Writes a parmfile (the settings in `extra` last) and runs the program in
// the directory; true when it exits with status 0.
bool run(const run_dir &dir, const std::string &parm, const std::string &extra) {
  const std::string text = "################################################################\n"
                           "# Parmfile for Tolvary, bayesallfile end-to-end check\n"
                           "menu=NO\nprogress=NO\ndatatype=SequenceData\ninfile=infile\n"
                           "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\n"
                           "burn-in=10\nlong-inc=5\nlong-sample=" +
                           std::to_string(kSteps) + "\n" + extra + "end\n";
  return program_run::run_parmfile(dir, text, parm, parm + ".stdout") == 0;
}

// Lines of a plain or gzip file (gzread reads both).
std::vector<std::string> read_lines(const std::string &name) {
  std::vector<std::string> lines;
  gzFile f = gzopen(name.c_str(), "r");
  if (f == nullptr) return lines;
  std::string text;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> sample_lines(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const auto &l : lines)
    if (!l.empty() && l[0] != '#' && l[0] != 'S') out.push_back(l);
  return out;
}

std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> f;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, '\t')) f.push_back(cell);
  return f;
}

// The "Bayesian estimates" block of a report, from its title to the rule
// that closes it.
std::string estimates_block(const std::string &report) {
  const size_t start = report.find("Bayesian estimates");
  if (start == std::string::npos) return "";
  size_t rules = 0, pos = start;
  while (rules < 2) {
    const size_t next = report.find("\n---", pos);
    if (next == std::string::npos) return report.substr(start);
    pos = next + 4;
    ++rules;
  }
  return report.substr(start, report.find('\n', pos) - start);
}

// Rows of the table: "<locus> <parameter>" to the seven numbers.
std::map<std::string, std::vector<double>> estimates(const std::string &report) {
  std::map<std::string, std::vector<double>> rows;
  std::istringstream in(estimates_block(report));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string locus, name;
    std::vector<double> v(7);
    if (!(f >> locus >> name)) continue;
    bool ok = true;
    for (double &x : v) ok = ok && static_cast<bool>(f >> x);
    if (ok) rows[locus + " " + name] = v;
  }
  return rows;
}

std::map<std::string, long> lines_per_pair(const std::vector<std::string> &samples) {
  std::map<std::string, long> count;
  for (const auto &l : samples) {
    const auto f = split_tabs(l);
    if (f.size() > 2) count[f[1] + "/" + f[2]] += 1;
  }
  return count;
}

}  // namespace

// The file's columns line up with its column names, every sample is there,
// and the posterior table agrees with the run that kept its samples in
// memory. Values are written with four to five significant digits, so a
// sample near a bin edge may land one bin over: the summaries of every locus
// agree within two bins (prior 0 .. 0.1 for Theta, 0 .. 5000 for M, 1500
// bins), the means to the written precision.
TEST(AllfileEndToEnd, SamplesInTheFileGiveTheInMemoryPosterior) {
  run_dir mem, file;
  ASSERT_TRUE(run(mem, "parmfile", "outfile=outfile\nbayes-allfile=NO\n"));
  ASSERT_TRUE(run(file, "parmfile", "outfile=outfile\nbayes-allfile=YES:1:bayesallfile.gz\n"));

  const auto lines = read_lines(file.file("bayesallfile.gz"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "# Tolvary 1.0.0");
  std::string names;
  for (const auto &l : lines)
    if (!l.empty() && l[0] == 'S') names = l;
  EXPECT_EQ(names,
            "Steps\tLocus\tReplicate\tlnPost\tlnDataL\tlnPrbGParam\tlnPrior\ttreeintervals\t"
            "treelength\tTheta_1\tTheta_2\tM_2_1\tM_1_2\tmL_harmonic");
  const auto samples = sample_lines(lines);
  for (const auto &l : samples) ASSERT_EQ(split_tabs(l).size(), 14u) << l;
  const auto pairs = lines_per_pair(samples);
  EXPECT_EQ(pairs.at("1/1"), kSteps - 1);
  EXPECT_EQ(pairs.at("2/1"), kSteps - 1);

  const auto a = estimates(slurp(mem.file("outfile")));
  const auto b = estimates(slurp(file.file("outfile")));
  ASSERT_EQ(a.size(), 12u);  // two loci and all loci, four parameters
  ASSERT_EQ(b.size(), a.size());
  for (const auto &[key, va] : a) {
    if (key.rfind("All", 0) == 0) continue;  // the product of loci: see below
    const double bin = key.find("Theta") != std::string::npos ? 0.1 / 1500 : 5000.0 / 1500;
    const auto &vb = b.at(key);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(va[k], vb[k], 2.01 * bin) << key << " column " << k;
    EXPECT_NEAR(va[6], vb[6], 1e-3 * std::fabs(va[6])) << key << " mean";
  }
  // The loci of this small data set barely overlap, so the combined
  // posterior sits in their tails; it still must agree to a few percent.
  // The mean weighs the far tails most, so it gets a little more room.
  for (const char *key : {"All Theta_1", "All Theta_2", "All M_2->1", "All M_1->2"})
    for (int k = 0; k < 7; ++k)
      EXPECT_NEAR(a.at(key)[k], b.at(key)[k], (k == 6 ? 0.05 : 0.03) * std::fabs(a.at(key)[k]))
          << key << " " << k;
}

// A summary run of an old file reads the model block and the samples and
// prints the very table of the run that wrote the file; a temporary file is
// gone after the run and gives the same table as a kept one; a plain file
// reads back as a gzip file does.
TEST(AllfileEndToEnd, ReadSummaryAndTemporaryAndPlainFilesReproduceTheTable) {
  run_dir dir;
  ASSERT_TRUE(run(dir, "parmfile", "outfile=outfile\nbayes-allfile=YES:1:bayesallfile.gz\n"));
  ASSERT_TRUE(run(dir, "parm_sum",
                  "outfile=outfile.sum\nbayes-allfile=YES:1:bayesallfile.gz\nread-summary=YES\n"));
  const std::string table = estimates_block(slurp(dir.file("outfile")));
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(estimates_block(slurp(dir.file("outfile.sum"))), table);
  EXPECT_NE(slurp(dir.file("parm_sum.stdout")).find("0> loci         = 2"), std::string::npos);

  ASSERT_TRUE(run(dir, "parm_temp", "outfile=outfile.temp\nbayes-allfile=TEMP:1:tempfile.gz\n"));
  EXPECT_NE(access(dir.file("tempfile.gz").c_str(), F_OK), 0) << "temporary file kept";
  EXPECT_EQ(estimates_block(slurp(dir.file("outfile.temp"))), table);

  ASSERT_TRUE(run(dir, "parm_plain", "outfile=outfile.plain\nbayes-allfile=YES:1:plainfile\n"));
  const std::string head = slurp(dir.file("plainfile")).substr(0, 9);
  EXPECT_EQ(head, "# Tolvary");  // not compressed
  EXPECT_EQ(estimates_block(slurp(dir.file("outfile.plain"))), table);
}

// Rows of the marginal-likelihood table with heating: locus number to the
// thermodynamic, Bezier and harmonic-mean values.
std::map<long, std::vector<double>> marginal_rows(const std::string &report) {
  std::map<long, std::vector<double>> rows;
  const size_t start = report.find("Locus      Raw Thermodynamic score");
  if (start == std::string::npos) return rows;
  std::istringstream in(report.substr(start));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.rfind("  All", 0) == 0) break;
    std::istringstream f(line);
    long locus;
    std::vector<double> v(3);
    if (f >> locus >> v[0] >> v[1] >> v[2]) rows[locus] = v;
  }
  return rows;
}

// With heating, a summary run takes every chain's mean log likelihood and
// the harmonic mean back from the file's last line of each locus. A line is
// written before its step enters the sums, so the summary lags the run by
// one step of 199: the values agree to a few hundredths.
TEST(AllfileEndToEnd, ReadSummaryRestoresTheMarginalLikelihoods) {
  run_dir dir;
  const std::string heat = "heating=YES:1:{1.0,1.5,3.0,1000000.0}\n";
  ASSERT_TRUE(run(dir, "parmfile", heat + "outfile=outfile\nbayes-allfile=YES:1:bayesallfile.gz\n"));
  ASSERT_TRUE(run(dir, "parm_sum",
                  heat + "outfile=outfile.sum\nbayes-allfile=YES:1:bayesallfile.gz\nread-summary=YES\n"));
  const auto a = marginal_rows(slurp(dir.file("outfile")));
  const auto b = marginal_rows(slurp(dir.file("outfile.sum")));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), a.size());
  for (const auto &[locus, va] : a)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.at(locus)[k], va[k], 0.1) << "locus " << locus << " column " << k;
}

// A divergence model (population 2 splits from 1, no migration): its mean
// and spread have columns of their own and read back into the table.
TEST(AllfileEndToEnd, ReadSummaryOfADivergenceModel) {
  run_dir dir;
  const std::string model = "custom-migration={*d0*}\n";
  ASSERT_TRUE(run(dir, "parmfile", model + "outfile=outfile\nbayes-allfile=YES:1:div.gz\n"));
  const auto lines = read_lines(dir.file("div.gz"));
  std::string names;
  for (const auto &l : lines)
    if (!l.empty() && l[0] == 'S') names = l;
  EXPECT_NE(names.find("\tTheta_1\tTheta_2\tD_2_1\tS_2_1\tmL_harmonic"), std::string::npos) << names;
  for (const auto &l : sample_lines(lines)) ASSERT_EQ(split_tabs(l).size(), 14u) << l;
  ASSERT_TRUE(run(dir, "parm_sum",
                  model + "outfile=outfile.sum\nbayes-allfile=YES:1:div.gz\nread-summary=YES\n"));
  const std::string table = estimates_block(slurp(dir.file("outfile")));
  EXPECT_NE(table.find("D_2->1"), std::string::npos);
  EXPECT_EQ(estimates_block(slurp(dir.file("outfile.sum"))), table);
}

// Time-dependent multipliers (three time elements of width 0.002, so two
// free ones: e2 and e3): one column per free element and estimated
// parameter after the parameters, one row per locus and all loci in the
// text table and the PDF's, and the same rows from a read-summary run of the
// file and from a run that kept its samples in memory (same seed; the file
// rounds to four or five digits, so within two bins of 99.99 / 1500).
TEST(AllfileEndToEnd, TimeDependentMultipliersAreColumnsAndRowsThatReadBack) {
  const std::string sky = "mig-histogram=ALL:0.002:mighistfile\nskyline=PARAM:4:0.002:skylinefile\n";
  run_dir file, mem;
  ASSERT_TRUE(run(file, "parmfile", sky + "outfile=outfile\nbayes-allfile=YES:1:sky.gz\n"));
  ASSERT_TRUE(run(mem, "parmfile", sky + "outfile=outfile\nbayes-allfile=NO\n"));
  const auto lines = read_lines(file.file("sky.gz"));
  std::string names;
  for (const auto &l : lines)
    if (!l.empty() && l[0] == 'S') names = l;
  EXPECT_NE(names.find("\tM_1_2\tSky_Theta_1_e2\tSky_Theta_1_e3\tSky_Theta_2_e2\tSky_Theta_2_e3\t"
                       "Sky_M_2_1_e2\tSky_M_2_1_e3\tSky_M_1_2_e2\tSky_M_1_2_e3\tmL_harmonic"),
            std::string::npos)
      << names;
  const auto samples = sample_lines(lines);
  ASSERT_EQ(samples.size(), 2u * (kSteps - 1));
  bool moved = false;
  for (const auto &l : samples) {
    const auto f = split_tabs(l);
    ASSERT_EQ(f.size(), 22u) << l;
    for (size_t k = 13; k < 21; ++k) {
      const double m = std::stod(f[k]);
      ASSERT_TRUE(m >= 0.01 && m <= 100.0) << l;
      moved = moved || m != 1.0;
    }
  }
  EXPECT_TRUE(moved) << "no multiplier ever left 1";

  const std::string report = slurp(file.file("outfile"));
  const auto rows = estimates(report);
  const char *sky_rows[] = {"Sky_Theta_1_e2", "Sky_Theta_1_e3", "Sky_Theta_2_e2", "Sky_Theta_2_e3",
                            "Sky_M_2->1_e2",  "Sky_M_2->1_e3",  "Sky_M_1->2_e2",  "Sky_M_1->2_e3"};
  const std::string pdf = slurp(file.file("outfile.pdf"));
  for (const char *name : sky_rows) {
    for (const char *locus : {"1", "2", "All"})
      EXPECT_EQ(rows.count(std::string(locus) + " " + name), 1u) << locus << " " << name << "\n" << report;
    // The PDF library writes '>' in a text as the octal escape \076.
    std::string drawn = name;
    const size_t arrow = drawn.find('>');
    if (arrow != std::string::npos) drawn.replace(arrow, 1, "\\076");
    EXPECT_NE(pdf.find("(" + drawn + ") Tj"), std::string::npos) << name;
  }
  EXPECT_NE(report.find("(Sky) element j covers the ages 0.002 x (j-1) to 0.002 x j"), std::string::npos);
  EXPECT_NE(report.find("(Sky) prior of every multiplier: uniform in ln(multiplier) on [0.01, 100]"), std::string::npos);

  ASSERT_TRUE(run(file, "parm_sum", sky + "outfile=outfile.sum\nbayes-allfile=YES:1:sky.gz\nread-summary=YES\n"));
  EXPECT_EQ(estimates_block(slurp(file.file("outfile.sum"))), estimates_block(report));

  const auto in_memory = estimates(slurp(mem.file("outfile")));
  const double bin = (100.0 - 0.01) / 1500;
  for (const char *name : sky_rows)
    for (const char *locus : {"1", "2"}) {
      const std::string key = std::string(locus) + " " + name;
      ASSERT_EQ(in_memory.count(key), 1u) << key;
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(in_memory.at(key)[k], rows.at(key)[k], 2.01 * bin) << key << " " << k;
      EXPECT_NEAR(in_memory.at(key)[6], rows.at(key)[6], 1e-3 * rows.at(key)[6]) << key << " mean";
    }
}

// A recovery run resumes the multipliers of the pair's last kept line, as
// it resumes Theta and M: after the resumed pair's own burn-in, in which
// the multipliers move a little, its first line lies nearer (in ln m) to the
// last kept line than to the start value 1. Before, the resumed chain began
// again at 1.
TEST(AllfileEndToEnd, RecoveryResumesTheMultipliersOfTheLastKeptLine) {
  const std::string sky = "mig-histogram=ALL:0.002:mighistfile\nskyline=PARAM:4:0.002:skylinefile\n";
  run_dir dir;
  ASSERT_TRUE(run(dir, "parmfile", sky + "outfile=outfile\nbayes-allfile=YES:1:sky\n"));
  std::string kept, last;
  {
    std::istringstream in(slurp(dir.file("sky")));
    std::string line;
    long locus2 = 0;
    while (std::getline(in, line)) {
      const bool sample = !line.empty() && line[0] != '#' && line[0] != 'S';
      if (sample && split_tabs(line)[1] == "2" && ++locus2 > 60) break;
      kept += line + "\n";
      if (sample) last = line;
    }
  }
  std::ofstream(dir.file("sky"), std::ios::trunc) << kept;
  ASSERT_TRUE(run(dir, "parm_rec", sky + "outfile=outfile.rec\nbayes-allfile=YES:1:sky\nrecover=YES\n"));
  const auto after = sample_lines(read_lines(dir.file("sky")));
  for (const auto &l : after) ASSERT_EQ(split_tabs(l).size(), 22u) << l;
  const auto at = std::find(after.begin(), after.end(), last);
  ASSERT_NE(at, after.end());
  ASSERT_NE(at + 1, after.end());
  const auto before = split_tabs(last), resumed = split_tabs(*(at + 1));
  double from_one = 0.0, from_last = 0.0, away = 0.0;
  for (size_t k = 13; k < 21; ++k) {
    const double b = std::log(std::stod(before[k])), r = std::log(std::stod(resumed[k]));
    away += std::fabs(b);
    from_one += std::fabs(r);
    from_last += std::fabs(r - b);
  }
  ASSERT_GT(away, 4.0) << "the kept line's multipliers lie near 1: " << last;
  EXPECT_LT(from_last, 0.5 * from_one) << last << "\n" << *(at + 1);
}

// Every interval-th sample is written; a recovery run of a file that is
// already complete finds nothing to do (with an interval above 1 too) and
// adds no line.
TEST(AllfileEndToEnd, IntervalFilesAreCompleteForTheRecoveryCheck) {
  run_dir dir;
  ASSERT_TRUE(run(dir, "parmfile", "outfile=outfile\nbayes-allfile=YES:3:every3.gz\n"));
  const auto before = sample_lines(read_lines(dir.file("every3.gz")));
  const auto pairs = lines_per_pair(before);
  EXPECT_EQ(pairs.at("1/1"), (kSteps - 1) / 3);
  EXPECT_EQ(pairs.at("2/1"), (kSteps - 1) / 3);
  ASSERT_TRUE(run(dir, "parm_rec",
                  "outfile=outfile.rec\nbayes-allfile=YES:3:every3.gz\nrecover=YES\n"));
  EXPECT_EQ(sample_lines(read_lines(dir.file("every3.gz"))), before);
  const std::string out = slurp(dir.file("parm_rec.stdout"));
  EXPECT_NE(out.find("Checking bayesallfile"), std::string::npos);
  // The recovery run prints the table of the run that wrote the file (a
  // pooled row may read n/a when the loci of this tiny data set do not
  // overlap at all).
  EXPECT_EQ(estimates_block(slurp(dir.file("outfile.rec"))), estimates_block(slurp(dir.file("outfile"))));
  EXPECT_GE(estimates(slurp(dir.file("outfile.rec"))).size(), 8u);
}

// An interrupted run: the gzip stream ends early (no trailer, the last line
// cut in the middle), as when the process is killed. The recovery run keeps
// the whole lines, drops the torn one, samples the rest of the unfinished
// locus and finishes with a file in which every locus has all its samples
// and every line all its columns.
TEST(AllfileEndToEnd, RecoveryOfAnInterruptedGzipFileFinishesTheRun) {
  run_dir dir;
  ASSERT_TRUE(run(dir, "parmfile", "outfile=outfile\nbayes-allfile=YES:1:bayesallfile.gz\n"));
  const auto lines = read_lines(dir.file("bayesallfile.gz"));
  // Keep the header, locus 1, the first 60 lines of locus 2 and half of the
  // next line, in a stream that is flushed but never closed.
  std::string kept;
  long locus2 = 0;
  for (const auto &l : lines) {
    const bool is2 = l.rfind("\t2\t") != std::string::npos && !l.empty() && l[0] != '#' &&
                     l[0] != 'S' && split_tabs(l)[1] == "2";
    if (is2 && ++locus2 > 60) {
      kept += l.substr(0, l.size() / 2);
      break;
    }
    kept += l + "\n";
  }
  {
    const std::string name = dir.file("bayesallfile.gz");
    gzFile f = gzopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    gzwrite(f, kept.data(), static_cast<unsigned>(kept.size()));
    gzflush(f, Z_SYNC_FLUSH);
    // Copy the bytes written so far before the trailer is added.
    std::ifstream partial(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(partial)), std::istreambuf_iterator<char>());
    gzclose(f);
    std::ofstream cut(name, std::ios::binary | std::ios::trunc);
    cut << bytes;
  }
  ASSERT_EQ(lines_per_pair(sample_lines(read_lines(dir.file("bayesallfile.gz")))).at("2/1"), 61);

  ASSERT_TRUE(run(dir, "parm_rec",
                  "outfile=outfile.rec\nbayes-allfile=YES:1:bayesallfile.gz\nrecover=YES\n"));
  const auto after = sample_lines(read_lines(dir.file("bayesallfile.gz")));
  for (const auto &l : after) ASSERT_EQ(split_tabs(l).size(), 14u) << l;
  const auto pairs = lines_per_pair(after);
  EXPECT_EQ(pairs.at("1/1"), kSteps - 1);
  EXPECT_EQ(pairs.at("2/1"), kSteps - 1);
  // The resumed run goes on after the last kept sample: every step of locus
  // 2 (long-inc 5) is there once, in order.
  std::vector<long> steps2;
  for (const auto &l : after) {
    const auto f = split_tabs(l);
    if (f[1] == "2") steps2.push_back(std::stol(f[0]));
  }
  ASSERT_EQ(steps2.size(), static_cast<size_t>(kSteps - 1));
  for (long i = 0; i < kSteps - 1; ++i) ASSERT_EQ(steps2[static_cast<size_t>(i)], 5 * (i + 1)) << i;
  const std::string out = slurp(dir.file("parm_rec.stdout"));
  EXPECT_NE(out.find("  199 \n   60 \n"), std::string::npos) << out;
  const auto rows = estimates(slurp(dir.file("outfile.rec")));
  EXPECT_EQ(rows.size(), 12u);
  // Locus 1 was not run again: its row is the interrupted run's.
  const auto first = estimates(slurp(dir.file("outfile")));
  for (const char *key : {"1 Theta_1", "1 Theta_2", "1 M_2->1", "1 M_1->2"})
    EXPECT_EQ(rows.at(key), first.at(key)) << key;
  // A second recovery finds the file complete and leaves it alone.
  ASSERT_TRUE(run(dir, "parm_rec2",
                  "outfile=outfile.rec2\nbayes-allfile=YES:1:bayesallfile.gz\nrecover=YES\n"));
  EXPECT_EQ(sample_lines(read_lines(dir.file("bayesallfile.gz"))), after);
}

// Re-summary of damaged bayesallfiles (plain, made from a whole one). A file
// that is cut, or misses samples of a locus, still gives its tables, but with
// warnings in the terminal and the report that name the line and the locus;
// a file that cannot be summarised (empty, no header, header cut, model
// line whose numbers do not fit) is a user error naming the line, status 1,
// never an uncaught exception or an empty table with status 0.
TEST(AllfileEndToEnd, ReadSummaryOfADamagedFileNamesTheDamage) {
  run_dir dir;
  ASSERT_TRUE(run(dir, "parmfile", "outfile=outfile\nbayes-allfile=YES:1:whole\n"));
  const std::string whole = slurp(dir.file("whole"));
  const size_t names = whole.find("\nSteps\t") + 1;
  const size_t body = whole.find('\n', names) + 1;
  const long header_lines = static_cast<long>(std::count(whole.begin(), whole.begin() + body, '\n'));
  // Line numbers of the file: the first sample is line header_lines + 1.
  const size_t model = whole.find("#$ 2 2 4 ");
  ASSERT_NE(model, std::string::npos);
  const long model_line = static_cast<long>(std::count(whole.begin(), whole.begin() + model, '\n')) + 1;
  const std::string model_text = whole.substr(model, whole.find('\n', model) - model);
  // Locus 1's first 120 samples and half of the 121st.
  size_t cut = body;
  for (int i = 0; i < 120; ++i) cut = whole.find('\n', cut) + 1;
  const std::string torn = whole.substr(0, cut + 20);
  auto with_model = [&](const std::string &line) {
    std::string t = whole;
    t.replace(model, model_text.size(), line);
    return t;
  };
  const struct {
    const char *label;
    std::string text;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {"cut inside locus 1", torn, 0,
       {"line " + std::to_string(header_lines + 121) + ": the file ends inside this line; it is not used",
        "the file is cut inside the samples of locus 1 (120 kept)", "locus 2 has no samples"}},
      {"locus 2 missing", whole.substr(0, cut), 0, {"locus 2 has no samples (the header names 2 loci)"}},
      {"empty", "", 1, {"the file is empty"}},
      {"no header", whole.substr(body), 1, {"line 1: the file has no model block"}},
      {"header cut", whole.substr(0, model + model_text.size() + 1), 1,
       {"the file ends after line " + std::to_string(model_line) + ", inside the model block of its header"}},
      {"negative populations", with_model("#$ 3 -2 4 1 3 1"), 1,
       {"line " + std::to_string(model_line) + ": the model line \"#$ 3 -2 4 1 3 1\" does not fit together"}},
      {"no populations", with_model("#$ 3 0 0 1 3 1"), 1,
       {"line " + std::to_string(model_line) + ": the model line \"#$ 3 0 0 1 3 1\" does not fit together"}},
      {"loci past any run", with_model("#$ 100000000000 2 4 0 1 1"), 1,
       {"line " + std::to_string(model_line) +
        ": the model line \"#$ 100000000000 2 4 0 1 1\" does not fit together: more loci (at most 1000000)"}},
      {"words in the model line", with_model("#$ 2 two 4 0 1 1"), 1,
       {"line " + std::to_string(model_line) + ": the model line \"#$ 2 two 4 0 1 1\" must hold six whole numbers"}},
  };
  for (const auto &c : cases) {
    {
      std::ofstream f(dir.file("damaged"), std::ios::binary | std::ios::trunc);
      f << c.text;
    }
    const int status = program_run::run_parmfile(
        dir,
        "################################################################\n# Parmfile for Tolvary\n"
        "menu=NO\nprogress=NO\ndatatype=SequenceData\ninfile=infile\noutfile=outfile.sum\n"
        "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\nburn-in=10\nlong-inc=5\n"
        "long-sample=200\nbayes-allfile=YES:1:damaged\nread-summary=YES\nend\n",
        "parm_sum", "said");
    const std::string said = slurp(dir.file("said"));
    EXPECT_EQ(status, c.status) << c.label << "\n" << said;
    for (const std::string &text : c.said)
      EXPECT_NE(said.find(text), std::string::npos) << c.label << ": " << text << "\n" << said;
    if (c.status == 0) {
      // The report carries the word as well, and the table is there.
      const std::string report = slurp(dir.file("outfile.sum"));
      EXPECT_NE(report.find(c.said.back()), std::string::npos) << c.label;
      EXPECT_FALSE(estimates(report).empty()) << c.label;
    } else {
      EXPECT_NE(said.find("ERROR: bayesallfile damaged, " + c.said.back()), std::string::npos) << c.label;
    }
  }
}
