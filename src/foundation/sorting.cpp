// Comparison functions for qsort and the paired sort.
#include "foundation/sorting.h"

#include <cstdlib>
#include <cstring>

namespace {

// Comparators for qsort, plus a two-pass sort built on two of them. The double, float and long
// versions share this template, which tests less and greater rather than subtracting, so a large
// difference cannot overflow the int result.
template <class T>
int ascending(T a, T b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

}  // namespace

int paircmp(const void *a, const void *b) {
  return ascending(static_cast<const double *>(a)[1], static_cast<const double *>(b)[1]);
}

int paircmp_first(const void *a, const void *b) {
  return ascending(static_cast<const double *>(a)[0], static_cast<const double *>(b)[0]);
}

int floatcmp(const void *a, const void *b) {
  return ascending(*static_cast<const float *>(a), *static_cast<const float *>(b));
}

int longcmp(const void *a, const void *b) {
  return ascending(*static_cast<const long *>(a), *static_cast<const long *>(b));
}

int agecmp(const void *a, const void *b) {
  // The age is the record's second eight-byte field.
  double x, y;
  memcpy(&x, static_cast<const char *>(a) + 8, sizeof x);
  memcpy(&y, static_cast<const char *>(b) + 8, sizeof y);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

void paired_qsort2(double (*pairs)[2], long count) {
  if (count < 2) return;
  qsort(pairs, static_cast<size_t>(count), sizeof pairs[0], paircmp);
  long start = 0;
  for (long i = 1; i <= count; ++i) {
    // The pass with i == count closes the last group and tests that first, so pairs[count] is not
    // read. Weights 1, 1, 2 close at i = 2 (two pairs sorted by value) and i = 3 (one pair, left
    // alone).
    if (i == count || pairs[i][1] != pairs[start][1]) {
      if (i - start > 1) qsort(pairs + start, static_cast<size_t>(i - start), sizeof pairs[0], paircmp_first);
      start = i;
    }
  }
}
