#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "foundation/version.h"

namespace {

// Runs the built program and returns its exit status and standard output.
std::pair<int, std::string> run_tolvary_cmd(const std::string &cmd)
{
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

std::pair<int, std::string> run_tolvary(const std::string &args)
{
    return run_tolvary_cmd(std::string(TOLVARY_BINARY) + " " + args + " 2>&1");
}

// The same, run in directory `dir`.
std::pair<int, std::string> run_tolvary_in(const std::string &dir, const std::string &args)
{
    return run_tolvary_cmd("cd " + dir + " && " + std::string(TOLVARY_BINARY) + " " + args + " 2>&1");
}

const std::string version_line =
    std::string("Tolvary version: ") + TOLVARY_VERSION + ", subversion: " + TOLVARY_VERSION_DATE + "\n";

// The usage block that -help prints after the version and contact lines.
const std::string usage_text =
    "Usage: tolvary [parmfile] [-nomenu | -menu]\n"
    "  parmfile  the run's settings; without it \"parmfile\" in the current folder is read,\n"
    "            and when there is none the menu starts with the default settings\n"
    "            (its W command writes a commented parmfile)\n"
    "\n"
    "commandline options:\n"
    "-version  # shows the current version and exits\n"
    "-help     # show this menu and exit\n"
    "\n"
    "-nomenu   # does not display menu, use this for batch jobs\n"
    "-menu     # forces the display of the menu\n"
    "\n";

TEST(Main, VersionSwitchPrintsVersionAndOperatingSystemAndSucceeds)
{
    // The switch ends the program before any parmfile is read.
    for (const char *arg : {"-version", "-v", "--version", "no-such-parmfile -version"}) {
        auto [rc, out] = run_tolvary(arg);
        EXPECT_EQ(rc, 0) << arg;
        EXPECT_EQ(out, version_line + "Operating System:  Linux\n") << arg;
    }
}

TEST(Main, HelpSwitchPrintsTheUsageNamingTheParmfileAndSucceeds)
{
    for (const char *arg : {"-help", "-h", "--help", "no-such-parmfile --help"}) {
        auto [rc, out] = run_tolvary(arg);
        EXPECT_EQ(rc, 0) << arg;
        ASSERT_EQ(out.rfind(version_line, 0), 0u) << out;
        size_t contact_end = out.find('\n', version_line.size());
        ASSERT_NE(contact_end, std::string::npos);
        std::string contact = out.substr(version_line.size(), contact_end - version_line.size());
        EXPECT_EQ(contact.front(), '(');
        EXPECT_EQ(contact.back(), ')');
        EXPECT_EQ(out.substr(contact_end + 1), "\n" + usage_text) << arg;
    }
}

// Mistakes on the command line stop before any file is written: a folder
// holding a valid parmfile and data, and a previous run's outfile that must
// survive.
TEST(Main, CommandLineMistakesStopWithoutTouchingTheFolder)
{
    struct mistake {
        const char *args;
        int status;
        const char *says;
        bool keep_parmfile;
    };
    const mistake cases[] = {
        {"--nomenu-typo parmfile", 2, "tolvary: unknown option \"--nomenu-typo\"\nUsage: tolvary [parmfile]", true},
        {"-vanilla", 2, "tolvary: unknown option \"-vanilla\"\nUsage: tolvary [parmfile]", true},
        {"-x parmfile -nomenu", 2, "tolvary: unknown option \"-x\"", true},
        {"parmfle -nomenu", 1, "ERROR: The parmfile \"parmfle\" does not exist\nUsage: tolvary [parmfile]", true},
        {"parmfle", 1, "ERROR: The parmfile \"parmfle\" does not exist", true},
        {"-nomenu", 1, "ERROR: There is no parmfile \"parmfile\" in this folder, and without one the run needs the menu",
         false},
        // No terminal to answer the menu either.
        {"", 1, "ERROR: There is no parmfile \"parmfile\" in this folder", false},
    };
    for (const mistake &c : cases) {
        const std::string dir = testing::TempDir() + "tolvary_cmdline_mistake";
        std::string fixture = std::string(TOLVARY_TEST_DATA) + "/driver_run";
        std::string setup = "rm -rf " + dir + " && mkdir -p " + dir + " && cp " + fixture + "/infile " + dir +
                            " && echo previous > " + dir + "/outfile";
        if (c.keep_parmfile)
            setup += " && cp " + fixture + "/parmfile " + dir;
        ASSERT_EQ(std::system(setup.c_str()), 0);
        auto [rc, out] = run_tolvary_cmd("cd " + dir + " && " + std::string(TOLVARY_BINARY) + " " + c.args +
                                         " < /dev/null 2>&1");
        EXPECT_EQ(rc, c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
        EXPECT_EQ(out.find("Reading parmfile"), std::string::npos) << c.args;
        std::string kept;
        if (FILE *f = std::fopen((dir + "/outfile").c_str(), "r")) {
            char buf[64];
            kept.assign(buf, std::fread(buf, 1, sizeof buf, f));
            std::fclose(f);
        }
        EXPECT_EQ(kept, "previous\n") << c.args;
    }
}

// Runs the program on the fixture parmfile and data file of the driver in a
// fresh directory.
// `extra` is a parmfile line put before its "end" line.
std::pair<int, std::string> run_fixture(const std::string &dir, const std::string &args,
                                        const std::string &extra = "")
{
    std::string fixture = std::string(TOLVARY_TEST_DATA) + "/driver_run";
    std::string setup = "rm -rf " + dir + " && mkdir -p " + dir + " && cp " + fixture + "/parmfile " + fixture +
                        "/infile " + dir;
    if (!extra.empty())
        setup += " && sed -i 's/^end$/" + extra + "\\nend/' " + dir + "/parmfile";
    if (std::system(setup.c_str()) != 0)
        return {-1, ""};
    return run_tolvary_in(dir, args);
}

TEST(Main, NomenuRunsTheFixtureToTheEndOfTheRun)
{
    const std::string dir = testing::TempDir() + "tolvary_driver_run";
    auto [rc, out] = run_fixture(dir, "-nomenu parmfile");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("   Locus 1:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   Locus 2:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   Sampling ...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("   Program finished\n"), std::string::npos) << out;
    FILE *f = std::fopen((dir + "/outfile").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The progress lines go to the log file as well.
    std::string log;
    if (FILE *lf = std::fopen((dir + "/logfile").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, lf)) > 0)
            log.append(buf, n);
        std::fclose(lf);
    }
    EXPECT_NE(log.find("   Locus 1:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("   Locus 2:\n"), std::string::npos) << log;
}

TEST(Main, HeatedChainsRunAndReportAfterEveryReplicate)
{
    struct heating_case {
        const char *line;
        const char *progress;
    };
    // Without a temperature list the default ladder of four chains is used.
    for (const heating_case c : {heating_case{"heating=YES:1:{1.0,2.0}", "   2 chains: Temp("},
                                 heating_case{"heating=YES", "   4 chains: Temp(1,4,7,10) "},
                                 heating_case{"heating=ADAPTIVE:1:{1.0,1.5,3.0}", "   3 chains: Temp("}}) {
        const std::string dir = testing::TempDir() + "tolvary_driver_heat";
        auto [rc, out] = run_fixture(dir, "-nomenu parmfile", c.line);
        EXPECT_EQ(rc, 0) << c.line << "\n" << out;
        EXPECT_NE(out.find(c.progress), std::string::npos) << c.line << "\n" << out;
        EXPECT_NE(out.find("   Program finished\n"), std::string::npos) << c.line;
    }
}

TEST(Main, SimulatorSwitchStopsAfterTheFirstStartGenealogy)
{
    const std::string dir = testing::TempDir() + "tolvary_driver_s";
    auto [rc, out] = run_fixture(dir, "-nomenu -s parmfile");
    EXPECT_EQ(rc, 0) << out;
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.substr(out.size() - 3), ");\n");
    EXPECT_EQ(out.find("Sampling ..."), std::string::npos);
    EXPECT_EQ(out.find("Locus 2:"), std::string::npos);
}

} // namespace

namespace {

// The progress of the driver fixture (two loci, burn-in and sampling):
// the done fraction grows to 1 at the last report, and the forecasts say
// how long is left.
TEST(Main, ProgressFractionReachesOneAndForecastsSayWhatIsLeft)
{
    const std::string dir = testing::TempDir() + "tolvary_driver_progress";
    auto [rc, out] = run_fixture(dir, "-nomenu parmfile");
    ASSERT_EQ(rc, 0) << out;
    std::vector<double> fractions;
    for (size_t at = out.find(" done])"); at != std::string::npos; at = out.find(" done])", at + 1)) {
        const size_t open = out.rfind('[', at);
        fractions.push_back(std::stod(out.substr(open + 1, at - open - 1)));
    }
    ASSERT_GE(fractions.size(), 2u) << out;
    for (size_t i = 1; i < fractions.size(); ++i)
        EXPECT_GT(fractions[i], fractions[i - 1]) << out;
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0) << out;
    EXPECT_NE(out.find("   Burn-in will be complete in about "), std::string::npos) << out;
    // The fixture's burn-in=10 with long-inc=5.
    EXPECT_NE(out.find("   Burn-in: 50 steps are not used (burn-in=10 samples x long-inc=5 steps;"), std::string::npos)
        << out;
    EXPECT_NE(out.find("   Sampling will be complete in about "), std::string::npos) << out;
    EXPECT_EQ(out.find("complete in 0 seconds"), std::string::npos) << out;
    // Not a terminal: no self-updating line.
    EXPECT_EQ(out.find('\r'), std::string::npos);
}

} // namespace
