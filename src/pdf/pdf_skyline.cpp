// Skyline plot pages of the PDF report.
#include "pdf/pdf_skyline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "bayes/mighist.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/paramvector.h"
#include "pdf/pretty.h"
#include "sampler/world.h"

// Turns a sample count into a grey level, from nearly white for few samples to black for many; 500
// samples give 0.5. The results stay below 1, the level at which pdf_histogram_plus skips a bin.
float skyline_shade(long count) {
  if (count < 100) return 0.99f;
  if (count < 400) return 0.9f;
  if (count < 1600) return 0.5f;
  if (count < 3200) return 0.3f;
  if (count < 6400) return 0.2f;
  if (count < 12800) return 0.1f;
  return 0.0f;
}

namespace {

// Posterior summary value of target t in histogram record `row` (0 when the
// record or the value is not there).
double posterior_value(const world *w, long row, long t, bool mode) {
  // Both indexes are checked before use, so callers can ask for a record or target that was not
  // filled and get 0.
  if (w->bayes == nullptr || row < 0 || row >= static_cast<long>(w->bayes->histograms.size())) return 0.0;
  const bayeshistogram &h = w->bayes->histograms[static_cast<size_t>(row)];
  const auto &v = mode ? h.mode : h.post_mean;
  return t >= 0 && t < static_cast<long>(v.size()) ? v[static_cast<size_t>(t)] : 0.0;
}

// Mean mutation rate per year over the loci, each scaled by the posterior
// mode of its rate modifier when that is estimated.
double mean_year_rate(const world *w) {
  const long loci = w->loci;
  if (loci <= 0) return 1.0;
  const auto &rates = w->wopt->mutationrate_year;
  const bool rate_on = w->bayes != nullptr && w->bayes->rate_on;
  double sum = 0.0;
  for (long l = 0; l < loci; ++l) {
    // A locus without a configured rate counts as 1.
    double r = l < static_cast<long>(rates.size()) ? rates[static_cast<size_t>(l)] : 1.0;
    // The rate modifier is the target right after the population parameters, and record l belongs
    // to locus l.
    if (rate_on) r *= posterior_value(w, l, w->numpop2, true);
    sum += r;
  }
  // A plain mean over the loci: 1e-8 and 3e-8 give 2e-8.
  return sum / static_cast<double>(loci);
}

// The dated individuals of a population at the first locus.
const std::vector<tipdate> *dated_individuals(const world *w, long population) {
  // A null result means there are no dates to draw, and the caller then leaves out the dots.
  if (!w->wopt->has_datefile || w->wdata == nullptr || w->wdata->datasource == nullptr) return nullptr;
  const data *d = w->wdata->datasource;
  if (population < 0 || population >= static_cast<long>(d->tipdates.size()) ||
      d->tipdates[static_cast<size_t>(population)].empty())
    return nullptr;
  const auto &first = d->tipdates[static_cast<size_t>(population)][0];
  // The pointer leads into the data's own table, so it must not be freed or kept after that table
  // changes.
  return first.empty() ? nullptr : &first;
}

void set_grey_stroke(float grey) { HPDF_Page_SetRGBStroke(pdf.canvas, grey, grey, grey); }

}  // namespace

