// Text placement, flowing cells, table lines and the parameter glyphs.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pdf/pretty.h"

namespace {

// The size counts the closing zero, and every buffer in this file that takes caller-formatted text
// uses it, so a longer text is cut instead of running over.
constexpr size_t TEXT_MAX = 1024; // formatted texts keep 1023 characters

// The drawing functions of this file all end here. With no canvas, a null pointer or an empty text
// it returns without drawing, so callers may format and advance positions regardless.
void draw_text(float x, float y, const char *text)
{
  if (!pdf.canvas || !text || !*text)
    return;
  HPDF_Page_BeginText(pdf.canvas);
  HPDF_Page_TextOut(pdf.canvas, x, y, text);
  HPDF_Page_EndText(pdf.canvas);
}

// x is the left edge of the text, its middle for 'C' or its right edge for 'R'; other letters
// count as left. A text 40 wide at x = 100 starts at 80 for 'C' and at 60 for 'R'. The width is
// measured before drawing, so the font must already be set.
void draw_aligned(char align, float x, float y, const char *text)
{
  float w = pdf_text_width(text);
  if (align == 'C')
    x -= w / 2.0f;
  else if (align == 'R')
    x -= w;
  draw_text(x, y, text);
}

// Formats into a fixed text; vsnprintf cuts what does not fit.
#define FORMAT_TEXT(buffer, format)                                                              \
  char buffer[TEXT_MAX];                                                                         \
  do {                                                                                           \
    va_list args_;                                                                               \
    va_start(args_, format);                                                                     \
    std::vsnprintf(buffer, sizeof buffer, format, args_);                                        \
    va_end(args_);                                                                               \
  } while (0)

// The font stays selected afterwards. The symbol functions therefore end by going back to
// Helvetica 10.
void draw_in_font(const char *font, float size, float x, float y, const char *text)
{
  pdf_set_font(font, size);
  draw_text(x, y, text);
}

// Three quarters of the size, cut to a whole number: 12 gives 9 and 10 gives 7.
int subscript_size(int size) { return static_cast<int>(0.75 * size); }

} // namespace

void pdf_printf(char align, float x, float y, const char *format, ...)
{
  // The macro declares the buffer itself and calls va_start on the format parameter, so it works
  // only directly in a variadic function whose last named parameter is that format.
  FORMAT_TEXT(text, format);
  draw_aligned(align, x, y, text);
}

void pdf_printf_right(float x, float y, const char *format, ...)
{
  FORMAT_TEXT(text, format);
  draw_aligned('R', x, y, text);
}

void pdf_printf_ralign(float x, float y, const char *format, ...)
{
  FORMAT_TEXT(text, format);
  draw_aligned('R', x, y, text);
}

// Draws at the current *y first and advances it afterwards, so the caller's y is ready for the
// following line.
void pdf_printf_next(float *y, float x, const char *format, ...)
{
  FORMAT_TEXT(text, format);
  draw_text(x, *y, text);
  pdf_advance(y);
}

// distance is counted from the right edge of the page to the end of the text, not from the left as
// x is elsewhere.
void pdf_printf_right_next(float *y, float distance, const char *format, ...)
{
  FORMAT_TEXT(text, format);
  draw_aligned('R', static_cast<float>(pdf_page_width()) - distance, *y, text);
  pdf_advance(y);
}

// Flowing text: cells follow each other with a gap of 5 and are moved whole to a new line at
// PDF_MARGIN. With *x = 500, a width of 60 and limit 550, 560 passes the limit and the cell wraps.
// A cell too wide for a line is still drawn in one piece.
void pdf_printf_cell(float *x, float *y, float limit, const char *format, ...)
{
  FORMAT_TEXT(text, format);
  const float w = pdf_text_width(text);
  if (*x + w >= limit) {
    *x = PDF_MARGIN;
    pdf_advance(y);
  }
  draw_text(*x, *y, text);
  *x += w + 5.0f;
}

