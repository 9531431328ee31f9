// Posterior pages of the PDF report: the posterior table and the pages of
// small posterior histograms (two per row, shaded by HPD membership, with the
// prior density as red dots).
#include "pdf/pdf_posterior.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "bayes/timedep.h"
#include "foundation/paramvector.h"
#include "pdf/pdf_report.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

constexpr float TABLE_X = 60.0f;
// The label printers compute x - offset, so a negative offset moves right: 60 - (-40) = 100.
constexpr float TABLE_LABEL_OFFSET = -40.0f;  // parameter labels start at 100

// Used as a loop bound and a switch for the D/S ranges, so 0 turns the divergence plots off. A
// result above 0 also implies that w->species is not null.
long divergence_events(const world *w) {
  return (w->has_speciation && w->species != nullptr) ? w->nspecies : 0;
}

// Populations of the divergence event that owns D/S position `position`.
void divergence_pops(const world *w, long position, long *from, long *to) {
  *from = *to = 0;
  // D and S of one event lie side by side behind the migration and rate positions. With numpop2 =
  // 4 and rate_on = 1, positions 5 and 6 give k = 0, and 7 and 8 give k = 1. The position must not
  // lie before the first D, because the division rounds towards zero.
  const long k = (position - w->numpop2 - w->bayes->rate_on) / 2;
  // A position beyond the last event leaves both populations at 0, which the labels print as 1->1.
  if (w->species != nullptr && k >= 0 && k < w->nspecies) {
    *from = w->species[k].from;
    *to = w->species[k].to;
  }
}

// Mutation rate per year of histogram record `row`: the locus's own, and for
// the all-loci record the mean over the loci (1e-7 when vanishingly small).
double rate_per_year(const world *w, int64_t row) {
  const auto &mu = w->wopt->meanmu;
  auto of = [&](int64_t l) {
    // A locus without an entry in meanmu counts as rate 1.0, so its values keep the scale of the
    // modifier itself.
    return l < static_cast<int64_t>(mu.size()) ? mu[static_cast<size_t>(l)] : 1.0;
  };
  if (row < w->loci || w->loci < 2) return of(row);
  double sum = 0.0;
  for (int64_t l = 0; l < w->loci; ++l) sum += of(l);
  double u = w->loci > 0 ? sum / static_cast<double>(w->loci) : 1.0;
  if (u < 1e-20) u = 1e-7;
  return u;
}

// Power of ten e and scale f of the rate modifier (values shown as value*f in
// units of 10^e per year); a rate without posterior mass keeps e = 0.
void rate_scale(double mode, double u, long *e, double *f) {
  // The shown mode gets one digit before the point. Mode 0.5 with u = 1e-8 gives x = 5e-9, so e =
  // -9 and f = 1e9 * 1e-8 = 10, and the table prints 5.0 beside [10^-9]. When e stays 0, f is
  // simply u.
  const double x = mode * u;
  *e = (x > 0.0 && std::isfinite(x)) ? static_cast<long>(std::floor(std::log10(x))) : 0;
  *f = std::pow(10.0, static_cast<double>(-*e)) * u;
}

// Offset of each position's first bin in the record's layout: every position
// treated on its own has its bins after those of the earlier ones; a position
// that carries another's value shares its bins.
std::vector<long> bin_offsets(bayes *b, const bayeshistogram &h) {
  const long n = b->numparams;
  std::vector<long> offset(static_cast<size_t>(n), 0);
  long at = 0;
  // First pass: place the positions that own bins. With bins 100, 50 and 80, where position 1
  // carries the value of position 0, the offsets become 0, 0 and 100; the 50 is not counted.
  for (long i = 0; i < n; ++i) {
    long t;
    if (shortcut(i, b, &t)) continue;
    offset[static_cast<size_t>(i)] = at;
    if (static_cast<size_t>(t) < h.bins.size()) at += h.bins[static_cast<size_t>(t)];
  }
  // Second pass: the owners' offsets are final by now, so a sharing position may point to an owner
  // before or after itself. A position whose target is out of range keeps 0.
  for (long i = 0; i < n; ++i) {
    long t;
    if (shortcut(i, b, &t) && t >= 0 && t < n)
      offset[static_cast<size_t>(i)] = offset[static_cast<size_t>(t)];
  }
  return offset;
}

