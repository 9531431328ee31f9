// Watterson's estimator of Theta.
#pragma once

// segregating_sites / sum(1/i, i = 1 .. n - 1) for n gene copies; 0 when
// there is nothing to divide by (fewer than two gene copies).
double watterson(long segregating_sites, long n);
