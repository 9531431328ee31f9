// What every fuzz harness shares: the readers end the run with exit(1) on a
// user error; inside a harness that returns to the fuzzing loop instead, and
// any other status is a fault. Include in one file per harness binary.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace harness {
inline std::jmp_buf back;
inline bool inside = false;
inline int status = 0;
}  // namespace harness

extern "C" void exit(int status) {
  if (harness::inside) {
    harness::status = status;
    std::longjmp(harness::back, 1);
  }
  std::fflush(nullptr);
  _exit(status);
}

// Runs `body`; a user error (exit status 1) returns here, any other exit
// aborts so that the fuzzer reports it. Records the body touched stay as
// they were when it left, so they can be released either way.
template <class Body>
void run_guarded(Body body) {
  harness::inside = true;
  harness::status = 0;
  if (setjmp(harness::back) == 0) body();
  harness::inside = false;
  if (harness::status != 0 && harness::status != 1) std::abort();
}

// The readers open their input by name: the fuzz input goes to one scratch
// file per harness and process, and standard output (what the readers
// report) is silenced once. False when the file cannot be written.
inline bool write_scratch(const std::string &name, const uint8_t *bytes, size_t size) {
  static FILE *quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  FILE *f = std::fopen(name.c_str(), "w");
  if (f == nullptr) return false;
  std::fwrite(bytes, 1, size, f);
  std::fclose(f);
  return true;
}