// Like pdf_printf_cell for a single byte, but it wraps to the caller's left edge and adds no gap,
// so consecutive characters join into words.
void pdf_putc(float *x, float *y, int c, float left, float limit)
{
  const char text[2] = {static_cast<char>(c), '\0'};
  const float w = pdf_text_width(text);
  if (*x + w >= limit) {
    pdf_advance(y);
    *x = left;
  }
  draw_text(*x, *y, text);
  *x += w;
}

// The sign of offset picks the alignment: zero or more makes the text end at base + offset, a
// negative one makes it start at base plus the absolute value. With base 50 and width 30, offset
// 100 starts at 120 and offset -100 at 150. The return value is the text's width, not a position.
float pdf_print_line_element(const char *text, float base, float y, float offset)
{
  const float w = pdf_text_width(text);
  if (offset >= 0.0f)
    draw_text(base + offset - w, y, text);
  else
    draw_text(base - offset, y, text);
  return w;
}

float pdf_print_line_element2(int width, int precision, float base, float y, float offset,
                              float value)
{
  char text[TEXT_MAX];
  // The two stars take width and precision from the arguments; padding blanks become part of the
  // text that is measured and aligned.
  std::snprintf(text, sizeof text, "%*.*f", width, precision, static_cast<double>(value));
  return pdf_print_line_element(text, base, y, offset);
}

// Prints one table row: each conversion in the format takes the next argument and the next entry
// of offsets, so both must match the format in number and order. Literal characters between
// conversions are not printed, and "%%" uses up neither. *y is left as it is; the caller advances
// it.
void pdf_print_tableline(float *y, const float *offsets, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  long field = 0;
  for (const char *p = format; *p; ++p) {
    if (*p != '%')
      continue;
    ++p;
    if (*p == '%')
      continue;
    const float offset = offsets[field++];
    // The small threshold makes a zero offset a left-aligned column at the margin. Subtracting a
    // negative offset below moves right, so -120 starts the text 120 past PDF_MARGIN.
    const bool right = offset > 0.000001f;
    const float x = right ? PDF_MARGIN + offset : PDF_MARGIN - offset;
    bool left_flag = false;
    bool is_long = false;
    // The conversion is rebuilt from digits and points; '-' and 'l' are only remembered, and other
    // characters are dropped. "%-10.3lf" becomes "%10.3f" with left_flag set.
    std::string conversion = "%";
    for (; *p; ++p) {
      const char c = *p;
      if ((c >= '0' && c <= '9') || c == '.') {
        conversion += c;
      } else if (c == '-') {
        left_flag = true;
      } else if (c == 'c' || c == 'i' || c == 'd' || c == 'f' || c == 's') {
        break;
      } else if (c == 'l') {
        // a long argument must be read as a long, whatever is printed
        is_long = true;
      }
    }
    // The format ended inside a conversion. Leaving the loop here keeps the outer ++p from
    // stepping past the closing zero, and va_end still runs.
    if (!*p)
      break;
    char text[TEXT_MAX];
    switch (*p) {
    // Variadic calls promote char to int and float to double, so those are the types to read back.
    // A wrong type here would also spoil the arguments that follow.
    case 'c':
      conversion += 'c';
      std::snprintf(text, sizeof text, conversion.c_str(), va_arg(args, int));
      break;
    case 'i':
    case 'd':
      if (is_long) {
        conversion += "li";
        std::snprintf(text, sizeof text, conversion.c_str(), va_arg(args, long));
      } else {
        conversion += 'i';
        std::snprintf(text, sizeof text, conversion.c_str(), va_arg(args, int));
      }
      break;
    case 'f':
      conversion += 'f';
      std::snprintf(text, sizeof text, conversion.c_str(), va_arg(args, double));
      break;
    // Only 's' gets here, since the scan above stops at no other letter without a case of its own.
    default:
      conversion += 's';
      std::snprintf(text, sizeof text, conversion.c_str(), va_arg(args, const char *));
      break;
    }
    // A '-' in the format overrides a positive offset: the text then starts at x instead of ending
    // there.
    if (right && !left_flag)
      draw_aligned('R', x, *y, text);
    else
      draw_aligned('L', x, *y, text);
  }
  va_end(args);
}

