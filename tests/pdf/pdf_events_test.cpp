// The event-time histogram pages, their tables, the legend and the skyline
// plot pages, read back from the written file.
#include "pdf/pdf_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/events_fixture.h"
#include "pdf/pdf_skyline.h"
#include "pdf/posterior_fixture.h"

using namespace events_test;
using page_streams::page;

namespace {

// Every locus gets events at two bins of every Theta and migration position;
// then the histograms are prepared as at the end of a run.
void recorded(event_chain &c) {
  for (long l = 0; l < c.w.loci; ++l)
    for (long p = 0; p < c.w.numpop2; ++p) {
      c.locus(l).eventbins[static_cast<size_t>(p)].assign(4, mighist_bin{});
      c.locus(l).eventbincount[static_cast<size_t>(p)] = 4;
      c.locus(l).eventbins[static_cast<size_t>(p)][0] = {3.0f, 1.0f};
      c.locus(l).eventbins[static_cast<size_t>(p)][2] = {1.0f, 1.0f};
    }
  std::vector<double> totals, mrca;
  prepare_event_values(&c.w, totals, mrca);
}

long count_all(const std::vector<page> &pages, const std::string &text) {
  long n = 0;
  for (const page &p : pages) n += p.count(text);
  return n;
}

TEST(PdfEventHistogram, TitlesAndOnePlotPerShownPosition) {
  const struct {
    long loci;
    int all;
    const char *title;
    long plots;
  } cases[] = {
      {1, 1, "Events through time", 4},
      {1, 0, "Events through time", 2},
      {2, 1, "Summary of events through time over all loci", 4},
  };
  for (const auto &k : cases) {
    event_chain c(2, k.loci);
    c.wo.mighistogram_all = k.all;
    recorded(c);
    report r("events.pdf");
    pdf_event_histogram(k.loci, c.b.numparams, &c.w);
    const auto pages = r.pages();
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(pages[1].has(k.title)) << k.title;
    EXPECT_EQ(count_all(pages, "Freq. for "), k.plots) << k.title << " " << k.all;
    // Three plots on the first page (labels 125 above the baselines 516, 356,
    // 196), the fourth at 572 on the next page.
    const page &first = pages[1];
    std::vector<double> ys;
    for (const auto &t : first.texts)
      if (t.text == "Freq. for ") ys.push_back(t.y);
    ASSERT_FALSE(ys.empty());
    EXPECT_NEAR(ys[0], 641.0, 0.01);
    if (k.plots == 4) {
      ASSERT_EQ(ys.size(), 3u);
      EXPECT_NEAR(ys[2], 321.0, 0.01);
      ASSERT_EQ(pages.size(), 3u);
      EXPECT_NEAR(pages[2].find("Freq. for ")->y, 697.0, 0.01);
    }
    // Without ALL the first plot is an immigration rate, not a Theta.
    EXPECT_EQ(first.has("Q"), k.all == 1) << k.title;
  }
}

// M 1->2 carries the value of M 2->1 (a symmetric pair): its plot shows the
// bins and the glyph of M 2->1, and those bins enter its plot once.
TEST(PdfEventHistogram, ATiedParameterShowsTheParameterItIsTiedTo) {
  event_chain c(2, 1);
  c.b.map[3].target = 2;
  recorded(c);  // shares 0.75, 0, 0.25, 0 at every position
  report r("tied.pdf");
  pdf_event_histogram(1, c.b.numparams, &c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].count("2->1"), 1);
  EXPECT_EQ(pages[2].count("2->1"), 1);
  EXPECT_EQ(pages[2].count("1->2"), 0);
  // Vertical axes from 0 to the largest share, 0.75: ticks 0.0 to 0.6.
  EXPECT_EQ(pages[1].count("0.6") + pages[2].count("0.6"), 4);
  EXPECT_EQ(pages[2].count("1.5"), 0);
}

