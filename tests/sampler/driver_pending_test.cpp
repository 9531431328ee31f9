#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// The driver's empty stand-ins (src/*/driver_pending.cpp) must go as soon as
// the real service is defined: in a static library the linker takes
// whichever definition it meets first, so a stand-in left behind could
// silently replace the real code in the program.
TEST(PendingStubs, NoStandInShadowsARealDefinition)
{
    std::string bin = TOLVARY_BINARY;
    std::string dir = bin.substr(0, bin.find_last_of('/'));
    std::string cmd = "nm -C --defined-only " + dir + "/libtolvary_*.a 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::set<std::string>> where;  // function -> objects
    std::string object;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        if (l.size() > 3 && l.compare(l.size() - 3, 3, ".o:") == 0) {
            object = l.substr(0, l.size() - 1);
            continue;
        }
        // "<address> T <symbol>"; compared by name, so that a real
        // definition with other parameters also retires the stand-in
        if (l.size() > 19 && l[17] == 'T' && l[16] == ' ' && l[18] == ' ') {
            std::string symbol = l.substr(19);
            where[symbol.substr(0, symbol.find('('))].insert(object);
        }
    }
    pclose(p);
    ASSERT_FALSE(where.empty()) << "no libraries found next to " << bin;
    std::string shadowed;
    for (const auto &[symbol, objects] : where) {
        bool stub = objects.count("driver_pending.cpp.o") > 0;
        if (stub && objects.size() > 1)
            shadowed += "  " + symbol + "\n";
    }
    EXPECT_TRUE(shadowed.empty()) << "stand-ins to delete from src/*/driver_pending.cpp:\n" << shadowed;
}

} // namespace