// The right end mirrors the left margin, so page_width must be the width of the whole page and not
// that of the text area.
void table_rule(float y, float page_width) { pdf_line(TABLE_X, y, page_width - TABLE_X, y); }

// Down one line; at the page's end the table head is repeated on the next.
void next_table_line(const column_offsets &offsets, float page_width, float *y) {
  // Nothing more to do while the line still fits on the page. After a page change y starts over 70
  // points below the top edge, for example at 722 on a page 792 high, with the head at 702 and the
  // lower rule at 682.
  if (!pdf_advance(y)) return;
  *y = static_cast<float>(pdf_page_height()) - 50.0f - 20.0f;
  table_rule(*y, page_width);
  *y -= 20.0f;
  pdf_print_bayestableheader(offsets, *y, TABLE_X);
  *y -= 20.0f;
  table_rule(*y, page_width);
  pdf_advance(y);
}

// Rows of one group (a locus or all loci) of the posterior table.
void table_group(world *w, int64_t row, const column_offsets &offsets, float page_width,
                 float *y) {
  bayes *b = w->bayes;
  // The row is not checked here; the caller makes sure that it lies within b->histograms.
  const bayeshistogram &h = b->histograms[static_cast<size_t>(row)];
  const long numpop = w->numpop;
  const long numpop2 = w->numpop2;
  // With a single locus, row 0 is an ordinary locus and is labelled 1. The pooled record follows
  // the loci, at index w->loci.
  const bool all = w->loci > 1 && row == w->loci;
  char label[32];
  if (all)
    std::snprintf(label, sizeof label, "  All ");
  else
    std::snprintf(label, sizeof label, "%5li ", static_cast<long>(row + 1));
  const char type = w->wopt->datatype;
  // strchr also finds the terminating zero of its string, so an unset datatype would count as a
  // sequence type without the second test.
  const bool sequence = std::strchr("snufh", type) != nullptr && type != '\0';

  for (long i = 0; i < b->numparams; ++i) {
    // i names the row and t holds its numbers. A position that carries another's value therefore
    // still gets its own row, with the same figures as its target, whereas the histogram pages
    // draw such a value once.
    const long t = b->map[static_cast<size_t>(i)].target;
    if (t == BAYES_FIXED) continue;
    double f = 1.0;  // only the rate row is scaled
    int decimals = 5;
    pdf_print_line_element(label, TABLE_X, *y, offsets[0]);
    // The order of these tests follows the parameter vector: thetas below numpop, migration below
    // numpop2, then the rate if it is estimated, then the D/S pairs. Without a rate, position
    // numpop2 already belongs to the first D, hence the test of rate_on further down.
    if (t < numpop) {
      pdf_print_line_theta(i, TABLE_X, *y, TABLE_LABEL_OFFSET);
    } else if (t < numpop2) {
      long from, to;
      // Converts i and not t, so the label shows the row's own pair of populations even when the
      // value is shared.
      m2mm(i, numpop, &from, &to);
      if (w->wopt->usem) {
        pdf_print_line_mig("M", from, to, TABLE_X, *y, TABLE_LABEL_OFFSET);
        decimals = sequence ? 1 : 3;
      } else {
        pdf_print_line_mig("xNm", from, to, TABLE_X, *y, TABLE_LABEL_OFFSET);
      }
    } else if (t == numpop2 && b->rate_on) {
      long e = 0;
      // The exponent comes from the mode, and the same f then scales all seven numbers of the row,
      // so they agree with the unit in the label. Without a value e stays 0 and f stays 1.
      if (bayes_value_available(h, t)) rate_scale(h.mode[static_cast<size_t>(t)], rate_per_year(w, row), &e, &f);
      pdf_print_line_rate(-1, e, TABLE_X, *y, TABLE_LABEL_OFFSET);
    } else {
      long from, to;
      divergence_pops(w, i, &from, &to);
      // Even distances from the first divergence position are D, odd ones S. With numpop2 = 4 and
      // rate_on = 1, i = 5 gives k = 0 (D) and i = 6 gives k = 1 (S).
      const long k = i - numpop2 - b->rate_on;
      pdf_print_line_mig(k % 2 == 0 ? "D" : "S", from, to, TABLE_X, *y, TABLE_LABEL_OFFSET);
    }
    pdf_set_font("Helvetica", 10);
    const auto kt = static_cast<size_t>(t);
    if (h.density.empty() || kt >= h.valid.size() || !h.valid[kt]) {
      // No posterior mass: the text report prints these as not available too.
      for (int c = 2; c < 9; ++c) pdf_print_line_element("n/a", TABLE_X, *y, offsets[c]);
    } else {
      // The order must match the headers from "2.5%" to "Mean"; c + 2 skips the locus and
      // parameter columns.
      const double v[7] = {h.hpd95_low[kt], h.hpd50_low[kt], h.mode[kt],  h.hpd50_high[kt],
                           h.hpd95_high[kt], h.median[kt], h.post_mean[kt]};
      for (int c = 0; c < 7; ++c)
        pdf_print_line_element2(8, decimals, TABLE_X, *y, offsets[c + 2],
                                static_cast<float>(v[c] * f));
    }
    next_table_line(offsets, page_width, y);
  }

  // The time-dependent multipliers, named as in the text report.
  const timeparam_record &sky = b->sky;
  // A run without time-dependent parameters, or a row beyond their records, ends the group here.
  if (row >= static_cast<int64_t>(sky.histograms.size())) return;
  const bayeshistogram &s = sky.histograms[static_cast<size_t>(row)];
  for (size_t c = 0; c < sky.names.size(); ++c) {
    pdf_print_line_element(label, TABLE_X, *y, offsets[0]);
    // The names are longer than the parameters' symbols: a smaller font
    // keeps them clear of the first number.
    pdf_set_font("Helvetica", 7);
    pdf_print_line_element(timeparam_table_name(sky.names[c]).c_str(), TABLE_X, *y, offsets[1]);
    pdf_set_font("Helvetica", 10);
    if (!bayes_value_available(s, static_cast<int64_t>(c))) {
      for (int k = 2; k < 9; ++k) pdf_print_line_element("n/a", TABLE_X, *y, offsets[k]);
    } else {
      const double v[7] = {s.hpd95_low[c], s.hpd50_low[c], s.mode[c],     s.hpd50_high[c],
                           s.hpd95_high[c], s.median[c],   s.post_mean[c]};
      for (int k = 0; k < 7; ++k)
        pdf_print_line_element2(8, 5, TABLE_X, *y, offsets[k + 2], static_cast<float>(v[k]));
    }
    next_table_line(offsets, page_width, y);
  }
}

}  // namespace

