/*
 * Draws with the pdf_ functions into one shared global document, saves it, parses the saved file
 * and compares the texts, lines and fills found there with expected coordinates in points. Each
 * test draws first and then reads its pages back through written_pages or
 * page_streams::read_pages, so what is checked is the finished file and not the calls. Functions
 * that move the pen are also checked through the y or x they hand back. A fresh document precedes
 * each test and a reset follows it, because page counter, header title and font live in that
 * shared state.
 */
#include "pdf/pretty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/version.h"
#include "page_streams.h"
#include "pdf_reader.h"

namespace {

using pdftest::at;
using pdftest::find_text;
using pdftest::fresh_document;
using pdftest::written_pages;

// The drawing functions take no document argument, so without this pair a test would inherit the
// pages, title and font of the one before it.
class Pretty : public ::testing::Test {
protected:
  void SetUp() override { fresh_document(); }
  void TearDown() override { pdf_reset(); }
};

TEST_F(Pretty, LineStepBreaksBelowTheBottomMargin)
{
  // A full step is 15 points and a half step 7.5. From 63 a half step gives 55.5 and stays, while
  // from 62 it gives 54.5, which is below 55, so y restarts at the top of a new page.
  struct {
    float from;
    bool half;
    float expected;
    int new_page;
  } cases[] = {
      {70.0f, false, 55.0f, 0},  // exactly 55 stays on the page
      {69.0f, false, 722.0f, 1}, // 54 goes to a new page, 792 - 70
      {62.0f, true, 722.0f, 1},  // 54.5 too
      {63.0f, true, 55.5f, 0},
      {700.0f, false, 685.0f, 0},
  };
  for (const auto &c : cases) {
    // Earlier cases may have opened pages, so the counter is compared with its value just before
    // the step and not with a fixed number.
    const int pages = pdf.page_counter;
    float y = c.from;
    const int started = c.half ? pdf_advance_half(&y) : pdf_advance(&y);
    EXPECT_FLOAT_EQ(y, c.expected) << "from " << c.from;
    EXPECT_EQ(started, c.new_page) << "from " << c.from;
    EXPECT_EQ(pdf.page_counter, pages + c.new_page);
  }
}

TEST_F(Pretty, PagesAreFramedNumberedAndCarryTheRunTitle)
{
  // An empty title leaves the run title in the header. This call opens page 2, the section title
  // opens page 3 and the page title page 4, which is why the texts are looked up at indices 2 and
  // 3 below.
  pdf_new_page("");
  float w = 0, y = 0;
  pdf_print_section_title(&w, &y, "A section");
  EXPECT_EQ(w, 612.0f);
  // The section title is drawn at 697 and leaves y 40 points lower, at 657. The page title is
  // drawn at 692 and leaves y 26 points lower, at 666.
  EXPECT_FLOAT_EQ(y, 657.0f);
  pdf_title("A page title", &y, nullptr);
  EXPECT_FLOAT_EQ(y, 666.0f);
  EXPECT_EQ(pdf.page_counter, 4);

  auto pages = written_pages("pretty_pages.pdf");
  ASSERT_EQ(pages.size(), 4u);
  for (int p = 0; p < 4; ++p) {
    const std::string header = "Test run -- " + std::to_string(p + 1);
    const auto *h = find_text(pages[p], header);
    ASSERT_NE(h, nullptr) << header;
    EXPECT_FLOAT_EQ(h->y, 742.0f);
    // The header is aligned by its right end: start plus text width must give 562, which is 50
    // points inside the 612 point page, however many digits the page number has.
    EXPECT_NEAR(h->x + pdf_text_width(header.c_str()), 562.0f, 0.01);
    const auto *footer = find_text(
        pages[p], "Tolvary " TOLVARY_VERSION ": (https://tolvary.org) [program run on 10:00:00]");
    ASSERT_NE(footer, nullptr);
    EXPECT_FLOAT_EQ(footer->x, 50.0f);
    EXPECT_FLOAT_EQ(footer->y, 42.0f);
    EXPECT_FLOAT_EQ(footer->size, 6.0f);
  }
  const auto *section = find_text(pages[2], "A section");
  ASSERT_NE(section, nullptr);
  EXPECT_FLOAT_EQ(section->y, 697.0f);
  EXPECT_FLOAT_EQ(section->size, 18.0f);
  const auto *title = find_text(pages[3], "A page title");
  ASSERT_NE(title, nullptr);
  EXPECT_FLOAT_EQ(title->y, 692.0f);
  EXPECT_FLOAT_EQ(title->size, 16.0f);
}

TEST_F(Pretty, HeaderTitleIsCutAtEightyAndShortTitlesKeepTheOldOne)
{
  // SetUp has already opened a document with the usual title, so it is discarded before one with a
  // one-character title is started.
  pdf_reset();
  fresh_document("x"); // one character: no title
  const std::string long_title(100, 'T');
  pdf_new_page(long_title.c_str());
  // One character is too short to replace the title, so page 3 still shows the 80 letters set for
  // page 2, with its own page number.
  pdf_new_page("y");
  auto pages = written_pages("pretty_titles.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(find_text(pages[0], " -- 1"), nullptr);
  EXPECT_NE(find_text(pages[1], std::string(80, 'T') + " -- 2"), nullptr);
  EXPECT_NE(find_text(pages[2], std::string(80, 'T') + " -- 3"), nullptr);
}

TEST_F(Pretty, AlignedTextAndRowsOfFields)
{
  pdf_printf('L', 100, 500, "%s", "left");
  pdf_printf('C', 300, 500, "%s", "centre");
  pdf_printf('R', 400, 500, "%i", 12345);
  // Offsets count from the left margin at 55 and their sign picks the alignment. Zero starts the
  // text at 55, 240 makes it end at 295, and -300 makes it start at 355.
  const float offsets[] = {0.0f, 240.0f, -300.0f};
  float y = 400;
  pdf_print_tableline(&y, offsets, "%s %5.2f %-4li", "first", 3.14159, 7L);
  // The row leaves y where it was, so a caller has to step to the next line itself.
  EXPECT_FLOAT_EQ(y, 400.0f);
  // The same sign rule holds for a single element: 50 makes the text end at 100 + 50 = 150, and
  // -50 makes it start at 150.
  pdf_print_line_element("elem", 100, 300, 50);
  pdf_print_line_element("elem", 100, 280, -50);
  auto pages = written_pages("pretty_align.pdf");
  const auto &page = pages[0];
  EXPECT_FLOAT_EQ(at(page, "left").x, 100.0f);
  EXPECT_NEAR(at(page, "centre").x + pdf_text_width("centre") / 2, 300.0f, 0.01);
  EXPECT_NEAR(at(page, "12345").x + pdf_text_width("12345"), 400.0f, 0.01);
  EXPECT_FLOAT_EQ(at(page, "first").x, 55.0f);
  EXPECT_NEAR(at(page, " 3.14").x + pdf_text_width(" 3.14"), 295.0f, 0.01);
  EXPECT_FLOAT_EQ(at(page, "   7").x, 355.0f); // negative offset: left end
  std::vector<float> xs;
  for (const auto &t : page.texts)
    if (t.text == "elem")
      xs.push_back(t.x);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_NEAR(xs[0] + pdf_text_width("elem"), 150.0f, 0.01);
  EXPECT_FLOAT_EQ(xs[1], 150.0f);
}

TEST_F(Pretty, LongFormattedTextIsCutTo1023Characters)
{
  // The text goes through a "%s" format, so the cut applies to the formatted result and not to the
  // format string.
  const std::string text(1500, 'a');
  pdf_printf('L', 55, 500, "%s", text.c_str());
  auto pages = written_pages("pretty_long.pdf");
  EXPECT_NE(find_text(pages[0], std::string(1023, 'a')), nullptr);
}

TEST_F(Pretty, FlowingCellsAndCharactersWrapAtTheLimit)
{
  // Widths depend on the current font, so it is set before anything is measured.
  pdf_set_font("Helvetica", 10);
  // a text of 57 points at x 500 with limit 557 reaches the limit and wraps
  std::string wide;
  while (pdf_text_width(wide.c_str()) < 57.0f)
    wide += 'm';
  // The loop stops at the first width of 57 or more, so w can be a little above 57. Building the
  // limit from w puts the end of the text exactly on it, which proves that touching the limit
  // already wraps. The cell then starts at 55 one line lower, and x ends up 5 points behind the
  // text.
  const float w = pdf_text_width(wide.c_str());
  float x = 500, y = 600;
  pdf_printf_cell(&x, &y, 500 + w, "%s", wide.c_str());
  EXPECT_FLOAT_EQ(y, 585.0f);
  EXPECT_FLOAT_EQ(x, 55.0f + w + 5.0f);
  // y is carried over from the wrapped cell. This short text ends well before 557, so it stays on
  // the line at 585 and x moves by its width plus the gap of 5.
  x = 100;
  pdf_printf_cell(&x, &y, 557, "%s", "ab");
  EXPECT_FLOAT_EQ(y, 585.0f);
  EXPECT_FLOAT_EQ(x, 100.0f + pdf_text_width("ab") + 5.0f);

  const float cw = pdf_text_width("m");
  x = 500;
  y = 400;
  // The first character ends at 500 + cw, one point short of the limit, and stays. The second
  // would end a whole character further on, so it moves to the given left edge of 60 and 15 points
  // down. Unlike cells, characters are set without a gap.
  pdf_putc(&x, &y, 'm', 60, 500 + cw + 1);
  EXPECT_FLOAT_EQ(x, 500 + cw);
  EXPECT_FLOAT_EQ(y, 400.0f);
  pdf_putc(&x, &y, 'm', 60, 500 + cw + 1); // reaches the limit: next line at left
  EXPECT_FLOAT_EQ(x, 60 + cw);
  EXPECT_FLOAT_EQ(y, 385.0f);
}

TEST_F(Pretty, CellTextsBecomeGlyphs)
{
  // A number or an arrow pair after the underscore is split off as a text of its own. Without one,
  // as in Q_x or M_1-2, the cell is drawn unchanged. A leading underscore is dropped, and _x draws
  // nothing at all.
  struct {
    const char *cell;
    std::vector<std::string> drawn; // texts drawn, in order
  } cases[] = {
      {"Theta_3", {"Q", "3"}},        {"Q_12", {"Q", "12"}},
      {"xNm_1->2", {"xNm", "1->2"}},  {"M_2->1", {"M", "2->1"}},
      {"_Hexp", {"H", "exp"}},        {"_Total", {"Total"}},
      {"Thailand", {"Thailand"}},     {"Q_x", {"Q_x"}},
      {"M_1-2", {"M_1-2"}},           {"_x", {}},
  };
  float y = 700;
  for (const auto &c : cases) {
    pdf_print_symbol(&y, 10, c.cell, 55);
    pdf_printf('L', 300, y, "%s", "|"); // separates the cases
    y -= 15;
  }
  auto pages = written_pages("pretty_glyphs.pdf");
  // The list starts with one empty entry and every bar opens the next, so seen[i] belongs to
  // cases[i] even when a case draws nothing. The last bar leaves one unused entry at the end.
  std::vector<std::vector<std::string>> seen(1);
  bool header_done = false;
  for (const auto &t : pages[0].texts) {
    // The footer is the text that ends the skipping, and it is skipped itself, because the
    // continue follows the assignment.
    if (!header_done) { // header and footer come first
      header_done = t.text.rfind("Tolvary", 0) == 0;
      continue;
    }
    if (t.text == "|")
      seen.emplace_back();
    else
      seen.back().push_back(t.text);
  }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(seen[i], cases[i].drawn) << cases[i].cell;
}

TEST_F(Pretty, GlyphSubscriptsSitBelowAndRightOfTheSymbol)
{
  symbol_Theta(12, 3, 55, 600);
  symbol_D(12, 1, 2, 55, 500);
  symbol_M(12, 1, 2, 0, 55, 400);
  symbol_R(12, -1, 55, 300);
  auto pages = written_pages("pretty_subscripts.pdf");
  const auto &page = pages[0];
  const auto *sub = find_text(page, "3");
  ASSERT_NE(sub, nullptr);
  // From the symbol's origin at 55, 600 the subscript starts 9.6 points to the right and 4.5
  // points lower, at size 9 beside a symbol of size 12.
  EXPECT_NEAR(sub->x, 64.6f, 1e-4);
  EXPECT_FLOAT_EQ(sub->y, 595.5f);
  EXPECT_FLOAT_EQ(sub->size, 9.0f);
  // Both symbols draw the same pair text, so the two are told apart by drawing order: symbol_D
  // first, symbol_M second.
  std::vector<const pdftest::placed_text *> pairs;
  for (const auto &t : page.texts)
    if (t.text == "1->2")
      pairs.push_back(&t);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_NEAR(pairs[0]->x, 55 + 9.6f + 6, 1e-4);      // Delta
  EXPECT_NEAR(pairs[1]->x, 55 + 9.6f + 6 + 12, 1e-4); // xNm is one size wider
  // The exponent is raised, not lowered: 26 points right of the start and 4 above the baseline,
  // between the texts "[10" and "]".
  const auto *power = find_text(page, "-1");
  ASSERT_NE(power, nullptr);
  EXPECT_FLOAT_EQ(power->x, 81.0f);
  EXPECT_FLOAT_EQ(power->y, 304.0f);
  EXPECT_FLOAT_EQ(power->size, 8.0f);
  EXPECT_NE(find_text(page, "[10"), nullptr);
  EXPECT_NE(find_text(page, "]"), nullptr);
}

// ---- generic table ---------------------------------------------------------

std::vector<const pdftest::placed_text *> texts_in(const pdftest::page_content &page,
                                                   const std::string &text)
{
  // The pointers refer into page.texts, so the page must outlive the result and its texts must not
  // change meanwhile. They keep the order of the page.
  std::vector<const pdftest::placed_text *> out;
  for (const auto &t : page.texts)
    if (t.text == text)
      out.push_back(&t);
  return out;
}

TEST_F(Pretty, TableColumnsAreAsWideAsTheirWidestText)
{
  float y = 600;
  const std::vector<std::string> header = {"Chain", "A much wider header", "x"};
  const std::vector<std::vector<std::string>> rows = {
      {"1", "2", "longest cell of all"}, {"a rather long cell", "b", "c"}};
  pdf_table2(&y, header, nullptr, rows, 55, 10, 2);
  // The header stands at 600, the rule step leads to 585, the two rows stand at 570 and 555, and
  // the end step leaves y at 540.
  EXPECT_FLOAT_EQ(y, 600 - 15 * 4); // rule step, two rows, end step
  auto pages = written_pages("pretty_table.pdf");
  const auto &page = pages[0];
  // The first column gets its width from a row cell and the second from its header, so both
  // sources must count. Each following column starts 10 points behind the widest text of the one
  // before.
  const float w0 = pdf_text_width("a rather long cell");
  const float w1 = pdf_text_width("A much wider header");
  EXPECT_FLOAT_EQ(at(page, "Chain").x, 55.0f);
  EXPECT_FLOAT_EQ(at(page, "Chain").y, 600.0f);
  EXPECT_NEAR(at(page, "A much wider header").x, 55 + w0 + 10, 1e-3);
  EXPECT_NEAR(at(page, "x").x, 55 + w0 + 10 + w1 + 10, 1e-3);
  EXPECT_NEAR(at(page, "b").x, 55 + w0 + 10, 1e-3);
  EXPECT_FLOAT_EQ(at(page, "1").y, 570.0f); // 30 below the header
  EXPECT_FLOAT_EQ(at(page, "a rather long cell").y, 555.0f);
  bool rule = false;
  for (const auto &l : page.lines)
    rule = rule || (l.y1 == 590.0f && l.x1 == 55.0f && l.x2 == 557.0f);
  EXPECT_TRUE(rule) << "rule 10 points below the header";
}

TEST_F(Pretty, TableWrapsWideColumnsOntoContinuationLines)
{
  float y = 600;
  // The third column starts near 96 and ends near 332. A fourth of the same width would start near
  // 342 and end near 578, past the right edge at 557, so it has to wrap.
  const std::string wide(25, 'W'); // about 236 points in Helvetica 10
  const std::vector<std::string> header = {"c0", "c1", wide, wide, "c4"};
  const std::vector<std::vector<std::string>> rows = {{"r0", "r1", "r2", "r3", "r4"}};
  pdf_table2(&y, header, nullptr, rows, 55, 10, 2);
  auto pages = written_pages("pretty_wrap.pdf");
  const auto &page = pages[0];
  const auto wides = texts_in(page, wide);
  ASSERT_EQ(wides.size(), 2u);
  EXPECT_FLOAT_EQ(wides[1]->x, wides[0]->x); // fourth column starts at the third's x
  EXPECT_FLOAT_EQ(wides[1]->y, 585.0f);      // on a continuation line
  EXPECT_NEAR(at(page, "c4").x, wides[1]->x + pdf_text_width(wide.c_str()) + 10, 1e-3);
  EXPECT_FLOAT_EQ(at(page, "c4").y, 585.0f);
  // The header now takes two lines, 600 and 585. The rule step leads to 570 and the row starts at
  // 555, wrapping at the same column as the header, so its second line is at 540.
  EXPECT_FLOAT_EQ(at(page, "r2").y, 555.0f); // rule step, then the row
  EXPECT_FLOAT_EQ(at(page, "r3").y, 540.0f);
  EXPECT_FLOAT_EQ(at(page, "r3").x, wides[0]->x);
  EXPECT_FLOAT_EQ(at(page, "r4").y, 540.0f);
}

TEST_F(Pretty, TableRepeatsItsHeaderAfterAPageBreak)
{
  float y = 100; // header 100, rule step 85, rows 70, 55, then a new page
  const std::vector<std::string> header = {"Chain", "Temperatures"};
  const std::vector<std::string> second = {"", "(second)"};
  std::vector<std::vector<std::string>> rows;
  for (int i = 1; i <= 4; ++i)
    rows.push_back({"row" + std::to_string(i), "v"});
  // With the second header line the first page holds 100, 85, the rule step at 70 and row1 at 55.
  // Row2 would fall to 40, so a new page starts with both header lines at 722 and 707, the rule at
  // 692, rows at 677, 662 and 647, and y ends at 632.
  pdf_table2(&y, header, &second, rows, 55, 10, 2);
  auto pages = written_pages("pretty_repeat.pdf");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FLOAT_EQ(at(pages[0], "row1").y, 55.0f);
  const auto *h = find_text(pages[1], "Chain");
  ASSERT_NE(h, nullptr);
  EXPECT_FLOAT_EQ(h->y, 722.0f);
  EXPECT_FLOAT_EQ(at(pages[1], "(second)").y, 707.0f);
  EXPECT_FLOAT_EQ(at(pages[1], "row2").y, 677.0f); // below the repeated rule
  EXPECT_FLOAT_EQ(at(pages[1], "row3").y, 662.0f);
  bool rule = false;
  for (const auto &l : pages[1].lines)
    rule = rule || (l.y1 == 692.0f && l.x1 == 55.0f);
  EXPECT_TRUE(rule);
  EXPECT_FLOAT_EQ(y, 632.0f);
}

TEST_F(Pretty, TableWithoutRowsEndsTwoLinesBelowItsHeader)
{
  float y = 600;
  const char *header[] = {"a", "b"};
  // This overload takes plain arrays, so the column and row counts are passed along. With a row
  // count of 0 the row pointer may be null, and just the rule step and the end step remain: 600 -
  // 2 * 15.
  pdf_table2(&y, 2, 0, header, nullptr, nullptr, 55, 10, 2);
  EXPECT_FLOAT_EQ(y, 570.0f);
}

// ---- plot primitives ------------------------------------------------------

std::vector<std::string> labels_between(const pdftest::page_content &page, float y)
{
  // Labels are recognised by height alone, within 0.01 of y, so nothing else on the page may be
  // drawn at that height.
  std::vector<std::string> out;
  for (const auto &t : page.texts)
    if (std::fabs(t.y - y) < 0.01f)
      out.push_back(t.text);
  return out;
}

TEST_F(Pretty, AxesChooseNiceStepsAndPrecision)
{
  // The step follows the range: 0 to 1 is labelled every 0.2, 0 to 0.037 every 0.01 and 0 to 4500
  // every 1000. When both ends are equal there is no range to divide, yet the axis must still get
  // distinct labels.
  struct {
    float min, max;
    std::vector<std::string> labels;
  } cases[] = {
      {0.0f, 1.0f, {"0.0", "0.2", "0.4", "0.6", "0.8"}},
      {0.0f, 0.037f, {"0.000", "0.010", "0.020", "0.030"}},
      {0.0f, 4500.0f, {"0.00", "1000.00", "2000.00", "3000.00", "4000.00"}},
      {5.0f, 5.0f, {"5.0", "5.1", "5.2", "5.3", "5.4"}}, // becomes 5 to 5.5
      {0.0f, 0.0f, {"0.00", "0.02", "0.04", "0.06", "0.08"}},
  };
  float y = 700;
  for (const auto &c : cases) {
    // The axes are stacked 60 points apart so that each row of labels has its own height. The
    // second loop walks down by the same step to find them again.
    pdf_create_axes(0, 5, c.min, c.max, 100, y, 300);
    y -= 60;
  }
  auto pages = written_pages("pretty_axes.pdf");
  y = 700;
  for (const auto &c : cases) {
    // horizontal labels sit at y - tick length - font size
    EXPECT_EQ(labels_between(pages[0], y - 3 - 10), c.labels) << c.min << ".." << c.max;
    y -= 60;
  }
}

TEST_F(Pretty, FindOutliersReportsQuantilesAndTheirLastBins)
{
  std::vector<float> v(200);
  // 37 and 200 share no factor, so each value occurs once and a value equals its rank. One percent
  // of 200 gives 2 and 99 percent gives 198.
  for (int i = 0; i < 200; ++i)
    v[i] = static_cast<float>((i * 37) % 200); // a permutation of 0..199
  float p1 = -1, p99 = -1, mx = -1;
  long i1 = -1, i99 = -1, imax = -1;
  findoutliers(v.data(), 200, &p1, &i1, &p99, &i99, &mx, &imax);
  EXPECT_FLOAT_EQ(p1, 2.0f);
  EXPECT_FLOAT_EQ(p99, 198.0f);
  EXPECT_FLOAT_EQ(mx, 199.0f);
  // The lower bound is inclusive and the two upper ones are strict. Value 1 sits at index 173 and
  // value 2 at 146, so the first index is 173. The other two are 199, because the last entry is
  // 163.
  long last_at_most_p1 = 0, last_below_p99 = 0, last_below_max = 0;
  for (long i = 0; i < 200; ++i) {
    if (v[i] <= 2.0f) last_at_most_p1 = i;
    if (v[i] < 198.0f) last_below_p99 = i;
    if (v[i] < 199.0f) last_below_max = i;
  }
  EXPECT_EQ(i1, last_at_most_p1);
  EXPECT_EQ(i99, last_below_p99);
  EXPECT_EQ(imax, last_below_max);

  testing::internal::CaptureStdout();
  // With a count of zero the function prints its warning and returns without touching the outputs,
  // so p1 keeps the 2 of the call before.
  findoutliers(v.data(), 0, &p1, &i1, &p99, &i99, &mx, &imax);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: findoutliers(): The number of values to check for the histogram is zero\n");
  EXPECT_FLOAT_EQ(p1, 2.0f); // unchanged
}

TEST_F(Pretty, HistogramCutsTheRangeAndShadesByInterval)
{
  const float bars[] = {2, 4, 1, 1};
  // 99% code: shares .25 .75 .875 1, two bins drawn, range 0..2
  pdf_histogram(bars, "0100", "1100", 4, 0, nullptr, 1.0f, 0.0f, -9999.0f, 100, 500, 100, 100);
  // all bins, range 0..4
  pdf_histogram(bars, "0000", "0000", 4, 0, nullptr, 1.0f, 0.0f, 4.0f, 100, 200, 100, 100);
  auto pages = written_pages("pretty_hist.pdf");
  const auto &page = pages[0];
  EXPECT_EQ(labels_between(page, 500 - 13), (std::vector<std::string>{"0.0", "0.5", "1.0", "1.5", "2.0"}));
  EXPECT_EQ(labels_between(page, 200 - 13), (std::vector<std::string>{"0.0", "1.0", "2.0", "3.0", "4.0"}));
  // bars are strokes as wide as their spacing
  int wide50 = 0, wide25 = 0;
  // The width of a bar tells which plot it belongs to: 100 points over two bins give strokes of
  // 50, over four bins strokes of 25. The first bar reaches 500 + 100 * 2/4 = 550, and the largest
  // fills the height up to 600.
  float top_first = 0, top_second = 0;
  for (const auto &l : page.lines) {
    if (l.width == 50.0f && l.x1 == l.x2) {
      if (++wide50 == 1) top_first = l.y2;
      else top_second = l.y2;
    }
    if (l.width == 25.0f && l.x1 == l.x2)
      ++wide25;
  }
  EXPECT_EQ(wide50, 2);
  EXPECT_EQ(wide25, 4);
  EXPECT_FLOAT_EQ(top_first, 550.0f); // 2 of the largest 4
  EXPECT_FLOAT_EQ(top_second, 600.0f);
  // The line width must be back at 1 after the wide strokes, or whatever is drawn next would come
  // out as thick as a bar.
  EXPECT_EQ(page.widths.back(), 1.0f);
}

TEST_F(Pretty, HistogramWithEmptyBarsStaysFinite)
{
  const float bars[] = {0, 0, 0};
  const double prior[] = {0, 0, 0};
  // Both the largest bar and the largest prior value are zero here, so scaling by either would
  // divide zero by zero and write coordinates that are not numbers.
  pdf_histogram(bars, "000", "000", 3, 1, prior, 1.0f, 0.0f, 3.0f, 100, 500, 90, 100);
  auto pages = written_pages("pretty_empty_hist.pdf");
  for (const auto &l : pages[0].lines) {
    EXPECT_TRUE(std::isfinite(l.y2));
    EXPECT_TRUE(std::isfinite(l.x2));
  }
}

} // namespace

namespace {

// Every bar and every prior dot of a histogram lies inside its plot box,
// also when the prior density stands far above the tallest bar or a bar is
// an outlier.
TEST_F(Pretty, EveryMarkOfAPlotLiesInsideItsBox)
{
  const float left = 100, bottom = 400, width = 180, height = 120;
  const float bars[] = {1, 3, 6, 3, 1, 0, 40, 0};
  const double prior[] = {0.5, 2, 18, 30, 12, 3, 1, 0.2};  // peaks at five times the tallest bar
  for (int outliers : {0, 1}) {
    // Each pass draws into a new document, so the one page read back holds the marks of this
    // outlier setting alone.
    fresh_document();
    pdf_histogram(bars, "00110000", "01111000", 8, outliers, prior, 1.0f, 0.0f, 8.0f, left, bottom, width, height);
    const std::string path = testing::TempDir() + "pretty_marks.pdf";
    pdf_write_named_file(path.c_str());
    const auto pages = page_streams::read_pages(path);
    ASSERT_EQ(pages.size(), 1u);
    long bars_seen = 0, dots_seen = 0;
    for (const auto &s : pages[0].segments) {
      // Eight bars across 180 points are 22.5 wide, far above the 1.5 that separates them from
      // axes and ticks. The bounds below test the centre line of a stroke, not its edges.
      if (s.width <= 1.5) continue;  // axes and ticks
      ++bars_seen;
      for (double x : {s.x1, s.x2})
        EXPECT_TRUE(x >= left && x <= left + width) << "bar x " << x;
      for (double y : {s.y1, s.y2})
        EXPECT_TRUE(y >= bottom - 1e-3 && y <= bottom + height + 1e-3) << "bar y " << y << " outliers " << outliers;
    }
    for (const auto &f : pages[0].fills) {
      // A prior dot is told from other fills by its strong red component.
      if (f.rgb[0] < 0.9) continue;
      ++dots_seen;
      EXPECT_TRUE(f.x >= left && f.x + f.w <= left + width) << "dot x " << f.x;
      EXPECT_TRUE(f.y >= bottom - 1e-3 && f.y + f.h <= bottom + height + 1e-3)
          << "dot y " << f.y << " outliers " << outliers;
    }
    // Bars of height zero are stroked as well, so all eight bins count although two of them are
    // empty.
    EXPECT_EQ(bars_seen, 8);
    EXPECT_GE(dots_seen, 8);
  }
}

// A pooled parameter without samples: its axis keeps the whole range and
// the plot says n/a.
TEST_F(Pretty, HistogramWithoutSamplesSaysNotAvailableOnItsRange)
{
  const float bars[] = {0, 0, 0, 0};
  const double prior[] = {1, 1, 1, 1};
  pdf_histogram(bars, "0000", "0000", 4, 0, prior, 0.5f, 0.0f, -9999.0f, 100, 500, 100, 100);
  auto pages = written_pages("pretty_na.pdf");
  const auto &na = at(pages[0], "n/a");
  EXPECT_GT(na.x, 100.0f);
  EXPECT_LT(na.x, 200.0f);
  EXPECT_GT(na.y, 500.0f);
  EXPECT_LT(na.y, 600.0f);
  EXPECT_NE(find_text(pages[0], "2.0"), nullptr);  // 4 bins of 0.5
}

// The run title is shrunk, then wrapped at blanks, to stay inside the
// margins of the title page.
TEST_F(Pretty, LongTitlesShrinkOrWrapInsideTheMargins)
{
  // The margins are 55 points on each side, which leaves 502 of the 612 points for the title.
  const float width = static_cast<float>(pdf_page_width()) - 110.0f;
  std::string hundred;
  while (hundred.size() < 100)
    hundred += "Frogs of the lowland ponds ";
  // Four repeats make 108 characters. The cut to 100 falls inside a word, so this title does not
  // end in a blank.
  hundred.resize(100);
  struct title_case {
    std::string title;
    size_t lines;
    bool full_size;
  };
  const title_case cases[] = {
      {"Frogs", 1, true},
      {std::string(60, 'a'), 1, false},
      {hundred, 2, false},
      {std::string(300, 'x'), 2, false},  // no blank: cut at the width, the rest dropped
  };
  for (const title_case &c : cases) {
    // Sixty letters a are about 800 points wide at size 24 and fit 502 at about size 15, so they
    // stay on one line. The hundred characters are still too wide at the smallest size, 12, and
    // need a second line.
    const pdf_fitted_title fitted = pdf_fit_title(c.title, width);
    ASSERT_EQ(fitted.lines.size(), c.lines) << c.title;
    EXPECT_EQ(fitted.size == 24.0f, c.full_size) << c.title;
    EXPECT_GE(fitted.size, 12.0f);
    // pdf_text_width measures in the current font, so the fitted size has to be set before the
    // lines are compared with the width.
    pdf_set_font("Helvetica-Oblique", fitted.size);
    std::string joined;
    for (const std::string &line : fitted.lines) {
      EXPECT_LE(pdf_text_width(line.c_str()), width) << line;
      joined += (joined.empty() ? "" : " ") + line;
    }
    // Joining the lines with one blank must give back the whole title, which shows that wrapping
    // loses no word. The 300 letters are left out because part of them is dropped on purpose.
    if (c.title != std::string(300, 'x')) {
      EXPECT_EQ(joined, c.title.substr(0, c.title.find_last_not_of(' ') + 1));
    }
  }
}

} // namespace
