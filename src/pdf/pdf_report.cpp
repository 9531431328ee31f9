// Report start (title page) and the closing pages of the PDF report.
#include "pdf/pdf_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"
#include "foundation/version.h"
#include "pdf/pdf_data.h"
#include "pdf/pdf_options.h"
#include "pdf/pretty.h"
#include "sampler/burnin.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

// ---------------------------------------------------------------------------
// Report start and title page
// ---------------------------------------------------------------------------

void pdf_master_init(world *w, options *o, data *d)
{
  // The order counts: the document is set up and the start time stored before page 1 is opened,
  // and the page must exist before the title page is drawn, because pdf_master_title returns at
  // once when pdf.canvas is null.
  pdf_init();
  get_time(pdf.pdf_time, "%H:%M:%S");
  pdf_new_page(o->title.c_str());
  // page_height and left_margin live in the shared pdf state. Passing their addresses from call to
  // call hands the running position from one block to the next, so these calls cannot be reordered
  // freely.
  pdf_master_title(o->title.c_str(), &pdf.page_height, &pdf.left_margin);
  pdf_print_options(w, o, d, &pdf.page_height, &pdf.left_margin);
  // For datatype 'g' the report start ends after the options block, so neither the data listing
  // nor the mutation weights are reached.
  if (o->datatype == 'g')
    return;
  pdf_print_data_summary(w, o, d, &pdf.page_height, &pdf.left_margin);
  if (o->print_data_flag)
    pdf_print_data(w, o, d, &pdf.page_height, &pdf.left_margin);
  if (o->mutation_data)
    pdf_print_mutationrate_weights(o->mutation_rates, o->segregating_sites, o->watterson_thetas,
                                   w->loci);
}

namespace {

// A point in the logo's own coordinates, with y growing upwards as on a PDF page; place() turns it
// into page units.
struct design_point {
  double x, y;
};

// The logo in its design frame.
constexpr design_point LOGO_START = {18.705982, 21.16717};
// Each row is one cubic Bezier segment: two control points, then the end point, which is where the
// next row begins. The last row ends at LOGO_START to within rounding, which closes the ellipse.
constexpr design_point LOGO_CURVES[4][3] = {
    {{18.705982, 21.234596}, {18.779981, 21.289254}, {18.871266, 21.289254}},
    {{18.962551, 21.289254}, {19.03655, 21.234596}, {19.03655, 21.167171}},
    {{19.03655, 21.099745}, {18.962551, 21.045087}, {18.871266, 21.045087}},
    {{18.779981, 21.045087}, {18.705982, 21.099745}, {18.705982, 21.167171}},
};
// count tells how many of the four points are real, because the shorter lines are padded with {0,
// 0}.
struct logo_polyline {
  int count;
  design_point p[4];
};
// count must match the real points of its row. A 4 on one of the two-point rows would draw on to
// {0, 0}, which place() maps to the bare offset (a, b).
constexpr logo_polyline LOGO_LINES[6] = {
    {4, {{18.773599, 21.177612}, {18.773599, 20.997156}, {18.882535, 20.997156}, {18.882861, 21.177612}}},
    {4, {{18.979539, 21.177612}, {18.980202, 20.948318}, {19.104166, 20.948318}, {19.10341, 21.177612}}},
    {4, {{19.213683, 21.177612}, {19.213103, 20.891974}, {19.045865, 20.891974}, {19.045865, 20.948318}}},
    {4, {{19.318285, 21.177612}, {19.318285, 20.809329}, {19.132266, 20.809329}, {19.132521, 20.890561}}},
    {2, {{19.228543, 20.645554}, {19.229199, 20.808985}, {0, 0}, {0, 0}}},
    {2, {{18.829904, 20.647076}, {18.829904, 20.996422}, {0, 0}, {0, 0}}},
};

// The sum is formed in double and narrowed to float last. With offset -1400, scale 100 and v
// 18.705982 the result is 470.5982.
float place(double offset, double scale, double v)
{
  return static_cast<float>(offset + scale * v);
}

} // namespace