// The rows index this array up to 8, so it must keep nine entries. The seven number columns stand
// 56 points apart, from 135 to 471.
column_offsets bayestable_offsets() {
  return {-1.0f, -40.0f, 135.0f, 191.0f, 247.0f, 303.0f, 359.0f, 415.0f, 471.0f};
}

void pdf_print_bayestableheader(const column_offsets &offsets, float y, float x) {
  static const char *const headers[9] = {"Locus", "Parameter", "2.5%",   "25.0%", "Mode",
                                         "75.0%", "97.5%",     "Median", "Mean"};
  for (size_t c = 0; c < 9 && c < offsets.size(); ++c)
    pdf_print_line_element(headers[c], x, y, offsets[c]);
}

void pdf_print_line_theta(long position, float x, float y, float offset) {
  const float left = x - offset;
  pdf_set_font("Symbol", 11);
  // In the Symbol font the letter Q is drawn as a capital Theta.
  pdf_printf('L', left, y, "Q");
  pdf_set_font("Symbol", 8);
  if (position < 0)
    pdf_printf('L', left + 10.0f, y - 4.0f, " ");
  else
    pdf_printf('L', left + 10.0f, y - 4.0f, "%li", position + 1);
  // The font is global state of the page, so each label printer goes back to Helvetica 10 before
  // it returns.
  pdf_set_font("Helvetica", 10);
}

