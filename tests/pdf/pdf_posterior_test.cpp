// The PDF posterior table and the posterior histogram pages, read back from
// the written file: texts and their places, plot places and bar geometry.
#include "pdf/pdf_posterior.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/posterior_fixture.h"

namespace {

using page_streams::page;

std::string fmt(const char *format, double v) {
  char text[64];
  // The table draws floats.
  std::snprintf(text, sizeof text, format, static_cast<double>(static_cast<float>(v)));
  return text;
}

int count_on(const std::vector<page> &pages, const std::string &text) {
  int n = 0;
  for (const auto &p : pages) n += p.count(text);
  return n;
}

// Width of a text in Helvetica 10 (the table's font).
float helvetica10(const char *text) {
  pdf_set_font("Helvetica", 10);
  return pdf_text_width(text);
}

}  // namespace

// One locus of two populations: one group "    1 " of four rows, no "All"
// group; the columns end where their header ends.
TEST(PdfPosteriorTable, OneLocusRowsAndColumnPlaces) {
  for (int terse = 0; terse < 2; ++terse) {
    posterior_chain c(1, 2, 20);
    c.wopt.pdfterse = terse;
    report r("posterior_table_one.pdf");
    pdf_print_bayestable(&c.w);
    const auto pages = r.pages();
    ASSERT_GE(pages.size(), 2u);
    const page &p = pages[1];
    ASSERT_TRUE(p.has("Bayesian Analysis: Posterior distribution table"));
    for (const char *h : {"Locus", "Parameter", "2.5%", "25.0%", "Mode", "75.0%", "97.5%",
                          "Median", "Mean"})
      EXPECT_TRUE(p.has(h)) << h;
    EXPECT_EQ(p.count("    1 "), 4) << "terse " << terse;
    EXPECT_EQ(count_on(pages, "  All "), 0);

    // The Theta_1 row: label at 61, Theta at 100, seven values right-aligned.
    const auto *label = p.find("    1 ");
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->x, 61.0, 0.01);
    const auto row = p.line(label->y);
    const float ends[7] = {195, 251, 307, 363, 419, 475, 531};
    int seen = 0;
    for (int col = 0; col < 7; ++col) {
      const std::string v = fmt("%8.5f", c.value(0, 0, col));
      for (const auto &t : row)
        if (t.text == v) {
          EXPECT_NEAR(t.x + helvetica10(v.c_str()), ends[col], 0.05) << v;
          ++seen;
        }
    }
    EXPECT_EQ(seen, 7);
    bool theta = false;
    for (const auto &t : row) theta |= (t.text == "Q" && std::abs(t.x - 100.0) < 0.01);
    EXPECT_TRUE(theta);
  }
}

// Three loci: a group per locus and the "All" group; with pdf-terse only
// "All"; a skipped locus has no group.
TEST(PdfPosteriorTable, GroupsOverLoci) {
  struct cases {
    int terse;
    int skip;  // 1-based locus to skip, 0 none
    std::vector<int> rows;  // rows of "    1 ", "    2 ", "    3 ", "  All "
  } table[] = {{0, 0, {4, 4, 4, 4}}, {1, 0, {0, 0, 0, 4}}, {0, 2, {4, 0, 4, 4}}};
  for (const auto &k : table) {
    posterior_chain c(3, 2, 20);
    c.wopt.pdfterse = k.terse;
    if (k.skip) c.wdata.skiploci[static_cast<size_t>(k.skip - 1)] = 1;
    report r("posterior_table_loci.pdf");
    pdf_print_bayestable(&c.w);
    const auto pages = r.pages();
    const char *labels[4] = {"    1 ", "    2 ", "    3 ", "  All "};
    for (int g = 0; g < 4; ++g)
      EXPECT_EQ(count_on(pages, labels[g]), k.rows[static_cast<size_t>(g)])
          << labels[g] << " terse " << k.terse << " skip " << k.skip;
    // The all-loci group shows the pooled record's values.
    if (k.rows[3] > 0) {
      EXPECT_GE(count_on(pages, fmt("%8.5f", c.value(3, 1, 2))), 1);
    }
  }
}

