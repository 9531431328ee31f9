// Finishing one column of conditional likelihoods after its products: zero
// categories floored (node form) and the column rescaled by a power of two
// when its maximum is below the threshold. The scalar and the vector kernels
// both inline it, so they floor and rescale alike.
#pragma once

#include <cmath>

#include "data/kernels.h"

namespace kernel_column {

constexpr double kLn2 = 0.69314718055994530942;

__attribute__((always_inline)) inline void floor_categories(double* row, long ncat) {
  for (long k = 0; k < ncat; ++k) {
    double* c = row + k * 4;
    if (c[0] + c[1] + c[2] + c[3] <= 0.0) c[0] = c[1] = c[2] = c[3] = 1e-29;
  }
}

// Returns the column's scale: sc plus the log of the factor divided out.
__attribute__((always_inline)) inline double finish(double* o, long ncat, double sc, bool floor_zero,
                                                    bool rescale) {
  // Values are never negative. When the A value of every category reaches
  // the rescaling threshold, no category sums to 0 and the column needs no
  // rescaling; only the other columns are examined value by value.
  bool plain = true;
  for (long k = 0; k < ncat; ++k) plain &= o[k * 4] >= kernel_rescale_threshold;
  if (plain) return sc;
  const long width = ncat * 4;
  double mx = 0.0;
  bool zero_category = false;
  for (long k = 0; k < ncat; ++k) {
    const double* c = o + k * 4;
    const double m01 = c[0] > c[1] ? c[0] : c[1];
    const double m23 = c[2] > c[3] ? c[2] : c[3];
    const double m = m01 > m23 ? m01 : m23;
    zero_category |= !(m > 0.0);
    mx = m > mx ? m : mx;
  }
  if (floor_zero && zero_category) {
    floor_categories(o, ncat);
    mx = 0.0;
    for (long i = 0; i < width; ++i) mx = o[i] > mx ? o[i] : mx;
  }
  if (rescale && mx < kernel_rescale_threshold && mx > 0.0) {
    const int e = std::ilogb(mx);
    const double f = std::ldexp(1.0, -e);
    for (long i = 0; i < width; ++i) o[i] *= f;
    sc += e * kLn2;
  }
  return sc;
}

}  // namespace kernel_column