// Colours and line width come from the page's current graphics state, so the caller sets them
// before the call.
void pdf_tolvary_logo(float a, float b, float c)
{
  if (!pdf.canvas)
    return;
  // A curve begins at the current point, so the path needs this move before the first segment.
  HPDF_Page_MoveTo(pdf.canvas, place(a, c, LOGO_START.x), place(b, c, LOGO_START.y));
  for (const auto &seg : LOGO_CURVES) {
    HPDF_Page_CurveTo(pdf.canvas, place(a, c, seg[0].x), place(b, c, seg[0].y),
                      place(a, c, seg[1].x), place(b, c, seg[1].y), place(a, c, seg[2].x),
                      place(b, c, seg[2].y));
  }
  // Painting also ends the path, after which the page accepts colour and width changes again;
  // pdf_master_title relies on that between its two ellipses.
  HPDF_Page_FillStroke(pdf.canvas);
}

// Every polyline is a path of its own, stroked before the next begins, so no line joins one to
// another. The stroke colour and width are the caller's.
void pdf_tolvary_logo_lines(float a, float b, float c)
{
  if (!pdf.canvas)
    return;
  for (const auto &line : LOGO_LINES) {
    HPDF_Page_MoveTo(pdf.canvas, place(a, c, line.p[0].x), place(b, c, line.p[0].y));
    // Point 0 was used by the move, and stopping at count keeps the padding points off the page.
    for (int i = 1; i < line.count; ++i)
      HPDF_Page_LineTo(pdf.canvas, place(a, c, line.p[i].x), place(b, c, line.p[i].y));
    HPDF_Page_Stroke(pdf.canvas);
  }
}

// The layout runs from the top edge down by lowering y, since PDF coordinates start at the bottom
// of the page. Without a canvas both output values stay as they were.
void pdf_master_title(const char *title, float *page_height, float *left_margin)
{
  if (!pdf.canvas)
    return;
  const int w = pdf_page_width();
  const int h = pdf_page_height();
  *left_margin = 55.0f;
  // On a page 842 units high the first title line has its baseline at 742.
  float y = static_cast<float>(h) - 100.0f;
  // 110 is a margin of 55 on both sides, so a page 595 wide leaves 485 for the title. A null title
  // is treated as empty text.
  const pdf_fitted_title fitted = pdf_fit_title(title ? title : "", static_cast<float>(w) - 110.0f);
  const std::vector<std::string> &lines = fitted.lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The step is taken between lines, so a title of one line stays at the starting height. A
    // fitted size of 18 gives a step of 22.
    if (i > 0)
      y -= fitted.size + 4.0f;
    pdf_printf('L', (static_cast<float>(w) - pdf_text_width(lines[i].c_str())) / 2.0f, y, "%s",
               lines[i].c_str());
  }
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  y -= 26.0f;
  pdf_line(50.0f, y, static_cast<float>(w) - 50.0f, y);

  // The title was set in a fitted size, so the fixed text below needs its own font.
  pdf_set_font("Helvetica", 12);
  y -= 24.0f;
  pdf_printf('L', 55.0f, y, "POPULATION SIZE, MIGRATION, DIVERGENCE, ASSIGNMENT, HISTORY");
  pdf_advance(&y);
  pdf_printf('L', 55.0f, y, "Bayesian inference using the structured coalescent");
  pdf_advance(&y);
  pdf_printf('L', 55.0f, y, "Tolvary version %s [%s]", TOLVARY_VERSION, TOLVARY_VERSION_DATE);
  pdf_advance(&y);
  // The zeroed buffer makes the test below work: if get_time writes nothing, the start line is
  // left out, while y still advances and the layout stays the same.
  char when[1024] = {0};
  get_time(when, "  %c");
  if (when[0] != '\0')
    pdf_printf('L', 55.0f, y, "%s %s", "Program started at ", when);
  pdf_advance(&y);
  // Page 1 and the line below the start time are remembered here, because pdf.canvas moves on to
  // later pages. The advance that follows keeps that line empty above the rule.
  pdf.firstcanvas = pdf.canvas;
  pdf.timestampy = y;
  pdf_advance(&y);
  pdf_line(50.0f, y, static_cast<float>(pdf_page_width()) - 50.0f, y);

  // The ellipse takes its outline and fill from these settings, so the fill colour has to be set
  // before each logo call.
  HPDF_Page_SetLineWidth(pdf.canvas, 1);
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  HPDF_Page_SetRGBFill(pdf.canvas, 0.99f, 0.0f, 0.0f);
  // The offsets are absolute page positions, not derived from the page size. Here the ellipse
  // covers x from about 470.6 to 503.7 and y from about 619.5 to 643.9.
  pdf_tolvary_logo(-1400, -1485, 100);
  HPDF_Page_SetRGBFill(pdf.canvas, 0.0f, 0.1f, 0.9f);
  // The second ellipse sits 36 units to the right; as an ellipse is about 33 wide, a gap of
  // roughly 3 remains.
  pdf_tolvary_logo(-1364, -1485, 100);
  HPDF_Page_SetLineWidth(pdf.canvas, 4);
  // These use the first ellipse's offsets and are drawn last, so they lie over the coloured fills
  // where they meet.
  pdf_tolvary_logo_lines(-1400, -1485, 100);
  *page_height = y - 45.0f;
}