// Migration decimals follow the data type; a symmetric pair gives two rows
// with the shared position's numbers.
TEST(PdfPosteriorTable, MigrationDecimalsAndSharedRates) {
  struct cases {
    char type;
    const char *format;
  } table[] = {{'s', "%8.1f"}, {'n', "%8.1f"}, {'m', "%8.3f"}, {'b', "%8.3f"}};
  for (const auto &k : table) {
    posterior_chain c(1, 2, 20, "***s");
    c.wopt.datatype = k.type;
    report r("posterior_table_mig.pdf");
    pdf_print_bayestable(&c.w);
    const auto pages = r.pages();
    // M_1->2 (position 3) carries M_2->1 (position 2): both rows show its
    // numbers.
    std::vector<std::vector<std::string>> rows;
    for (const auto &t : pages[1].texts)
      if (t.text == "M") {
        std::vector<std::string> values;
        for (const auto &v : pages[1].line(t.y))
          if (v.x > 150) values.push_back(v.text);
        rows.push_back(values);
      }
    ASSERT_EQ(rows.size(), 2u) << k.type;
    EXPECT_EQ(rows[0], rows[1]) << k.type;
    ASSERT_EQ(rows[0].size(), 7u);
    EXPECT_EQ(rows[0][2], fmt(k.format, c.value(0, 2, 2))) << k.type;
  }
  // Theta x M is always shown with five decimals.
  posterior_chain c(1, 2, 20);
  c.wopt.usem = 0;
  report r("posterior_table_xnm.pdf");
  pdf_print_bayestable(&c.w);
  const auto pages = r.pages();
  EXPECT_EQ(count_on(pages, "xNm"), 2);
  EXPECT_EQ(count_on(pages, fmt("%8.5f", c.value(0, 2, 2))), 1);
}

// The rate row is scaled to the mutation rate per year and labelled with its
// power of ten; the divergence rows after it keep their own values.
TEST(PdfPosteriorTable, RateRowScaledDivergenceRowsNot) {
  posterior_chain c(1, 2, 20, "", 1, 1);
  c.wopt.meanmu[0] = 2e-8;  // mode 5.0013 -> 1.0e-7: e = -7, f = 0.2
  report r("posterior_table_rate.pdf");
  pdf_print_bayestable(&c.w);
  const auto pages = r.pages();
  EXPECT_EQ(count_on(pages, fmt("%8.5f", c.value(0, 4, 2) * 0.2)), 1);
  EXPECT_EQ(count_on(pages, fmt("%8.5f", c.value(0, 4, 2))), 0);
  EXPECT_EQ(count_on(pages, "-7"), 1);
  EXPECT_EQ(count_on(pages, "[10"), 1);
  // D and S of the event 1 -> 2.
  EXPECT_EQ(count_on(pages, "D"), 1);
  EXPECT_EQ(count_on(pages, "S"), 1);
  EXPECT_EQ(count_on(pages, fmt("%8.5f", c.value(0, 5, 2))), 1);
  EXPECT_EQ(count_on(pages, fmt("%8.5f", c.value(0, 6, 2))), 1);
}

// A table longer than a page repeats its header on the next page.
TEST(PdfPosteriorTable, HeaderRepeatedAfterPageBreak) {
  posterior_chain c(10, 2, 20);  // 11 groups of 4 rows plus rules
  report r("posterior_table_long.pdf");
  pdf_print_bayestable(&c.w);
  const auto pages = r.pages();
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(pages[2].has("Median"));
  EXPECT_TRUE(pages[2].has("Parameter"));
  // Rows continue below the repeated header.
  const auto *header = pages[2].find("Median");
  for (const auto &t : pages[2].texts)
    if (t.text == "  All " || t.text == "   10 ") {
      EXPECT_LT(t.y, header->y);
    }
}

// ---- histogram pages --------------------------------------------------------

namespace {

struct place {
  double x, y;
};

std::vector<place> freq_places(const page &p) {
  std::vector<place> out;
  for (const auto &t : p.texts)
    if (t.text == "Freq") out.push_back({t.x, t.y});
  return out;
}

// Vertical bar strokes (line width above 1) of a page.
std::vector<page_streams::segment> bars(const page &p) {
  std::vector<page_streams::segment> out;
  for (const auto &s : p.segments)
    if (s.width > 1.0001 && std::abs(s.x1 - s.x2) < 1e-6) out.push_back(s);
  return out;
}

}  // namespace

