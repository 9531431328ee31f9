/*
 * Checks the sampler's chain setup: creating a world, turning its migration parameters into
 * cumulative probability rows, filling its options from the user's option record, and laying out
 * the marginal-likelihood block. The migration tests attach options and data to a chain, set its
 * layout and parameters, then call precalc_world, which must run before reprecalc_world can
 * refresh a single row. Expected values are small enough to work out by hand. Each test builds its
 * own chain or option record and releases it, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// Releases a chain whose options and data live on the test's stack: they are
// detached first, so free_world releases only what the chain owns.
void release_chain(world *w)
{
    w->wopt = nullptr;
    w->wdata = nullptr;
    free_world(w, nullptr);
}

// A chain with three populations: parameter vector
// Theta1 Theta2 Theta3 | M2->1 M3->1 | M1->2 M3->2 | M1->3 M2->3
struct three_pop_chain {
    // The chain stores the addresses of these two members, so the fixture must stay where it was
    // constructed. The destructor body runs before members are destroyed, so both still exist
    // while release_chain detaches them.
    worldoptions wopt;
    worlddata wdata;
    world *w = nullptr;
    three_pop_chain()
    {
        create_world(&w, 1);
        w->wopt = &wopt;
        w->wdata = &wdata;
        w->numpop = 3;
        w->numpop2 = 9;
        // Population i owns the half-open slot range mstartlist[i] to mendlist[i]: slots 3 and 4
        // for the first, 5 and 6 for the second, 7 and 8 for the third. Slots 0 to 2 hold the
        // Thetas.
        w->mstartlist = {3, 5, 7};
        w->mendlist = {5, 7, 9};
        w->param0 = {0.01, 0.02, 0.03, 100, 300, 0, 0, 50, 150};
        wopt.custm2 = "*********";
    }
    ~three_pop_chain() { release_chain(w); }
};

TEST(CreateWorld, StartsEmptyWithMostNegativeProbG)
{
    world *w = nullptr;
    world *r = create_world(&w, 4);
    EXPECT_EQ(r, w);
    EXPECT_EQ(w->loci, 4);
    EXPECT_EQ(w->probg, -DBL_MAX);
    EXPECT_EQ(w->root, nullptr);
    free_world(w, nullptr);
}

TEST(PrecalcWorld, RowsAreCumulativeNormalisedAndZeroRowsStayZero)
{
    three_pop_chain c;
    // Positions 5 and 6 match the two zero rates in param0, the whole row of the second
    // population.
    c.wopt.custm2 = "*****00**";
    precalc_world(c.w);
    world *w = c.w;
    // Row 0 sums 100 + 300 = 400. Its entries are running sums divided by that total: 100/400 =
    // 0.25, then 400/400 = 1.
    EXPECT_DOUBLE_EQ(w->mig0list[0], 400.0);
    EXPECT_DOUBLE_EQ(w->migproblist[0][0], 0.25);
    EXPECT_DOUBLE_EQ(w->migproblist[0][1], 1.0);
    // all immigration into population 2 is zero
    EXPECT_DOUBLE_EQ(w->mig0list[1], 0.0);
    // With a row total of 0 there is nothing to normalise by, so the entries are expected to be 0
    // rather than NaN from 0/0.
    EXPECT_DOUBLE_EQ(w->migproblist[1][0], 0.0);
    EXPECT_DOUBLE_EQ(w->migproblist[1][1], 0.0);
    EXPECT_EQ(w->nzero[1], 2);
    EXPECT_DOUBLE_EQ(w->migproblist[2][0], 0.25);
    // The rates are M whatever use-M says; Theta does not divide them.
    c.wopt.usem = 0;
    precalc_world(w);
    EXPECT_DOUBLE_EQ(w->mig0list[2], 200.0);
}

TEST(PrecalcWorld, GeographicWeightsScaleTheRates)
{
    three_pop_chain c;
    c.wdata.geo = {1, 1, 1, 2.0, 0.5, 1, 1, 1, 1};
    precalc_world(c.w);
    // Weights apply per slot before summing: 100 * 2.0 + 300 * 0.5 = 350, so the first cumulative
    // entry is 200/350.
    EXPECT_DOUBLE_EQ(c.w->mig0list[0], 350.0);
    EXPECT_DOUBLE_EQ(c.w->migproblist[0][0], 200.0 / 350.0);
}

TEST(ReprecalcWorld, RebuildsOnlyTheRowOfAMigrationSlot)
{
    three_pop_chain c;
    precalc_world(c.w);
    c.w->param0[7] = 150;  // M1->3
    c.w->param0[3] = 300;  // M2->1, its row is not rebuilt below
    reprecalc_world(c.w, 7);
    // Slot 7 lies in the third population's range, so row 2 becomes 150 + 150 = 300. Row 0 would
    // total 600 if rebuilt; the old 400 shows it was left alone.
    EXPECT_DOUBLE_EQ(c.w->mig0list[2], 300.0);
    EXPECT_DOUBLE_EQ(c.w->migproblist[2][0], 0.5);
    EXPECT_DOUBLE_EQ(c.w->mig0list[0], 400.0);
    // a Theta slot changes nothing
    c.w->param0[0] = 5;
    reprecalc_world(c.w, 0);
    EXPECT_DOUBLE_EQ(c.w->mig0list[0], 400.0);
}

TEST(PrecalcWorld, OnePopulationHasNoMigrationSlots)
{
    worldoptions wopt;
    worlddata wdata;
    world *w = nullptr;
    create_world(&w, 1);
    w->wopt = &wopt;
    w->wdata = &wdata;
    w->numpop = 1;
    w->numpop2 = 1;
    // Equal start and end make the range empty, so the row total and the zero count both stay 0.
    w->mstartlist = {1};
    w->mendlist = {1};
    w->param0 = {0.01};
    precalc_world(w);
    EXPECT_DOUBLE_EQ(w->mig0list[0], 0.0);
    EXPECT_EQ(w->nzero[0], 0);
    release_chain(w);
}

} // namespace

#include "config/options.h"

namespace {

TEST(FillWorldoptions, PerLocusListsReachEveryLocus)
{
    options *o = nullptr;
    create_options(&o);
    init_options(o);
    o->mutation_own = 1;
    o->mutation_estimate = 0;
    // Two rates for a count of four: the last one, 2.0, is repeated to fill the list. The emptied
    // scalar list below is filled with 1.0 instead.
    o->mutation_rates = {0.5, 2.0};
    o->mutation_rates_count = 4;
    o->inheritance_scalars.clear();
    o->inheritance_scalars_count = 0;
    o->skyline_param = 1;
    o->skyline_param_count = 1;
    o->bayes = 0;
    o->long_sample = 300;
    worldoptions wopt;
    fill_worldoptions(&wopt, o, 2);
    EXPECT_EQ(wopt.mu_rates, (std::vector<double>{0.5, 2.0, 2.0, 2.0}));
    EXPECT_DOUBLE_EQ(wopt.lmu_rates[1], std::log(2.0));
    EXPECT_EQ(wopt.inheritance_scalars, (std::vector<double>{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(o->mutation_rates.size(), 4u);  // the option record holds them too
    EXPECT_EQ(wopt.timeelements, 2);          // skyline=PARAM:1 still has two elements
    EXPECT_EQ(wopt.autotune, 0);
    EXPECT_DOUBLE_EQ(wopt.autotune_acceptance, 32.0);
    EXPECT_DOUBLE_EQ(wopt.loglsteps, std::log(300.0));
    destroy_options(o);
    delete o;
}

TEST(FillWorldoptions, NonPositiveRateGivesRateOne)
{
    options *o = nullptr;
    create_options(&o);
    init_options(o);
    o->mutation_own = 1;
    o->mutation_estimate = 0;
    o->mutation_rates = {0.0, 3.0};
    o->mutation_rates_count = 2;
    worldoptions wopt;
    fill_worldoptions(&wopt, o, 1);
    // A rate of 0 has no finite logarithm; replacing it with 1 gives a log of 0 and leaves the
    // valid 3.0 beside it unchanged.
    EXPECT_DOUBLE_EQ(wopt.mu_rates[0], 1.0);
    EXPECT_DOUBLE_EQ(wopt.lmu_rates[0], 0.0);
    EXPECT_DOUBLE_EQ(wopt.mu_rates[1], 3.0);
    destroy_options(o);
    delete o;
}

TEST(SetupMarginalBlock, RowsFollowTheLayout)
{
    world *w = nullptr;
    create_world(&w, 3);
    setup_marginal_block(w, 2);
    // With 3 loci and 2 as the second argument the block holds 21 values. Counted from bfscale,
    // hmscale starts at 3, bfmeans at 9 with 3 * 2 entries, hm at 15 and bfcount at 18, whose 3
    // entries end the block at 21.
    EXPECT_EQ(w->bf.size(), 3u * (2 + 5));
    EXPECT_EQ(w->hmscale, w->bfscale + 3);
    EXPECT_EQ(w->bfmeans, w->bfscale + 9);
    EXPECT_EQ(w->hm, w->bfmeans + 6);
    EXPECT_EQ(w->bfcount, w->hm + 3);
    // The scale entries checked here start at the lowest float, so any larger value can replace
    // them as a maximum, while hmscale and bfcount start at 0.
    EXPECT_EQ(w->bfscale[2], -FLT_MAX);
    EXPECT_EQ(w->hmscale2[0], -FLT_MAX);
    EXPECT_EQ(w->hmscale[1], 0.0);
    EXPECT_EQ(w->bfcount[2], 0.0);
    free_world(w, nullptr);
}

} // namespace
