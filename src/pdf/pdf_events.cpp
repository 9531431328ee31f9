// PDF pages of the event-time histograms and the legend of the skyline and
// event plots.
#include "pdf/pdf_events.h"

#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/mighist.h"
#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "pdf/pretty.h"
#include "sampler/world.h"

namespace {

// Title page of one of these sections; returns the running y at the rule.
float section_page(const char *title, float *width) {
  // y is only a receiver here: pdf_title gets its address and the caller carries on from the value
  // left in it. width may be null, which is how the legend page calls this.
  float y = 0.0f;
  pdf_title(title, &y, width);
  return y;
}

// The parameter glyph of position (or target) t.
void position_glyph(world *w, long t, int size, float x, float y) {
  long from, to;
  // The population numbers come back zero-based, so each symbol call below adds 1 before drawing.
  mighist_position_pops(w, t, &from, &to);
  // Positions below numpop2 are the Theta and migration parameters, and from == to tells a Theta
  // from a migration rate. With positions from numpop2 on, the glyph is the split symbol.
  if (t < w->numpop2) {
    if (from == to)
      symbol_Theta(size, from + 1, x, y);
    else
      symbol_M(size, from + 1, to + 1, w->wopt->usem, x, y);
  } else {
    symbol_D(size, from + 1, to + 1, x, y);
  }
}

// After a plot at baseline *y: the next baseline, on a new page when needed.
void next_plot_place(float *y) {
  // top is the y a fresh page starts with, so y at or above it means that no plot stands on the
  // page yet.
  const float top = static_cast<float>(pdf_page_height()) - PDF_CONTINUE_GAP;
  // The page test comes before the height test because a new page sets y to exactly top, which
  // then triggers the drop of 150 below.
  if (*y < 50.0f) {
    pdf_new_page("");
    *y = static_cast<float>(pdf_page_height()) - PDF_CONTINUE_GAP;
  }
  // y is a baseline and the bars rise 116 points above it, with the caption at 125, so the first
  // plot of a page has to start 150 lower. Further down the page y is already a baseline and stays
  // as it is.
  if (*y >= top) *y -= 150.0f;
}

}  // namespace

// Works in three passes: find the longest bin row, add the loci's bins into one table with a row
// per target, then draw one plot for each position chosen. positions must cover the targets, since
// it sets the number of table rows.
void pdf_event_histogram(long loci, long positions, world *w) {
  if (pdf.doc == nullptr || w->mighist == nullptr) return;
  float page_width = 0.0f;
  float y = section_page(loci > 1 ? "Summary of events through time over all loci" : "Events through time",
                         &page_width);
  y -= 150.0f;
  // With several loci the record at index loci, behind the single loci, sets the table width; with
  // one locus it is record 0.
  const mighist &shown = w->mighist[loci > 1 ? loci : 0];
  // L becomes the largest bin count among the targets that can be drawn. Every table row gets this
  // length, so row t starts at t * L.
  int64_t L = 0;
  for (long p = 0; p < positions; ++p) {
    const long t = mighist_target(w, p);
    if (t == BAYES_FIXED || is_spread_position(w, p)) continue;
    // The size test comes first because a target may lie past the end of the bin counts of this
    // record.
    if (t < static_cast<long>(shown.eventbincount.size()) && shown.eventbincount[static_cast<size_t>(t)] > L)
      L = shown.eventbincount[static_cast<size_t>(t)];
  }
  // Per target the sum of the loci's shares; a target carried by several
  // positions is added once.
  std::vector<float> table(static_cast<size_t>(positions * L), 0.0f);
  std::vector<char> added(static_cast<size_t>(positions), 0);
  for (long p = 0; p < positions; ++p) {
    const long t = mighist_target(w, p);
    // The test t >= positions keeps the row index inside the table. The added flag stops a shared
    // target from being summed twice: if positions 2 and 3 both point to 2, only position 2 adds
    // its bins.
    if (t == BAYES_FIXED || is_spread_position(w, p) || t >= positions || added[static_cast<size_t>(t)]) continue;
    added[static_cast<size_t>(t)] = 1;
    for (long l = 0; l < loci; ++l) {
      const mighist &h = w->mighist[l];
      if (t >= static_cast<long>(h.eventbins.size())) continue;
      const auto &bins = h.eventbins[static_cast<size_t>(t)];
      // A locus may have more bins than the record that gave L; its bins from L on are left out,
      // as they would spill into the next target's row.
      for (int64_t b = 0; b < h.eventbincount[static_cast<size_t>(t)] && b < L; ++b)
        if (bins[static_cast<size_t>(b)].events > 0.0f)
          table[static_cast<size_t>(t * L + b)] += bins[static_cast<size_t>(b)].events;
    }
  }
  const std::string flags(static_cast<size_t>(L), '0');
  // One bin width serves the whole page, taken from the first locus, so the summed bins of all
  // loci are drawn on that scale.
  const float binwidth = static_cast<float>(w->mighist[0].binwidth);
  std::vector<long> drawn;
  // Without mighistogram_all the loop starts after the first numpop positions, which are the
  // Thetas.
  for (long p = w->wopt->mighistogram_all ? 0 : w->numpop; p < positions; ++p) {
    const long t = mighist_target(w, p);
    if (t == BAYES_FIXED || is_spread_position(w, p)) continue;
    if (is_rate_position(w, p)) {
      warning("histogram of expected rate changes not implemented\n");
      continue;
    }
    drawn.push_back(p);
  }
  // The positions were collected beforehand so that this loop knows whether another plot follows.
  // That way a new page is opened only between plots and not after the last one.
  for (size_t i = 0; i < drawn.size(); ++i) {
    // The row and the glyph are those of the target. Positions that share a target therefore each
    // draw a plot with the same bars and the same glyph.
    const long t = mighist_target(w, drawn[i]);
    pdf_printf('L', 70.0f, y + 125.0f, "Freq. for ");
    position_glyph(w, t, 12, 112.0f, y + 125.0f);
    pdf_printf('L', 190.0f, y - 25.0f, "Time [scaled by mutation rate / site / generation]");
    pdf_set_font("Helvetica", 10);
    pdf_histogram(table.data() + t * L, flags.c_str(), flags.c_str(), static_cast<long>(L), 1, nullptr,
                  binwidth, 0.0f, -999.0f, 100.0f, y, page_width - 155.0f, 116.0f);
    // Moving the baseline by 160 puts the next caption at y - 35, which is 10 points below the
    // axis label drawn at y - 25.
    y -= 160.0f;
    if (i + 1 < drawn.size()) next_plot_place(&y);
  }
  // The running y goes back to the shared report position, from which later sections can continue.
  pdf.page_height = y;
}

