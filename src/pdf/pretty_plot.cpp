// Plot primitives: ticks, nice axes, markers and the bar histogram.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sorting.h"
#include "pdf/pretty.h"

// Draws axes, markers and bar histograms from arrays of bin values. pdf_histogram decides how many
// bins to show and the vertical scale, lets pdf_create_axes find round tick steps and label them
// through pdf_draw_tick, and then strokes one thick line per bar. Line width and colour stay in
// force on the page, so code that changes them sets width 1 and black again.
void pdf_draw_tick(int vertical, int precision, float x, float y, float length, float value)
{
  if (!pdf.canvas)
    return;
  char label[64];
  std::snprintf(label, sizeof label, "%.*f", precision, static_cast<double>(value));
  const float lw = pdf_text_width(label);
  const float fs = HPDF_Page_GetCurrentFontSize(pdf.canvas);
  float lx, ly;
  if (vertical) {
    pdf_line(x, y, x - length, y);
    lx = x - length - lw - 2.0f;
    ly = y - fs / 2.0f + 2.0f;
  } else {
    pdf_line(x, y, x, y - length);
    lx = x - lw / 2.0f;
    ly = y - length - fs;
  }
  HPDF_Page_BeginText(pdf.canvas);
  HPDF_Page_TextOut(pdf.canvas, lx, ly, label);
  HPDF_Page_EndText(pdf.canvas);
}

void pdf_create_axes(int vertical, int n, float min, float max, float x, float y, float length)
{
  if (!pdf.canvas)
    return;
  if (vertical)
    pdf_line(x, y, x, y + length);
  else
    pdf_line(x, y, x + length, y);
  double lo = min, hi = max;
  // Equal ends would give a step of 0, so 5 to 5 is drawn as 5 to 5.5, and 0 to 0 as 0 to 0.1.
  if (lo == hi)
    hi = (lo != 0.0) ? 1.1 * lo : 0.1;
  if (n <= 0)
    return;
  const double raw = (hi - lo) / n;
  if (!(raw > 0.0) || !std::isfinite(raw))
    return; // a reversed or broken range gets no ticks
  // Splits the raw step into a power of ten and a factor h, then rounds h up to the next entry of
  // steps. For 0 to 7 with n = 5 the raw step 1.4 gives g = 1, h = 1.4 and nice = 2, so ticks
  // stand at 0, 2, 4 and 6.
  const double p = std::floor(std::log10(raw));
  const double g = std::pow(10.0, p);
  const int precision = p > 2 ? 0 : static_cast<int>(std::fabs(p));
  const double h = raw / g;
  const double steps[] = {1.0, 2.0, 2.5, 5.0, 10.0};
  double nice = 10.0 * g;
  for (double s : steps) {
    if (s >= h) {
      nice = s * g;
      break;
    }
  }
  // The 0.05 lets the first tick lie up to a twentieth of a step below lo: with nice = 2, lo =
  // 2.05 starts at 2, but lo = 2.2 starts at 4.
  const double t = std::ceil(lo / nice - 0.05) * nice;
  const double first = (t - lo) / (hi - lo) * length;
  const double spacing = nice / (hi - lo) * length;
  for (int i = 0; i < n; ++i) {
    const double value = t + i * nice;
    if (value > hi)
      break;
    const double at = first + i * spacing;
    if (vertical)
      pdf_draw_tick(1, precision, x, static_cast<float>(y + at), 3.0f, static_cast<float>(value));
    else
      pdf_draw_tick(0, precision, static_cast<float>(x + at), y, 3.0f, static_cast<float>(value));
  }
}

