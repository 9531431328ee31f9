// Drives menu dialogues from a text: the answers come from a temporary
// stream, and what the menu prints on standard output is returned.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "config/menu_reader.h"
#include "config/menu_screens.h"

// Runs `dialogue` with `answers` as the user's input; returns its output.
inline std::string run_dialogue(const std::string &answers, const std::function<void()> &dialogue) {
  FILE *in = std::tmpfile();
  std::fwrite(answers.data(), 1, answers.size(), in);
  std::rewind(in);
  set_menu_stream(in);
  ::testing::internal::CaptureStdout();
  dialogue();
  std::fflush(stdout);
  std::string printed = ::testing::internal::GetCapturedStdout();
  set_menu_stream(nullptr);
  std::fclose(in);
  return printed;
}

// How often `piece` occurs in `text`.
inline long occurrences(const std::string &text, const std::string &piece) {
  long n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++n;
  return n;
}

// One session of the data menu (the datatype text it fills is dropped).
inline std::string data_session(options *o, const std::string &answers) {
  std::string datatype_text;
  return run_dialogue(answers, [o, &datatype_text] { menuData(o, datatype_text); });
}