// ---------------------------------------------------------------------------
// Citation block
// ---------------------------------------------------------------------------

namespace {

// Reference lines; continuation lines begin with four blanks.
const char *const CITE_MARGINAL[] = {
    "Lartillot, N. and H. Philippe. 2006. Computing Bayes factors using thermodynamic",
    "    integration. Systematic Biology 55: 195-207.",
};
// Printed for any key that begins with 'B', whatever the data type.
const char *const CITE_COALESCENT[] = {
    "Notohara, M. 1990. The coalescent and the genealogical process in geographically",
    "    structured population. Journal of Mathematical Biology 29: 59-75.",
};
// Printed between the other two Bayesian blocks, for data types 'm' and 's'.
const char *const CITE_LIKELIHOOD[] = {
    "Felsenstein, J. 1981. Evolutionary trees from DNA sequences: a maximum likelihood",
    "    approach. Journal of Molecular Evolution 17: 368-376.",
};
const char *const CITE_MCMC[] = {
    "Metropolis, N., A. W. Rosenbluth, M. N. Rosenbluth, A. H. Teller and E. Teller. 1953.",
    "    Equation of state calculations by fast computing machines. Journal of Chemical",
    "    Physics 21: 1087-1092; Hastings, W. K. 1970. Biometrika 57: 97-109.",
};

// N is deduced from the array, so a reference can gain or lose lines without a count to maintain.
// pdf_printf_next is given y itself, so the caller's position follows the text.
template <size_t N> void cite(float *y, const char *const (&lines)[N])
{
  for (const char *line : lines)
    pdf_printf_next(y, pdf.left_margin, "%s", line);
}

} // namespace

void pdf_print_citation(float *y, const char *key, world *w)
{
  pdf_printf_next(y, pdf.left_margin, "Citation suggestions:");
  // The first letter of the key decides: "Marginal likelihood" gives 'M' and "Bayesian inference"
  // gives 'B'. A null, empty or other key leaves just the heading.
  const char kind = key ? key[0] : '\0';
  if (kind == 'M') {
    cite(y, CITE_MARGINAL);
  } else if (kind == 'B') {
    pdf_advance(y);
    cite(y, CITE_COALESCENT);
    // Without a world or its options the type falls back to a blank, which matches neither letter
    // and leaves the sequence reference out.
    const char type = (w && w->wopt) ? w->wopt->datatype : ' ';
    if (type == 'm' || type == 's')
      cite(y, CITE_LIKELIHOOD);
    cite(y, CITE_MCMC);
  }
}

// ---------------------------------------------------------------------------
// Effective sample size and burn-in stops
// ---------------------------------------------------------------------------

namespace {

// Fills the two value columns of a row whose label the caller has drawn. It leaves y alone, so the
// caller must advance afterwards.
void ess_values(world *w, long slot, float y)
{
  const auto &ac = w->auto_archive;
  const auto &ess = w->ess_archive;
  // Both archives are checked on their own because their lengths may differ. A slot outside an
  // archive prints as zero instead of being read.
  const double a = (slot >= 0 && slot < static_cast<long>(ac.size())) ? ac[slot] : 0.0;
  const double e = (slot >= 0 && slot < static_cast<long>(ess.size())) ? ess[slot] : 0.0;
  pdf_printf('L', 250, y, "%5.5f", a);
  pdf_printf('L', 450, y, "%10.2f", e);
}

} // namespace

