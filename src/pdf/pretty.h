// The PDF report's single drawing state and the primitives every page writer
// draws with: pages and the running text position, text and glyphs, the
// generic table and the plot primitives.
//
// Coordinates are points from the lower-left corner of the page, y grows
// upwards. Writers read the page size back from the current page
// (pdf_page_width, pdf_page_height) instead of assuming US Letter.
#pragma once

#include <hpdf.h>

#include <cstdint>
#include <string>
#include <vector>

struct options;

// ---------------------------------------------------------------------------
// Document state
// ---------------------------------------------------------------------------

// One instance for the whole run (`pdf`); nothing else keeps drawing state.
struct pdfstate {
  HPDF_Doc doc = nullptr;          // the report; created by pdf_init, written by pdf_write_file
  HPDF_Page page = nullptr;        // the page appended last
  HPDF_Page canvas = nullptr;      // surface of the current (last) page; everything draws here
  HPDF_Page firstcanvas = nullptr; // surface of page 1, for the finish-time line
  float timestampy = 0.0f;         // baseline on page 1 reserved for the finish time
  int32_t page_counter = 0;        // pages created so far (first page is 1)
  float page_height = 0.0f;        // running text position: baseline of the next line
  float left_margin = 55.0f;       // left text margin
  char pdf_pagetitle[128] = {0};   // header title: first 80 characters of the run title
  char pdf_time[128] = {0};        // run start time "%H:%M:%S", shown in every footer
};

extern pdfstate pdf;

// Line geometry shared by every writer.
constexpr float PDF_LINE_STEP = 15.0f;
constexpr float PDF_HALF_STEP = 7.5f;
constexpr float PDF_BOTTOM = 55.0f;        // lowest baseline allowed on a page
constexpr float PDF_CONTINUE_GAP = 70.0f;  // first baseline of a continued page: height - 70
constexpr float PDF_MARGIN = 55.0f;        // text margin

// Width and height of the current page, as whole numbers.
int pdf_page_width();
int pdf_page_height();

// Selects a registered font ("Helvetica", "Helvetica-Oblique", "Symbol",
// "Courier") at a size on the current page.
void pdf_set_font(const char *name, float size);
// Width of a text in the current font and size of the current page.
float pdf_text_width(const char *text);
// Stroked line from (x1, y1) to (x2, y2) with the current stroke settings.
void pdf_line(float x1, float y1, float x2, float y2);
// The usual rule from x 50 to page width - 50 at height y.
void pdf_rule(float y);

// Drops the document and resets the state (tests; a run never calls it).
void pdf_reset();

// Creates the document and registers Helvetica, Helvetica-Oblique, Symbol and
// Courier. Creates no page.
void pdf_init();
// Appends a page with frame, header and footer and makes it current; a title
// of two or more characters becomes the header title (first 80 characters).
// Does not move page_height.
void pdf_new_page(const char *title);
// Header "%s -- %i" (page title, page number), right-aligned at width - 50.
void pdf_print_header(const char *title);
// The line step: y -= 15; below 55 a new page and y = page height - 70.
// Returns 1 when a page was started.
int pdf_advance(float *y);
// The same with half a step (7.5).
int pdf_advance_half(float *y);
// A section on a new page: centred Helvetica-Oblique 18 title at height - 95,
// rule at height - 115, y = height - 135, Helvetica 10 selected.
void pdf_print_section_title(float *page_width, float *y, const char *title);
// A page title on a new page: *y becomes the page height, the centred
// Helvetica-Oblique 16 title sits at y - 100, the rule at y - 126, and *y is
// left at the rule (y - 126). page_width (may be null) receives the width.
void pdf_title(const char *title, float *y, float *page_width);
// "Program finished at %s" on page 1 at (55, timestampy).
void pdf_print_end_time();
// Writes the document to the pdf-outfile option's file.
void pdf_write_file(options *o);
// Writes the document to a named file (the same as pdf_write_file).
void pdf_write_named_file(const char *name);

// The run title of the title page fitted to `width`: Helvetica-Oblique from
// 24 pt down to 12 pt until it fits; a title too wide even at 12 pt is
// wrapped at blanks into at most two lines, and what does not fit then is
// cut. Selects the font it settles on.
struct pdf_fitted_title {
  std::vector<std::string> lines;
  float size = 24.0f;
};
pdf_fitted_title pdf_fit_title(const std::string &title, float width);