void pdf_print_dot(int diamond, const rgbcolor *color, float x, float y, float size)
{
  if (!pdf.canvas)
    return;
  HPDF_Page_SetRGBFill(pdf.canvas, color->red, color->green, color->blue);
  const float half = size / 2.0f;
  if (!diamond) {
    HPDF_Page_Rectangle(pdf.canvas, x - half, y - half, size, size);
  } else {
    HPDF_Page_MoveTo(pdf.canvas, x, y + half);
    HPDF_Page_LineTo(pdf.canvas, x + half, y);
    HPDF_Page_LineTo(pdf.canvas, x, y - half);
    HPDF_Page_LineTo(pdf.canvas, x - half, y);
    HPDF_Page_ClosePath(pdf.canvas);
  }
  HPDF_Page_Fill(pdf.canvas);
  // Text is painted in the fill colour, so black is restored for later labels.
  HPDF_Page_SetRGBFill(pdf.canvas, 0, 0, 0);
}

void findoutliers(const float *values, long n, float *p1, long *i1, float *p99, long *i99,
                  float *max, long *imax)
{
  // The outputs are left untouched here, so the caller has to initialise them.
  if (n <= 0) {
    warning("findoutliers(): The number of values to check for the histogram is zero\n");
    return;
  }
  // Sorts a copy, because the indexes below refer to bins in their original order. With 250 values
  // p1 and p99 are the sorted entries 2 and 247.
  std::vector<float> sorted(values, values + n);
  std::qsort(sorted.data(), static_cast<size_t>(n), sizeof(float), floatcmp);
  *p1 = sorted[static_cast<size_t>(std::floor(0.01 * n))];
  *p99 = sorted[static_cast<size_t>(std::floor(0.99 * n))];
  *max = sorted[static_cast<size_t>(n - 1)];
  *i1 = *i99 = *imax = 0;
  for (long i = 0; i < n; ++i) {
    if (values[i] <= *p1)
      *i1 = i;
    if (values[i] < *p99)
      *i99 = i;
    if (values[i] < *max)
      *imax = i;
  }
}