// Rows follow the archive layout: population parameters, the rate if it is on, two slots per
// species record, then the likelihood. With numpop2 = 4, the rate on and one species record, the
// rate is slot 4, D is 5, S is 6 and the likelihood is 7.
void pdf_bayes_print_ess(world *w)
{
  if (!pdf.doc || !w || !w->bayes)
    return;
  float y = 0.0f;
  pdf_title("MCMC-Autocorrelation and Effective MCMC Sample Size", &y, nullptr);
  pdf_advance(&y);
  pdf_advance(&y);
  pdf_printf('L', 55, y, "Parameter");
  pdf_printf('L', 250, y, "Autocorrelation");
  pdf_printf('L', 450, y, "Effective Sampe Size");
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);

  bayes *b = w->bayes;
  const long n = w->numpop;
  const long n2 = w->numpop2;
  const std::string &letters = w->wopt->custm2;
  // A position beyond the end of the model string counts as '*', so it gets a row like an
  // estimated parameter.
  auto letter = [&](long p) { return p < static_cast<long>(letters.size()) ? letters[p] : '*'; };
  // The map redirects a parameter to the slot that holds its samples, so several rows can show the
  // same figures. Positions outside the map stand for themselves, and a negative target means
  // there is no slot.
  auto target = [&](long p) {
    return p < static_cast<long>(b->map.size()) ? b->map[p].target : p;
  };
  for (long j = 0; j < n; ++j) {
    // a fixed Theta has no samples to describe
    if (letter(j) == 'c' || target(j) < 0)
      continue;
    symbol_Theta(12, j + 1, 55, y);
    ess_values(w, target(j), y);
    pdf_advance(&y);
  }
  for (long p = n; p < n2; ++p) {
    const char c = letter(p);
    // Besides fixed values, a '0' is skipped here: such a route is not in the model.
    if (c == '0' || c == 'c' || target(p) < 0)
      continue;
    long from = 0, to = 0;
    // m2mm splits the position into source and target population, both counted from 0, hence the +
    // 1 in the label.
    m2mm(p, n, &from, &to);
    symbol_M(12, from + 1, to + 1, w->wopt->usem, 55, y);
    ess_values(w, target(p), y);
    pdf_advance(&y);
  }
  // r is also an offset: with the rate on, the slots of the species records and the likelihood
  // move up by one.
  const long r = b->rate_on ? 1 : 0;
  if (r) {
    symbol_R(12, -1, 55, y);
    ess_values(w, n2, y);
    pdf_advance(&y);
  }
  for (long k = 0; k < w->nspecies; ++k) {
    const species &s = w->species[k];
    symbol_D(12, s.from + 1, s.to + 1, 55, y);
    // Each species record owns two neighbouring slots, D at the even step and S right after it.
    ess_values(w, n2 + r + 2 * k, y);
    pdf_advance(&y);
    symbol_S(12, s.from + 1, s.to + 1, 55, y);
    ess_values(w, n2 + r + 2 * k + 1, y);
    pdf_advance(&y);
  }
  pdf_printf('L', 55, y, "Ln[Prob(D|G)]");
  ess_values(w, n2 + r + 2 * w->nspecies, y);
  pdf_advance(&y);
  // The position is handed back to the shared state so that what is printed next can continue
  // below.
  pdf.page_height = y;
}

