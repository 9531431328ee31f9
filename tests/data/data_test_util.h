// Helpers for the data-subsystem tests: an option record, a cold chain and a
// data record read from a short text.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/options.h"
#include "data/data.h"
#include "data/datafile.h"
#include "sampler/world.h"

// Death tests see standard error only; the readers report on standard output.
inline void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// A temporary file holding `text`, rewound for reading.
inline FILE *text_file(const std::string &text) {
  FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Reads the whole file contents back (for golden-text tests).
inline std::string file_text(FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back((char)c);
  return out;
}

struct data_fixture {
  options opt{};
  world w{};
  worlddata wd{};
  data d{};
  FILE *in = nullptr;

  data_fixture() {
    init_options(&opt);
    opt.progress = 0;
    opt.menu = 0;
    w.wdata = &wd;
    w.cold = 1;
  }
  ~data_fixture() {
    if (in != nullptr) std::fclose(in);
    if (w.outfile != nullptr) std::fclose(w.outfile);
  }
  // Reads a data file given as text.
  void read(const std::string &text) {
    in = text_file(text);
    d.infile = in;
    get_new_data(in, &d, &opt, &w);
  }
};
