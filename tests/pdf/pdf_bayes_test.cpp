// The acceptance-ratio, hyperprior and marginal-likelihood pages, read back
// from the written file.
#include "pdf/pdf_bayes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pdf/posterior_fixture.h"

namespace {

using page_streams::page;

std::string fmt2(const char *format, long a, long b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string fmtd(const char *format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

float helvetica10(const char *text) {
  pdf_set_font("Helvetica", 10);
  return pdf_text_width(text);
}

}  // namespace

// Two populations with Theta_2 linked to Theta_1 ('m'), M_1->2 fixed: two
// Theta rows both with the counts of position 0, one migration row, the
// genealogies; in the order of the parameters.
TEST(PdfBayesAccept, RowsCountsAndOrder) {
  posterior_chain c(1, 2, 20, "*m*0");
  for (long i = 0; i < 5; ++i) {
    c.w.accept_total[static_cast<size_t>(i)] = 10 * (i + 1);
    c.w.tried_total[static_cast<size_t>(i)] = 40 * (i + 1);
  }
  c.w.tried_total[1] = 0;  // the linked Theta counts under position 0
  report r("accept.pdf");
  pdf_bayes_print_accept(&c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  const page &p = pages[1];
  EXPECT_TRUE(p.has("Acceptance ratios for all parameters and the genealogies"));
  for (const char *h : {"Parameter", "Accepted changes", "Ratio"}) EXPECT_TRUE(p.has(h)) << h;
  const std::string theta_counts = fmt2("%8li/%-8li", 10, 40);
  EXPECT_EQ(p.count(theta_counts), 2);
  EXPECT_EQ(p.count(fmt2("%8li/%-8li", 30, 120)), 1);  // M_2->1
  EXPECT_EQ(p.count(fmt2("%8li/%-8li", 40, 160)), 0);  // M_1->2 is fixed
  EXPECT_EQ(p.count(fmt2("%8li/%-8li", 50, 200)), 1);  // genealogies (slot n)
  EXPECT_EQ(p.count(fmtd("%8.5f", 0.25)), 4);
  const auto *genealogies = p.find("Genealogies");
  ASSERT_NE(genealogies, nullptr);
  EXPECT_NEAR(genealogies->x, 55.0, 0.01);
  // Thetas labelled 1 and 2, each above the next row.
  const auto *counts = p.find(theta_counts);
  ASSERT_NE(counts, nullptr);
  EXPECT_NEAR(counts->x, 250.0, 0.01);
  EXPECT_GT(counts->y, genealogies->y);
  // Header at 636 (page title, two line steps), rule, rows from 606.
  EXPECT_NEAR(p.find("Parameter")->y, 636.0, 0.01);
  EXPECT_NEAR(counts->y, 606.0, 0.01);
}

// Rate modifier and a divergence event: the mu row and D and S rows; the
// genealogy-summary data type shows only the note.
TEST(PdfBayesAccept, RateDivergenceAndGenealogyType) {
  {
    posterior_chain c(1, 2, 20, "", 1, 1);
    for (long i = 0; i <= c.n; ++i) {
      c.w.accept_total[static_cast<size_t>(i)] = 1;
      c.w.tried_total[static_cast<size_t>(i)] = 2 + i;
    }
    c.w.tried_total[6] = 0;  // S never tried: no S row
    report r("accept_rate.pdf");
    pdf_bayes_print_accept(&c.w);
    const page p = r.pages()[1];  // a copy: pages() returns a temporary
    EXPECT_TRUE(p.has("[10"));
    EXPECT_EQ(p.count(fmt2("%8li/%-8li", 1, 6)), 1);  // rate, position 4
    EXPECT_EQ(p.count(fmt2("%8li/%-8li", 1, 7)), 1);  // D, position 5
    EXPECT_EQ(p.count(fmt2("%8li/%-8li", 1, 9)), 1);  // genealogies
    EXPECT_TRUE(p.has("D"));
    EXPECT_FALSE(p.has("s"));
  }
  {
    posterior_chain c(1, 2, 20);
    c.wopt.datatype = 'g';
    report r("accept_g.pdf");
    pdf_bayes_print_accept(&c.w);
    const page p = r.pages()[1];  // a copy: pages() returns a temporary
    EXPECT_TRUE(p.has("not available with datatype=Genealogy"));
    EXPECT_FALSE(p.has("Ratio"));
  }
}

// Hyperpriors: no page when they are off; rows only for counts above 1, a
// linked Theta repeats its group's row under the group's number.
TEST(PdfBayesHyperpriors, PageAndRows) {
  {
    posterior_chain c(1, 2, 20);
    report r("hyper_off.pdf");
    const int before = pdf.page_counter;
    pdf_bayes_print_hyperpriors(&c.w);
    EXPECT_EQ(pdf.page_counter, before);
  }
  posterior_chain c(1, 2, 20, "*m**");
  c.b.hyper_on = 1;
  c.b.hyperpriors.assign(static_cast<size_t>(c.n), hyperprior{});
  for (long i = 0; i < c.n; ++i) {
    hyperprior &h = c.b.hyperpriors[static_cast<size_t>(i)];
    h.pmean_mean = 0.01 * (i + 1);
    h.pmean_spread = 0.001 * (i + 1);
    h.alpha_mean = 1.0 + i;
    h.alpha_spread = 0.1 * (i + 1);
    h.pmean_count = i == 3 ? 1 : 7;  // M_1->2 redrawn once only: no row
  }
  report r("hyper_on.pdf");
  pdf_bayes_print_hyperpriors(&c.w);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  const page &p = pages[1];
  EXPECT_TRUE(p.has("Hyperpriors"));
  for (const char *h : {"Parameter", "Priormean/std", "PriorAlpha/std", "N"})
    EXPECT_TRUE(p.has(h)) << h;
  char text[64];
  std::snprintf(text, sizeof text, "%8.5f/%-8.5f", 0.01, 0.001);
  EXPECT_EQ(p.count(text), 2);  // Theta_1 and the linked Theta_2
  std::snprintf(text, sizeof text, "%8.5f/%-8.5f", 0.03, 0.003);
  EXPECT_EQ(p.count(text), 1);
  std::snprintf(text, sizeof text, "%8.5f/%-8.5f", 0.04, 0.004);
  EXPECT_EQ(p.count(text), 0);
  std::snprintf(text, sizeof text, "%8li", 7L);
  EXPECT_EQ(p.count(text), 3);
  EXPECT_EQ(p.count("1"), 2);  // both Theta rows carry the group's number
}

// ---- marginal likelihood ----------------------------------------------------

// One locus: no per-locus table; with heating the raw and the Bezier score
// on two lines, without heating the "not estimated" line.
TEST(PdfBayesFactor, OneLocusMethodTable) {
  for (int heating = 0; heating < 2; ++heating) {
    posterior_chain c(1, 2, 20);
    c.wopt.heating = static_cast<short>(heating);
    report r("bf_one.pdf");
    pdf_bayes_factor_header();
    pdf_bayes_factor(&c.w, -100.25, -101.5, -90.125, 0.0);
    const auto pages = r.pages();
    ASSERT_EQ(pages.size(), 2u);
    const page &p = pages[1];
    EXPECT_TRUE(p.has("Log-Probability of the data given the model (marginal likelihood)"));
    EXPECT_TRUE(p.has("Use this value for Bayes factor calculations:"));
    EXPECT_TRUE(p.has("shows the support for thisModel]"));
    EXPECT_TRUE(p.has("Method"));
    EXPECT_FALSE(p.has("Locus"));
    EXPECT_FALSE(p.has("[Scaling factor = 0.000000]"));
    const auto *harmonic = p.find("-90.125000");
    ASSERT_NE(harmonic, nullptr);
    EXPECT_NEAR(harmonic->x, 250.0, 0.01);
    ASSERT_NE(p.find("(2)"), nullptr);
    EXPECT_NEAR(p.find("(2)")->y, harmonic->y, 0.01);
    if (heating) {
      const auto *raw = p.find("-100.250000");
      const auto *bezier = p.find("-101.500000");
      ASSERT_NE(raw, nullptr);
      ASSERT_NE(bezier, nullptr);
      EXPECT_NEAR(raw->y - bezier->y, 15.0, 0.01);
      EXPECT_NEAR(bezier->y - harmonic->y, 15.0, 0.01);
      EXPECT_NEAR(p.find("(1a)")->y, raw->y, 0.01);
      EXPECT_NEAR(p.find("(1b)")->y, bezier->y, 0.01);
    } else {
      EXPECT_TRUE(p.has("(not estimated [no heating])"));
      EXPECT_TRUE(p.has("(1)"));
      EXPECT_FALSE(p.has("-100.250000"));
    }
    EXPECT_TRUE(p.has("(1b) is using a Bezier-curve to get better approximations for runs with "
                      "low number of heated chains"));
    EXPECT_FALSE(p.has("Adaptive heating was ON, therefore the values of (1) may be incorrect),"));
  }
}

// Three loci without heating: strokes in the two heating columns, the "All"
// row below a rule with the sum; locus numbers and "All  " end at 75; the
// scaling factor follows the notes; the adaptive-heating warning.
TEST(PdfBayesFactor, SeveralLociScoresAndNotes) {
  posterior_chain c(3, 2, 20);
  c.wopt.adaptiveheat = 2;
  report r("bf_loci.pdf");
  pdf_bayes_factor_header();
  pdf_bayes_factor_rawscores_header();
  for (long l = 0; l < 3; ++l) pdf_bayes_factor_rawscores_harmo(l, -10.0 * (l + 1));
  pdf_bayes_factor_rawscores_harmo(-1, -65.5);
  pdf_bayes_factor(&c.w, 0.0, 0.0, -65.5, -5.5);
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  const page &p = pages[1];
  for (const char *h : {"Locus", "Raw thermodynamic score(1a)", "Bezier approximation score(1b)",
                        "Harmonic mean(2)"})
    EXPECT_TRUE(p.has(h)) << h;
  EXPECT_FALSE(p.has("Method"));
  for (const std::string label : {"    1", "    2", "    3", "All  "}) {
    const auto *t = p.find(label);
    ASSERT_NE(t, nullptr) << label;
    EXPECT_NEAR(t->x + helvetica10(label.c_str()), 75.0, 0.05) << label;
  }
  const std::string all = fmtd("   %20.2f", -65.5);
  const auto *sum = p.find(all);
  ASSERT_NE(sum, nullptr);
  EXPECT_NEAR(sum->x + helvetica10(all.c_str()), 520.0, 0.05);
  EXPECT_NEAR(sum->y, p.find("All  ")->y, 0.01);
  // Two short strokes per row (140-150 and 280-290) on the four rows.
  int strokes = 0;
  for (const auto &s : p.segments)
    if ((s.x1 == 140 && s.x2 == 150) || (s.x1 == 280 && s.x2 == 290)) ++strokes;
  EXPECT_EQ(strokes, 8);
  // A rule between the last locus and "All".
  bool rule = false;
  for (const auto &s : p.segments)
    rule |= s.x1 == 50 && s.x2 == 562 && s.y1 == p.find("    3")->y - 15;
  EXPECT_TRUE(rule);
  const auto *warning =
      p.find("Adaptive heating with bounds was ON, therefore the values of (1) may be incorrect),");
  const auto *scaling = p.find("[Scaling factor = -5.500000]");
  ASSERT_NE(warning, nullptr);
  ASSERT_NE(scaling, nullptr);
  EXPECT_NEAR(warning->y - scaling->y, 15.0, 0.01);
  EXPECT_TRUE(p.has("Citation suggestions:"));
}

// A scaling factor that does not exist (loci whose posteriors of a
// parameter do not overlap) is shown as such, not as a number.
TEST(PdfBayesFactor, MissingScalingFactorIsNotANumber) {
  posterior_chain c(2, 2, 20);
  report r("bf_nan.pdf");
  pdf_bayes_factor_header();
  pdf_bayes_factor(&c.w, 0.0, 0.0, -65.5, std::nan(""));
  const auto pages = r.pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[1].has("[Scaling factor = n/a]"));
  EXPECT_FALSE(pages[1].has("[Scaling factor = nan]"));
}

// With heating the per-locus rows carry the three scores.
TEST(PdfBayesFactor, RawScoresWithHeating) {
  posterior_chain c(2, 2, 20);
  c.wopt.heating = 1;
  report r("bf_heat.pdf");
  pdf_bayes_factor_header();
  pdf_bayes_factor_rawscores_header();
  pdf_bayes_factor_rawscores(0, -1.25, -1.5, -1.75);
  pdf_bayes_factor_rawscores(-1, -2.25, -2.5, -2.75);
  const page p = r.pages()[1];
  const float ends[3] = {200, 360, 520};
  const double row[2][3] = {{-1.25, -1.5, -1.75}, {-2.25, -2.5, -2.75}};
  for (int k = 0; k < 2; ++k)
    for (int col = 0; col < 3; ++col) {
      const std::string v = fmtd("   %20.2f", row[k][col]);
      const auto *t = p.find(v);
      ASSERT_NE(t, nullptr) << v;
      EXPECT_NEAR(t->x + helvetica10(v.c_str()), ends[col], 0.05) << v;
    }
}
