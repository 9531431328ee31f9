// Skyline: the weighted running mean of a bin, the expected values of
// hand-made intervals (coalescence, migration, divergence) and how they are
// spread over the bins, the preparation into standard errors, and the
// skylinefile.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "common/death.h"
#include "common/events_fixture.h"

using namespace events_test;

namespace {

const skyline_bin &sky(event_chain &c, long l, long position, long b) {
  return c.w.mighist[l].skybins[static_cast<size_t>(position)][static_cast<size_t>(b)];
}

// Position 0 of record h gets n empty bins; the values of values[b] go into
// bin b, each with weight 1.
void fill_skyline(mighist &h, long n, std::initializer_list<std::initializer_list<float>> values) {
  h.skybins[0].assign(static_cast<size_t>(n), skyline_bin{});
  h.skybincount[0] = n;
  size_t b = 0;
  for (const auto &bin : values) {
    for (float x : bin) calc_bin_average(&h.skybins[0][b], x, 1.0f);
    ++b;
  }
}

TEST(SkylineBin, WeightedRunningMeanAndTheTenfoldLimit) {
  skyline_bin b;
  calc_bin_average(&b, 1.0f, 1.0f);
  EXPECT_EQ(b.expected, 1.0f);
  EXPECT_EQ(b.count, 1.0f);
  EXPECT_EQ(b.weight, 1.0f);
  EXPECT_EQ(b.sumsq, 0.0f);
  // Second value 3 with weight 1: mean 2, weighted squared deviations 2.
  calc_bin_average(&b, 3.0f, 1.0f);
  EXPECT_FLOAT_EQ(b.expected, 2.0f);
  EXPECT_FLOAT_EQ(b.sumsq, 2.0f);
  EXPECT_EQ(b.count, 2.0f);
  EXPECT_EQ(b.last_expected, 3.0f);
  // A value above ten times the mean is not taken.
  calc_bin_average(&b, 25.0f, 1.0f);
  EXPECT_FLOAT_EQ(b.expected, 2.0f);
  EXPECT_EQ(b.count, 2.0f);
  // Unequal weights: 2 with weight 3 after the mean 2 (weight 1 each) moves
  // nothing but the running mean weight, (1 + 1 + 3) / 3.
  calc_bin_average(&b, 2.0f, 3.0f);
  EXPECT_FLOAT_EQ(b.expected, 2.0f);
  EXPECT_FLOAT_EQ(b.weight, 5.0f / 3.0f);
}

// One population, Theta 0.5, two lineages: the coalescence rate 2 x 1 / 0.5
// is the whole rate, so the expected Theta of an interval dt is 2 dt.
TEST(SkylineValues, ACoalescenceIntervalIsSpreadByTheShareOfEachBin) {
  const struct {
    double t0, t1;
    std::vector<std::pair<long, float>> weights;  // bin, weight
  } cases[] = {
      {0.1, 0.3, {{0, 0.4f}}},                          // inside bin 0: dt / w
      {0.4, 0.6, {{0, 0.2f}, {1, 0.2f}}},              // two bins: covered shares
      {0.4, 1.1, {{0, 0.2f}, {1, 1.0f}, {2, 0.2f}}},  // bins in between weigh 1
  };
  for (const auto &k : cases) {
    event_chain c(1, 1, 1);
    c.w.param0[0] = 0.5;
    long row[1] = {2};
    mighist &h = c.w.mighist[0];
    calculate_expected_values(h.skybins, h.skybincount, 'i', 0, 0, row, WIDTH, k.t1 - k.t0, k.t1, 1, &c.w);
    const long last = k.weights.back().first;
    // The bins grow only when the interval reaches past them.
    EXPECT_EQ(h.skybincount[0], last >= 1 ? last + 10 : 1) << k.t1;
    for (const auto &[bin, weight] : k.weights) {
      EXPECT_NEAR(sky(c, 0, 0, bin).weight, weight, 1e-6) << k.t1 << " bin " << bin;
      EXPECT_NEAR(sky(c, 0, 0, bin).expected, 2.0 * (k.t1 - k.t0), 1e-6) << k.t1 << " bin " << bin;
    }
    if (last >= 1) {
      EXPECT_EQ(sky(c, 0, 0, last + 1).count, 0.0f);
    }
  }
}

TEST(SkylineValues, MigrationAndDivergenceValuesGoToTheBinWhereTheIntervalStarts) {
  // Two populations, Thetas 0.5, M 1->2 = 10 (the only rate into 2), one
  // lineage in each, the divergence far in the past: the total rate is 10,
  // so the expected M of an interval of 0.25 is 1 / 0.25 = 4.
  event_chain c(2, 1, 1, 1);
  c.w.param0 = {0.5, 0.5, 0.0, 10.0, 50.0, 1.0};
  c.w.mig0list = {0.0, 10.0};
  long row[2] = {1, 1};
  mighist &h = c.w.mighist[0];
  calculate_expected_values(h.skybins, h.skybincount, 'm', 0, 1, row, WIDTH, 0.25, 1.2, 2, &c.w);
  EXPECT_FLOAT_EQ(sky(c, 0, 3, 1).expected, 4.0f);
  EXPECT_EQ(sky(c, 0, 3, 1).weight, 1.0f);
  EXPECT_EQ(sky(c, 0, 3, 2).count, 0.0f);
  // No lineage in the receiving population: -9, recorded as 0.
  long empty[2] = {2, 0};
  calculate_expected_values(h.skybins, h.skybincount, 'm', 1, 0, empty, WIDTH, 0.25, 0.3, 2, &c.w);
  EXPECT_EQ(sky(c, 0, 2, 0).count, 1.0f);
  EXPECT_EQ(sky(c, 0, 2, 0).expected, 0.0f);
  // A divergence records its own age, at the start of its interval.
  calculate_expected_values(h.skybins, h.skybincount, 'd', 0, 1, row, WIDTH, 1.0, 2.6, 2, &c.w);
  EXPECT_FLOAT_EQ(sky(c, 0, 4, 3).expected, 2.6f);
  EXPECT_EQ(sky(c, 0, 4, 5).count, 0.0f);
}

TEST(SkylineValues, EventsOlderThanOneThousandOnlyCountInTheEventHistogram) {
  event_chain c(1, 1, 1);
  c.w.param0[0] = 0.5;
  hand_list l(1);
  l.add('t', 0.0, 0, 0, {0}).add('t', 0.0, 0, 0, {1});
  l.add('i', 1500.0, 0, 0, {2}, 1).add('r', 11500.0, 0, 0, {1}, 1);
  store_events(&c.w, &l.list);
  EXPECT_EQ(c.w.mighist[0].skybincount[0], 1);
  EXPECT_EQ(sky(c, 0, 0, 0).count, 0.0f);
  EXPECT_EQ(c.w.mighist[0].eventbincount[0], 3001);
}

// With bins far narrower than the ages the skyline stays within the event
// histogram's bound on bins (it grew to age / width bins, 10^8 here); the
// event histogram puts the coalescence into its last bin.
TEST(SkylineValues, IntervalsBeyondTheBinBoundAreLeftOut) {
  event_chain c(1, 1, 1);
  c.w.param0[0] = 0.5;
  c.w.mighist[0].binwidth = 1e-8;
  hand_list l(1);
  l.add('t', 0.0, 0, 0, {0}).add('t', 0.0, 0, 0, {1});
  l.add('i', 1.0, 0, 0, {2}, 1).add('r', 10001.0, 0, 0, {1}, 1);
  store_events(&c.w, &l.list);
  EXPECT_LE(c.w.mighist[0].skybincount[0], MIGHIST_MAX_BINS);
  EXPECT_EQ(c.w.mighist[0].eventbincount[0], MIGHIST_MAX_BINS);
}

TEST(SkylineValues, OnlyIntervalsEndingAtMarkedNodesAreRecorded) {
  event_chain c(1, 1, 1);
  c.w.param0[0] = 0.5;
  hand_list l(1);
  l.add('t', 0.0, 0, 0, {0}).add('t', 0.0, 0, 0, {1}).add('t', 0.0, 0, 0, {2});
  l.add('i', 0.2, 0, 0, {3}, 0).add('i', 1.25, 0, 0, {2}, 1).add('r', 10001.25, 0, 0, {1}, 1);
  store_events(&c.w, &l.list);
  // Only the MRCA interval [0.2, 1.25) with two lineages: value 2 x 1.05.
  EXPECT_NEAR(sky(c, 0, 0, 0).expected, 2.1, 1e-5);
  EXPECT_NEAR(sky(c, 0, 0, 0).weight, 0.6, 1e-6);
  EXPECT_EQ(sky(c, 0, 0, 0).count, 1.0f);
  EXPECT_NEAR(sky(c, 0, 0, 2).weight, 0.5, 1e-6);
}

TEST(SkylinePreparation, StandardErrorsSharesAndTrimming) {
  event_chain c(1, 1, 1);
  mighist &h = c.w.mighist[0];
  // bins 0 and 1: two values each; bin 2: a single value; bins 3, 4 empty.
  fill_skyline(h, 5, {{1.0f, 3.0f}, {2.0f, 2.5f}, {4.0f}});
  prepare_expected_values(&c.w);
  // Bin 0: sumsq 2, no lag term: rho 0, E = n - 1 = 1, var = 2 / (1 x 1),
  // standard error sqrt(2) / sqrt(2) = 1.
  EXPECT_FLOAT_EQ(sky(c, 0, 0, 0).sumsq, 1.0f);
  EXPECT_FLOAT_EQ(sky(c, 0, 0, 0).weight, 1.0f / 3.0f);
  EXPECT_EQ(sky(c, 0, 0, 0).lagsum, 0.0f);
  // A single value has no standard error and no spread of the weights.
  EXPECT_EQ(sky(c, 0, 0, 2).sumsq, -999.0f);
  EXPECT_EQ(sky(c, 0, 0, 2).weight_sumsq, FLT_MAX);
  // Trailing bins without a standard error and the last one with one are
  // not shown.
  EXPECT_EQ(h.skybincount[0], 1);
}

TEST(SkylinePreparation, AllLociAverageByShareAndKeepTheMissingErrorMarker) {
  event_chain c(1, 2, 1);
  for (long l = 0; l < 2; ++l) {
    const float shift = static_cast<float>(l);
    fill_skyline(c.w.mighist[l], 3, {{1.0f + shift, 3.0f + shift}, {2.0f, 3.0f}});
  }
  // Locus 2, bin 0 a single value: no standard error there.
  c.w.mighist[1].skybins[0][0] = skyline_bin{};
  calc_bin_average(&c.w.mighist[1].skybins[0][0], 3.0f, 1.0f);
  prepare_expected_values(&c.w);
  const mighist &all = c.w.mighist[2];
  ASSERT_EQ(all.skybincount[0], 1);
  // Both loci: bin 0 holds half of the position's weight.
  const skyline_bin &b = all.skybins[0][0];
  EXPECT_FLOAT_EQ(b.weight, 1.0f);
  EXPECT_FLOAT_EQ(b.expected, 0.5f * 2.0f + 0.5f * 3.0f);
  EXPECT_EQ(b.sumsq, -999.0f);
  EXPECT_FLOAT_EQ(b.count, 1.5f);
}

TEST(Skylinefile, HeaderAndLinesOfOneLocus) {
  event_chain c(1, 1, 1);
  fill_skyline(c.w.mighist[0], 3, {{1.0f, 3.0f}, {2.0f, 2.5f}});
  prepare_expected_values(&c.w);
  c.w.skylinefile = std::tmpfile();
  print_expected_values_tofile(&c.w);
  const std::string text = file_text(c.w.skylinefile);
  EXPECT_EQ(text.rfind("# Raw record of the skyline histogram for all parameters and all loci\n"
                       "# The time interval is set to 0.500000\n",
                       0),
            0u);
  EXPECT_NE(text.find("#\n# Order of the parameters:\n# Parameter-number Parameter\n#      1    Theta_1\n"
                      "#\n#----------------------------------------------------------------------------\n"
                      "# Locus Parameter-number Bin Age Parameter-value Parameter-Frequency \n"
                      "#        Standard-deviation Counts-per-bin Autocorrelation-per-bin\n"
                      "#----------------------------------------------------------------------------\n"
                      "# (*) values with -1 were NEVER visited\n"
                      "1\t1\t1\t0.2500000000\t2.0000000000\t0.5000000000\t1.0000000000\t2\t0.0000000000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("is sum over all loci"), std::string::npos);
  EXPECT_EQ(text.find("\n1\t1\t2\t"), std::string::npos);

  // Read back in a summary run.
  event_chain back(1, 1, 1);
  back.w.skylinefile = c.w.skylinefile;
  read_expected_values_fromfile(&back.w);
  std::fclose(c.w.skylinefile);
  ASSERT_EQ(back.w.mighist[0].skybincount[0], 1);
  EXPECT_FLOAT_EQ(sky(back, 0, 0, 0).expected, 2.0f);
  EXPECT_FLOAT_EQ(sky(back, 0, 0, 0).sumsq, 1.0f);
  EXPECT_EQ(sky(back, 0, 0, 0).count, 2.0f);
}

TEST(SkylineList, UpperBinEdgesOfTheVisitedBins) {
  event_chain c(1, 1, 1);
  mighist &h = c.w.mighist[0];
  h.skybins[0].assign(3, skyline_bin{});
  h.skybincount[0] = 3;
  h.skybins[0][1] = {1.5f, 0.25f, 0.1f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  FILE *f = std::tmpfile();
  print_expected_values_list(f, &c.w, 0);
  const std::string text = file_text(f);
  std::fclose(f);
  EXPECT_EQ(text, "\nLocus: 1   Parameter: Theta_1\nTime        Parameter       Frequency of visit\n"
                  "----------------------------------------------\n"
                  "1.0000000000  1.5000000000     0.2500000000\n");
}

TEST(SkylineDeath, InternalErrors) {
  event_chain c(1, 1, 1);
  mighist &h = c.w.mighist[0];
  long row[1] = {2};
  EXPECT_DIES_WITH(calculate_expected_values(h.skybins, h.skybincount, 'i', 0, 0, row, WIDTH, 0.1, -0.6, 1, &c.w),
                   "bin is smaller than zero");
  h.skybins[0][0] = {-1.0f, 0.5f, 0.1f, 0.0f, 4.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  EXPECT_DIES_WITH(print_expected_values_list(stdout, &c.w, 0), "ERROR nono");
  c.w.skylinefile = std::tmpfile();
  std::fputs("0\t1\t1\t0.25\t1\t1\t1\t1\t0\n", c.w.skylinefile);
  EXPECT_DIES_WITH(read_expected_values_fromfile(&c.w), "ERROR help");
  std::fclose(c.w.skylinefile);
}

}  // namespace
