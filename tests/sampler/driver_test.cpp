/*
 * Checks the decisions the driver takes around a run: command line switches, menu use, the mapping
 * of data populations to model populations, chain lengths, the heating ladder and the choice of an
 * update. The tests build their input by hand, call one function and compare its result and, where
 * it rewrites its arguments, those too. Error cases end the process, so they run as death tests in
 * a child that first sends standard output to standard error. The command line tests share the
 * global simulator flag, which has to be reset between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "sampler/driver.h"
#include "config/options.h"
#include "data/data.h"

namespace {

// decision is 0 without a menu switch, 1 for menu on and 2 for menu off; simulator is the value
// the global must have after the call.
struct cmdline_case {
    std::vector<std::string> args;
    int decision;
    std::string parmfile;
    int simulator;
};

TEST(CheckParmfile, SwitchesAndParmfileName)
{
    // The last switch wins, so -nomenu -menu gives 1, and so does the last plain argument: a b
    // leaves b as the parmfile. Without a plain argument the preset name stays.
    const std::vector<cmdline_case> cases = {
        {{}, 0, "parmfile", 0},
        {{"-nomenu", "-menu"}, 1, "parmfile", 0},
        {{"-menu", "-nomenu"}, 2, "parmfile", 0},
        {{"a", "b"}, 0, "b", 0},
        {{"my parm"}, 0, "my parm", 0},
        {{"-s", "pf", "-nomenu"}, 2, "pf", 1},
        {{"--menu"}, 1, "parmfile", 0},
        {{"-n"}, 2, "parmfile", 0},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        std::string prog = "tolvary";
        argv.push_back(prog.data());
        std::vector<std::string> copy = c.args;
        // By reference, because argv must point into the strings of copy; pointers into a loop
        // variable would dangle before the call.
        for (auto &a : copy)
            argv.push_back(a.data());
        std::string parmfile = "parmfile";
        // The -s switch sets this global; without the reset its 1 would carry over into the two
        // cases after it.
        simulator = 0;
        int decision = check_parmfile(static_cast<int>(argv.size()), argv.data(), parmfile);
        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(parmfile, c.parmfile);
        EXPECT_EQ(simulator, c.simulator);
    }
    simulator = 0;
}

TEST(CheckParmfile, OverlongParmfileNameIsAUserError)
{
    std::string prog = "tolvary";
    std::string name(PARMFILE_NAME_MAX + 1, 'p');
    char *argv[] = {prog.data(), name.data()};
    std::string parmfile = "parmfile";
    EXPECT_EXIT((dup2(2, 1), check_parmfile(2, argv, parmfile)), ::testing::ExitedWithCode(1),
                "ERROR: The parmfile name on the command line is longer than 1025 characters");
}

TEST(SetUsemenu, SwitchOverridesParmfileSetting)
{
    // The first argument is the decision of check_parmfile: 1 and 2 override the parmfile's
    // setting, 0 lets it through unchanged.
    EXPECT_EQ(set_usemenu(1, 0), 1);
    EXPECT_EQ(set_usemenu(2, 1), 0);
    EXPECT_EQ(set_usemenu(0, 1), 1);
    EXPECT_EQ(set_usemenu(0, 0), 0);
}

} // namespace

namespace {

// Errors are reported on standard output; death tests read standard error.
#define STDOUT_TO_STDERR() dup2(2, 1)

// A data record with `npop` populations and an option record with the
// given relabel list.
struct relabel_case {
    std::vector<long> labels;
    long npop;
    long expected;
};

TEST(CalculateNewpopNumpop, LabelsNameTheModelPopulations)
{
    const std::vector<relabel_case> cases = {
        {{}, 3, 3},           // default: each population its own label
        {{1, 1, 2}, 3, 2},    // two populations merged
        {{1, 2}, 3, 3},       // the third population gets label 3
        {{2, 1, 1}, 3, 2},
    };
    for (const auto &c : cases) {
        options o{};
        data d;
        d.numpop = c.npop;
        o.population_relabel = c.labels;
        o.population_relabel_count = static_cast<long>(c.labels.size());
        EXPECT_EQ(calculate_newpop_numpop(&o, &d), c.expected);
        EXPECT_EQ(o.relabelled_numpop, c.expected);
        EXPECT_EQ(o.population_relabel.size(), static_cast<size_t>(c.npop));
    }
}

TEST(CalculateNewpopNumpop, LongerListIsCutWithAWarning)
{
    options o{};
    data d;
    d.numpop = 2;
    // Only the first two labels survive the cut, so label 3 no longer counts and the result is 2,
    // not 3.
    o.population_relabel = {1, 2, 2, 3};
    o.population_relabel_count = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(calculate_newpop_numpop(&o, &d), 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Population number in datafile is smaller than in the relabel option!"), std::string::npos);
    EXPECT_EQ(o.population_relabel, (std::vector<long>{1, 2}));
}

TEST(CalculateNewpopNumpop, LabelsThatSkipANumberAreAUserError)
{
    // Labels must run from 1 without a gap: the first list lacks 2, the second lacks 1, the third
    // uses 0.
    for (std::vector<long> labels : {std::vector<long>{1, 3, 3}, std::vector<long>{2, 2, 2}, std::vector<long>{0, 1, 2}}) {
        options o{};
        data d;
        d.numpop = 3;
        o.population_relabel = labels;
        o.population_relabel_count = 3;
        EXPECT_EXIT((STDOUT_TO_STDERR(), calculate_newpop_numpop(&o, &d)), ::testing::ExitedWithCode(1), "population-relabel");
    }
}

TEST(SetBounds, LongAndShortChainsAndAWrongKind)
{
    options o{};
    o.long_inc = 20;
    o.long_sample = 300;
    o.long_chains = 1;
    o.short_inc = 100;
    o.short_sample = 500;
    o.short_chains = 10;
    long inc = 0, steps = 0, chains = 0;
    set_bounds(&inc, &steps, &chains, &o, 'l');
    EXPECT_EQ(inc, 20);
    EXPECT_EQ(steps, 300);
    EXPECT_EQ(chains, 1);
    // The 10 differs from the 1 left by the call before, so an output that was not written would
    // show.
    set_bounds(&inc, &steps, &chains, &o, 's');
    EXPECT_EQ(chains, 10);
    EXPECT_EXIT((STDOUT_TO_STDERR(), set_bounds(&inc, &steps, &chains, &o, 'x')), ::testing::ExitedWithCode(1), "Wrong chain type");
}

TEST(NumberOfChains, HeatingWithoutTemperaturesUsesTheDefaultLadder)
{
    options o{};
    o.heating = 0;
    o.heated_chains = 4;
    EXPECT_EQ(number_of_chains(&o), 1);  // a list left over from a switched-off heating line
    o.heating = 1;
    o.heated_chains = 1;
    EXPECT_EQ(number_of_chains(&o), 4);
    EXPECT_DOUBLE_EQ(o.heat[3], 10.0);
    // temperatures missing inside the list are completed, never zero
    options p{};
    p.heating = 1;
    p.heated_chains = 6;
    p.heat[0] = 1.0;
    p.heat[1] = 1.5;
    EXPECT_EQ(number_of_chains(&p), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(p.heat[i], 0.0);
    // a summary of an old run uses one chain
    p.read_summary = 1;
    EXPECT_EQ(number_of_chains(&p), 1);
}

// The cold chain runs at temperature 1 whatever the list says: a list that
// does not begin at 1, or that holds a temperature below 1, draws a warning
// and becomes 1 followed by the temperatures above 1.
TEST(NumberOfChains, ColdChainIsPutFirstAtTemperatureOne)
{
    struct ladder_case {
        std::vector<double> given, expected;
        bool warned;
    };
    // The ladder can change its length: the first list grows from four to five by the added 1, the
    // third shrinks from three to two as 0.5 is dropped. In the last list the 1 only moves to the
    // front, yet that warns too.
    const ladder_case cases[] = {
        {{2.0, 3.0, 9.0, 100.0}, {1.0, 2.0, 3.0, 9.0, 100.0}, true},
        {{1.0, 1.5, 3.0, 1e6}, {1.0, 1.5, 3.0, 1e6}, false},
        {{1.0, 0.5, 3.0}, {1.0, 3.0}, true},
        {{3.0, 1.0, 9.0}, {1.0, 3.0, 9.0}, true},
    };
    for (const ladder_case &c : cases) {
        options o{};
        o.heating = 1;
        o.heated_chains = static_cast<long>(c.given.size());
        for (size_t i = 0; i < c.given.size(); ++i)
            o.heat[i] = c.given[i];
        testing::internal::CaptureStdout();
        const long n = number_of_chains(&o);
        const std::string out = testing::internal::GetCapturedStdout();
        // Position 0 means the warning must be the first thing printed; the comparison with warned
        // also fails when a correct list draws it.
        EXPECT_EQ(out.find("WARNING: Heating: the cold chain runs at temperature 1.0") == 0, c.warned) << out;
        // Fatal on a mismatch, since the loop below indexes expected up to n and could run past
        // its end.
        ASSERT_EQ(n, static_cast<long>(c.expected.size())) << c.given[0];
        for (long i = 0; i < n; ++i)
            EXPECT_DOUBLE_EQ(o.heat[i], c.expected[static_cast<size_t>(i)]) << i;
    }
}

TEST(Updating, NoMatchingKindIsAnInternalError)
{
    worldoptions wopt;
    world w;
    w.wopt = &wopt;
    // With -1 for all six kinds none can be chosen, so the call has to reach its error exit.
    wopt.updateprob = {-1, -1, -1, -1, -1, -1};
    EXPECT_EXIT((STDOUT_TO_STDERR(), updating(&w)), ::testing::ExitedWithCode(1), "failure in choosing among updates -- ML");
}

} // namespace
