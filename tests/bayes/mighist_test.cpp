// Event-time histograms: hand-made genealogies with events at known ages give
// known bin counts; preparation turns them into shares and averages the loci;
// the mighistfile is written and read back; the text summaries show means,
// medians and shares.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/death.h"
#include "common/events_fixture.h"

using namespace events_test;

namespace {

// Three tips at age 0, coalescences at 0.2 and 1.25 (the MRCA), the root.
//   bins of width 0.5: 0.2 -> bin 0, 1.25 -> bin 2
hand_list three_tips() {
  hand_list h(1);
  h.add('t', 0.0, 0, 0, {0}).add('t', 0.0, 0, 0, {1}).add('t', 0.0, 0, 0, {2});
  h.add('i', 0.2, 0, 0, {3}).add('i', 1.25, 0, 0, {2}).add('r', 10001.25, 0, 0, {1});
  return h;
}

TEST(EventHistogram, CoalescencesFallIntoTheirBinsAndTheMrcaIsCountedTwice) {
  event_chain c(1, 1);
  hand_list h = three_tips();
  store_events(&c.w, &h.list);
  store_events(&c.w, &h.list);
  ASSERT_EQ(c.locus(0).eventbincount[0], 3);
  EXPECT_EQ(c.bin(0, 0, 0).events, 2.0f);
  EXPECT_EQ(c.bin(0, 0, 0).mrca, 0.0f);
  EXPECT_EQ(c.bin(0, 0, 1).events, 0.0f);
  EXPECT_EQ(c.bin(0, 0, 2).events, 2.0f);
  EXPECT_EQ(c.bin(0, 0, 2).mrca, 2.0f);
}

TEST(EventHistogram, MigrationsAndDivergencesGoToTheirOwnPositions) {
  // Two populations and one divergence (1 descends from 0): positions Theta_1,
  // Theta_2, M 2->1 (2), M 1->2 (3), D (4), S (5).
  event_chain c(2, 1, 0, 1);
  hand_list h(2);
  h.add('t', 0.0, 1, 1, {0, 1}).add('t', 0.0, 1, 1, {0, 2});
  // Going back, a lineage of population 1 moves to 0 at 0.7: an immigrant
  // from 0 into 1 (position of M 1->2, bin 1).
  h.add('m', 0.7, 0, 1, {0, 2});
  // The other lineage leaves population 1 at the divergence, at 2.6 (bin 5).
  h.add('d', 2.6, 0, 1, {1, 1});
  // They meet in population 0 at 3.1 (the MRCA, bin 6).
  h.add('i', 3.1, 0, 0, {2, 0}).add('r', 10003.1, 0, 0, {1, 0});
  store_events(&c.w, &h.list);
  EXPECT_EQ(c.bin(0, 3, 1).events, 1.0f);
  EXPECT_EQ(c.locus(0).eventbincount[2], 1);
  EXPECT_EQ(c.bin(0, 4, 5).events, 1.0f);
  EXPECT_EQ(c.bin(0, 0, 6).events, 1.0f);
  EXPECT_EQ(c.bin(0, 0, 6).mrca, 1.0f);
  EXPECT_EQ(c.locus(0).eventbincount[1], 1);
  EXPECT_EQ(c.locus(0).eventbincount[5], 1);
}

TEST(EventHistogram, EdgesOfTheBinsAndOfTheList) {
  const struct {
    double age;
    long bin;
  } cases[] = {{0.0, 0}, {2.5 * WIDTH, 2}, {WIDTH, 1}, {0.499, 0}};
  for (const auto &k : cases) {
    event_chain c(1, 1);
    hand_list h(1);
    // Only a coalescence and the root: the coalescence carries no MRCA mark.
    h.add('i', k.age, 0, 0, {2}).add('r', k.age + 10000.0, 0, 0, {1});
    store_events(&c.w, &h.list);
    ASSERT_EQ(c.locus(0).eventbincount[0], k.bin + 1) << k.age;
    EXPECT_EQ(c.bin(0, 0, k.bin).events, 1.0f) << k.age;
    EXPECT_EQ(c.bin(0, 0, k.bin).mrca, 0.0f) << k.age;
  }
}

TEST(EventHistogram, NothingIsRecordedOutsideTheSampledLongChainOrForASkippedLocus) {
  event_chain c(1, 2);
  hand_list h = three_tips();
  c.w.in_last_chain = 0;
  store_events(&c.w, &h.list);
  c.w.in_last_chain = 1;
  c.wd.skiploci[1] = 1;
  c.w.locus = 1;
  store_events(&c.w, &h.list);
  EXPECT_EQ(c.bin(0, 0, 0).events, 0.0f);
  EXPECT_EQ(c.locus(1).eventbincount[0], 1);
  EXPECT_EQ(c.bin(1, 0, 0).events, 0.0f);
}

TEST(EventHistogramDeath, AgesOutOfOrderAreAnInternalError) {
  event_chain c(1, 1);
  hand_list h(1);
  h.add('i', 1.6, 0, 0, {3}).add('i', 1.0, 0, 0, {2}).add('r', 10001.6, 0, 0, {1});
  EXPECT_DIES_WITH(store_events(&c.w, &h.list), "time difference is negative -- not possible");
}

// Two loci of one population with counts set by hand:
//   locus 1: bins 2, 1, 1 (MRCA 0, 0, 2); locus 2: bin 0 only, 4 events.
void two_loci_counts(event_chain &c, long loci = 2) {
  for (long l = 0; l < loci; ++l) {
    c.locus(l).eventbins[0].resize(l == 0 ? 3 : 1);
    c.locus(l).eventbincount[0] = l == 0 ? 3 : 1;
  }
  c.locus(0).eventbins[0][0] = {2.0f, 0.0f};
  c.locus(0).eventbins[0][1] = {1.0f, 0.0f};
  c.locus(0).eventbins[0][2] = {1.0f, 2.0f};
  if (loci > 1) c.locus(1).eventbins[0][0] = {4.0f, 4.0f};
}

TEST(EventHistogram, PreparationGivesSharesAndAveragesTheLoci) {
  event_chain c(1, 2);
  two_loci_counts(c);
  std::vector<double> totals, mrca;
  prepare_event_values(&c.w, totals, mrca);
  EXPECT_DOUBLE_EQ(totals[0], 4.0);
  EXPECT_DOUBLE_EQ(mrca[0], 2.0);
  EXPECT_FLOAT_EQ(c.bin(0, 0, 0).events, 0.5f);
  EXPECT_FLOAT_EQ(c.bin(0, 0, 2).events, 0.25f);
  EXPECT_FLOAT_EQ(c.bin(0, 0, 2).mrca, 1.0f);
  ASSERT_EQ(c.locus(2).eventbincount[0], 3);
  EXPECT_FLOAT_EQ(c.bin(2, 0, 0).events, 0.75f);  // (0.5 + 1) / 2
  EXPECT_FLOAT_EQ(c.bin(2, 0, 0).mrca, 0.5f);
  EXPECT_FLOAT_EQ(c.bin(2, 0, 1).events, 0.125f);
}

TEST(Mighistfile, HeaderAndLinesForOneAndForTwoLoci) {
  for (long loci : {1L, 2L}) {
    event_chain c(1, loci);
    two_loci_counts(c, loci);
    std::vector<double> totals, mrca;
    prepare_event_values(&c.w, totals, mrca);
    c.w.mighistfile = std::tmpfile();
    print_event_values_tofile(&c.w);
    const std::string text = file_text(c.w.mighistfile);
    std::fclose(c.w.mighistfile);
    EXPECT_EQ(text.rfind("# Raw record of the events histogram for all parameters and all loci\n"
                         "# The time interval is set to 0.500000\n",
                         0),
              0u);
    for (const char *line : {"#\n# Order of the parameters:\n# Parameter-number Parameter\n#      1    Theta_1\n",
                             "#\n#----------------------------------------------------------------------------\n"
                             "# Locus Parameter-number Bin Age Events-frequency(*) MRCA-frequency(*)\n"
                             "#----------------------------------------------------------------------------\n"
                             "# (*) values with -1 were NEVER visited\n# @@@@@Locus param bin age freq mrcafreq\n",
                             "1\t1\t1\t0.2500000000\t0.5000000000\t0.0000000000\n",
                             "1\t1\t3\t1.2500000000\t0.2500000000\t1.0000000000\n"})
      EXPECT_NE(text.find(line), std::string::npos) << loci << ": " << line << "\n" << text;
    const bool sum_line = text.find("# Locus 3 is sum over all loci, when there are more than 1 locus\n") !=
                          std::string::npos;
    EXPECT_EQ(sum_line, loci == 2);
    EXPECT_EQ(text.find("\n3\t1\t1\t0.2500000000\t0.7500000000\t0.5000000000\n") != std::string::npos, loci == 2);
    EXPECT_EQ(text.find("\n2\t"), loci == 2 ? text.find("\n2\t1\t1\t") : std::string::npos);
  }
}

TEST(Mighistfile, ReadingBackGivesTheSharesAndSkipsTheAllLociBlock) {
  event_chain c(1, 2);
  two_loci_counts(c);
  std::vector<double> totals, mrca;
  prepare_event_values(&c.w, totals, mrca);
  c.w.mighistfile = std::tmpfile();
  print_event_values_tofile(&c.w);

  event_chain back(1, 2);
  back.w.mighistfile = c.w.mighistfile;
  read_event_values_fromfile(&back.w);
  std::fclose(c.w.mighistfile);
  for (long l = 0; l < 2; ++l) {
    ASSERT_EQ(back.locus(l).eventbincount[0], c.locus(l).eventbincount[0]);
    for (long b = 0; b < c.locus(l).eventbincount[0]; ++b) {
      EXPECT_FLOAT_EQ(back.bin(l, 0, b).events, c.bin(l, 0, b).events);
      EXPECT_FLOAT_EQ(back.bin(l, 0, b).mrca, c.bin(l, 0, b).mrca);
    }
  }
  EXPECT_TRUE(back.locus(2).eventbins.empty());
  prepare_event_values(&back.w, totals, mrca);
  EXPECT_NEAR(totals[0], 1.0, 1e-6);
  EXPECT_FLOAT_EQ(back.bin(2, 0, 0).events, 0.75f);
}

TEST(MighistfileDeath, ADataLineWithLocusZeroIsAnInternalError) {
  event_chain c(1, 1);
  c.w.mighistfile = std::tmpfile();
  std::fputs("# comment\n1\t1\t1\t0.25\t1.0\t0.0\n\n", c.w.mighistfile);
  EXPECT_DIES_WITH(read_event_values_fromfile(&c.w), "ERROR help");
  std::fclose(c.w.mighistfile);
}

TEST(Mighistfile, LinesOutsideTheRunAreLeftOutAndSkippedBinsStayZero) {
  event_chain c(1, 1);
  c.w.mighistfile = std::tmpfile();
  std::fputs("1\t7\t1\t0.25\t1.0\t0.0\n1\t1\t0\t0.25\t1.0\t0.0\n1\t1\t250\t1.0\t0.5\t0.5\n",
             c.w.mighistfile);
  read_event_values_fromfile(&c.w);
  std::fclose(c.w.mighistfile);
  ASSERT_EQ(c.locus(0).eventbincount[0], 250);
  EXPECT_EQ(c.bin(0, 0, 0).events, 0.0f);
  EXPECT_EQ(c.bin(0, 0, 249).events, 0.5f);
}

// One locus of one population with shares set by hand.
std::string summary_for(const std::vector<float> &shares, int all, long numpop, int kind) {
  event_chain c(numpop, 1);
  c.wo.mighistogram_all = all;
  c.locus(0).eventbins[0].resize(shares.size());
  c.locus(0).eventbincount[0] = static_cast<int64_t>(shares.size());
  for (size_t b = 0; b < shares.size(); ++b) c.locus(0).eventbins[0][b] = {shares[b], shares[b]};
  std::vector<double> totals(static_cast<size_t>(c.b.numparams), 0.0);
  totals[0] = 10.0;
  std::vector<float> mean, median, stdev, share;
  FILE *f = std::tmpfile();
  print_mighist_output(f, &c.w, totals, kind, mean, median, stdev, share);
  std::string text = file_text(f);
  std::fclose(f);
  return text;
}

TEST(EventSummary, MeanMedianStdAndShareOfAPosition) {
  // Midpoints 0.25, 0.75, 1.25: mean 0.625, variance 0.171875.
  const std::string first_half = summary_for({0.5f, 0.25f, 0.25f}, 1, 1, 0);
  EXPECT_NE(first_half.find("\n\nApproximate Summary of coalescence and migration events\n"
                            "========================================================\n\nLocus 1\n"
                            "---------------------------------------------------------\n"
                            "Population   Time                             Frequency\n"
                            "             -----------------------------\n"
                            "From    To   Average    Median     Std\n"
                            "---------------------------------------------------------\n"
                            "   1    1    0.62500    0.00000    0.41458    1.00000\n"
                            "---------------------------------------------------------\n\n"),
            std::string::npos)
      << first_half;
  const std::string middle = summary_for({0.25f, 0.5f, 0.25f}, 1, 1, 0);
  EXPECT_NE(middle.find("   1    1    0.75000    0.75000    0.35355    1.00000\n"), std::string::npos) << middle;
  EXPECT_EQ(middle.find("Over all loci"), std::string::npos);
}

TEST(EventSummary, WithoutAllTheThetaRowsAndTheWholeMrcaTableShowDashes) {
  const std::string events = summary_for({1.0f}, 0, 2, 0);
  EXPECT_NE(events.find("Approximate Summary of migration events\n========================================\n\n"), std::string::npos)
      << events;
  EXPECT_NE(events.find("   1    1    -------    -------    -------    0.00000\n"), std::string::npos) << events;
  const std::string mrca = summary_for({1.0f}, 0, 2, 1);
  EXPECT_NE(mrca.find("\n\nTime and probability of most recent common ancestor\n"
                      "===================================================\n\n"),
            std::string::npos);
  EXPECT_EQ(mrca.find("    1.00000\n"), std::string::npos) << mrca;
  EXPECT_NE(mrca.find("   2    1    -------    -------    -------    0.00000\n"), std::string::npos) << mrca;
}

}  // namespace

