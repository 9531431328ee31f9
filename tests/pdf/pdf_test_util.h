// Helpers of the PDF section tests: a fresh document with one page and the
// written file's bytes (page streams are uncompressed, so drawn texts appear
// as "(text) Tj").
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "pdf/pretty.h"
#include "sampler/world.h"

namespace pdftest {

inline void fresh_document() {
  pdf_reset();
  pdf_init();
  pdf_new_page("Test run");
  pdf.left_margin = 55;
  pdf.page_height = static_cast<float>(pdf_page_height()) - 70;
}

// Writes the document and returns the file's bytes.
inline std::string written_bytes(const char *name) {
  std::string path = testing::TempDir() + name;
  pdf_write_named_file(path.c_str());
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// A text as the PDF library writes it into a string: control characters,
// characters beyond ASCII and the PDF delimiters as octal escapes.
inline std::string escaped(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e || std::string("\\%#/()<>[]{}").find(static_cast<char>(c)) != std::string::npos) {
      char code[8];
      std::snprintf(code, sizeof code, "\\%03o", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline bool has_text(const std::string &bytes, const std::string &text) {
  return bytes.find("(" + escaped(text) + ") Tj") != std::string::npos;
}

inline long count_of(const std::string &bytes, const std::string &needle) {
  long n = 0;
  for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
    ++n;
  return n;
}

// Positions (x, y) at which a text was drawn.
inline std::vector<std::pair<double, double>> positions_of(const std::string &bytes, const std::string &text) {
  std::vector<std::pair<double, double>> found;
  std::string pattern;
  for (char c : escaped(text)) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      pattern += '\\';
    pattern += c;
  }
  const std::regex re("([-0-9.]+) ([-0-9.]+) Td\\s*\\(" + pattern + "\\) Tj");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), re); it != std::sregex_iterator(); ++it)
    found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return found;
}


// The records a report section reads: a default option record naming the
// data file "mydata.txt", a chain with its options copy and a data record,
// and a fresh document. Fixtures fill in what their section needs.
struct report_records : testing::Test {
  options *o = nullptr;
  std::unique_ptr<options> owner;
  world w;
  worldoptions wopt;
  data d;

  void SetUp() override {
    create_options(&o);
    owner.reset(o);
    init_options(o);
    o->infile_name = "mydata.txt";
    w.wopt = &wopt;
  }
  void TearDown() override { destroy_options(o); }
};

}  // namespace pdftest
