// Vector form of the TN93-family partials kernel (GCC vector extensions; the
// compiler lowers them to the widest vectors of the clone it builds).
#include "data/kernels_simd.h"

#include <cmath>
#include <cstring>

#include "data/kernels.h"

// The vector helpers below are inlined into the kernels and never cross a
// call boundary, so the note that their ABI differs without AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kLn2 = 0.69314718055994530942;

typedef double v4d __attribute__((vector_size(32)));

__attribute__((always_inline)) inline v4d load4(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
__attribute__((always_inline)) inline void store4(double* p, v4d v) { std::memcpy(p, &v, sizeof v); }

// The four rows of one transposed matrix (row t holds P[s][t] over s).
struct matrix4 {
  v4d r0, r1, r2, r3;
};
__attribute__((always_inline)) inline matrix4 load_matrix(const double* PT) {
  return {load4(PT), load4(PT + 4), load4(PT + 8), load4(PT + 12)};
}

// P x over the states, summed in the order of the reference loop (t = 0..3).
__attribute__((always_inline)) inline v4d apply(const matrix4& M, const double* x) {
  return M.r0 * x[0] + M.r1 * x[1] + M.r2 * x[2] + M.r3 * x[3];
}

// After the products of one column: zero categories floored (node form) and
// the column rescaled by a power of two when its maximum is below the
// threshold; returns the column's scale. Values are never negative, so a
// column whose every A value reaches the threshold needs neither.
__attribute__((always_inline)) inline double finish_column(double* o, long ncat, double sc, bool floor_zero,
                                                           bool rescale) {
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
    for (long k = 0; k < ncat; ++k) {
      double* c = o + k * 4;
      if (c[0] + c[1] + c[2] + c[3] <= 0.0) c[0] = c[1] = c[2] = c[3] = 1e-29;
    }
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

#define TN93_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

// The column loop for NCAT rate categories known when compiling (0: ncat
// at run time). With one or two categories the matrices stay in registers;
// with more they are read per cell from the first-level cache.
template <long NCAT>
__attribute__((always_inline)) inline void simd_columns(const double* x1, const double* s1, const double* x2,
                                                        const double* s2, const double* PT1, const double* PT2,
                                                        long ncols, long ncat_runtime, double* out,
                                                        double* out_scale, bool floor_zero, bool rescale) {
  const long ncat = NCAT > 0 ? NCAT : ncat_runtime;
  const long width = ncat * 4;
  if constexpr (NCAT == 1 || NCAT == 2) {
    matrix4 A[NCAT], B[NCAT];
    for (long k = 0; k < NCAT; ++k) {
      A[k] = load_matrix(PT1 + k * 16);
      B[k] = load_matrix(PT2 + k * 16);
    }
    for (long j = 0; j < ncols; ++j) {
      const double* u = x1 + j * width;
      const double* w = x2 + j * width;
      double* o = out + j * width;
      // Every cell is formed before any is stored: out may alias a child.
      v4d c[NCAT];
      bool plain = true;
      for (long k = 0; k < NCAT; ++k) {
        c[k] = apply(A[k], u + k * 4) * apply(B[k], w + k * 4);
        plain &= c[k][0] >= kernel_rescale_threshold;
      }
      for (long k = 0; k < NCAT; ++k) store4(o + k * 4, c[k]);
      // The common column is decided in registers; the others are examined
      // value by value.
      const double sc = s1[j] + s2[j];
      out_scale[j] = plain ? sc : finish_column(o, NCAT, sc, floor_zero, rescale);
    }
  } else {
    for (long j = 0; j < ncols; ++j) {
      const double* u = x1 + j * width;
      const double* w = x2 + j * width;
      double* o = out + j * width;
      for (long k = 0; k < ncat; ++k) {
        const matrix4 A = load_matrix(PT1 + k * 16), B = load_matrix(PT2 + k * 16);
        store4(o + k * 4, apply(A, u + k * 4) * apply(B, w + k * 4));
      }
      out_scale[j] = finish_column(o, ncat, s1[j] + s2[j], floor_zero, rescale);
    }
  }
}

TN93_SIMD_CLONES void simd_1(const double* x1, const double* s1, const double* x2, const double* s2,
                             const double* PT1, const double* PT2, long ncols, double* out,
                             double* out_scale, bool floor_zero, bool rescale) {
  simd_columns<1>(x1, s1, x2, s2, PT1, PT2, ncols, 1, out, out_scale, floor_zero, rescale);
}

TN93_SIMD_CLONES void simd_2(const double* x1, const double* s1, const double* x2, const double* s2,
                             const double* PT1, const double* PT2, long ncols, double* out,
                             double* out_scale, bool floor_zero, bool rescale) {
  simd_columns<2>(x1, s1, x2, s2, PT1, PT2, ncols, 2, out, out_scale, floor_zero, rescale);
}

TN93_SIMD_CLONES void simd_4(const double* x1, const double* s1, const double* x2, const double* s2,
                             const double* PT1, const double* PT2, long ncols, double* out,
                             double* out_scale, bool floor_zero, bool rescale) {
  simd_columns<4>(x1, s1, x2, s2, PT1, PT2, ncols, 4, out, out_scale, floor_zero, rescale);
}

TN93_SIMD_CLONES void simd_n(const double* x1, const double* s1, const double* x2, const double* s2,
                             const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                             double* out_scale, bool floor_zero, bool rescale) {
  simd_columns<0>(x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale);
}

}  // namespace

void kernel_tn93_simd(const double* x1, const double* s1, const double* x2, const double* s2,
                      const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                      double* out_scale, bool floor_zero, bool rescale) {
  switch (ncat) {
    case 1:
      simd_1(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    case 2:
      simd_2(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    case 4:
      simd_4(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    default:
      simd_n(x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale);
      break;
  }
}
