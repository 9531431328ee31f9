// PDF pages of the posterior: the posterior table ("Bayesian Analysis:
// Posterior distribution table") and the pages of small posterior histograms.
// The posterior report (bayes_stat) calls them after the bayesfile.
#pragma once

#include <cstdint>

#include "pdf/pretty.h"

struct world;
struct bayes;

// ---- posterior table --------------------------------------------------------

// Column places of the table relative to base x 60 (see pdf_print_line_element).
column_offsets bayestable_offsets();

// The whole table section for the cold chain, ending with the citations.
void pdf_print_bayestable(world *world);
// The nine column headers at baseline y.
void pdf_print_bayestableheader(const column_offsets &offsets, float y, float x);
// Row labels: Theta with subscript position + 1 (a blank when negative).
void pdf_print_line_theta(long position, float x, float y, float offset);
// "M", "xNm", "D" or "S" with subscript "from->to" (1-based; "+" for to < 0).
void pdf_print_line_mig(const char *label, long from, long to, float x, float y, float offset);
// The rate modifier mu with subscript n + 1 and the scale "[10^e]".
void pdf_print_line_rate(long n, long e, float x, float y, float offset);

// ---- histogram pages --------------------------------------------------------

// Plot geometry of the histogram pages (points).
constexpr float PDF_HIST_WIDTH = 187.0f;
constexpr float PDF_HIST_HEIGHT = 116.0f;
constexpr float PDF_HIST_LEFT = 100.0f;    // left column
constexpr float PDF_HIST_RIGHT = 350.0f;   // right column
constexpr float PDF_HIST_BOTTOM_GAP = 190.0f;  // plot bottom = row height Y - 190
constexpr float PDF_HIST_ROW_STEP = 180.0f;

// Histogram pages of record L (a locus, or all loci when L is the number of
// loci); returns the running text position after the last row and leaves it
// in pdf.page_height.
float pdf_locus_histogram(world *world, int64_t locus);

// The pooled histogram pages (all loci, or the single locus).
float pdf_loci_histogram(world *world);

// Shared horizontal range of positions [first, end) of histogram record L:
// the smallest lower bound and the largest upper end at which 99% of a
// parameter's density lies below.
void find_posterior_min_max(double *min, double *max, long first, long end, bayes *bayes,
                            long locus);

// One plot of the bins of position idx (bins at `offset` of record L's layout)
// with its left and bottom corner; x_min/x_max are the shared range (both 0:
// none) and width the bin width on the plot's scale.
void pdf_pretty_histogram(long index, long idx, long offset, const float *density,
                          const char *flags50, double width, float left, float bottom,
                          double x_min, double x_max, const char *flags95,
                          const int64_t *bins, const double *minima, const double *maxima,
                          world *world);