void pdf_print_eventtime_table(world *w) {
  if (pdf.doc == nullptr || w->mighist == nullptr) return;
  const long loci = w->loci;
  float page_width = 0.0f;
  float y = section_page("Distribution of events trough time", &page_width);
  // Three loci give records 0 to 3, with 3 for all loci; pdfterse then starts at 3. A single locus
  // has only record 0, which is printed either way.
  const long records = loci > 1 ? loci + 1 : loci;
  const long first = w->wopt->pdfterse ? records - 1 : 0;
  for (long r = first; r < records; ++r) {
    // The record for all loci has no locus number, so the skip test is asked only for r < loci.
    if (r < loci && mighist_locus_skipped(w, r)) continue;
    const mighist &h = w->mighist[r];
    // Stopping at numpop2 limits the table to Theta and migration parameters.
    for (long p = 0; p < w->numpop2; ++p) {
      const long t = mighist_target(w, p);
      if (t == BAYES_FIXED || t >= static_cast<long>(h.eventbins.size())) continue;
      pdf_advance(&y);
      if (r < loci)
        pdf_printf('L', 55.0f, y, "Locus %li:", r + 1);
      else
        pdf_printf('L', 55.0f, y, "All loci");
      // Unlike the histogram page, the glyph here is that of the position p. Positions sharing a
      // target get their own heading above identical rows.
      position_glyph(w, p, 10, 135.0f, y);
      pdf_advance(&y);
      pdf_printf('L', 55.0f, y, "Time");
      pdf_printf('L', 255.0f, y, "Frequency of visit");
      pdf_printf('L', 455.0f, y, "MRCA frequency");
      pdf_advance_half(&y);
      pdf_rule(y);
      pdf_advance(&y);
      const float width = static_cast<float>(h.binwidth);
      // Each row is labelled with the middle of its bin: a width of 0.01 gives 0.005, 0.015, 0.025
      // and so on.
      float mid = width / 2.0f;
      const auto &bins = h.eventbins[static_cast<size_t>(t)];
      for (int64_t b = 0; b < h.eventbincount[static_cast<size_t>(t)]; ++b) {
        pdf_printf('L', 55.0f, y, "%10.10f", static_cast<double>(mid));
        pdf_printf('L', 255.0f, y, "%8.5f", static_cast<double>(bins[static_cast<size_t>(b)].events));
        pdf_printf('L', 455.0f, y, "%8.5f", static_cast<double>(bins[static_cast<size_t>(b)].mrca));
        pdf_advance(&y);
        mid += width;
      }
      pdf_rule(y);
      pdf_advance(&y);
    }
  }
  pdf.page_height = y;
}