void pdf_print_line_mig(const char *label, long from, long to, float x, float y, float offset) {
  const float left = x - offset;
  pdf_set_font("Helvetica", 10);
  pdf_printf('L', left, y, "%s", label);
  // Measured while the label's own font is still set; after the change to size 8 the subscript
  // would start too far left and run into the label.
  const float width = pdf_text_width(label);
  char target[32];
  if (to < 0)
    std::snprintf(target, sizeof target, "+");
  else
    std::snprintf(target, sizeof target, "%li", to + 1);
  pdf_set_font("Helvetica", 8);
  pdf_printf('L', left + width, y - 4.0f, "%li->%s", from + 1, target);
  pdf_set_font("Helvetica", 10);
}

void pdf_print_line_rate(long n, long e, float x, float y, float offset) {
  const float left = x - offset;
  pdf_set_font("Symbol", 10);
  // In the Symbol font the letter m is drawn as mu.
  pdf_printf('L', left, y, "m");
  pdf_set_font("Symbol", 8);
  if (n < 0)
    pdf_printf('L', left + 10.0f, y - 4.0f, " ");
  else
    pdf_printf('L', left + 10.0f, y - 4.0f, "%li", n + 1);
  pdf_set_font("Symbol", 10);
  // The parts of "[10^e]" stand at fixed distances and are not measured: 9 points between 26 and
  // 35 hold the raised exponent, enough for a sign and one digit at size 8.
  pdf_printf('L', left + 13.0f, y, "[10");
  pdf_set_font("Symbol", 8);
  pdf_printf('L', left + 26.0f, y + 4.0f, "%li", e);
  pdf_set_font("Symbol", 10);
  pdf_printf('L', left + 35.0f, y, "]");
  pdf_set_font("Helvetica", 10);
}

void pdf_print_bayestable(world *w) {
  if (w == nullptr || w->bayes == nullptr || pdf.doc == nullptr) return;
  bayes *b = w->bayes;
  const int64_t loci = w->loci;
  const column_offsets offsets = bayestable_offsets();
  float page_width = 0.0f;
  float y = 0.0f;
  pdf_print_section_title(&page_width, &y, "Bayesian Analysis: Posterior distribution table");
  // table_rule takes off the margins itself, so the full page width replaces whatever the title
  // call stored.
  page_width = static_cast<float>(pdf_page_width());
  y -= 20.0f;
  table_rule(y, page_width);
  pdf_advance(&y);
  pdf_print_bayestableheader(offsets, y, TABLE_X);
  pdf_advance(&y);
  table_rule(y, page_width);
  pdf_advance(&y);

  // y is captured by reference, so the groups run on below one another and across page changes.
  auto group = [&](int64_t row) {
    if (row >= static_cast<int64_t>(b->histograms.size())) return;
    table_group(w, row, offsets, page_width, &y);
    table_rule(y, page_width);
    pdf_advance(&y);
  };
  // The terse report drops the single loci only when a pooled group exists to stand for them; a
  // lone locus is still printed.
  if (!(w->wopt->pdfterse && loci >= 2)) {
    for (int64_t l = 0; l < loci; ++l) {
      if (bayes_locus_skipped(w, l)) continue;
      group(l);
    }
  }
  if (loci >= 2) group(loci);

  pdf_print_citation(&y, "Bayesian inference", w);
  // Hands the running position on to the next section of the report.
  pdf.page_height = y;
}