TEST(PdfEventTables, RowsOnlyForSharesAboveZeroAndTerseShowsAllLoci) {
  for (int terse : {0, 1}) {
    event_chain c(2, 2);
    c.wo.pdfterse = terse;
    recorded(c);
    const long n = c.b.numparams;
    std::vector<float> mean(static_cast<size_t>(3 * n), 0.25f), median(mean), stdev(mean), share(mean.size(), 0.0f);
    share[2] = 0.6f;                           // locus 1, M 2->1
    share[static_cast<size_t>(2 * n + 3)] = 0.4f;  // all loci, M 1->2
    report r("tables.pdf");
    pdf_print_time_table(&c.w, mean.data(), median.data(), stdev.data(), share.data(), 0);
    const auto pages = r.pages();
    const page &p = pages.back();
    EXPECT_TRUE(p.has("Summary statistics of events through time"));
    EXPECT_EQ(p.has("Locus 1"), terse == 0);
    EXPECT_EQ(p.has("Locus 2"), terse == 0);
    EXPECT_TRUE(p.has("All loci"));
    EXPECT_EQ(p.has("0.600000"), terse == 0);
    EXPECT_TRUE(p.has("0.400000"));
    EXPECT_EQ(p.count("0.250000"), terse == 0 ? 6 : 3);
  }
  // The MRCA table without ALL has its headers and no rows.
  event_chain c(2, 1);
  c.wo.mighistogram_all = 0;
  recorded(c);
  std::vector<float> ones(static_cast<size_t>(c.b.numparams), 1.0f);
  report r("mrca.pdf");
  pdf_print_time_table(&c.w, ones.data(), ones.data(), ones.data(), ones.data(), 1);
  const auto pages = r.pages();
  const page &p = pages.back();
  EXPECT_TRUE(p.has("Time and probability of location of most recent common ancestor"));
  EXPECT_TRUE(p.has("Average"));
  EXPECT_FALSE(p.has("From"));
  EXPECT_FALSE(p.has("1.000000"));
}

TEST(PdfEventTables, PerBinTableOfEveryRecord) {
  event_chain c(1, 2);
  recorded(c);
  report r("bins.pdf");
  pdf_print_eventtime_table(&c.w);
  const auto pages = r.pages();
  const page &p = pages.back();
  EXPECT_TRUE(p.has("Distribution of events trough time"));
  EXPECT_TRUE(p.has("Locus 1:"));
  EXPECT_TRUE(p.has("Locus 2:"));
  EXPECT_TRUE(p.has("All loci"));
  EXPECT_EQ(p.count("0.2500000000"), 3);  // first midpoint of each record
  EXPECT_EQ(p.count(" 0.75000"), 3);      // bin 1 of every record: 3 of 4 events
}

TEST(PdfLegend, SkylineAndEventExplanations) {
  report r("legend.pdf");
  pdf_histogram_legend();
  const auto pages = r.pages();
  const page &p = pages.back();
  EXPECT_TRUE(p.has("Legend for Skyline and Event plots"));
  ASSERT_NE(p.find("Skyline plots:"), nullptr);
  ASSERT_NE(p.find("Event histograms:"), nullptr);
  EXPECT_NEAR(p.find("Skyline plots:")->x, 55.0, 0.01);
  EXPECT_NEAR(p.find("then the frequency of migration events can show a peak in the past.")->x, 60.0, 0.01);
  // Title rule at 666, one step, then one line per 15 points, empty lines
  // included: "Event histograms:" is the 22nd entry.
  EXPECT_NEAR(p.find("Skyline plots:")->y, 651.0, 0.01);
  EXPECT_NEAR(p.find("Event histograms:")->y, 651.0 - 21 * 15.0, 0.01);
}