void pdf_burnin_stops(world *w, long replicates)
{
  if (!pdf.doc || !w)
    return;
  // At most one record per locus and replicate is read, with zero or negative arguments counted as
  // 1. Three replicates of two loci allow 6 records, or fewer if burnin_stops_count is smaller.
  const long count = std::min(w->burnin_stops_count,
                              std::max(replicates, 1L) * std::max(w->loci, 1L));
  // Without a stop there are no rows, and no page.
  long rows = 0;
  // A positive old variance marks a record that holds a stop. This test must match the one in the
  // printing loop, or a page could open without rows.
  for (long k = 0; k < count && k < static_cast<long>(w->burnin_stops.size()); ++k)
    if (w->burnin_stops[k].variance_old > 0.0)
      ++rows;
  if (rows == 0)
    return;
  float y = 0.0f;
  pdf_title("Stop of burnin-in phase due to convergence", &y, nullptr);
  pdf_advance(&y);
  pdf_advance(&y);
  pdf_printf('L', 55, y, "Locus");
  pdf_printf('L', 120, y, "Replicate");
  pdf_printf('L', 210, y, "Steps");
  pdf_printf('L', 310, y, "Variance ratio (new/old variance)");
  pdf_advance(&y);
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);
  for (long k = 0; k < count && k < static_cast<long>(w->burnin_stops.size()); ++k) {
    const burnin_record &rec = w->burnin_stops[k];
    // Written as a negation so that NaN is skipped as well; it also keeps zero out of the division
    // below.
    if (!(rec.variance_old > 0.0))
      continue;
    pdf_printf('L', 55, y, "%5li", rec.locus + 1);
    pdf_printf('L', 120, y, "%10li", rec.replicate);
    pdf_printf('L', 200, y, "%10li", rec.step);
    // An old variance of 1.2 and a new one of 0.9 print as 0.75; values below 1 mean the variance
    // fell.
    pdf_printf('L', 310, y, "%f", rec.variance_new / rec.variance_old);
    pdf_printf('L', 390, y, "(%f/%f)", rec.variance_new, rec.variance_old);
    pdf_advance(&y);
  }
  pdf_advance(&y);
  pdf_advance(&y);
  pdf.page_height = y;
}

// ---------------------------------------------------------------------------
// Average temperatures and stored warnings
// ---------------------------------------------------------------------------

void pdf_print_averageheat(world **universe, options *o)
{
  if (!pdf.doc || !universe || !o)
    return;
  float y = 0.0f;
  pdf_print_section_title(nullptr, &y, "Average temperatures during the run");
  pdf_advance(&y);
  const std::vector<std::string> header = {"Chain", "Temperatures"};
  std::vector<std::vector<std::string>> rows;
  for (long i = 0; i < o->heated_chains; ++i) {
    // The list of worlds may end before heated_chains, and the first null pointer ends the table.
    if (!universe[i])
      break;
    // The table takes finished text, so the numbers are padded to a fixed width here to line up
    // within their columns.
    char chain[32], temp[64];
    std::snprintf(chain, sizeof chain, "%5li ", i + 1);
    std::snprintf(temp, sizeof temp, "%10.5f ", universe[i]->averageheat);
    rows.push_back({chain, temp});
  }
  pdf_table2(&y, header, nullptr, rows, 55, 10, 2);
  pdf_advance(&y);
  pdf_advance(&y);
  pdf_printf_next(&y, 55,
                  "Adaptive heating often fails, if the average temperatures are very close together\n");
  pdf_printf_next(&y, 55,
                  "try to rerun using static heating! If you want to compare models using marginal\n");
  pdf_printf_next(&y, 55, "likelihoods then you MUST use static heating\n");
  pdf_advance(&y);
  pdf.page_height = y;
}

namespace {

// Adjacent literals join into one string without line breaks. Each piece therefore ends with a
// blank, except the last; without it two words would run together.
const char *const WARNINGS_INTRO =
    "This section reports potential problems with your run, but such reporting is often not very "
    "accurate. Whith many parameters in a multilocus analysis, it is very common that some "
    "parameters for some loci will not be very informative, triggering suggestions (for example "
    "to increase the prior range) that are not sensible. This suggestion tool will improve with "
    "time, therefore do not blindly follow its suggestions. If some parameters are flagged, "
    "inspect the tables carefully and judge wether an action is required. For example, if you run "
    "a Bayesian inference with sequence data, for macroscopic species there is rarely the need to "
    "increase the prior for Theta beyond 0.1; but if you use microsatellites it is rather common "
    "that your prior distribution for Theta should have a range from 0.0 to 100 or more. With "
    "many populations (>3) it is also very common that some migration routes are estimated poorly "
    "because the data contains little or no information for that route. Increasing the range "
    "will not help in such situations, reducing number of parameters may help in such "
    "situations.";

} // namespace