// ---------------------------------------------------------------------------
// Text, alignment and glyphs
// ---------------------------------------------------------------------------

// Offsets of the fields of a row relative to a base x (see the primitives).
using column_offsets = std::vector<float>;

// Formatted text (cut to 1023 characters) on baseline y; align 'L' starts at
// x, 'C' centres on x, 'R' ends at x.
void pdf_printf(char align, float x, float y, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void pdf_printf_right(float x, float y, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void pdf_printf_ralign(float x, float y, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Text starting at x on *y, then the line step on *y.
void pdf_printf_next(float *y, float x, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Text ending at page width - distance on *y, then the line step on *y.
void pdf_printf_right_next(float *y, float distance, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Flowing cells: wraps to x 55 on the next line when *x + width >= limit;
// draws at (*x, *y) and advances *x by width + 5.
void pdf_printf_cell(float *x, float *y, float limit, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
// One character; wraps to left when *x + width >= limit; *x advances by width.
void pdf_putc(float *x, float *y, int c, float left, float limit);
// Offset >= 0: the text ends at base + offset; < 0: it starts at base - offset.
// Returns the text's width.
float pdf_print_line_element(const char *text, float base, float y, float offset);
// The value formatted "%*.*f" placed like pdf_print_line_element.
float pdf_print_line_element2(int width, int precision, float base, float y, float offset,
                              float value);
// One row of fields: the i-th conversion of format takes offsets[i] from base
// 55 (> 0.000001: right end; otherwise left end at 55 - offset). Supports the
// conversions c, i, f and s; *y is unchanged.
void pdf_print_tableline(float *y, const float *offsets, const char *format, ...);
// One table cell: a glyph for glyph names (Theta_3, Q_3, M_1->2, xNm_1->2,
// _Hexp, _Total, ...), else the text itself at x.
void pdf_print_symbol(float *y, int size, const char *text, float x);

// Parameter glyphs; each leaves Helvetica 10 selected.
void symbol_Theta(int size, long n, float x, float y);
void symbol_M(int size, long from, long to, int usem, float x, float y);
void symbol_D(int size, long from, long to, float x, float y);
void symbol_S(int size, long from, long to, float x, float y);
void symbol_Hexp(int size, float x, float y);
void symbol_R(int size, long n, float x, float y);

// ---------------------------------------------------------------------------
// Generic table
// ---------------------------------------------------------------------------

// Table with measured column widths, continuation lines from column `wrapcol`
// and the header repeated after a page break. second_header may be null;
// cells[row][column]. *y is left one line below the last row.
void pdf_table2(float *y, int columns, int rows, const char *const *header,
                const char *const *second_header, const char *const *const *cells, float x0,
                float gap, int wrapcol);
// The same over strings (second_header may be null).
void pdf_table2(float *y, const std::vector<std::string> &header,
                const std::vector<std::string> *second_header,
                const std::vector<std::vector<std::string>> &cells, float x0, float gap,
                int wrapcol);

// ---------------------------------------------------------------------------
// Plot primitives
// ---------------------------------------------------------------------------

struct rgbcolor {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};

// A tick with its "%.*f" label: vertical axis ticks run left, horizontal down.
void pdf_draw_tick(int vertical, int precision, float x, float y, float length, float value);
// Axis line from (x, y) upwards (vertical) or to the right, with at most n
// ticks at nice steps.
void pdf_create_axes(int vertical, int n, float min, float max, float x, float y, float length);
// Filled square (diamond 0) or diamond of `size` centred on (x, y).
void pdf_print_dot(int diamond, const rgbcolor *color, float x, float y, float size);
// 1%, 99% and largest value of n values, with the index of the last bin at
// most the 1% value, below the 99% value and below the largest.
void findoutliers(const float *values, long n, float *p1, long *i1, float *p99, long *i99,
                  float *max, long *imax);
// Bar histogram with axes; x_max < -9000 cuts at 99% of the total, -9000 <=
// x_max < -900 at 0.999999. flags50/flags95 one character per bin ('1' in).
// The key of the posterior plots on baseline y: the red prior dots and the
// grey shades of the bars (50% HPD, 95% HPD, outside).
void pdf_histogram_key(float y);
void pdf_histogram(const float *values, const char *flags50, const char *flags95, long bins,
                   int outlier_mode, const double *prior, float bin_width, float x_min,
                   float x_max, float left, float bottom, float width, float height);
