// Everything written so far to a file a test opened (a temporary stream, a
// report the code under test wrote into).
#pragma once

#include <cstdio>
#include <string>

inline std::string file_text(FILE *f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  return text;
}
