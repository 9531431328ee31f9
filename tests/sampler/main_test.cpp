#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the built program and returns its exit status and standard output.
std::pair<int, std::string> run_tolvary(const std::string &args)
{
    std::string cmd = std::string(TOLVARY_BINARY) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return {WEXITSTATUS(status), out};
}

TEST(Main, VersionSwitchPrintsVersionAndExitsMinusOne)
{
    auto [rc, out] = run_tolvary("-version");
    EXPECT_EQ(rc, 255);
    EXPECT_NE(out.find("1.0.0"), std::string::npos);
}

} // namespace