void pdf_histogram(const float *values, const char *flags50, const char *flags95, long bins,
                   int outlier_mode, const double *prior, float bin_width, float x_min,
                   float x_max, float left, float bottom, float width, float height)
{
  if (!pdf.canvas)
    return;
  float largest = 0.0f, p99 = 0.0f, p1 = 0.0f;
  long i99 = 0, i1 = 0, imax = 0;
  double total = 0.0;
  if (outlier_mode) {
    findoutliers(values, bins, &p1, &i1, &p99, &i99, &largest, &imax);
    for (long i = 0; i < bins; ++i)
      total += values[i];
  } else {
    for (long i = 0; i < bins; ++i) {
      if (i == 0 || values[i] > largest)
        largest = values[i];
      total += values[i];
    }
    double running = 0.0;
    for (long i = 0; i < bins; ++i) {
      running += values[i];
      // Here i99 follows the running sum, not the sorted heights: bins of 60, 30, 8 and 2 reach
      // 0.6, 0.9, 0.98 and 1, so i99 is 2. A total of 0 makes the ratio NaN, the test fails and
      // i99 stays 0.
      if (running / total <= 0.99) {
        i99 = i;
        p99 = values[i];
      }
    }
  }
  long drawn = bins;
  if (!(total > 0.0)) {
    // No samples: the axis spans the parameter's whole range, and the plot
    // says n/a instead of showing empty bars.
    if (x_max < -900.0f)
      x_max = x_min + static_cast<float>(bins) * bin_width;
    pdf_create_axes(1, 5, 0.0f, 1.0f, left, bottom, height);
    pdf_create_axes(0, 5, x_min, x_max, left, bottom, width);
    pdf_set_font("Helvetica", 10);
    pdf_printf('C', left + width / 2.0f, bottom + height / 2.0f, "n/a");
    HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
    return;
  }
  if (x_max < -9000.0f) {
    // The index is used as a count: with i99 = 2, bins 0 and 1 are drawn and the axis ends where
    // bin 2 begins.
    drawn = i99;
    x_max = x_min + static_cast<float>(i99) * bin_width;
  } else if (x_max < -900.0f) {
    double running = 0.0;
    long f = 0;
    for (long i = 0; i < bins; ++i) {
      running += values[i];
      if (running / total < 0.999999)
        f = i;
    }
    drawn = f;
    x_max = x_min + static_cast<float>(f) * bin_width;
  }
  float scale = outlier_mode ? p99 : largest;
  // all bars empty (or more than 99% of them in outlier mode): any positive
  // scale draws them correctly at zero height
  const float reference = largest > 0.0f ? largest : 1.0f;
  if (!(scale > 0.0f))
    scale = reference;

  pdf_create_axes(1, 5, 0.0f, scale, left, bottom, height);
  pdf_create_axes(0, 5, x_min, x_max, left, bottom, width);
  // Cutting at 99% can leave no bin, as when the first one alone exceeds that share of the running
  // sum; spacing would then divide by 0.
  if (drawn <= 0) {
    HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
    return;
  }
  const float spacing = width / static_cast<float>(drawn);
  HPDF_Page_SetLineWidth(pdf.canvas, spacing);
  const rgbcolor red{0.99f, 0.0f, 0.0f};
  for (long i = 0; i < drawn; ++i) {
    // A stroke is centred on its x, so the line stands about half a spacing into its slot and,
    // being one spacing wide, meets its neighbours.
    const float x = left + spacing / 1.95f + static_cast<float>(i) * spacing;
    float grey = 0.8f;
    // A bin may carry both flags, so the 50% flag is tested first and gives the darkest grey.
    if (flags50 && flags50[i] == '1')
      grey = 0.1f;
    else if (flags95 && flags95[i] == '1')
      grey = 0.4f;
    HPDF_Page_SetGrayStroke(pdf.canvas, grey);
    if (outlier_mode && values[i] > scale) {
      pdf_line(x, bottom, x, bottom + height);
      pdf_print_dot(0, &red, x, bottom + height - 3.0f, 3.0f);
    } else {
      pdf_line(x, bottom, x, bottom + values[i] / scale * height);
    }
  }
  if (prior) {
    // A prior density above the tallest bar stays on the plot's top edge.
    for (long i = 0; i < drawn; ++i) {
      const float x = left + spacing / 1.95f + static_cast<float>(i) * spacing;
      const float y = bottom + static_cast<float>(prior[i]) / reference * height;
      // Half a point is half the dot's size, so the dot stays inside the plot at top and bottom.
      pdf_print_dot(0, &red, x, std::clamp(y, bottom + 0.5f, bottom + height - 0.5f), 1.0f);
    }
  }
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  HPDF_Page_SetLineWidth(pdf.canvas, 1);
}

void pdf_histogram_key(float y)
{
  if (!pdf.canvas)
    return;
  pdf_set_font("Helvetica", 9);
  const rgbcolor red{0.99f, 0.0f, 0.0f};
  float x = PDF_MARGIN + 45.0f;
  pdf_print_dot(0, &red, x, y + 3.0f, 3.0f);
  pdf_printf('L', x + 6.0f, y, "prior distribution");
  x += 14.0f + pdf_text_width("prior distribution");
  struct shade {
    float grey;
    const char *label;
  };
  // The greys have to match those pdf_histogram gives its bars.
  for (const shade s : {shade{0.1f, "50% HPD"}, shade{0.4f, "95% HPD"}, shade{0.8f, "outside the 95% HPD"}}) {
    HPDF_Page_SetGrayFill(pdf.canvas, s.grey);
    HPDF_Page_Rectangle(pdf.canvas, x, y - 1.0f, 8.0f, 8.0f);
    HPDF_Page_Fill(pdf.canvas);
    HPDF_Page_SetGrayFill(pdf.canvas, 0.0f);
    pdf_printf('L', x + 11.0f, y, "%s", s.label);
    x += 22.0f + pdf_text_width(s.label);
  }
}
