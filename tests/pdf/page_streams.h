// Reads back the uncompressed page streams of a written report: the texts
// drawn on each page with their start points, and the stroked segments with
// their grey level and line width, so tests can check what a reader sees.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace page_streams {

struct text_item {
  double x = 0, y = 0;
  std::string font;  // resource name of the font in use
  double size = 0;
  std::string text;
};

struct segment {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double grey = 0;   // stroke grey (RGB strokes: their red part)
  double rgb[3] = {0, 0, 0};
  double width = 1;  // line width
};

struct fill_item {  // filled rectangles (markers)
  double x = 0, y = 0, w = 0, h = 0;
  double rgb[3] = {0, 0, 0};
};

struct page {
  std::vector<text_item> texts;
  std::vector<segment> segments;
  std::vector<fill_item> fills;
  std::string raw;

  // First text equal to `t`, or null.
  const text_item *find(const std::string &t) const {
    for (const auto &i : texts)
      if (i.text == t) return &i;
    return nullptr;
  }
  bool has(const std::string &t) const { return find(t) != nullptr; }
  int count(const std::string &t) const {
    int n = 0;
    for (const auto &i : texts) n += i.text == t ? 1 : 0;
    return n;
  }
  // Texts on the baseline y (within 0.01), left to right as drawn.
  std::vector<text_item> line(double y) const {
    std::vector<text_item> out;
    for (const auto &i : texts)
      if (i.y > y - 0.01 && i.y < y + 0.01) out.push_back(i);
    return out;
  }
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Text of a PDF literal string starting after '(' at `at`; `at` ends after ')'.
inline std::string literal(const std::string &s, size_t &at) {
  std::string out;
  int depth = 1;
  while (at < s.size()) {
    char c = s[at++];
    if (c == '\\' && at < s.size()) {
      char e = s[at++];
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        for (int k = 0; k < 2 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++k)
          v = v * 8 + (s[at++] - '0');
        out += static_cast<char>(v);
      } else if (e == 'n') {
        out += '\n';
      } else if (e == 'r') {
        out += '\r';
      } else if (e == 't') {
        out += '\t';
      } else {
        out += e;
      }
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) break;
    out += c;
  }
  return out;
}

inline page parse_stream(const std::string &s) {
  page p;
  p.raw = s;
  std::vector<std::string> args;
  std::string font;
  double size = 0, tx = 0, ty = 0, lx = 0, ly = 0;
  double grey = 0, width = 1, rgb[3] = {0, 0, 0}, fill_rgb[3] = {0, 0, 0};
  double px = 0, py = 0;
  std::vector<segment> path;
  std::vector<fill_item> rects;
  size_t at = 0;
  auto num = [&](size_t k) { return std::atof(args[args.size() - k].c_str()); };
  while (at < s.size()) {
    char c = s[at];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++at;
      continue;
    }
    if (c == '(') {
      ++at;
      args.push_back("(" + literal(s, at));
      continue;
    }
    if (c == '[') {  // arrays (TJ, d): keep them as one operand
      size_t end = s.find(']', at);
      args.push_back(s.substr(at, end - at + 1));
      at = end + 1;
      continue;
    }
    size_t end = at;
    while (end < s.size() && s[end] != ' ' && s[end] != '\n' && s[end] != '\r' && s[end] != '(' &&
           s[end] != '[')
      ++end;
    std::string tok = s.substr(at, end - at);
    at = end;
    const bool operand = (tok[0] >= '0' && tok[0] <= '9') || tok[0] == '-' || tok[0] == '.' ||
                         tok[0] == '/';
    if (operand) {
      args.push_back(tok);
      continue;
    }
    if (tok == "BT") {
      tx = ty = lx = ly = 0;
    } else if (tok == "Tf" && args.size() >= 2) {
      font = args[args.size() - 2];
      size = num(1);
    } else if (tok == "Td" && args.size() >= 2) {
      lx += num(2);
      ly += num(1);
      tx = lx;
      ty = ly;
    } else if (tok == "Tm" && args.size() >= 6) {
      lx = tx = num(2);
      ly = ty = num(1);
    } else if (tok == "Tj" && !args.empty()) {
      p.texts.push_back({tx, ty, font, size, args.back().substr(1)});
    } else if (tok == "G" && !args.empty()) {
      grey = num(1);
      rgb[0] = rgb[1] = rgb[2] = grey;
    } else if (tok == "RG" && args.size() >= 3) {
      rgb[0] = num(3);
      rgb[1] = num(2);
      rgb[2] = num(1);
      grey = rgb[0];
    } else if (tok == "rg" && args.size() >= 3) {
      fill_rgb[0] = num(3);
      fill_rgb[1] = num(2);
      fill_rgb[2] = num(1);
    } else if (tok == "w" && !args.empty()) {
      width = num(1);
    } else if (tok == "m" && args.size() >= 2) {
      px = num(2);
      py = num(1);
    } else if (tok == "l" && args.size() >= 2) {
      segment g;
      g.x1 = px;
      g.y1 = py;
      g.x2 = num(2);
      g.y2 = num(1);
      g.grey = grey;
      g.width = width;
      for (int k = 0; k < 3; ++k) g.rgb[k] = rgb[k];
      path.push_back(g);
      px = g.x2;
      py = g.y2;
    } else if (tok == "re" && args.size() >= 4) {
      fill_item r;
      r.x = num(4);
      r.y = num(3);
      r.w = num(2);
      r.h = num(1);
      rects.push_back(r);
    } else if (tok == "S" || tok == "s" || tok == "B") {
      for (auto &g : path) p.segments.push_back(g);
      path.clear();
      rects.clear();
    } else if (tok == "f" || tok == "F" || tok == "f*") {
      for (auto &r : rects) {
        for (int k = 0; k < 3; ++k) r.rgb[k] = fill_rgb[k];
        p.fills.push_back(r);
      }
      rects.clear();
      path.clear();
    } else if (tok == "n") {
      path.clear();
      rects.clear();
    }
    args.clear();
  }
  return p;
}

// The pages of a written PDF file, in the order the streams appear (the
// order in which the pages were created).
inline std::vector<page> read_pages(const std::string &path) {
  const std::string all = read_file(path);
  std::vector<page> pages;
  size_t at = 0;
  while ((at = all.find("stream", at)) != std::string::npos) {
    if (at >= 3 && all.compare(at - 3, 3, "end") == 0) {
      at += 6;
      continue;
    }
    size_t begin = at + 6;
    if (begin < all.size() && all[begin] == '\r') ++begin;
    if (begin < all.size() && all[begin] == '\n') ++begin;
    size_t end = all.find("endstream", begin);
    if (end == std::string::npos) break;
    pages.push_back(parse_stream(all.substr(begin, end - begin)));
    at = end + 9;
  }
  return pages;
}

}  // namespace page_streams