// Text is added a character at a time and measured in the font current at the call, so the caller
// must choose the font first. The loop moves through the text on every pass and ends even if width
// is less than one character.
void pdf_print_wrapped(float *y, float x, float width, const char *text)
{
  std::string line;
  for (const char *p = text; *p; ++p) {
    line += *p;
    if (pdf_text_width(line.c_str()) < width)
      continue;
    const size_t blank = line.rfind(' ');
    if (blank == std::string::npos) {
      // no word boundary to cut at: the character that overflowed starts the next line
      const char last = line.back();
      line.pop_back();
      pdf_printf_next(y, x, "%s", line.c_str());
      line.assign(1, last);
    } else {
      // The line is cut after its last blank and the rest is carried over: if "one two th" reaches
      // the width, "one two " is printed and "th" begins the next line.
      pdf_printf_next(y, x, "%s", line.substr(0, blank + 1).c_str());
      line.erase(0, blank + 1);
    }
  }
  // The tail that did not fill a line is printed here; empty text prints nothing.
  if (!line.empty())
    pdf_printf_next(y, x, "%s", line.c_str());
}

void pdf_print_stored_warnings(world *w)
{
  if (!pdf.doc || !w)
    return;
  float y = 0.0f;
  // pdf_title fills this in, and the wrapping width below depends on it.
  float page_width = 0.0f;
  pdf_title("Potential Problems", &y, &page_width);
  pdf_advance(&y);
  pdf_advance(&y);
  pdf_print_wrapped(&y, 55, page_width - 110.0f, WARNINGS_INTRO);
  pdf_advance(&y);
  pdf_advance(&y);
  const std::string &store = w->warningstore;
  if (store.empty()) {
    pdf_printf('L', 55, y, "No warning was recorded during the run");
  } else {
    // The store is split at line feeds. "a\nb" gives two lines, and text that ends in a line feed
    // gives one more, empty line.
    size_t start = 0;
    while (true) {
      const size_t end = store.find('\n', start);
      const std::string piece =
          store.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // The warning is passed as an argument, so a percent sign in it is printed and not read as a
      // format.
      pdf_printf_next(&y, 55, "%s", piece.c_str());
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
  }
  pdf.page_height = y;
}

// ---------------------------------------------------------------------------
// Assignment of individuals whose origin is to be inferred
// ---------------------------------------------------------------------------

void pdf_report_assignment(const std::vector<std::string> &names,
                           const std::vector<std::vector<std::vector<double>>> &counts,
                           long numpop)
{
  if (!pdf.doc || names.empty() || numpop <= 0)
    return;
  // The first individual sets the number of loci. The others must have the same shape, and counts
  // needs an entry for each name, as the loops below index by these sizes.
  const long loci = counts.empty() ? 0 : static_cast<long>(counts[0].size());
  // shares[ind][locus][pop] and the combined share per population
  std::vector<std::vector<std::vector<double>>> shares(names.size());
  std::vector<std::vector<double>> combined(names.size(), std::vector<double>(numpop, 0.0));
  for (size_t i = 0; i < names.size(); ++i) {
    // Sums of log shares over the loci, which multiplies the loci as independent evidence. Without
    // loci they stay 0 and each population ends up with 1/numpop.
    std::vector<double> L(static_cast<size_t>(numpop), 0.0);
    shares[i].assign(static_cast<size_t>(loci), std::vector<double>(numpop, 0.0));
    for (long l = 0; l < loci; ++l) {
      double sum = 0.0;
      for (long j = 0; j < numpop; ++j)
        sum += counts[i][l][j];
      for (long j = 0; j < numpop; ++j) {
        const double s = sum > 0.0 ? counts[i][l][j] / sum : 0.0;
        shares[i][l][j] = s;
        // A share of zero at one locus rules the population out for good, since nothing added
        // later lifts minus infinity.
        L[j] += s > 0.0 ? std::log(s) : -HUGE_VAL;
      }
    }
    // exp(L_j) / sum_k exp(L_k), taken relative to the largest L so that many
    // loci do not underflow every share to 0/0
    double top = -HUGE_VAL;
    for (double v : L)
      top = std::max(top, v);
    double denom = 0.0;
    // The best population adds exp(0) = 1, so denom is at least 1 when top is finite. If all
    // populations are ruled out it stays 0 and the shares print as 0.
    for (long j = 0; j < numpop; ++j)
      denom += std::isfinite(top) ? std::exp(L[j] - top) : 0.0;
    for (long j = 0; j < numpop; ++j)
      combined[i][j] = denom > 0.0 ? std::exp(L[j] - top) / denom : 0.0;
  }

  auto header_lines = [&](const char *second_cell, std::vector<std::string> *first,
                          std::vector<std::string> *second) {
    *first = {"Individual", second_cell, "Population"};
    // Both header rows need two label cells plus one per population, the same width as the data
    // rows.
    first->resize(static_cast<size_t>(numpop + 2), "");
    *second = {"", ""};
    for (long j = 0; j < numpop; ++j) {
      char text[32];
      std::snprintf(text, sizeof text, "%5li", j + 1);
      second->push_back(text);
    }
  };
  auto share_text = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.3f", v);
    return std::string(text);
  };
  auto name_text = [](const std::string &name) {
    char text[32];
    // Pads short names and cuts long ones, so the cell is ten characters wide.
    std::snprintf(text, sizeof text, "%-10.10s", name.c_str());
    return std::string(text);
  };

  float y = 0.0f;
  std::vector<std::string> first, second;
  pdf_title("Summary Assignment of Individuals to Populations", &y, nullptr);
  pdf_advance(&y);
  pdf_advance(&y);
  header_lines("", &first, &second);
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> row = {name_text(names[i]), "          "};
    for (long j = 0; j < numpop; ++j)
      row.push_back(share_text(combined[i][j]));
    rows.push_back(row);
  }
  pdf_table2(&y, first, &second, rows, 55, 10, 2);

  // With a single locus the combined shares equal that locus's own shares, so a detailed table
  // would repeat the summary.
  if (loci > 1) {
    pdf_title("Detailed Assignment of Individuals to Populations", &y, nullptr);
    pdf_advance(&y);
    pdf_advance(&y);
    header_lines("Locus     ", &first, &second);
    rows.clear();
    for (size_t i = 0; i < names.size(); ++i) {
      for (long l = 0; l < loci; ++l) {
        char locus[32];
        std::snprintf(locus, sizeof locus, "%8li", l + 1);
        std::vector<std::string> row = {name_text(names[i]), locus};
        for (long j = 0; j < numpop; ++j)
          row.push_back(share_text(shares[i][l][j]));
        rows.push_back(row);
      }
      // The combined row closes each individual's block and shows the same values as the summary
      // table.
      std::vector<std::string> row = {name_text(names[i]), "     All  "};
      for (long j = 0; j < numpop; ++j)
        row.push_back(share_text(combined[i][j]));
      rows.push_back(row);
    }
    pdf_table2(&y, first, &second, rows, 55, 10, 2);
  }
  pdf.page_height = y;
}

