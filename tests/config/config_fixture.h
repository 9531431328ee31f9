// Shared helpers of the run-configuration tests: a defaulted option record
// and a parmfile written from a short text.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "config/options.h"
#include "config/parmfile.h"

struct options_holder {
  std::unique_ptr<options> o;
  options_holder() : o(new options{}) { init_options(o.get()); }
  ~options_holder() {
    if (o->parmfile_handle != nullptr)
      std::fclose(o->parmfile_handle);
    destroy_options(o.get());
  }
  options *operator->() { return o.get(); }
  options *get() { return o.get(); }
};

// Path of a fresh file holding `text`, unique per test.
inline std::string write_text_file(const std::string &text, const std::string &stem = "parmfile") {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string suffix = stem + "_" + info->test_suite_name() + "_" + info->name();
  for (char &c : suffix)
    if (c == '/')
      c = '_';
  // The process number keeps test runs of other build trees, which share the
  // temporary directory, off this file.
  const std::string name = ::testing::TempDir() + "tolvary_config_" + std::to_string(getpid()) + "_" + suffix;
  std::ofstream(name, std::ios::binary) << text;
  return name;
}

// The two header lines every parmfile starts with.
inline std::string parmfile_text(const std::string &body) {
  return "################################################################################\n"
         "# Parmfile for Tolvary 1.0\n" +
         body;
}

// Reads a parmfile made of the header and `body` into `o`; returns what the
// reader printed on standard output.
inline std::string read_parmfile(options *o, const std::string &body) {
  o->parmfile_name = write_text_file(parmfile_text(body));
  ::testing::internal::CaptureStdout();
  read_options_master(o);
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// One keyword line through the reader.
inline std::string read_line(options *o, const std::string &line) { return read_parmfile(o, line + "\n"); }