namespace {

// Reads "i->j" directly at text; false when either number is missing.
bool read_pair(const char *text, long *from, long *to)
{
  char *end = nullptr;
  *from = std::strtol(text, &end, 10);
  // strtol leaves end at text when it finds no number. The arrow must follow the first number at
  // once: "3->5" passes, "3 ->5" does not. The outputs may be written even when the result is
  // false.
  if (end == text || std::strncmp(end, "->", 2) != 0)
    return false;
  const char *second = end + 2;
  *to = std::strtol(second, &end, 10);
  return end != second;
}

// Text after the number is ignored, so "12abc" gives 12.
bool read_number(const char *text, long *n)
{
  char *end = nullptr;
  *n = std::strtol(text, &end, 10);
  return end != text;
}

bool starts_with(const char *text, const char *prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// Turns a parameter name into its glyph. A known prefix without the number or pair it needs falls
// through the tests and is printed as plain text, so no malformed name is lost. size applies only
// to the glyphs; plain names use the current font.
void pdf_print_symbol(float *y, int size, const char *text, float x)
{
  long a = 0, b = 0;
  if (starts_with(text, "Q_") && read_number(text + 2, &a)) {
    symbol_Theta(size, a, x, *y);
  } else if (starts_with(text, "Theta_") && read_number(text + 6, &a)) {
    symbol_Theta(size, a, x, *y);
  } else if (starts_with(text, "M_") && read_pair(text + 2, &a, &b)) {
    symbol_M(size, a, b, 1, x, *y);
  } else if (starts_with(text, "xNm_") && read_pair(text + 4, &a, &b)) {
    symbol_M(size, a, b, 0, x, *y);
  } else if (starts_with(text, "_H")) {
    symbol_Hexp(size, x, *y);
  } else if (starts_with(text, "_T")) {
    // Skips the underscore, so "_Total" prints "Total". This test and the one for "_H" must come
    // before the hidden-cell case, which takes every other name that starts with an underscore.
    pdf_printf('L', x, *y, "%s", text + 1);
  } else if (text[0] == '_' && text[1] != '\0') {
    // a hidden cell
  } else {
    pdf_printf('L', x, *y, "%s", text);
  }
}

void symbol_Theta(int size, long n, float x, float y)
{
  // In the Symbol font "Q" is the capital theta. The subscript starts 0.8 of the size to the right
  // and half its own size lower: at size 10 that is 8 right and 3.5 down, in size 7.
  draw_in_font("Symbol", static_cast<float>(size), x, y, "Q");
  const int sub = subscript_size(size);
  char text[32];
  // A negative n stands for a theta without a number; a blank is drawn as its subscript.
  if (n < 0)
    std::snprintf(text, sizeof text, " ");
  else
    std::snprintf(text, sizeof text, "%li", n);
  draw_in_font("Symbol", static_cast<float>(sub), x + 0.8f * static_cast<float>(size),
               y - static_cast<float>(sub) / 2.0f, text);
  pdf_set_font("Helvetica", 10);
}

namespace {

// Main symbol and a "from->to" subscript after it.
void symbol_with_pair(const char *font, const char *symbol, int size, long from, long to,
                      float subscript_x, float x, float y)
{
  // The symbol goes at x, while subscript_x is already a full page position because the room
  // needed depends on the symbol.
  draw_in_font(font, static_cast<float>(size), x, y, symbol);
  const int sub = subscript_size(size);
  // Two 64-bit numbers of at most 20 characters, the arrow and the closing zero need 43 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%li->%li", from, to);
  draw_in_font("Symbol", static_cast<float>(sub), subscript_x, y - static_cast<float>(sub) / 2.0f,
               text);
  pdf_set_font("Helvetica", 10);
}

// size / 2 is a whole-number division: size 11 gives 8.8 + 5 = 13.8.
float pair_offset(int size)
{
  return 0.8f * static_cast<float>(size) + static_cast<float>(size / 2);
}

} // namespace

// usem chooses "M" or the longer "xNm", whose subscript moves one more size to the right: at size
// 10 it starts 23 after x instead of 13.
void symbol_M(int size, long from, long to, int usem, float x, float y)
{
  float sx = x + pair_offset(size);
  if (!usem)
    sx += static_cast<float>(size);
  symbol_with_pair("Helvetica", usem ? "M" : "xNm", size, from, to, sx, x, y);
}

// "D" in the Symbol font is the capital delta; symbol_S gets its sigma from "s" in the same way.
void symbol_D(int size, long from, long to, float x, float y)
{
  symbol_with_pair("Symbol", "D", size, from, to, x + pair_offset(size), x, y);
}

void symbol_S(int size, long from, long to, float x, float y)
{
  symbol_with_pair("Symbol", "s", size, from, to, x + pair_offset(size), x, y);
}

void symbol_Hexp(int size, float x, float y)
{
  draw_in_font("Helvetica", static_cast<float>(size), x, y, "H");
  const int sub = subscript_size(size);
  // This subscript is set in Helvetica, since the Symbol font would turn the letters into Greek
  // ones.
  draw_in_font("Helvetica", static_cast<float>(sub), x + 0.8f * static_cast<float>(size),
               y - static_cast<float>(sub) / 2.0f, "exp");
  pdf_set_font("Helvetica", 10);
}

// Draws a mu followed by [10 to the power n]. Only the mu follows size; the bracket keeps fixed
// sizes and distances, with 9 units between the start of the exponent and the closing bracket.
void symbol_R(int size, long n, float x, float y)
{
  draw_in_font("Symbol", static_cast<float>(size), x, y, "m");
  draw_in_font("Symbol", 10, x + 13.0f, y, "[10");
  char text[32];
  std::snprintf(text, sizeof text, "%li", n);
  draw_in_font("Symbol", 8, x + 26.0f, y + 4.0f, text);
  draw_in_font("Symbol", 10, x + 35.0f, y, "]");
  pdf_set_font("Helvetica", 10);
}

// Lowers the size from 24 in steps of 1 until the title fits on one line, and at 12 breaks it into
// at most two lines, dropping what is left. An empty title gives no lines. The oblique font stays
// selected on return.
pdf_fitted_title pdf_fit_title(const std::string &title, float width)
{
  pdf_fitted_title out;
  for (out.size = 24.0f; out.size > 12.0f; out.size -= 1.0f) {
    pdf_set_font("Helvetica-Oblique", out.size);
    if (pdf_text_width(title.c_str()) <= width)
      break;
  }
  // Needed when nothing fitted: the loop then ends with size 12 while the font last set was 13,
  // and the measuring below must use 12.
  pdf_set_font("Helvetica-Oblique", out.size);
  std::string rest = title;
  while (!rest.empty() && out.lines.size() < 2) {
    if (pdf_text_width(rest.c_str()) <= width) {
      out.lines.push_back(rest);
      return out;
    }
    // The longest start that fits, broken at the last blank when it has one.
    size_t fit = 0;
    // Measures ever longer starts, so fit ends as the number of bytes that still fit; it is 0 when
    // even the first is too wide.
    while (fit < rest.size() && pdf_text_width(rest.substr(0, fit + 1).c_str()) <= width)
      ++fit;
    // The search includes position fit itself, so a word that ends exactly at the limit is kept.
    // In "Alpha Beta Gamma" a fit of 10 cuts at 10, after "Beta", and a fit of 8 cuts at 5.
    size_t cut = rest.rfind(' ', fit);
    // Without a usable blank the word is split where it stops fitting. The second line is cut
    // there too, since no third line would take the rest of its word.
    if (cut == std::string::npos || cut == 0 || out.lines.size() == 1)
      cut = fit;
    out.lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == ' ')
      rest.erase(0, 1);
  }
  return out;
}