// One population, one locus: 20 skyline bins with mean 1 and standard error
// 0.1, bin 5 without a standard error, counts from 50 to 13000.
void skyline_bins(event_chain &c) {
  mighist &h = c.locus(0);
  h.skybins[0].assign(20, skyline_bin{});
  h.skybincount[0] = 20;
  for (long b = 0; b < 20; ++b) {
    skyline_bin &s = h.skybins[0][static_cast<size_t>(b)];
    s.expected = 1.0f;
    s.weight = 0.05f;
    s.sumsq = b == 5 ? -999.0f : 0.1f;
    s.count = b < 10 ? 50.0f : 13000.0f;
  }
  c.b.histograms.resize(1);
  c.b.histograms[0].mode = {1.0};
  c.b.histograms[0].post_mean = {5.0};
}

TEST(PdfSkyline, TitlesBandsShadesAndTheRecentRange) {
  for (int recent : {0, 1}) {
    event_chain c(1, 1, 1);
    skyline_bins(c);
    report r("skyline.pdf");
    pdf_skyline_histogram(1, 1, &c.w, recent);
    const auto pages = r.pages();
    const page &p = pages.back();
    EXPECT_TRUE(p.has(recent ? "Parameter values through RECENT time" : "Parameter values through time"));
    EXPECT_TRUE(p.has("Time [scaled by mutation rate / generation (DNA: per site, other: per locus)]"));
    ASSERT_NE(p.find("Q"), nullptr);
    EXPECT_NEAR(p.find("Q")->x, 60.0, 0.01);
    EXPECT_NEAR(p.find("Q")->y, 641.0, 0.01);
    // Shade strips 5 to 10 points above the plot (bottom 516, height 116).
    long white = 0, black = 0;
    for (const auto &s : p.segments)
      if (s.y1 > 636.9 && s.y1 < 637.1 && s.y2 > 641.9 && s.y2 < 642.1) {
        if (s.grey > 0.98) ++white;
        if (s.grey < 0.01) ++black;
      }
    // The recent range ends at the largest Theta mean, 5: ten bins.
    EXPECT_EQ(white, 10) << recent;
    EXPECT_EQ(black, recent ? 0 : 9) << recent;
    // The bin without a standard error reaches the top with a red square.
    long red = 0;
    for (const auto &f : p.fills)
      if (f.rgb[0] > 0.98 && f.rgb[1] < 0.01 && f.y + f.h / 2 > 631.9 && f.y + f.h / 2 < 632.1) ++red;
    EXPECT_GE(red, 1) << recent;
  }
}

// Dated samples of the plotted population get blue diamonds below the axis,
// at their age times generations per year times the mean rate per year.
TEST(PdfSkyline, SamplingDatesAreMarkedOnlyWithTheDateFile) {
  for (int dated : {0, 1}) {
    event_chain c(1, 1, 1);
    skyline_bins(c);
    data d;
    d.tipdates = {{{tipdate{0.25, "a"}, tipdate{0.5, "b"}}}};
    c.wd.datasource = &d;
    c.wo.has_datefile = dated;
    c.wo.generation_year = 2.0;
    c.wo.mutationrate_year = {1.0};
    report r("dates.pdf");
    pdf_skyline_histogram(1, 1, &c.w, 1);
    const auto pages = r.pages();
    const std::string &raw = pages.back().raw;
    const size_t blue = raw.find("0 0 0.99 rg");
    EXPECT_EQ(blue != std::string::npos, dated == 1);
    if (dated) {
      // Recent range 0 to 5 over 457 points: the 0.25 sample sits at
      // 100 + 0.25 x 2 x 457 / 5 = 145.7, the diamond's top corner 1.5
      // above its centre 3 below the axis.
      EXPECT_EQ(raw.find("145.7 514.5 m", blue), blue + 12) << raw.substr(blue, 200);
    }
  }
}

TEST(PdfSkyline, ShadesByNumberOfValues) {
  const struct {
    long count;
    float shade;
  } cases[] = {{0, 0.99f},   {99, 0.99f},   {100, 0.9f},   {399, 0.9f},  {400, 0.5f},
               {1600, 0.3f}, {3200, 0.2f}, {6400, 0.1f}, {12799, 0.1f}, {12800, 0.0f}};
  for (const auto &k : cases) EXPECT_EQ(skyline_shade(k.count), k.shade) << k.count;
}

}  // namespace
