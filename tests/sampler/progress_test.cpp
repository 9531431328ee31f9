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
    const struct {
        int replicate;
        const char *line;
    } cases[] = {{0, "   Locus 5:\n"}, {1, "   Locus 5: Replicate 3\n"}};
    for (const auto &c : cases) {
        worldoptions wopt;
        wopt.replicate = c.replicate;
        world w;
        w.wopt = &wopt;
        w.curreplicate = 2;
        EXPECT_EQ(captured([&](FILE *f) { print_menu_locus(f, &w, 4); }).substr(8), c.line) << c.replicate;
    }
}

// Parameter rows of the FST table, three populations, M as given:
// Theta1..3, M2->1 M3->1, M1->2 M3->2, M1->3 M2->3.
TEST(PrintResultParam, DiagonalAndMissingValues)
{
    const double v[] = {0.01, 0.00005, -1, 1.5, 0.000001, 2, 3, 4, 5};
    const struct {
        long row;
        int usem;
        const char *line;
    } cases[] = {
        {0, 1, " 0.01000 -------  1.5000  0.0000 \n"},
        {1, 1, "5.00e-05  2.0000 -------  3.0000 \n"},
        // a Theta of -1 makes every value of its row unknown
        {2, 1, "     -        -        -    -------\n"},
        // Theta x M when M is not reported
        {1, 0, "5.00e-05  0.0001 -------  0.0002 \n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(captured([&](FILE *f) { print_result_param(f, v, 3, c.row, c.usem); }), c.line)
            << "row " << c.row << " usem " << c.usem;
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

namespace {

// A clock the tests move by hand.
double fake_now = 0.0;
double fake_clock()
{
    return fake_now;
}

struct clock_scope {
    clock_scope(double start)
    {
        fake_now = start;
        set_progress_clock(fake_clock);
    }
    ~clock_scope()
    {
        set_progress_clock(nullptr);
        set_progress_status_terminal(0);
    }
};

TEST(ProgressArithmetic, FractionAndTimeLeft)
{
    struct fraction_case {
        long done, total;
        double fraction;
    };
    for (const fraction_case c : {fraction_case{0, 100, 0.0}, fraction_case{25, 100, 0.25},
                                  fraction_case{100, 100, 1.0}, fraction_case{130, 100, 1.0},
                                  fraction_case{5, 0, 0.0}, fraction_case{-3, 100, 0.0}})
        EXPECT_DOUBLE_EQ(done_fraction(c.done, c.total), c.fraction) << c.done << "/" << c.total;

    struct left_case {
        double fraction, elapsed, left;
    };
    for (const left_case c : {left_case{0.25, 10.0, 30.0}, left_case{0.5, 7.0, 7.0}, left_case{1.0, 99.0, 0.0},
                              left_case{0.0, 5.0, -1.0}})
        EXPECT_DOUBLE_EQ(seconds_left(c.fraction, c.elapsed), c.left) << c.fraction;

    // The cold chain's burn-in runs first; each heated chain's burn-in of
    // the same length follows it.
    struct burnin_case {
        long step, total, chains;
        double elapsed, left;
    };
    for (const burnin_case c : {burnin_case{10, 30, 1, 2.0, 4.0}, burnin_case{10, 30, 4, 2.0, 22.0},
                                burnin_case{30, 30, 1, 9.0, 0.0}, burnin_case{0, 30, 1, 1.0, -1.0}})
        EXPECT_DOUBLE_EQ(burnin_seconds_left(c.step, c.total, c.chains, c.elapsed), c.left)
            << c.step << " " << c.chains;
}

TEST(ProgressArithmetic, DurationsForPeople)
{
    struct duration_case {
        double seconds;
        const char *text;
    };
    for (const duration_case c :
         {duration_case{0.2, "0 s"}, duration_case{44.6, "45 s"}, duration_case{185, "3 min 05 s"},
          duration_case{7620, "2 h 07 min"}, duration_case{273600, "3 d 04 h"}, duration_case{-5, "0 s"}})
        EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
}

// At a steady pace the forecast end is the real end from the first update
// on, and the time left counts down to 0.
TEST(ProgressArithmetic, ForecastOfASteadyRunIsItsRealEnd)
{
    const double start = 1.0e9;
    clock_scope clock(start);
    worldoptions wopt;
    world w;
    w.wopt = &wopt;
    w.starttime = static_cast<std::time_t>(start);
    w.treestotal = 400;
    const double per_update = 2.0;
    const std::string real_end = end_time_text(start + 400 * per_update, 0.0);
    for (long done : {1L, 40L, 200L, 399L, 400L}) {
        w.treesdone = done;
        fake_now = start + static_cast<double>(done) * per_update;
        const double left = static_cast<double>(400 - done) * per_update;
        EXPECT_EQ(run_forecast_text(&w), end_time_text(fake_now, left) + ", in " + duration_text(left)) << done;
        EXPECT_EQ(end_time_text(fake_now, left), real_end) << done;
    }
    w.treesdone = 0;
    EXPECT_EQ(run_forecast_text(&w), "indeterminate");
}

TEST(ProgressArithmetic, ShortRunsShowSecondsLongOnesTheDate)
{
    const double now = 1.0e9;
    EXPECT_EQ(end_time_text(now, 59.0).size(), 8u);  // HH:MM:SS
    EXPECT_EQ(end_time_text(now, 59.0)[5], ':');
    EXPECT_GT(end_time_text(now, 2 * 86400.0).size(), 12u);  // HH:MM Month DD YYYY
}

// Two loci of two replicates: each replicate is a quarter of the run,
// whatever its burn-in or recovery did.
TEST(ProgressArithmetic, UpdatesThroughEachReplicate)
{
    world w;
    w.loci = 2;
    w.replicates = 2;
    w.treestotal = 2 * 2 * 150;
    const struct {
        long locus, replicate, updates;
    } cases[] = {{0, 0, 150}, {0, 1, 300}, {1, 0, 450}, {1, 1, 600}};
    for (const auto &c : cases)
        EXPECT_EQ(updates_through(&w, c.locus, c.replicate), c.updates) << c.locus << " " << c.replicate;
}

TEST(ProgressStatus, OneSelfUpdatingLineOnATerminal)
{
    clock_scope clock(1000.0);
    worldoptions wopt;
    wopt.progress = 1;
    world w;
    w.wopt = &wopt;
    w.starttime = 1000;
    w.loci = 2;
    w.locus = 0;
    w.replicates = 1;
    w.treestotal = 100;
    w.treesdone = 25;
    fake_now = 1010.0;
    set_progress_status_terminal(1);
    testing::internal::CaptureStdout();
    progress_status(&w, "sampling step", 3, 10);
    fake_now = 1010.5;  // within the second: no new line
    progress_status(&w, "sampling step", 4, 10);
    fake_now = 1012.0;
    w.treesdone = 50;
    progress_status(&w, "burn-in step", 5, 10, 10);
    progress_status_clear();
    progress_status_clear();  // nothing open any more
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\r   Locus 1/2: sampling step 3/10, run 0.250 done, 30 s left\033[K"
              "\r   Locus 1/2: burn-in step 5/10, run 0.600 done, 8 s left\033[K"
              "\r\033[K");
    // Not a terminal: nothing.
    set_progress_status_terminal(0);
    testing::internal::CaptureStdout();
    fake_now = 1100.0;
    progress_status(&w, "sampling step", 3, 10);
    progress_status_clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace

namespace {

// In the first seconds of a run the status line gives no time left: the
// start time has whole seconds, and a forecast from so little is noise.
TEST(ProgressStatus, NoTimeLeftInTheFirstSeconds)
{
    clock_scope clock(1000.5);
    worldoptions wopt;
    wopt.progress = 1;
    world w;
    w.wopt = &wopt;
    w.starttime = 1000;
    w.loci = 1;
    w.treestotal = 1000;
    w.treesdone = 1;
    set_progress_status_terminal(1);
    testing::internal::CaptureStdout();
    progress_status(&w, "burn-in step", 1, 500, 0);
    progress_status_clear();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\r   Locus 1/1: burn-in step 1/500, run 0.001 done\033[K\r\033[K");
}

} // namespace
