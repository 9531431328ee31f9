#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sampler/heating.h"
#include "sampler/tree.h"

namespace {

// n chains with their options; chain i has heat heats[i].
struct ladder {
    std::vector<worldoptions> wopts;
    std::vector<worlddata> wdatas;
    std::vector<world *> chains;
    explicit ladder(const std::vector<double> &heats)
        : wopts(heats.size()), wdatas(heats.size())
    {
        for (size_t i = 0; i < heats.size(); ++i) {
            world *w = nullptr;
            create_world(&w, 1);
            w->wopt = &wopts[i];
            w->wdata = &wdatas[i];
            w->heat = heats[i];
            w->cold = i == 0;
            w->chainnumber = static_cast<long>(i);
            w->likelihood.assign(10, 0.0);
            w->maxnumlike = 10;
            w->numlike = 1;
            chains.push_back(w);
        }
        wopts[0].heated_chains = static_cast<long>(heats.size());
    }
    ~ladder()
    {
        for (world *w : chains) {
            delete w->treetimes;
            w->treetimes = nullptr;
            w->wopt = nullptr;
            w->wdata = nullptr;
            delete w;
        }
    }
    world **u() { return chains.data(); }
};

TEST(AdvanceCloneLike, GrowsTheTraceOnlyAfterAcceptedUpdates)
{
    ladder l({1.0});
    world *w = l.chains[0];
    w->likelihood[0] = -42.0;
    long G = 0;
    advance_clone_like(w, 0, &G);
    EXPECT_EQ(G, 0);
    EXPECT_EQ(w->numlike, 1);
    advance_clone_like(w, 3, &G);
    EXPECT_EQ(G, 1);
    EXPECT_EQ(w->numlike, 2);
    EXPECT_DOUBLE_EQ(w->likelihood[1], -42.0);
    // Reaching the capacity enlarges it by 100 entries.
    for (int i = 0; i < 8; ++i)
        advance_clone_like(w, 1, &G);
    EXPECT_EQ(G, 9);
    EXPECT_EQ(w->numlike, 10);
    EXPECT_EQ(w->maxnumlike, 110);
    EXPECT_EQ(w->likelihood.size(), 110u);
    EXPECT_DOUBLE_EQ(w->likelihood[9], -42.0);
}

TEST(AdjustTemperatures, WithoutSwapsEveryGapShrinks)
{
    // temperatures 1, 2, 4
    ladder l({1.0, 0.5, 0.25});
    adjust_temperatures(l.u(), 3, 0, 10000);
    EXPECT_DOUBLE_EQ(l.chains[2]->averageheat, 4.0);  // nothing reached yet: the current temperature
    adjust_temperatures(l.u(), 3, 999, 10000);  // not an adaptation point
    EXPECT_DOUBLE_EQ(l.chains[1]->heat, 0.5);
    adjust_temperatures(l.u(), 3, 1000, 10000);
    EXPECT_DOUBLE_EQ(l.chains[0]->heat, 1.0);
    EXPECT_DOUBLE_EQ(1.0 / l.chains[1]->heat, 1.0 + 0.9);
    EXPECT_DOUBLE_EQ(1.0 / l.chains[2]->heat, 1.0 + 0.9 + 1.8);
    // one point reached: the average is the temperature run at before it
    EXPECT_DOUBLE_EQ(l.chains[1]->averageheat, 2.0);
    EXPECT_DOUBLE_EQ(l.chains[0]->averageheat, 1.0);
}

// The average temperature is the mean over the adaptation points reached,
// over replicates too; it was divided by every possible point and zeroed
// per replicate, which put heated chains below the cold chain's 1.0.
TEST(AdjustTemperatures, AverageRunsOverThePointsReachedInEveryReplicate)
{
    using adjust_fn = void (*)(world **, long, long, long);
    for (adjust_fn adjust : {adjust_fn(adjust_temperatures), adjust_fn(adjust_temperatures_bounded)}) {
        ladder l({1.0, 0.5, 0.25});
        std::vector<double> seen[3];
        for (int replicate = 0; replicate < 3; ++replicate) {
            adjust(l.u(), 3, 0, 100000);
            // only two of the hundred possible points are reached
            for (long s : {1000L, 2000L}) {
                for (long i = 1; i < 3; ++i)
                    seen[i].push_back(1.0 / l.chains[i]->heat);
                adjust(l.u(), 3, s, 100000);
            }
        }
        for (long i = 1; i < 3; ++i) {
            double mean = 0.0;
            for (double t : seen[i])
                mean += t / static_cast<double>(seen[i].size());
            EXPECT_NEAR(l.chains[i]->averageheat, mean, 1e-12) << "chain " << i;
            EXPECT_GT(l.chains[i]->averageheat, 1.0) << "chain " << i;
        }
        EXPECT_DOUBLE_EQ(l.chains[0]->averageheat, 1.0);
    }
}

TEST(AdjustTemperatures, ManySwapsWidenAGapBelow1000Only)
{
    ladder l({1.0, 0.5, 1.0 / 2000.0});
    l.chains[0]->swapped = 10;
    l.chains[1]->swapped = 12;
    adjust_temperatures(l.u(), 3, 2000, 10000);
    EXPECT_DOUBLE_EQ(1.0 / l.chains[1]->heat, 1.0 + 1.1);
    EXPECT_DOUBLE_EQ(1.0 / l.chains[2]->heat, 1.0 + 1.1 + 1998.0);
    for (world *w : l.chains)
        EXPECT_EQ(w->swapped, 0);
}

// Frequent swaps widened every gap by a tenth at each adaptation point
// without end (below 1000): over a run the ladder thinned out beside the
// cold chain and thermodynamic integration lost a log unit on a case that
// static heating gets right. A gap now never opens wider than the
// configured ladder's, and rare swaps still close one.
TEST(AdjustTemperatures, GapsNeverOpenWiderThanTheConfiguredLadder)
{
    ladder l({1.0, 1.0 / 1.5, 1.0 / 3.0, 1.0 / 1000.0});
    l.wopts[0].temperatures = {1.0, 1.5, 3.0, 1000.0};
    adjust_temperatures(l.u(), 4, 0, 100000);
    for (long s = 1000; s <= 50000; s += 1000) {
        l.chains[0]->swapped = 40;  // cold and chain 2 swap often
        l.chains[1]->swapped = 40;
        l.chains[2]->swapped = 0;   // the hottest pair never does
        adjust_temperatures(l.u(), 4, s, 100000);
        double previous = 1.0;
        for (long i = 1; i < 4; ++i) {
            const double t = 1.0 / l.chains[static_cast<size_t>(i)]->heat;
            ASSERT_GT(t, previous) << "chain " << i << " at " << s;
            previous = t;
        }
    }
    EXPECT_DOUBLE_EQ(1.0 / l.chains[1]->heat, 1.5);
    EXPECT_DOUBLE_EQ(1.0 / l.chains[2]->heat, 3.0);
    // The top gap closed by 0.9 at each of the 50 points.
    EXPECT_NEAR(1.0 / l.chains[3]->heat, 3.0 + 997.0 * std::pow(0.9, 50), 1e-9);
}

TEST(AdjustTemperatures, ShortRunKeepsTemperaturesAsAverages)
{
    ladder l({1.0, 0.5});
    adjust_temperatures(l.u(), 2, 0, 999);
    EXPECT_DOUBLE_EQ(l.chains[1]->averageheat, 2.0);
    adjust_temperatures_bounded(l.u(), 2, 0, 999);
    EXPECT_DOUBLE_EQ(l.chains[1]->averageheat, 2.0);
}

TEST(AdjustTemperaturesBounded, WithoutSwapsHeatsAreEvenlySpaced)
{
    ladder l({1.0, 0.9, 0.8, 0.1, 0.01});
    adjust_temperatures_bounded(l.u(), 5, 1000, 100000);
    EXPECT_DOUBLE_EQ(l.chains[1]->heat, 1.0 - 1.0 / 4.0);
    EXPECT_DOUBLE_EQ(l.chains[2]->heat, 1.0 - 2.0 / 4.0);
    EXPECT_DOUBLE_EQ(l.chains[3]->heat, 1.0 - 3.0 / 4.0);
    EXPECT_DOUBLE_EQ(l.chains[4]->heat, 0.01);  // the bound stays
}

TEST(HeatedSwap, NoSwapWithoutPairOrInterval)
{
    ladder one({1.0});
    one.wopts[0].heating_interval = 1;
    heated_swap(one.u(), &one.wopts[0]);
    EXPECT_EQ(one.wopts[0].heatedswap_counter, 0);

    ladder two({1.0, 0.5});
    two.wopts[0].heating_interval = 0;
    heated_swap(two.u(), &two.wopts[0]);
    EXPECT_EQ(two.wopts[0].heatedswap_counter, 0);
    two.wopts[0].heating_interval = 1;
    two.wopts[0].noswap = 1;
    heated_swap(two.u(), &two.wopts[0]);
    EXPECT_EQ(two.wopts[0].heatedswap_counter, 0);
}

TEST(ChanceSwapTree, EqualLikelihoodsNeverSwap)
{
    ladder l({1.0, 0.5});
    l.chains[0]->likelihood[0] = -10.0;
    l.chains[1]->likelihood[0] = -10.0;
    EXPECT_EQ(chance_swap_tree(l.chains[1], l.chains[0]), 0);
    EXPECT_EQ(l.chains[0]->swapped, 0);
}

TEST(ChanceSwapTree, SwapExchangesTraceEndsAndTimeListsOnly)
{
    ladder l({1.0, 0.5});
    world *cold = l.chains[0];
    world *hot = l.chains[1];
    cold->likelihood[0] = -1000.0;
    hot->likelihood[0] = -10.0;  // the hot chain's genealogy is far better: certain swap
    cold->G = 0;
    hot->G = 0;
    timelist *tc = cold->treetimes;
    timelist *th = hot->treetimes;
    EXPECT_EQ(chance_swap_tree(hot, cold), 1);
    EXPECT_DOUBLE_EQ(cold->likelihood[0], -10.0);
    EXPECT_DOUBLE_EQ(hot->likelihood[0], -1000.0);
    EXPECT_EQ(cold->treetimes, th);
    EXPECT_EQ(hot->treetimes, tc);
    EXPECT_DOUBLE_EQ(cold->heat, 1.0);
    EXPECT_DOUBLE_EQ(hot->heat, 0.5);
    EXPECT_EQ(cold->swapped, 1);
    EXPECT_EQ(hot->swapped, 0);
}

std::string heating_line(ladder &l)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    print_heating_progress2(f, &l.wopts[0], l.u());
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s.substr(s.find(' ') + 3);  // drop the clock time
}

TEST(PrintHeatingProgress, FourValuesAndAnEllipsisFromFiveChains)
{
    ladder four({1.0, 0.5, 0.25, 0.125});
    for (int i = 0; i < 4; ++i) {
        four.chains[i]->averageheat = 1 << i;
        four.chains[i]->accept_freq = 0.1 * (i + 1);
        four.chains[i]->swaps = i;
    }
    EXPECT_EQ(heating_line(four), "4 chains: Temp(1,2,4,8) Acc(0.10,0.20,0.30,0.40) Swap(0,1,2)\n");
    ladder five({1.0, 0.5, 0.25, 0.125, 0.1});
    EXPECT_EQ(heating_line(five), "5 chains: Temp(1,1,1,1,...) Acc(0.00,0.00,0.00,0.00,...) Swap(0,0,0,...)\n");
    // fewer than four chains: only the chains that exist are read
    ladder two({1.0, 0.5});
    two.chains[1]->averageheat = 2.0;
    EXPECT_EQ(heating_line(two), "2 chains: Temp(1,2,0,0) Acc(0.00,0.00,0.00,0.00) Swap(0,0,0)\n");
}

} // namespace
