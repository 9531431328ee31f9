// The splitter script of the bayesallfile: one file per locus and
// replicate that Tracer reads (a header line, the state first, strictly
// increasing at one spacing, tab-separated).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/program_run.h"

namespace {

const std::string splitter = std::string(TOLVARY_TEST_DATA) + "/../../scripts/split-bayesallfile";

std::vector<std::string> lines_of(const std::string &name)
{
    std::ifstream in(name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, '\t');)
        fields.push_back(f);
    return fields;
}

// The trace format: a header whose first column is the state, then rows of
// as many numeric fields, the states strictly increasing at one spacing.
void expect_trace_format(const std::string &name, size_t samples)
{
    const std::vector<std::string> lines = lines_of(name);
    ASSERT_EQ(lines.size(), samples + 1) << name;
    const std::vector<std::string> header = fields_of(lines[0]);
    ASSERT_GE(header.size(), 3u) << lines[0];
    EXPECT_EQ(header[0], "state");
    for (const char *gone : {"Locus", "Replicate", "Steps"})
        for (const std::string &h : header)
            EXPECT_NE(h, gone);
    long previous = 0, spacing = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields_of(lines[i]);
        ASSERT_EQ(f.size(), header.size()) << name << " line " << i + 1;
        for (const std::string &v : f) {
            char *end = nullptr;
            std::strtod(v.c_str(), &end);
            EXPECT_TRUE(end != v.c_str() && *end == '\0') << name << ": " << v;
        }
        const long state = std::atol(f[0].c_str());
        if (i == 1)
            spacing = state;
        EXPECT_EQ(state - previous, spacing) << name << " line " << i + 1;
        previous = state;
    }
}

std::string run(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// A run of two loci with two replicates, the bayesallfile plain and
// compressed: four files, each readable as a trace; Tracer's own log
// reader takes every one when it is installed.
TEST(SplitBayesallfile, WritesOneTraceFilePerLocusAndReplicate)
{
    for (const char *allfile : {"bayesallfile", "bayesallfile.gz"}) {
        program_run::run_dir dir("infile.seq2pop", "split");
        const std::string parm = std::string("################################################################################\n"
                                             "# Parmfile for Tolvary: splitter fixture\n"
                                             "menu=NO\ndatatype=SequenceData\ninfile=infile\nrandom-seed=OWN:5\n"
                                             "progress=NO\nburn-in=10\nlong-inc=5\nlong-sample=20\n"
                                             "replicate=YES:2\nbayes-allfile=YES:1:") +
                                 allfile + "\nend\n";
        ASSERT_EQ(program_run::run_parmfile(dir, parm), 0) << program_run::slurp(dir.file("stdout"));
        const std::string header = run(std::string(allfile).size() > 12 ? "gzip -dc " + dir.file(allfile)
                                                                          : "cat " + dir.file(allfile));
        EXPECT_NE(header.find("# scripts/split-bayesallfile in the Tolvary source tree splits this file\n"),
                  std::string::npos);
        const std::string said = run("cd " + dir.path + " && sh " + splitter + " " + allfile + " trace");
        EXPECT_NE(said.find("trace.locus2.rep2.log: 19 samples"), std::string::npos) << said;
        EXPECT_EQ(said.find("numbered anew"), std::string::npos) << said;
        for (const char *part : {"locus1.rep1", "locus1.rep2", "locus2.rep1", "locus2.rep2"}) {
            const std::string name = dir.file(std::string("trace.") + part + ".log");
            expect_trace_format(name, 19);
            if (std::system("command -v loganalyser > /dev/null 2>&1") == 0) {
                const std::string report = run("loganalyser " + name);
                EXPECT_NE(report.find("Theta_1\t"), std::string::npos) << report;
                EXPECT_EQ(report.find("Exception"), std::string::npos) << report;
                EXPECT_EQ(report.find("not consistent"), std::string::npos) << report;
            }
        }
    }
}

// A locus whose steps repeat (as a recovered run can write them) is
// numbered anew at the spacing of its first step, with a word about it;
// a file without the column line is refused.
TEST(SplitBayesallfile, RepeatedStepsAreNumberedAnewAndForeignFilesRefused)
{
    program_run::run_dir dir("infile.seq2pop", "split_bad");
    {
        std::ofstream f(dir.file("all"));
        f << "# header\n#$ begin\n"
             "Steps\tLocus\tReplicate\tlnPost\tTheta_1\n"
             "10\t1\t1\t-5.0\t0.01\n20\t1\t1\t-5.5\t0.02\n20\t1\t1\t-5.5\t0.02\n30\t1\t1\t-6.0\t0.03\n"
             "10\t2\t1\t-1.0\t0.04\n20\t2\t1\t-1.5\t0.05\n";
    }
    std::string said = run("cd " + dir.path + " && sh " + splitter + " all");
    EXPECT_NE(said.find("locus 1, replicate 1: step 20 breaks the spacing of 10; its steps are numbered anew"),
              std::string::npos)
        << said;
    expect_trace_format(dir.file("all.locus1.rep1.log"), 4);
    expect_trace_format(dir.file("all.locus2.rep1.log"), 2);
    EXPECT_EQ(lines_of(dir.file("all.locus1.rep1.log")).back(), "40\t-6.0\t0.03");

    said = run("cd " + dir.path + " && (sh " + splitter + " infile 2>&1; echo status=$?)");
    EXPECT_NE(said.find("is not the column line"), std::string::npos) << said;
    EXPECT_NE(said.find("status=1"), std::string::npos) << said;
}

} // namespace
