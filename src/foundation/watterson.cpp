// Watterson's estimator of Theta.
#include "foundation/watterson.h"

double watterson(long segregating_sites, long n) {
  double a = 0.0;
  for (long i = 1; i < n; ++i) a += 1.0 / static_cast<double>(i);
  // A sample of fewer than two gene copies carries no information on Theta.
  if (a == 0.0) return 0.0;
  return static_cast<double>(segregating_sites) / a;
}