namespace {

// Recording runs after every sample: once the bins reach the oldest event,
// further samples of the same genealogy only add to them.
TEST(EventHistogram, RepeatedSamplesReuseTheirBins) {
  event_chain c(1, 1, 1);
  c.w.param0[0] = 0.5;
  hand_list h(1);
  h.add('t', 0.0, 0, 0, {0}).add('t', 0.0, 0, 0, {1}).add('t', 0.0, 0, 0, {2});
  h.add('i', 0.2, 0, 0, {3}, 1).add('i', 3.25, 0, 0, {2}, 1).add('r', 10003.25, 0, 0, {1}, 1);
  store_events(&c.w, &h.list);
  const mighist_bin *events = c.locus(0).eventbins[0].data();
  const skyline_bin *sky = c.locus(0).skybins[0].data();
  for (int i = 0; i < 1000; ++i) store_events(&c.w, &h.list);
  EXPECT_EQ(c.locus(0).eventbins[0].data(), events);
  EXPECT_EQ(c.locus(0).skybins[0].data(), sky);
  EXPECT_EQ(c.bin(0, 0, 6).events, 1001.0f);
  EXPECT_EQ(c.locus(0).skybins[0][6].count, 1001.0f);
}

}  // namespace

namespace {

// Records one coalescence at `age` with bins of `width` into a fresh chain,
// under a 1 GB address-space limit (bins without bound would need far more),
// and exits with 0 when the histogram stopped at its bound with the event in
// the last bin and one stored warning.
void record_beyond_the_bound(double width, double age) {
  event_chain c(1, 1);
  c.w.cold = 1;
  c.locus(0).binwidth = width;
#if !defined(__SANITIZE_ADDRESS__)
  struct rlimit limit = {1UL << 30, 1UL << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
  hand_list h(1);
  h.add('i', age, 0, 0, {2}).add('r', age + 10000.0, 0, 0, {1});
  store_events(&c.w, &h.list);
  store_events(&c.w, &h.list);
  const int64_t bins = c.locus(0).eventbincount[0];
  const bool bounded = bins == MIGHIST_MAX_BINS && c.bin(0, 0, MIGHIST_MAX_BINS - 1).events == 2.0f;
  const std::string warned =
      "Event histogram: events older than 0.0001 fall beyond its 10000 bins of width 1e-08 and are counted "
      "in its last bin; a larger bin width (mig-histogram) shows them\n";
  std::fprintf(stderr, "bins %lld warnings [%s]\n", static_cast<long long>(bins), c.w.warningstore.c_str());
  std::exit(bounded && c.w.warningstore == warned ? 0 : 3);
}

}  // namespace

// A bin width far below the ages (mig-histogram=ALL:0.00000001) grows the
// event histogram only up to its fixed bound; older events go to the last
// bin and the run's stored warnings say so once.
TEST(EventHistogram, BinsStopAtTheirBoundWithOneWarning) {
  EXPECT_EXIT(record_beyond_the_bound(1e-8, 1.25), ::testing::ExitedWithCode(0), "");
}
