// Error and warning helpers of the genealogy and likelihood code: internal
// inconsistencies end the run through the common internal-error report.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void tree_fail(const char* message, const char* file, long line) {
  std::fflush(stdout);
  std::printf("\n%i> ERROR in file %s on line %li\nERROR %s\n", 0, file, line, message);
  std::fflush(stdout);
  std::exit(1);
}

inline void tree_warning(const char* message) {
  std::printf("WARNING: %s", message);
}

inline void tree_warning_root_moved(double t) {
  std::printf("WARNING: construct_tymelist root moved: new time = %f\n", t);
}

#define tree_error(message) tree_fail((message), __FILE__, __LINE__)

// A sublocus whose data type has no likelihood routine.
[[noreturn]] inline void lik_usererror_no_kernel(char datatype, long sublocus) {
  std::printf("\nERROR: Data type '%c' of sublocus %li has no likelihood routine\n",
              datatype != 0 ? datatype : '?', sublocus + 1);
  std::exit(1);
}