void find_posterior_min_max(double *min, double *max, long first, long end, bayes *b,
                            long locus) {
  *min = static_cast<double>(FLT_MAX);
  *max = 0.0;
  if (b == nullptr || locus < 0 || static_cast<size_t>(locus) >= b->histograms.size()) return;
  const bayeshistogram &h = b->histograms[static_cast<size_t>(locus)];
  if (h.density.empty()) return;
  const std::vector<long> offset = bin_offsets(b, h);
  for (long i = first; i < end && i < b->numparams; ++i) {
    const long t = b->map[static_cast<size_t>(i)].target;
    if (t == BAYES_FIXED || t < 0 || t >= b->numparams) continue;
    const auto kt = static_cast<size_t>(t);
    if (h.minima[kt] < *min) *min = h.minima[kt];
    const long bins = h.bins[kt];
    if (bins <= 0) continue;
    // Bins are found through the target's offset, so a shared position reads the same stretch of
    // density as its owner.
    const long at = offset[kt];
    double total = 0.0;
    for (long k = 0; k < bins; ++k) total += h.density[static_cast<size_t>(at + k)];
    long q = 0;
    // q becomes the last bin whose running share is at most 0.99. Masses 0.5, 0.3, 0.15 and 0.05
    // run up to 0.5, 0.8, 0.95 and 1.0, so q = 2. Without mass, or when the first bin alone
    // exceeds the limit, q stays 0.
    if (total > 0.0) {
      double running = 0.0;
      for (long k = 0; k < bins; ++k) {
        running += h.density[static_cast<size_t>(at + k)];
        if (running / total <= 0.99) q = k;
      }
    }
    const double upper =
        (h.maxima[kt] - h.minima[kt]) * static_cast<double>(q) / static_cast<double>(bins);
    if (upper > *max) *max = upper;
  }
}

void pdf_pretty_histogram(long index, long idx, long offset, const float *density,
                          const char *flags50, double width, float left, float bottom,
                          double x_min, double x_max, const char *flags95,
                          const int64_t *bins, const double *minima, const double *maxima,
                          world *w) {
  bayes *b = w->bayes;
  const bool given = !(x_min == 0.0 && x_max == 0.0);
  long drawn = bins[idx];
  double lo = given ? x_min : minima[idx];
  double hi = given ? x_max : maxima[idx];
  switch (b->maxtype) {
    case 0:  // ALL
      drawn = bins[index];
      break;
    case 1:  // P99: cut where the bars reach 99% of their mass
      // An impossible upper end acts as a signal to pdf_histogram to find the cut itself; the
      // default case below uses a different value for its own limit.
      hi = -9999.0;
      break;
    case 3: {  // MAXP99: the group's shared range
      lo = x_min;
      hi = x_max;
      // The number of bars follows from the shared range. A range of 0 to 10 with width 0.5 asks
      // for 20 bars; if the parameter has 12 bins, 12 are drawn and the axis ends at 0 + 12 * 0.5
      // = 6. A zero width or a negative span gives no bars.
      const double span = width > 0.0 ? (x_max - x_min) / width : 0.0;
      drawn = span > 0.0 ? static_cast<long>(span) : 0;
      // A shared range wider than this parameter's histogram would read the
      // next parameter's bins: draw what exists and end the axis there.
      if (drawn > bins[idx]) {
        drawn = bins[idx];
        hi = lo + static_cast<double>(drawn) * width;
      }
      break;
    }
    default:  // TOTAL: cut where the bars reach 0.999999 of their mass
      hi = -999.0;
      break;
  }
  if (drawn > bins[idx]) drawn = bins[idx];
  if (drawn < 0) drawn = 0;
  // Without samples (a pooled n/a) the plot shows the parameter's own range.
  double total = 0.0;
  for (long k = 0; k < bins[idx]; ++k) total += density[offset + k];
  // Written as a negation so that a NaN total is caught too. This must follow the switch, since it
  // replaces the signal values in hi, which mean nothing without mass.
  if (!(total > 0.0)) {
    lo = minima[idx];
    hi = maxima[idx];
    drawn = bins[idx];
  }
  // The prior uses the same bin layout as the density, hence the same offset. If it does not reach
  // to the last drawn bin, a null pointer is passed on rather than reading past its end.
  const double *prior = nullptr;
  if (static_cast<size_t>(offset + drawn) <= b->prior_density.size() && drawn > 0)
    prior = b->prior_density.data() + offset;
  pdf_histogram(density + offset, flags50 + offset, flags95 + offset, drawn, 0, prior,
                static_cast<float>(width), static_cast<float>(lo), static_cast<float>(hi), left,
                bottom, PDF_HIST_WIDTH, PDF_HIST_HEIGHT);
}