void pdf_print_time_table(world *w, const float *mean, const float *median, const float *stdev,
                          const float *share, int kind) {
  if (pdf.doc == nullptr || w->mighist == nullptr || mean == nullptr) return;
  const long loci = w->loci;
  const long n = mighist_positions(w);
  float page_width = 0.0f;
  float y = section_page(kind == 0 ? "Summary statistics of events through time"
                                   : "Time and probability of location of most recent common ancestor",
                         &page_width);
  const long columns = loci > 1 ? loci + 1 : loci;
  // The short report keeps only the column for all loci, which exists only with more than one
  // locus.
  const long first_column = (w->wopt->pdfterse && loci > 1) ? loci : 0;
  const long first = w->wopt->mighistogram_all ? 0 : w->numpop;
  // The table of the most recent common ancestor concerns populations alone, so it ends at numpop
  // - 1, while the event table runs through every position.
  const long last = kind == 0 ? n - 1 : w->numpop - 1;
  for (long c = first_column; c < columns; ++c) {
    if (c < loci && mighist_locus_skipped(w, c)) continue;
    pdf_advance(&y);
    if (c < loci)
      pdf_printf('L', 55.0f, y, "Locus %li", c + 1);
    else
      pdf_printf('L', 55.0f, y, "All loci");
    pdf_advance(&y);
    pdf_printf('L', 55.0f, y, "Population");
    pdf_printf('L', 155.0f, y, "Time");
    pdf_printf('L', 455.0f, y, "Frequency");
    pdf_advance_half(&y);
    pdf_line(155.0f, y, 445.0f, y);
    pdf_advance(&y);
    if (kind == 0) {
      pdf_printf('L', 55.0f, y, "From");
      pdf_printf('L', 105.0f, y, "To");
    }
    pdf_printf('L', 155.0f, y, "Average");
    pdf_printf('L', 255.0f, y, "Median");
    pdf_printf('L', 355.0f, y, "Std");
    pdf_advance_half(&y);
    pdf_rule(y);
    pdf_advance(&y);
    for (long p = first; p <= last; ++p) {
      if (mighist_target(w, p) == BAYES_FIXED || is_spread_position(w, p)) continue;
      if (is_rate_position(w, p)) {
        warning("Table of events for rates is not implemented\n");
        continue;
      }
      // The four arrays share one layout of n values per column: with n = 4, column 1 and position
      // 2 are found in cell 6. Skipped loci still occupy their column.
      const size_t cell = static_cast<size_t>(c * n + p);
      // Positions without a recorded share get no row. Written as a negation, the test also drops
      // a share that is not a number.
      if (!(share[cell] > 0.0f)) continue;
      long from, to;
      mighist_position_pops(w, p, &from, &to);
      pdf_printf('L', 55.0f, y, "%li", from + 1);
      if (kind == 0) pdf_printf('L', 105.0f, y, "%li", to + 1);
      pdf_printf('L', 155.0f, y, "%f", static_cast<double>(mean[cell]));
      pdf_printf('L', 255.0f, y, "%f", static_cast<double>(median[cell]));
      pdf_printf('L', 355.0f, y, "%f", static_cast<double>(stdev[cell]));
      pdf_printf('L', 455.0f, y, "%f", static_cast<double>(share[cell]));
      pdf_advance(&y);
    }
    pdf_advance(&y);
  }
  pdf.page_height = y;
}

void pdf_histogram_legend() {
  if (pdf.doc == nullptr) return;
  // The page width is not needed for plain text lines, hence the null pointer.
  float y = section_page("Legend for Skyline and Event plots", nullptr);
  pdf_advance(&y);
  // An entry without text is one empty line.
  static const struct {
    float x;
    const char *text;
  } lines[] = {
      {55, "Skyline plots:"},
      {60, "Skyline plots visualize the changes of population sizes and migration rates through time"},
      {60, "(today is on the left side and time is measured into the past. The time scale is in units of"},
      {60, "expected mutations per generation. To calculate the absolute time scale you must supply an"},
      {60, "mutation rate per year and the duration of a  generation in years in the data option."},
      {60, "You can calculate the absolute time by multiplying the scale by generation time times "},
      {60, "mutation rate per year (per site for DNA; per locus for all other datatypes)."},
      {0, nullptr},
      {60, "With estimated mutation rate only the combined rate modifier is plotted."},
      {60, "[this will change to  mutation rate plot]."},
      {0, nullptr},
      {60, "The gray bars cover 1.96 * approximate standard error (std in file skylinefile/number"},
      {60, "of observations in the bin) up and down from the expected value."},
      {60, "The bar with different shades of gray on top of each plot indicates the number of values that were used to"},
      {60, "to calculate the expected value, white means there were very few and black means"},
      {60, "that there were many thousands of samples per bin."},
      {0, nullptr},
      {60, "On some plots one can see red squares below the grayscale bar, these suggest that either the"},
      {60, "upper quantile and/or the main value was higher than the visible part of the  axis."},
      {0, nullptr},
      {0, nullptr},
      {55, "Event histograms:"},
      {60, "All accepted events (migration events, coalescent events) are recorded and their frequency"},
      {60, "are shown as histograms over time with recent time on the left side. The frequency plots of"},
      {60, "populations with constant size and constant immigration rates show histograms that are similar"},
      {60, "to exponential distribution, if the populations come from a divergence model without migration"},
      {60, "then the frequency of migration events can show a peak in the past."},
  };
  // A null text must be caught before printing, since it marks a blank line and its x is not used.
  for (const auto &line : lines) {
    if (line.text == nullptr)
      pdf_advance(&y);
    else
      pdf_printf_next(&y, line.x, "%s", line.text);
  }
  pdf.page_height = y;
}
