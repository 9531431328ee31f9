#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sampler/driver.h"

namespace {

struct cmdline_case {
    std::vector<std::string> args;
    int decision;
    std::string parmfile;
    int simulator;
};

TEST(CheckParmfile, SwitchesAndParmfileName)
{
    const std::vector<cmdline_case> cases = {
        {{}, 0, "parmfile", 0},
        {{"-nomenu", "-menu"}, 1, "parmfile", 0},
        {{"-menu", "-nomenu"}, 2, "parmfile", 0},
        {{"a", "b"}, 0, "b", 0},
        {{"-x", "my parm"}, 0, "my parm", 0},
        {{"-s", "pf", "-nomenu"}, 2, "pf", 1},
        {{"-mxyz"}, 1, "parmfile", 0},
    };
    for (const auto &c : cases) {
        std::vector<char *> argv;
        std::string prog = "tolvary";
        argv.push_back(prog.data());
        std::vector<std::string> copy = c.args;
        for (auto &a : copy)
            argv.push_back(a.data());
        std::string parmfile = "parmfile";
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
    EXPECT_EXIT(check_parmfile(2, argv, parmfile), ::testing::ExitedWithCode(1), "");
}

TEST(SetUsemenu, SwitchOverridesParmfileSetting)
{
    EXPECT_EQ(set_usemenu(1, 0), 1);
    EXPECT_EQ(set_usemenu(2, 1), 0);
    EXPECT_EQ(set_usemenu(0, 1), 1);
    EXPECT_EQ(set_usemenu(0, 0), 0);
}

} // namespace