float pdf_locus_histogram(world *w, int64_t locus) {
  if (w == nullptr || w->bayes == nullptr || pdf.doc == nullptr) return pdf.page_height;
  bayes *b = w->bayes;
  if (locus < 0 || static_cast<size_t>(locus) >= b->histograms.size()) return pdf.page_height;
  const bayeshistogram &h = b->histograms[static_cast<size_t>(locus)];
  const long numpop = w->numpop;
  const long numpop2 = w->numpop2;
  const long r = b->rate_on;
  const long events = divergence_events(w);

  char title[256];
  if (locus < w->loci)
    std::snprintf(title, sizeof title, "%s %li",
                  "Bayesian Analysis: Posterior distribution for locus",
                  static_cast<long>(locus + 1));
  else
    std::snprintf(title, sizeof title, "Bayesian Analysis: Posterior distribution over all loci");
  // A locus without samples has no histograms to draw, and gets no page.
  bool filled = false;
  for (float v : h.density)
    if (v > 0.0f) {
      filled = true;
      break;
    }
  // Must come before pdf_title, so that an empty record leaves the document and the running
  // position as they were.
  if (!filled) return pdf.page_height;
  float Y = 0.0f;
  pdf_title(title, &Y, nullptr);
  pdf_histogram_key(Y - 14.0f);

  // Shared ranges of the groups (only MAXP99 uses them).
  double theta_lo = 0, theta_hi = 0, mig_lo = 0, mig_hi = 0, div_lo = 0, div_hi = 0,
         rate_lo = 0, rate_hi = 0;
  // The ranges are needed before the first plot, because plots of one group share an axis. In the
  // other modes they stay 0, which pdf_pretty_histogram reads as "no shared range".
  if (b->maxtype == 3) {
    find_posterior_min_max(&theta_lo, &theta_hi, 0, numpop, b, static_cast<long>(locus));
    find_posterior_min_max(&mig_lo, &mig_hi, numpop, numpop2, b, static_cast<long>(locus));
    if (events > 0)
      find_posterior_min_max(&div_lo, &div_hi, numpop2 + r, numpop2 + r + 2 * events, b,
                             static_cast<long>(locus));
    if (r) find_posterior_min_max(&rate_lo, &rate_hi, numpop2, numpop2 + 1, b,
                                  static_cast<long>(locus));
  }

  long e = 0;
  double f = 1.0;
  if (r) {
    // The factor is applied after the shared range is known and also to the bin width below, so
    // axis and bars are in the same unit as the exponent in the label.
    if (bayes_value_available(h, numpop2))
      rate_scale(h.mode[static_cast<size_t>(numpop2)], rate_per_year(w, locus), &e, &f);
    rate_lo *= f;
    rate_hi *= f;
  }

  const std::vector<long> offsets = bin_offsets(b, h);
  long p = 0;
  bool right = false;
  bool break_pending = false;

  // Draws one plot at the current place and moves to the next place. The
  // page break after a full page is only taken when another plot follows, so
  // no empty page is left behind.
  auto place = [&](auto draw_glyph, long index, long idx, long position, double width,
                   double lo, double hi) {
    // On a page 792 high, Y starts at 782 and drops by 180 a row: 602, 422, 242, 62. The fourth
    // row is drawn from 242 with its bottom at 52, and 62 - 50 < 180 then asks for a new page.
    if (break_pending) {
      pdf_new_page("");
      Y = static_cast<float>(pdf_page_height()) - 10.0f;
      break_pending = false;
    }
    const float left = right ? PDF_HIST_RIGHT : PDF_HIST_LEFT;
    const float bottom = Y - PDF_HIST_BOTTOM_GAP;
    pdf_set_font("Helvetica", 10);
    pdf_printf('L', left - 30.0f, bottom + 125.0f, "Freq");
    draw_glyph(left + 80.0f, bottom - 25.0f);
    pdf_pretty_histogram(index, idx, offsets[static_cast<size_t>(position)], h.density.data(),
                         h.hpd50_set.data(), width, left, bottom, lo, hi, h.hpd95_set.data(),
                         h.bins.data(), h.minima.data(), h.maxima.data(), w);
    // Even plots go left and odd ones right, and Y moves down after the right one. With one
    // population this test fails each time, so the plots form a single column. A page break is
    // requested only after a finished row, so a pair is not split.
    if (p % 2 == 0 && numpop >= 2 && !right) {
      right = true;
    } else {
      right = false;
      Y -= PDF_HIST_ROW_STEP;
      if (Y - 50.0f < 180.0f) break_pending = true;
    }
    ++p;
  };

  auto plain_width = [&](long t) {
    const auto kt = static_cast<size_t>(t);
    return h.bins[kt] > 0 ? (h.maxima[kt] - h.minima[kt]) / static_cast<double>(h.bins[kt]) : 0.0;
  };

  for (long i = 0; i < numpop2 + r && i < b->numparams; ++i) {
    long t;
    // A position that carries another's value is left out, since its owner's plot already shows
    // the same bins.
    if (shortcut(i, b, &t)) continue;
    if (static_cast<size_t>(t) >= h.bins.size() || h.bins[static_cast<size_t>(t)] <= 0) continue;
    if (t < numpop) {
      place([&](float x, float y) { symbol_Theta(12, i + 1, x, y); }, t, t, i, plain_width(t),
            theta_lo, theta_hi);
    } else if (t < numpop2) {
      long from, to;
      m2mm(i, numpop, &from, &to);
      const int usem = w->wopt->usem;
      place([&](float x, float y) { symbol_M(12, from + 1, to + 1, usem, x, y); }, t, t, i,
            plain_width(t), mig_lo, mig_hi);
    } else {
      // The rate modifier, shown in units of 10^e per year.
      const long wpos = numpop2;
      double lo = rate_lo, hi = rate_hi;
      // In the shared-range mode lo and hi already carry f; scaling them again here would apply it
      // twice.
      if (b->maxtype != 3) {
        lo = h.minima[static_cast<size_t>(wpos)] * f;
        hi = h.maxima[static_cast<size_t>(wpos)] * f;
      }
      // The width is scaled like the limits, otherwise the bars would not span the axis.
      place([&](float x, float y) { symbol_R(12, e, x, y); }, i, wpos, i, plain_width(wpos) * f,
            lo, hi);
    }
  }

  for (long k = 0; k < events; ++k) {
    const long d = numpop2 + r + 2 * k;
    for (long s = 0; s < 2; ++s) {
      const long pos = d + s;
      if (pos >= b->numparams) break;
      long t;
      if (shortcut(pos, b, &t)) continue;
      const auto kt = static_cast<size_t>(t);
      if (kt >= h.bins.size() || h.bins[kt] <= 0) continue;
      long from, to;
      divergence_pops(w, pos, &from, &to);
      // The histogram bounds of D and S are the event's prior bounds.
      double lo = h.minima[kt], hi = h.maxima[kt];
      // An empty or reversed range would make the bin width zero or negative, so the bounds are
      // then taken from the event itself.
      if (hi <= lo && w->species != nullptr) {
        const species &sp = w->species[k];
        lo = s == 0 ? sp.Dmin : sp.Smin;
        hi = s == 0 ? sp.Dmax : sp.Smax;
      }
      // Computed before the shared range replaces lo and hi: the width belongs to this parameter's
      // own bins. With bounds 0 to 2 and 100 bins it stays 0.02, even if the group's axis ends at
      // 0.5.
      const double width = (hi - lo) / static_cast<double>(h.bins[kt]);
      if (b->maxtype == 3) {
        lo = div_lo;
        hi = div_hi;
      }
      if (s == 0)
        place([&](float x, float y) { symbol_D(12, from + 1, to + 1, x, y); }, t, t, pos, width,
              lo, hi);
      else
        place([&](float x, float y) { symbol_S(12, from + 1, to + 1, x, y); }, t, t, pos, width,
              lo, hi);
    }
  }

  // A page break still pending is not taken here, so after a full last page Y can be too low for
  // another row.
  pdf.page_height = Y;
  return Y;
}

float pdf_loci_histogram(world *w) {
  if (w == nullptr) return pdf.page_height;
  // The pooled record exists at index w->loci when there are two or more loci; a lone locus is its
  // own result, at index 0.
  return pdf_locus_histogram(w, w->loci >= 2 ? w->loci : 0);
}
