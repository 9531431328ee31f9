/*
 * Draws report pages into the one global PDF document, writes it to a temporary file and checks
 * the texts, positions and strokes read back from its content streams. The fixture opens the
 * document with one page, so pages[0] is that page and what a section adds starts at pages[1].
 * Drawing has to come before written_pages, which writes what the document holds at that moment.
 * Sections that read a sampler chain get it from two_population_chain, filled with numbers that
 * tell where a drawn value came from. The last test runs the program itself in a shell and reads
 * the PDF it leaves behind.
 */
#include "pdf/pdf_report.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "config/options.h"
#include "foundation/version.h"
#include "pdf/pretty.h"
#include "pdf_reader.h"
#include "sampler/burnin.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

using pdftest::at;
using pdftest::find_text;
using pdftest::fresh_document;
using pdftest::has_text;
using pdftest::written_pages;

// The document is global state, so each test starts a new one and drops it afterwards; otherwise
// pages and positions of one test would reach the next.
class Report : public ::testing::Test {
protected:
  void SetUp() override { fresh_document(); }
  void TearDown() override { pdf_reset(); }
};

TEST_F(Report, TitlePageLinesStandAtTheirBaselines)
{
  // The lookup compares whole strings, so a title cut at the margin would not be found; only a
  // smaller font size satisfies the checks below.
  const std::string title(60, 'a');
  // The pointers lead into the global document itself, so the call moves its running position and
  // margin in place.
  pdf_master_title(title.c_str(), &pdf.page_height, &pdf.left_margin);
  EXPECT_FLOAT_EQ(pdf.left_margin, 55.0f);
  EXPECT_FLOAT_EQ(pdf.page_height, 522.0f);
  // The y kept here is where pdf_print_end_time later draws the finish line: 582 is one 15 point
  // step below the start line at 597.
  EXPECT_FLOAT_EQ(pdf.timestampy, 582.0f);
  EXPECT_EQ(pdf.firstcanvas, pdf.canvas);
  EXPECT_EQ(pdf.page_counter, 1);
  pdf_print_end_time();
  auto pages = written_pages("report_title.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const auto &page = pages[0];
  // Shrunk to fit between the margins, not cut.
  const auto &shown = at(page, title);
  EXPECT_FLOAT_EQ(shown.y, 692.0f);
  EXPECT_LT(shown.size, 24.0f);
  EXPECT_GE(shown.size, 12.0f);
  EXPECT_FLOAT_EQ(at(page, "POPULATION SIZE, MIGRATION, DIVERGENCE, ASSIGNMENT, HISTORY").y, 642.0f);
  EXPECT_FLOAT_EQ(at(page, "Bayesian inference using the structured coalescent").y, 627.0f);
  EXPECT_FLOAT_EQ(at(page, "Tolvary version " TOLVARY_VERSION " [" TOLVARY_VERSION_DATE "]").y,
                  612.0f);
  // The clock times differ between runs, so only the start of the text is compared; rfind with
  // position 0 matches at the beginning or not at all. The flags are needed because a loop that
  // meets no such line would otherwise pass.
  bool started = false, finished = false;
  for (const auto &t : page.texts) {
    if (t.text.rfind("Program started at    ", 0) == 0) {
      started = true;
      EXPECT_FLOAT_EQ(t.y, 597.0f);
    }
    if (t.text.rfind("Program finished at   ", 0) == 0) {
      finished = true;
      EXPECT_FLOAT_EQ(t.y, 582.0f);
      EXPECT_FLOAT_EQ(t.x, 55.0f);
      EXPECT_FLOAT_EQ(t.size, 12.0f);
    }
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(finished);
  // the lowest logo stem ends at its fixed page position
  bool stem = false;
  // Coordinates come back from decimal text, hence the tolerance instead of an exact comparison.
  for (const auto &l : page.lines)
    stem = stem || (std::abs(l.x1 - 522.8543f) < 1e-3 && std::abs(l.y1 - 579.5554f) < 1e-3);
  EXPECT_TRUE(stem);
}

TEST_F(Report, FinishTimeGoesOnTheFirstPageOnly)
{
  pdf_master_title("Run", &pdf.page_height, &pdf.left_margin);
  float y = 0;
  pdf_title("Later page", &y, nullptr);
  // Makes a third page the current one, so that a finish time drawn on the current page instead of
  // the first would be noticed.
  pdf_new_page("");
  pdf_print_end_time();
  auto pages = written_pages("report_finish.pdf");
  ASSERT_EQ(pages.size(), 3u);
  auto finished_on = [&](const pdftest::page_content &p) {
    for (const auto &t : p.texts)
      if (t.text.rfind("Program finished at", 0) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(finished_on(pages[0]));
  EXPECT_FALSE(finished_on(pages[1]));
  EXPECT_FALSE(finished_on(pages[2]));
}

TEST_F(Report, WrittenFileIsAPdfNamedByTheOption)
{
  options o;
  o.pdf_outfile_name = testing::TempDir() + "report_named.pdf";
  // A file left by an earlier run would satisfy the check even if nothing were written now.
  std::remove(o.pdf_outfile_name.c_str());
  pdf_write_file(&o);
  const std::string file = pdftest::slurp(o.pdf_outfile_name);
  EXPECT_EQ(file.rfind("%PDF", 0), 0u);
}

// A PDF that cannot be written is an error naming it, with the reason and
// status 74: a full disk and a folder that does not exist. The death test
// runs in a child, so the parent's document stays.
TEST_F(Report, AnUnwritablePdfIsAnErrorThatNamesIt)
{
  // /dev/full can be opened but refuses the data, while the missing folder already fails at
  // opening, so both stages of writing are covered.
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {{"/dev/full", "No space left on device"},
               {testing::TempDir() + "no_such_folder/report.pdf", "No such file or directory"}};
  for (const auto &c : cases) {
    options o;
    o.pdf_outfile_name = c.name;
    // The message goes to standard output, which the death test does not read.
    EXPECT_EXIT((dup2(STDERR_FILENO, STDOUT_FILENO), pdf_write_file(&o)), ::testing::ExitedWithCode(74),
                "Cannot write to file \"" + c.name + "\": " + c.reason);
  }
}

// A cold chain of two populations with an estimated rate and one divergence
// event: parameters Theta_1 Theta_2 M_2->1 M_1->2, rate, D, S; then ln L.
struct two_population_chain {
  // The world holds pointers to the other members, so the struct must stay where it was built: a
  // copy would still point into the original, and the world must not be used after the struct is
  // gone.
  world w;
  worldoptions wopt;
  bayes b;
  species sp[1];
  two_population_chain()
  {
    w.wopt = &wopt;
    w.bayes = &b;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 2;
    wopt.custm2 = "****";
    wopt.usem = 1;
    b.rate_on = 1;
    // Four matrix entries, one rate and two parameters (D and S) for the single divergence event:
    // 4 + 1 + 2 = 7.
    b.numparams = 7;
    for (long i = 0; i < 7; ++i)
      b.map.push_back({i, i});
    sp[0].from = 0;
    sp[0].to = 1;
    w.species = sp;
    w.nspecies = 1;
    // Eight slots, the seven parameters and then ln L. The values encode the slot: slot 4, the
    // rate, holds 0.5 and 500, so a drawn number shows which slot was read.
    for (int i = 0; i < 8; ++i) {
      w.auto_archive.push_back(0.1 * (i + 1));
      w.ess_archive.push_back(100.0 * (i + 1));
    }
  }
};

// Texts of one table column in drawing order. The limit of 630 keeps out the column heads, which
// stand at 636. The exact comparison of x works for whole numbers such as 250, which a float holds
// exactly.
std::vector<std::string> row_values(const pdftest::page_content &page, float x)
{
  std::vector<std::string> out;
  for (const auto &t : page.texts)
    if (t.x == x && t.y < 630.0f)
      out.push_back(t.text);
  return out;
}

TEST_F(Report, EssPageListsParametersInVectorOrder)
{
  two_population_chain c;
  pdf_bayes_print_ess(&c.w);
  auto pages = written_pages("report_ess.pdf");
  ASSERT_EQ(pages.size(), 2u);
  const auto &page = pages[1];
  EXPECT_FLOAT_EQ(at(page, "MCMC-Autocorrelation and Effective MCMC Sample Size").y, 692.0f);
  EXPECT_FLOAT_EQ(at(page, "Parameter").y, 636.0f);
  EXPECT_FLOAT_EQ(at(page, "Effective Sampe Size").x, 450.0f);
  EXPECT_EQ(row_values(page, 250),
            (std::vector<std::string>{"0.10000", "0.20000", "0.30000", "0.40000", "0.50000",
                                      "0.60000", "0.70000", "0.80000"}));
  // Equal y means the same table row. Two missing texts would also compare equal, but at() reports
  // a failure for each of them.
  EXPECT_EQ(at(page, "    500.00").y, at(page, "[10").y); // the rate row
  EXPECT_EQ(at(page, "    600.00").y, at(page, "D").y);
  EXPECT_EQ(at(page, "    700.00").y, at(page, "s").y);
  EXPECT_EQ(at(page, "    800.00").y, at(page, "Ln[Prob(D|G)]").y);
}

TEST_F(Report, EssPageLeavesOutConstantAndZeroParameters)
{
  two_population_chain c;
  c.wopt.custm2 = "c*0*"; // Theta_1 constant, M_2->1 zero
  // Without rate and divergence, ln L moves from slot 7 to slot 4, the first after the four matrix
  // entries. numparams stays 7, so the expected 0.50000 also shows that the slot is not taken from
  // that count.
  c.b.rate_on = 0;
  c.w.nspecies = 0;
  c.b.map[0].target = 0;
  pdf_bayes_print_ess(&c.w);
  auto pages = written_pages("report_ess_fixed.pdf");
  const auto &page = pages[1];
  // Theta_2 (slot 1), M_1->2 (slot 3), then ln L right after the last parameter (slot 4)
  EXPECT_EQ(row_values(page, 250), (std::vector<std::string>{"0.20000", "0.40000", "0.50000"}));
  EXPECT_EQ(find_text(page, "[10"), nullptr);
}

TEST_F(Report, BurninStopsSkipRecordsWithoutAStop)
{
  two_population_chain c;
  // The first record gives the ratio 2.0 / 4.0 = 0.500000 and is listed as number 1, counted from
  // one. The second would be listed as 2 and must not appear.
  c.w.burnin_stops = {{0, 0, 1200, 30.0, 0.3, 2.0, 4.0}, {1, 0, 800, 0, 0, 1.0, 0.0}};
  c.w.burnin_stops_count = 2;
  pdf_burnin_stops(&c.w, 1);
  auto pages = written_pages("report_burnin.pdf");
  const auto &page = pages[1];
  EXPECT_NE(find_text(page, "Stop of burnin-in phase due to convergence"), nullptr);
  EXPECT_NE(find_text(page, "    1"), nullptr);
  EXPECT_EQ(find_text(page, "    2"), nullptr);
  EXPECT_EQ(at(page, "0.500000").y, at(page, "(2.000000/4.000000)").y);
  EXPECT_EQ(at(page, "      1200").x, 200.0f);
}

// No stop, no rows: no page.
TEST_F(Report, BurninStopPageIsLeftOutWithoutAStop)
{
  two_population_chain c;
  c.w.burnin_stops = {{1, 0, 800, 0, 0, 1.0, 0.0}};
  // Count 0 leaves the stored record unread; count 1 reads it, but it has no stop. Neither call
  // may add a page to the fixture's single one.
  for (long count : {0L, 1L}) {
    c.w.burnin_stops_count = count;
    pdf_burnin_stops(&c.w, 1);
  }
  auto pages = written_pages("report_burnin_none.pdf");
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_FALSE(has_text(pages, "Stop of burnin-in phase due to convergence"));
}

TEST_F(Report, StoredWarningsPageShowsParagraphAndPieces)
{
  two_population_chain c;
  // The warning store is still empty here, which gives the page with the "No warning" line; the
  // second call, after the store is filled, gives the next page.
  pdf_print_stored_warnings(&c.w);
  c.w.warningstore = "first warning\nsecond warning\n";
  pdf_print_stored_warnings(&c.w);
  auto pages = written_pages("report_warnings.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(find_text(pages[1], "Potential Problems"), nullptr);
  EXPECT_NE(find_text(pages[1], "No warning was recorded during the run"), nullptr);
  EXPECT_EQ(find_text(pages[2], "No warning was recorded during the run"), nullptr);
  EXPECT_FLOAT_EQ(at(pages[2], "second warning").y, at(pages[2], "first warning").y - 15);
  // the paragraph is wrapped at blanks to lines narrower than 502 points
  std::string paragraph;
  int lines = 0;
  for (const auto &t : pages[1].texts) {
    // Keeps the wrapped paragraph only: texts at the left margin, below the page title, without
    // the "No warning" line.
    if (t.x != 55.0f || t.y >= 640.0f || t.text.rfind("No warning", 0) == 0)
      continue;
    // A wrapped line keeps the blank it was broken at, so joining the lines restores the
    // paragraph. That blank does not count towards the width.
    std::string visible = t.text;
    while (!visible.empty() && visible.back() == ' ')
      visible.pop_back();
    EXPECT_LT(pdf_text_width(visible.c_str()), 502.0f);
    EXPECT_NE(t.text[0], ' ');
    paragraph += t.text;
    ++lines;
  }
  EXPECT_GT(lines, 5);
  EXPECT_EQ(paragraph.rfind("This section reports potential problems with your run", 0), 0u);
  EXPECT_NE(paragraph.find("judge wether an action is required."), std::string::npos);
  const std::string end = "may help in such situations.";
  EXPECT_EQ(paragraph.substr(paragraph.size() - end.size()), end);
}

TEST_F(Report, AverageTemperaturesTableHasOneRowPerChain)
{
  two_population_chain c0, c1;
  c0.w.averageheat = 1.0;
  c1.w.averageheat = 2.5;
  // The array carries no length, so heated_chains below has to agree with its two entries.
  world *universe[] = {&c0.w, &c1.w};
  options o;
  o.heated_chains = 2;
  pdf_print_averageheat(universe, &o);
  auto pages = written_pages("report_heat.pdf");
  const auto &page = pages[1];
  EXPECT_FLOAT_EQ(at(page, "Average temperatures during the run").y, 697.0f);
  EXPECT_FLOAT_EQ(at(page, "Chain").y, 642.0f);
  EXPECT_FLOAT_EQ(at(page, "    1 ").y, 612.0f);
  EXPECT_FLOAT_EQ(at(page, "   2.50000 ").y, 597.0f);
  // The newline belongs to the drawn string, and the lookup compares it too.
  EXPECT_NE(find_text(page, "likelihoods then you MUST use static heating\n"), nullptr);
}

TEST_F(Report, CitationBlocksByKey)
{
  two_population_chain c;
  float y = 700;
  pdf_print_citation(&y, "Marginal likelihood", &c.w);
  // The citation moves y down by 15 per line: three lines take it from 700 to 655.
  EXPECT_FLOAT_EQ(y, 700 - 3 * 15);
  c.wopt.datatype = 's';
  y = 600;
  pdf_print_citation(&y, "Bayesian inference", &c.w);
  // Nine lines for data type 's', from 600 to 465; type 'a' below has one two-line entry less,
  // seven lines, from 400 to 295.
  EXPECT_FLOAT_EQ(y, 600 - (1 + 1 + 2 + 2 + 3) * 15);
  c.wopt.datatype = 'a';
  y = 400;
  pdf_print_citation(&y, "Bayesian inference", &c.w);
  EXPECT_FLOAT_EQ(y, 400 - (1 + 1 + 2 + 3) * 15);
  auto pages = written_pages("report_cite.pdf");
  int continuation = 0;
  for (const auto &t : pages[0].texts)
    continuation += t.text.rfind("    ", 0) == 0 && t.text.size() > 4;
  // Lines after the first of an entry are indented by four blanks, so an entry of k lines adds k -
  // 1: 1 for the first call, 4 for 's' and 3 for 'a', 8 together.
  EXPECT_EQ(continuation, 1 + (1 + 1 + 2) + (1 + 2));
}

TEST_F(Report, AssignmentSharesCombineOverLoci)
{
  // individual "ind1": locus 1 counts 3:1, locus 2 counts 1:1 -> combined .75*.5 : .25*.5
  // individual "ind2": a zero count for population 2 at locus 1 -> share 0
  const std::vector<std::string> names = {"ind1", "ind2"};
  // Indexed by individual, locus and population. For ind1 the products .375 and .125 are scaled to
  // sum to one, giving 0.750 and 0.250; for ind2 they are .25 and 0, giving 1.000 and 0.000.
  const std::vector<std::vector<std::vector<double>>> counts = {{{3, 1}, {1, 1}},
                                                                 {{2, 0}, {1, 3}}};
  pdf_report_assignment(names, counts, 2);
  auto pages = written_pages("report_assign.pdf");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(find_text(pages[1], "Summary Assignment of Individuals to Populations"), nullptr);
  EXPECT_NE(find_text(pages[2], "Detailed Assignment of Individuals to Populations"), nullptr);
  EXPECT_NE(find_text(pages[1], "0.750"), nullptr);
  EXPECT_NE(find_text(pages[1], "0.250"), nullptr);
  EXPECT_NE(find_text(pages[1], "1.000"), nullptr);
  EXPECT_NE(find_text(pages[1], "0.000"), nullptr);
  EXPECT_NE(find_text(pages[2], "     All  "), nullptr);
  EXPECT_NE(find_text(pages[2], "       2"), nullptr);
}

// The whole run: the example writes a PDF whose pages carry the title page
// and the closing pages.
TEST(ReportRun, ExampleRunWritesThePdf)
{
  // The directory is emptied first and the run works inside it on copies, so the outfile.pdf read
  // below can only come from this run and the examples stay unchanged.
  const std::string dir = testing::TempDir() + "pdf_report_run";
  const std::string examples = std::string(TOLVARY_TEST_DATA) + "/../../examples";
  const std::string cmd = "rm -rf " + dir + " && mkdir -p " + dir + " && cp " + examples +
                          "/infile " + examples + "/parmfile " + dir + " && cd " + dir + " && " +
                          TOLVARY_BINARY + " parmfile -nomenu > run.log 2>&1";
  // The commands are joined with &&, so a failed copy also ends in a nonzero status. The program's
  // own output is in run.log, which is shown on failure.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << pdftest::slurp(dir + "/run.log");
  const std::string file = pdftest::slurp(dir + "/outfile.pdf");
  ASSERT_EQ(file.rfind("%PDF", 0), 0u);
  const auto pages = pdftest::read_pages(dir + "/outfile.pdf");
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(has_text(pages, "POPULATION SIZE, MIGRATION, DIVERGENCE, ASSIGNMENT, HISTORY"));
  EXPECT_TRUE(has_text(pages, "MCMC-Autocorrelation and Effective MCMC Sample Size"));
  EXPECT_TRUE(has_text(pages, "Potential Problems"));
  bool finished = false;
  for (const auto &t : pages[0].texts)
    finished = finished || t.text.rfind("Program finished at", 0) == 0;
  EXPECT_TRUE(finished);
}

} // namespace