// Draws one plot: a grey band, the curve over it and a strip of sample shades above. An x_max
// below -9000 asks for an automatic time range.
void pdf_histogram_plus(const float *values, const double *halfbands, long count, float bin_width,
                        float x_min, float x_max, float left, float bottom, float width,
                        float height, float cap, world *w, const float *shades, long population) {
  if (pdf.canvas == nullptr || count <= 0) return;
  // The smoothing below works in place, so the band limits and the curve are copies and the
  // caller's arrays stay unchanged.
  std::vector<float> upper(static_cast<size_t>(count)), lower(static_cast<size_t>(count));
  std::vector<float> curve(values, values + count);
  for (long k = 0; k < count; ++k) {
    // The sign of a half band is dropped so that upper stays above lower; the lower limit is also
    // held at zero.
    const float half = static_cast<float>(std::fabs(halfbands[k]));
    upper[static_cast<size_t>(k)] = values[k] + half;
    lower[static_cast<size_t>(k)] = std::max(0.0f, values[k] - half);
  }
  float p1 = 0.0f, p99 = 0.0f, largest = 0.0f;
  long i1 = 0, i99 = 0, imax = 0;
  findoutliers(values, count, &p1, &i1, &p99, &i99, &largest, &imax);
  long shown = count;
  if (x_max < -9000.0f) {
    // The automatic range follows the upper band and shows i99 bins: with bins 0.01 wide and i99 =
    // 40 an axis from 0 ends at 0.4. This second call also replaces the p99 and largest used for
    // the scale.
    findoutliers(upper.data(), count, &p1, &i1, &p99, &i99, &largest, &imax);
    shown = i99;
    x_max = x_min + static_cast<float>(i99) * bin_width;
  }
  float scale = std::min(std::min(p99, largest), cap);
  // The negated test catches NaN too. The scale is a divisor below, so it has to end up positive.
  if (!(scale > 0.0f)) {
    // Nearly all bins empty: scale by what is there.
    if (largest > 0.0f && cap > 0.0f) scale = std::min(largest, cap);
    else if (largest > 0.0f) scale = largest;
    else if (cap > 0.0f) scale = cap;
    else scale = 1.0f;
  }
  pdf_create_axes(1, 5, 0.0f, scale, left, bottom, height);
  pdf_create_axes(0, 6, x_min, x_max, left, bottom, width);
  // The axes are already drawn, so a plot without bins still shows its frame.
  if (shown <= 0) return;
  const float spacing = width / static_cast<float>(shown);
  const std::vector<tipdate> *dates = dated_individuals(w, population);
  // The range test keeps a zero-length axis out of the division.
  if (dates != nullptr && x_max > x_min) {
    const double rate = mean_year_rate(w);
    const rgbcolor blue{0.0f, 0.0f, 0.99f};
    for (const tipdate &t : *dates) {
      // Converts a date to axis units and then to page units. Date 1000, one year per generation
      // and rate 1e-8 give 1e-5, which lies 40 units in on an axis of 1e-4 and width 400. This
      // takes the axis to start at 0, as both calls below do.
      const double x = left + t.date * w->wopt->generation_year * rate * width / (x_max - x_min);
      pdf_print_dot(1, &blue, static_cast<float>(x), bottom - 3.0f, 3.0f);
    }
  }
  // The smoothing window grows with the plot, at 2 percent of the shown bins to either side but at
  // least 2: 500 bins give 10.
  int64_t half_width = shown / 50;
  if (half_width < 2) half_width = 2;
  bayes_smooth(lower.data(), shown, half_width, 1);
  bayes_smooth(curve.data(), shown, half_width, 1);
  bayes_smooth(upper.data(), shown, half_width, 1);
  const float top = bottom + height;
  const rgbcolor red{0.99f, 0.0f, 0.0f};
  // Slightly above 1, so that a value exactly at the top of the scale counts as inside.
  constexpr double inside = 1.000000000000001;
  float prev_x = left + 0.5f * spacing;
  float prev_y = std::min(top, bottom + curve[0] / scale * height);
  for (long k = 0; k < shown; ++k) {
    const size_t i = static_cast<size_t>(k);
    // A skipped bin leaves prev_x and prev_y alone, so the curve crosses the gap in one straight
    // piece.
    if (shades[k] >= 1.0f) continue;
    const float x = left + (static_cast<float>(k) + 0.5f) * spacing;
    // The band is made of upright lines as wide as a bin, which merge into one grey area.
    HPDF_Page_SetLineWidth(pdf.canvas, spacing);
    set_grey_stroke(0.8f);
    // A band that passes the top is cut there and marked with a red dot. If its lower limit is
    // above the top as well, only the dot is drawn.
    if (upper[i] / scale > 1.0f) {
      if (lower[i] / scale < inside) pdf_line(x, bottom + lower[i] / scale * height, x, top);
      pdf_print_dot(0, &red, x, top, 3.0f);
    } else {
      pdf_line(x, bottom + lower[i] / scale * height, x, bottom + upper[i] / scale * height);
    }
    HPDF_Page_SetLineWidth(pdf.canvas, 1.0f);
    set_grey_stroke(0.2f);
    if (curve[i] / scale < inside) {
      const float y = bottom + curve[i] / scale * height;
      pdf_line(prev_x, prev_y, x, y);
      prev_y = y;
    } else {
      // The curve rises to the top edge once; while it stays above, no line is drawn along the
      // edge.
      if (prev_y < top) pdf_line(prev_x, prev_y, x, top);
      prev_y = top;
    }
    prev_x = x;
    HPDF_Page_SetLineWidth(pdf.canvas, spacing);
    set_grey_stroke(shades[k]);
    pdf_line(x, top + 5.0f, x, top + 10.0f);
  }
  // The colour and width stay set on the page, so they are put back for whatever is drawn next.
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  HPDF_Page_SetLineWidth(pdf.canvas, 1.0f);
}

