// Error and warning helpers of the genealogy and likelihood code: internal
// inconsistencies end the run through the common internal-error report.
#pragma once

#include "foundation/errors.h"

#define tree_error(message) sig_error((message), TOLVARY_HERE)

inline void tree_warning(const char* message) { warning("%s", message); }

inline void tree_warning_root_moved(double t) {
  warning("construct_tymelist root moved: new time = %f\n", t);
}

// A sublocus whose data type has no likelihood routine.
[[noreturn]] inline void lik_usererror_no_kernel(char datatype, long sublocus) {
  usererror("Data type '%c' of sublocus %li has no likelihood routine\n",
            datatype != 0 ? datatype : '?', sublocus + 1);
}
