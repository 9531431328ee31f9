#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sampler/progress.h"

namespace {

// Collects what a writer prints into a stream.
template <class F> std::string captured(F write)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    write(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST(PrintMenuLocus, ReplicatePartOnlyWithReplicates)
{
    worldoptions wopt;
    world w;
    w.wopt = &wopt;
    w.curreplicate = 2;
    std::string line = captured([&](FILE *f) { print_menu_locus(f, &w, 4); });
    EXPECT_EQ(line.substr(8), "   Locus 5:\n");
    wopt.replicate = 1;
    line = captured([&](FILE *f) { print_menu_locus(f, &w, 4); });
    EXPECT_EQ(line.substr(8), "   Locus 5: Replicate 3\n");
}

// Parameter rows of the FST table, three populations, M as given:
// Theta1..3, M2->1 M3->1, M1->2 M3->2, M1->3 M2->3.
TEST(PrintResultParam, DiagonalAndMissingValues)
{
    const double v[] = {0.01, 0.00005, -1, 1.5, 0.000001, 2, 3, 4, 5};
    EXPECT_EQ(captured([&](FILE *f) { print_result_param(f, v, 3, 0, 1); }),
              " 0.01000 -------  1.5000  0.0000 \n");
    EXPECT_EQ(captured([&](FILE *f) { print_result_param(f, v, 3, 1, 1); }),
              "5.00e-05  2.0000 -------  3.0000 \n");
    // a Theta of -1 makes every value of its row unknown
    EXPECT_EQ(captured([&](FILE *f) { print_result_param(f, v, 3, 2, 1); }),
              "     -        -        -    -------\n");
    // Theta x M when M is not reported
    EXPECT_EQ(captured([&](FILE *f) { print_result_param(f, v, 3, 1, 0); }),
              "5.00e-05  0.0001 -------  0.0002 \n");
}

TEST(PrintResultHeader, SixthPopulationStartsAnIndentedLine)
{
    worldoptions wopt;
    world w;
    w.wopt = &wopt;
    w.numpop = 6;
    char *buf = nullptr;
    size_t len = 0;
    w.outfile = open_memstream(&buf, &len);
    print_result_header("T", &w);
    std::fclose(w.outfile);
    std::string s(buf, len);
    std::free(buf);
    EXPECT_NE(s.find(" 5,+    \n" + std::string(38, ' ') + " 6,+    \n"), std::string::npos) << s;
    EXPECT_NE(s.find("M [m/mu]"), std::string::npos);
}

TEST(PrognoseTime, IndeterminateBeforeAnyUpdate)
{
    worldoptions wopt;
    wopt.progress = 1;
    world w;
    w.wopt = &wopt;
    char text[255] = "";
    prognose_time(text, &w);
    EXPECT_STREQ(text, "indeterminate");
    w.starttime = std::time(nullptr) - 100;
    w.treesdone = 10;
    w.treestotal = 20;
    prognose_time(text, &w);
    EXPECT_NE(std::string(text), "indeterminate");
    EXPECT_GT(std::string(text).size(), 10u);
}

} // namespace