void pdf_skyline_histogram(long loci, long positions, world *w, int recent) {
  if (pdf.doc == nullptr || w->mighist == nullptr) return;
  const char *range = recent ? "RECENT time" : "time";
  char title[128];
  if (loci < 2)
    std::snprintf(title, sizeof title, "Parameter values through %s", range);
  else
    std::snprintf(title, sizeof title, "Summary of parameter values through %s over all loci", range);
  float y = 0.0f, page_width = 0.0f;
  pdf_title(title, &y, &page_width);
  // From here on y is the bottom edge of a plot, so room for its height is taken off first.
  y -= 150.0f;
  // With several loci, the record after the last locus holds the summary over all of them.
  const long row = loci < 2 ? 0 : loci;
  const mighist &shown = w->mighist[row];
  const long nbins_of = static_cast<long>(shown.skybins.size());
  std::vector<long> drawn;
  // Positions below numpop are the Thetas, which are included only if mighistogram_all is set.
  for (long p = w->wopt->mighistogram_all ? 0 : w->numpop; p < positions; ++p) {
    const long t = mighist_target(w, p);
    if (t == BAYES_FIXED || is_rate_position(w, p) || is_spread_position(w, p) || t >= nbins_of) continue;
    drawn.push_back(p);
  }
  // The longest target sets a common row length, so that one flat array can hold all of them.
  int64_t L = 0;
  for (long p : drawn)
    L = std::max(L, shown.skybincount[static_cast<size_t>(mighist_target(w, p))]);
  // Per target: expected value, half band and sample shade of every bin.
  const size_t cells = static_cast<size_t>(positions * L);
  std::vector<float> expected(cells, 0.0f), shade(cells, 0.99f);
  std::vector<double> band(cells, 0.0);
  for (long p : drawn) {
    const long t = mighist_target(w, p);
    const auto &bins = shown.skybins[static_cast<size_t>(t)];
    for (int64_t j = 0; j < shown.skybincount[static_cast<size_t>(t)] && j < L; ++j) {
      const skyline_bin &bin = bins[static_cast<size_t>(j)];
      const size_t cell = static_cast<size_t>(t * L + j);
      if (bin.weight > 0.0f) {
        expected[cell] = bin.expected;
        band[cell] = 1.96 * static_cast<double>(bin.sumsq);
      }
      shade[cell] = skyline_shade(static_cast<long>(bin.count));
    }
  }
  const float binwidth = static_cast<float>(shown.binwidth);
  // The recent range ends at the largest posterior mean of the Thetas.
  double theta_mean = 0.0;
  for (long i = 0; i < w->numpop; ++i) theta_mean = std::max(theta_mean, posterior_value(w, row, i, false));
  int64_t recent_bins = 0;
  if (binwidth > 0.0f) {
    const double r = std::ceil(theta_mean / binwidth);
    // A largest mean of 0.012 and bins of 0.005 give 3 bins. The limit of 1e15 is applied before
    // the cast because a larger ratio might not fit the integer, and NaN gives 0.
    recent_bins = r > 0.0 ? std::min<int64_t>(L, static_cast<int64_t>(std::min(r, 1e15))) : 0;
  }
  std::vector<float> sorted;
  for (size_t i = 0; i < drawn.size(); ++i) {
    const long p = drawn[i];
    const long t = mighist_target(w, p);
    const float *values = expected.data() + t * L;
    // A recent range without bins leaves the plot, and its place, out.
    if (recent && recent_bins == 0) continue;
    long from, to;
    mighist_position_pops(w, t, &from, &to);
    // Below numpop2 equal populations mean a Theta and different ones a migration rate. Rate and
    // spread positions were filtered out above, which leaves D for the rest.
    if (t < w->numpop2) {
      if (from == to)
        symbol_Theta(12, from + 1, 60.0f, y + 125.0f);
      else
        symbol_M(12, from + 1, to + 1, w->wopt->usem, 60.0f, y + 125.0f);
    } else {
      symbol_D(12, from + 1, to + 1, 60.0f, y + 125.0f);
    }
    pdf_printf('L', 190.0f, y - 25.0f,
               "Time [scaled by mutation rate / generation (DNA: per site, other: per locus)]");
    pdf_set_font("Helvetica", 10);
    const float width = page_width - 155.0f;
    if (!recent) {
      // The cap starts at twice the posterior mode and is raised to the highest expected value, so
      // here it does not cut the curve.
      float cap = static_cast<float>(2.0 * posterior_value(w, row, t, true));
      for (int64_t j = 0; j < L; ++j) cap = std::max(cap, values[j]);
      pdf_histogram_plus(values, band.data() + t * L, static_cast<long>(L), binwidth, 0.0f, -9999.0f,
                         100.0f, y, width, 116.0f, cap, w, shade.data() + t * L, to);
    } else {
      const int64_t R = recent_bins;
      // Sorting is done on a copy because the plot needs the values in time order.
      sorted.assign(values, values + R);
      std::sort(sorted.begin(), sorted.end());
      // The larger of the 95 percent and the middle value: 100 bins use places 94 and 50. With 2
      // bins those are places 0 and 1, so the larger value is taken.
      const float cap = std::max(sorted[static_cast<size_t>(std::floor((R - 1) * 0.95))],
                                 sorted[static_cast<size_t>(R / 2)]);
      pdf_histogram_plus(values, band.data() + t * L, static_cast<long>(R), binwidth, 0.0f,
                         static_cast<float>(R) * binwidth, 100.0f, y, width, 116.0f, cap, w,
                         shade.data() + t * L, to);
    }
    y -= 160.0f;
    // A new page is opened only if another plot may follow, so the last plot leaves no empty page
    // behind.
    if (i + 1 < drawn.size()) {
      if (y < 50.0f) {
        pdf_new_page("");
        y = static_cast<float>(pdf_page_height()) - PDF_CONTINUE_GAP;
      }
      // At the top of a page y still marks the top edge, so it is lowered by the plot's height as
      // after the title.
      if (y >= static_cast<float>(pdf_page_height()) - PDF_CONTINUE_GAP) y -= 150.0f;
    }
  }
  pdf.page_height = y;
}