void pdf_report_unassigned(world *w)
{
  // Entry 0 is not reported, so a count of 1 still means there is nobody to show.
  if (!w || !w->has_unassigned || w->unassigned_count < 2)
    return;
  std::vector<std::string> names;
  std::vector<std::vector<std::vector<double>>> counts;
  for (long i = 1; i < w->unassigned_count; ++i) {
    const unassigned_entry &e = *w->unassigned[static_cast<size_t>(i)];
    names.push_back(e.name);
    std::vector<std::vector<double>> per_locus(static_cast<size_t>(w->loci),
                                               std::vector<double>(static_cast<size_t>(w->numpop), 0.0));
    for (long l = 0; l < w->loci; ++l)
      for (long k = 0; k < w->numpop; ++k) {
        // The counts are stored flat, locus by locus: with 3 populations, locus 1 and population 2
        // are found at cell 5.
        const size_t cell = static_cast<size_t>(l * w->numpop + k);
        // As in the text report: a population never counted weighs 1e-20,
        // so a locus without an accepted update shows equal shares.
        const double c = cell < e.counts.size() ? e.counts[cell] : 0.0;
        // The small weight also keeps the log share finite, so a population missed at one locus
        // can still recover through the others. Four uncounted populations get 0.25 each.
        per_locus[static_cast<size_t>(l)][static_cast<size_t>(k)] = c == 0.0 ? 1e-20 : c;
      }
    counts.push_back(std::move(per_locus));
  }
  pdf_report_assignment(names, counts, w->numpop);
}