// Two populations, four free parameters: Theta_1 and Theta_2 in the first
// row, M_2->1 and M_1->2 in the second; the single locus gets the per-locus
// title.
TEST(PdfPosteriorHistogram, TwoPopulationsTwoRows) {
  posterior_chain c(1, 2, 20);
  report r("posterior_hist_two.pdf");
  const float y = pdf_loci_histogram(&c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  const page &p = pages[1];
  EXPECT_TRUE(p.has("Bayesian Analysis: Posterior distribution for locus 1"));
  const auto freq = freq_places(p);
  ASSERT_EQ(freq.size(), 4u);
  // Page height 792: Y = 666, bottoms 476 and 296, "Freq" at left - 30.
  const place expected[4] = {{70, 601}, {320, 601}, {70, 421}, {320, 421}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(freq[i].x, expected[i].x, 0.01) << i;
    EXPECT_NEAR(freq[i].y, expected[i].y, 0.01) << i;
  }
  // Glyphs 80 right of the plot's left edge, 25 below its bottom.
  int thetas = 0;
  for (const auto &t : p.texts)
    if (t.text == "Q") {
      EXPECT_NEAR(t.y, 451.0, 0.01);
      ++thetas;
    }
  EXPECT_EQ(thetas, 2);
  EXPECT_EQ(p.count("M"), 2);
  EXPECT_FLOAT_EQ(y, 306.0f);
  EXPECT_FLOAT_EQ(pdf.page_height, 306.0f);
}

// Bars stay inside their plot frame, are shaded by HPD membership of their
// bin, and the prior dots lie inside the plot too; for every range type.
TEST(PdfPosteriorHistogram, BarsInsideFrameShadedByHpd) {
  for (int type : {0, 1, 3, 4}) {
    posterior_chain c(1, 2, 20);
    c.b.maxtype = type;
    // M_1->2 has a prior twice as wide: under MAXP99 the shared range is
    // wider than M_2->1's histogram.
    c.b.histograms[0].maxima[3] = 2000.0;
    report r("posterior_hist_bars.pdf");
    pdf_loci_histogram(&c.w);
    const auto pages = r.pages();
    ASSERT_EQ(pages.size(), 2u);
    const auto all = bars(pages[1]);
    ASSERT_FALSE(all.empty()) << type;
    const bayeshistogram &h = c.b.histograms[0];
    const float lefts[4] = {100, 350, 100, 350};
    const float bottoms[4] = {476, 476, 296, 296};
    int shaded50 = 0;
    for (const auto &s : all) {
      int plot = -1;
      for (int k = 0; k < 4; ++k)
        if (s.x1 >= lefts[k] && s.x1 <= lefts[k] + 187 && s.y1 > bottoms[k] - 1 &&
            s.y1 < bottoms[k] + 1)
          plot = k;
      ASSERT_GE(plot, 0) << "bar at " << s.x1 << "," << s.y1 << " type " << type;
      EXPECT_LE(s.y2, bottoms[plot] + 116 + 1e-3);
      EXPECT_GE(s.y2, bottoms[plot] - 1e-3);
      // Bin index from the bar's centre.
      const double spacing = s.width;
      const long bin = std::lround((s.x1 - lefts[plot] - spacing / 1.95) / spacing);
      ASSERT_GE(bin, 0);
      ASSERT_LT(bin, 20);
      const size_t j = static_cast<size_t>(plot * 20 + bin);
      const double grey = h.hpd50_set[j] == '1' ? 0.1 : (h.hpd95_set[j] == '1' ? 0.4 : 0.8);
      EXPECT_NEAR(s.grey, grey, 1e-3) << "plot " << plot << " bin " << bin << " type " << type;
      shaded50 += h.hpd50_set[j] == '1';
    }
    EXPECT_GT(shaded50, 0) << type;
    for (const auto &f : pages[1].fills) {
      if (f.rgb[0] < 0.9) continue;  // only the red prior dots
      if (f.y > bottoms[0] + 150) continue;  // the key above the plots
      bool inside = false;
      for (int k = 0; k < 4; ++k)
        inside |= f.x >= lefts[k] - 1 && f.x <= lefts[k] + 188 && f.y >= bottoms[k] - 1 &&
                  f.y <= bottoms[k] + 117;
      EXPECT_TRUE(inside) << f.x << "," << f.y;
    }
  }
}

// Plot places: one population keeps one plot per row in the left column; a
// symmetric pair draws one plot; nine plots fill three rows and continue on
// a page of their own; six plots leave no empty page behind.
TEST(PdfPosteriorHistogram, Placement) {
  {
    posterior_chain c(1, 1, 20, "", 1);  // Theta and the rate
    report r("posterior_hist_one.pdf");
    pdf_loci_histogram(&c.w);
    const auto freq = freq_places(r.pages()[1]);
    ASSERT_EQ(freq.size(), 2u);
    EXPECT_NEAR(freq[0].x, 70, 0.01);
    EXPECT_NEAR(freq[1].x, 70, 0.01);
    EXPECT_NEAR(freq[1].y, 421, 0.01);
  }
  {
    posterior_chain c(1, 2, 20, "***s");
    report r("posterior_hist_sym.pdf");
    pdf_loci_histogram(&c.w);
    EXPECT_EQ(freq_places(r.pages()[1]).size(), 3u);
  }
  {
    posterior_chain c(1, 3, 20);
    report r("posterior_hist_nine.pdf");
    pdf_loci_histogram(&c.w);
    const auto pages = r.pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(freq_places(pages[1]).size(), 6u);
    const auto rest = freq_places(pages[2]);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_NEAR(rest[0].y, 792 - 10 - 190 + 125, 0.01);
  }
  {
    posterior_chain c(1, 2, 20, "", 0, 1);  // four rates, D and S
    report r("posterior_hist_six.pdf");
    pdf_loci_histogram(&c.w);
    const auto pages = r.pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(freq_places(pages[1]).size(), 6u);
  }
}

// Several loci: per-locus pages when all posteriors are asked for, and the
// pooled page "over all loci".
TEST(PdfPosteriorHistogram, TitlesOfLociAndPooledPages) {
  posterior_chain c(2, 2, 20);
  report r("posterior_hist_loci.pdf");
  pdf_locus_histogram(&c.w, 1);
  pdf_loci_histogram(&c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[1].has("Bayesian Analysis: Posterior distribution for locus 2"));
  EXPECT_TRUE(pages[2].has("Bayesian Analysis: Posterior distribution over all loci"));
}

// A locus whose histograms hold no sample gets no page; the pooled page of
// the others still comes.
TEST(PdfPosteriorHistogram, LocusWithoutSamplesGetsNoPage) {
  posterior_chain c(2, 2, 20);
  bayeshistogram &empty = c.b.histograms[1];
  std::fill(empty.density.begin(), empty.density.end(), 0.0f);
  report r("posterior_hist_empty_locus.pdf");
  pdf_locus_histogram(&c.w, 1);
  pdf_loci_histogram(&c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[1].has("Bayesian Analysis: Posterior distribution for locus 2"));
  EXPECT_TRUE(pages[1].has("Bayesian Analysis: Posterior distribution over all loci"));
  // The key of the marks stands under the title.
  for (const char *key : {"prior distribution", "50% HPD", "95% HPD", "outside the 95% HPD"})
    EXPECT_TRUE(pages[1].has(key)) << key;
}

// The shared range of a group: the smallest lower bound and the largest
// 99%-mass upper end; fixed positions are left out.
TEST(PdfPosteriorHistogram, SharedRangeOfAGroup) {
  posterior_chain c(1, 2, 20);
  double lo, hi;
  // Tent over bins 2..17 (masses 3..10..3, total 104): 99% is reached after
  // bin 16, so the upper end is 0.1 * 16 / 20.
  find_posterior_min_max(&lo, &hi, 0, 2, &c.b, 0);
  EXPECT_DOUBLE_EQ(lo, 0.0);
  EXPECT_NEAR(hi, 0.08, 1e-12);
  // Theta_1 fixed, Theta_2's mass all in its bin 4 (its bins come first
  // now): only Theta_2 counts, and 99% is passed at bin 4, so q = 3.
  posterior_chain f(1, 2, 20, "0***");
  bayeshistogram &g = f.b.histograms[0];
  for (long k = 0; k < 20; ++k) g.density[static_cast<size_t>(k)] = k == 4 ? 1.0f : 0.0f;
  g.minima[1] = 0.01;
  find_posterior_min_max(&lo, &hi, 0, 2, &f.b, 0);
  EXPECT_DOUBLE_EQ(lo, 0.01);
  EXPECT_NEAR(hi, (0.1 - 0.01) * 3 / 20, 1e-12);
}
