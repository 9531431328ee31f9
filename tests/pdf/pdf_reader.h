// Reads back what the report drew: the uncompressed content streams of a
// written PDF file, one per page in creation order, as placed texts and
// stroked segments.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pretty.h"

namespace pdftest {

struct placed_text {
  float x, y;   // start of the text (Td after BT)
  float size;   // font size in use
  std::string text;
};

struct segment {
  float x1, y1, x2, y2;
  float width; // line width in use
};

struct page_content {
  std::vector<placed_text> texts;
  std::vector<segment> lines; // single moveto-lineto pairs and polyline pieces
  std::vector<float> widths;  // every line width set, in order
};

inline std::string slurp(const std::string &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One content stream: numbers, strings and operators in order.
inline page_content parse_stream(const std::string &body)
{
  page_content page;
  std::vector<float> numbers;
  std::string last_string;
  float size = 0.0f, width = 1.0f, cx = 0.0f, cy = 0.0f, tx = 0.0f, ty = 0.0f;
  size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
    } else if (c == '(') {
      std::string s;
      ++i;
      int depth = 1;
      while (i < body.size()) {
        char d = body[i++];
        if (d == '\\') {
          if (i + 2 < body.size() && body[i] >= '0' && body[i] <= '7') {
            s += static_cast<char>(std::strtol(body.substr(i, 3).c_str(), nullptr, 8));
            i += 3;
          } else {
            s += body[i++];
          }
        } else if (d == '(') {
          ++depth;
          s += d;
        } else if (d == ')') {
          if (--depth == 0)
            break;
          s += d;
        } else {
          s += d;
        }
      }
      last_string = s;
    } else if (c == '/') {
      while (i < body.size() && body[i] != ' ' && body[i] != '\n')
        ++i;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '.') {
      size_t j = i;
      while (j < body.size() && body[j] != ' ' && body[j] != '\n')
        ++j;
      numbers.push_back(std::strtof(body.substr(i, j - i).c_str(), nullptr));
      i = j;
    } else {
      size_t j = i;
      while (j < body.size() && body[j] != ' ' && body[j] != '\n' && body[j] != '(')
        ++j;
      const std::string op = body.substr(i, j - i);
      i = j;
      const size_t n = numbers.size();
      if (op == "Tf" && n >= 1) {
        size = numbers[n - 1];
      } else if (op == "w" && n >= 1) {
        width = numbers[n - 1];
        page.widths.push_back(width);
      } else if (op == "BT") {
        tx = ty = 0.0f;
      } else if (op == "Td" && n >= 2) {
        tx += numbers[n - 2];
        ty += numbers[n - 1];
      } else if (op == "Tj") {
        page.texts.push_back({tx, ty, size, last_string});
      } else if (op == "m" && n >= 2) {
        cx = numbers[n - 2];
        cy = numbers[n - 1];
      } else if (op == "l" && n >= 2) {
        page.lines.push_back({cx, cy, numbers[n - 2], numbers[n - 1], width});
        cx = numbers[n - 2];
        cy = numbers[n - 1];
      }
      numbers.clear();
    }
  }
  return page;
}

// Every content stream of the file; with the report's uncompressed pages
// these are the pages in creation order.
inline std::vector<page_content> read_pages(const std::string &path)
{
  const std::string file = slurp(path);
  std::vector<page_content> pages;
  size_t at = 0;
  while ((at = file.find("stream", at)) != std::string::npos) {
    if (at >= 3 && file.compare(at - 3, 3, "end") == 0) {
      at += 6;
      continue;
    }
    size_t start = at + 6;
    while (start < file.size() && (file[start] == '\r' || file[start] == '\n'))
      ++start;
    const size_t end = file.find("endstream", start);
    if (end == std::string::npos)
      break;
    pages.push_back(parse_stream(file.substr(start, end - start)));
    at = end + 9;
  }
  return pages;
}

// Writes the current document to a temporary file and reads it back.
inline std::vector<page_content> written_pages(const std::string &name)
{
  const std::string path = testing::TempDir() + name;
  pdf_write_named_file(path.c_str());
  return read_pages(path);
}

inline const placed_text *find_text(const page_content &page, const std::string &text)
{
  for (const auto &t : page.texts)
    if (t.text == text)
      return &t;
  return nullptr;
}

// The text, or a failure and a dummy far off the page when it is missing.
inline const placed_text &at(const page_content &page, const std::string &text)
{
  static const placed_text missing{-1e6f, -1e6f, 0.0f, ""};
  const placed_text *t = find_text(page, text);
  if (!t) {
    ADD_FAILURE() << "text not drawn: \"" << text << "\"";
    return missing;
  }
  return *t;
}

inline bool has_text(const std::vector<page_content> &pages, const std::string &text)
{
  for (const auto &p : pages)
    if (find_text(p, text))
      return true;
  return false;
}

// A fresh document with one page and the running position at its top.
inline void fresh_document(const char *title = "Test run")
{
  pdf_init();
  std::snprintf(pdf.pdf_time, sizeof pdf.pdf_time, "%s", "10:00:00");
  pdf_new_page(title);
}

} // namespace pdftest
