#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "foundation/version.h"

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

const std::string version_line =
    std::string("Tolvary version: ") + TOLVARY_VERSION + ", subversion: " + TOLVARY_VERSION_DATE + "\n";

TEST(Main, VersionSwitchPrintsVersionAndOperatingSystemAndExitsMinusOne)
{
    // Only the second letter counts, so -vanilla is -version; the switch
    // ends the program before any parmfile is read.
    for (const char *arg : {"-version", "-v", "-vanilla", "no-such-parmfile -version"}) {
        auto [rc, out] = run_tolvary(arg);
        EXPECT_EQ(rc, 255) << arg;
        EXPECT_EQ(out, version_line + "Operating System:  Linux\n") << arg;
    }
}

TEST(Main, HelpSwitchPrintsCommandLineOptionsAndExitsMinusOne)
{
    for (const char *arg : {"-help", "-h", "-hxyz"}) {
        auto [rc, out] = run_tolvary(arg);
        EXPECT_EQ(rc, 255) << arg;
        ASSERT_EQ(out.rfind(version_line, 0), 0u) << out;
        size_t contact_end = out.find('\n', version_line.size());
        ASSERT_NE(contact_end, std::string::npos);
        std::string contact = out.substr(version_line.size(), contact_end - version_line.size());
        EXPECT_EQ(contact.front(), '(');
        EXPECT_EQ(contact.back(), ')');
        EXPECT_EQ(out.substr(contact_end + 1),
                  "\ncommandline options:\n"
                  "-version  # shows the current version and exits\n"
                  "-help     # show this menu and exit\n"
                  "\n"
                  "-nomenu   # does not display menu, use this for batch jobs\n"
                  "-menu     # forces the display of the menu\n"
                  "\n");
    }
}

} // namespace
