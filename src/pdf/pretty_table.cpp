// Generic table with measured column widths and continuation lines.
#include <algorithm>
#include <vector>

#include "pdf/pretty.h"

namespace {

struct table_layout {
  int columns;
  const char *const *header;
  const char *const *second_header;
  std::vector<float> x;   // column positions
  std::vector<char> wraps; // 1: the column was moved back and starts a continuation line
};

// One line of cells; a cell left of its predecessor starts a continuation line.
void draw_cells(float *y, const table_layout &t, const char *const *cells)
{
  for (int c = 0; c < t.columns; ++c) {
    if (t.wraps[c])
      pdf_advance(y);
    pdf_print_symbol(y, 10, cells[c], t.x[c]);
  }
}

// The header drawn again on a new page; returns 1 when its last line step
// started yet another page.
int repeat_header(float *y, const table_layout &t)
{
  draw_cells(y, t, t.header);
  if (t.second_header) {
    pdf_advance(y);
    draw_cells(y, t, t.second_header);
  }
  pdf_advance(y);
  pdf_line(PDF_MARGIN, *y, static_cast<float>(pdf_page_width()) - PDF_MARGIN, *y);
  return pdf_advance(y);
}

} // namespace

void pdf_table2(float *y, int columns, int rows, const char *const *header,
                const char *const *second_header, const char *const *const *cells, float x0,
                float gap, int wrapcol)
{
  if (columns <= 0)
    return;
  const float right = static_cast<float>(pdf_page_width()) - PDF_MARGIN;
  std::vector<float> width(static_cast<size_t>(columns), 0.0f);
  for (int c = 0; c < columns; ++c) {
    width[c] = pdf_text_width(header[c]);
    for (int r = 0; r < rows; ++r)
      width[c] = std::max(width[c], pdf_text_width(cells[r][c]));
  }
  table_layout t{columns, header, second_header, std::vector<float>(static_cast<size_t>(columns)),
                 std::vector<char>(static_cast<size_t>(columns), 0)};
  t.x[0] = x0;
  for (int c = 1; c < columns; ++c) {
    t.x[c] = t.x[c - 1] + width[c - 1] + gap;
    if (t.x[c] + width[c] > right) {
      if (wrapcol != 0 && c >= wrapcol)
        t.x[c] = (c == wrapcol) ? t.x[c] : t.x[wrapcol];
      else
        t.x[c] = x0;
      // Moved back to the wrap column's x, a column can stand exactly where
      // its predecessor does, so "left of the previous cell" would draw them
      // on top of each other: every moved column begins a new line.
      t.wraps[c] = t.x[c] <= t.x[c - 1];
    }
  }

  draw_cells(y, t, header);
  if (second_header) {
    pdf_advance(y);
    draw_cells(y, t, second_header);
  }
  int pending = pdf_advance(y);
  pdf_line(PDF_MARGIN, *y + 5.0f, right, *y + 5.0f);

  for (int r = 0; r < rows; ++r) {
    if (pending)
      pending = repeat_header(y, t);
    for (int c = 0; c < columns; ++c) {
      if (c == 0 || t.wraps[c]) {
        if (pdf_advance(y))
          pending = repeat_header(y, t);
      }
      pdf_print_symbol(y, 10, cells[r][c], t.x[c]);
    }
  }
  pdf_advance(y);
}

void pdf_table2(float *y, const std::vector<std::string> &header,
                const std::vector<std::string> *second_header,
                const std::vector<std::vector<std::string>> &cells, float x0, float gap,
                int wrapcol)
{
  const int columns = static_cast<int>(header.size());
  std::vector<const char *> h, s;
  for (const auto &text : header)
    h.push_back(text.c_str());
  if (second_header) {
    for (int c = 0; c < columns; ++c)
      s.push_back(c < static_cast<int>(second_header->size()) ? (*second_header)[c].c_str() : "");
  }
  std::vector<std::vector<const char *>> rowtexts;
  std::vector<const char *const *> rows;
  rowtexts.reserve(cells.size());
  for (const auto &row : cells) {
    std::vector<const char *> r;
    for (int c = 0; c < columns; ++c)
      r.push_back(c < static_cast<int>(row.size()) ? row[c].c_str() : "");
    rowtexts.push_back(std::move(r));
  }
  for (const auto &r : rowtexts)
    rows.push_back(r.data());
  pdf_table2(y, columns, static_cast<int>(rows.size()), h.data(), second_header ? s.data() : nullptr,
             rows.data(), x0, gap, wrapcol);
}
