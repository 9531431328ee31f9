// Vector forms of the TN93-family partials kernel (GCC vector extensions;
// the compiler lowers them to the widest vectors of the clone it builds).
//
// Vector values never cross a function boundary: loads and stores go
// through an unaligned, aliasing vector type, and the helpers take their
// vectors by reference, so no function's ABI depends on the clone's
// instruction set.
#include "data/kernels_simd.h"

#include <cmath>
#include <cstdint>

#include "data/kernel_column.h"
#include "data/kernels.h"

namespace {


typedef double v4d __attribute__((vector_size(32)));
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));
typedef double v2d __attribute__((vector_size(16)));
typedef double v2du __attribute__((vector_size(16), aligned(8), may_alias));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::int64_t v4iu __attribute__((vector_size(32), aligned(8), may_alias));

#define LOAD4(p) (*reinterpret_cast<const v4du*>(p))
#define STORE4(p, v) (*reinterpret_cast<v4du*>(p) = (v))
#define LOAD2(p) (*reinterpret_cast<const v2du*>(p))
#define STORE2(p, v) (*reinterpret_cast<v2du*>(p) = (v))

// Columns per block of the many-category and tip loops: the block's cells
// of both children and of the output stay in the first-level cache while
// the category loop runs over it with that category's matrices in registers.
constexpr long kBlock = 32;

// The four rows of one transposed matrix (row t holds P[s][t] over s).
struct matrix4 {
  v4d r[4];
};
__attribute__((always_inline)) inline void load_matrix(matrix4& M, const double* PT) {
  for (int t = 0; t < 4; ++t) M.r[t] = LOAD4(PT + 4 * t);
}

// P x over the states, summed in the order of the reference loop (t = 0..3).
__attribute__((always_inline)) inline void apply(v4d& out, const matrix4& M, const double* x) {
  out = M.r[0] * x[0] + M.r[1] * x[1] + M.r[2] * x[2] + M.r[3] * x[3];
}

// After the products of one column: zero categories floored (node form) and
// the column rescaled by a power of two when its maximum is below the
// threshold; returns the column's scale. Values are never negative, so a
// column whose every A value reaches the threshold needs neither.
#define TN93_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

// Out of line: it runs for few columns, and keeping it out of the column
// loops keeps their pointers in registers. Cloned like the kernels, so its
// arithmetic (contracted or not) is that of the kernel that calls it.
// clang refuses noinline and cold beside target_clones; there a cloned
// function is reached through its resolver and not inlined anyway.
#if defined(__clang__)
#define TN93_RARE_PATH
#else
#define TN93_RARE_PATH __attribute__((noinline, cold))
#endif
TN93_SIMD_CLONES TN93_RARE_PATH double finish_rare(double* o, long ncat, double sc, bool floor_zero,
                                                 bool rescale);
__attribute__((always_inline)) inline double finish_column(double* o, long ncat, double sc, bool floor_zero,
                                                           bool rescale) {
  bool plain = true;
  for (long k = 0; k < ncat; ++k) plain &= o[k * 4] >= kernel_rescale_threshold;
  return plain ? sc : finish_rare(o, ncat, sc, floor_zero, rescale);
}
// clang clones only a definition that carries the attribute itself.
TN93_SIMD_CLONES TN93_RARE_PATH double finish_rare(double* o, long ncat, double sc, bool floor_zero, bool rescale) {
  return kernel_column::finish(o, ncat, sc, floor_zero, rescale);
}

// The block's scales and the finishing of its columns, after its products.
__attribute__((always_inline)) inline void finish_block(double* out, const double* s1, const double* s2, long j0,
                                                        long j1, long ncat, double* out_scale, bool floor_zero,
                                                        bool rescale) {
  const long width = ncat * 4;
  for (long j = j0; j < j1; ++j)
    out_scale[j] = finish_column(out + j * width, ncat, s1[j] + s2[j], floor_zero, rescale);
}

// Differences between a tip's column (width doubles) and its code's cells,
// bit by bit, gathered into diff.
__attribute__((always_inline)) inline void gather_diff(v4i& diff, const double* x, const double* cells,
                                                       long width) {
  for (long i = 0; i < width; i += 4)
    diff |= *reinterpret_cast<const v4iu*>(x + i) ^ *reinterpret_cast<const v4iu*>(cells + i);
}
__attribute__((always_inline)) inline bool no_diff(const v4i& diff) {
  return (diff[0] | diff[1] | diff[2] | diff[3]) == 0;
}

// The table of a tip's codes for one call: code c at T + c * 2 * width
// holds the code's cells (width doubles, what the tip's columns must hold)
// and then P_k of each cell, category by category (one base pointer per tip
// keeps the column loops' pointers in registers).
__attribute__((always_inline)) inline void tip_table(const double* cells, long ncodes, long ncat,
                                                     const double* PT, double* T) {
  const long width = ncat * 4;
  for (long c = 0; c < ncodes; ++c)
    for (long i = 0; i < width; ++i) T[c * 2 * width + i] = cells[c * width + i];
  for (long k = 0; k < ncat; ++k) {
    matrix4 M;
    load_matrix(M, PT + k * 16);
    for (long c = 0; c < ncodes; ++c) {
      v4d v;
      apply(v, M, cells + c * width + k * 4);
      STORE4(T + c * 2 * width + width + k * 4, v);
    }
  }
}

// The column loop for NCAT rate categories known when compiling (0: ncat
// at run time). With one or two categories the matrices stay in registers
// over the whole loop; with more the columns go in blocks, category by
// category.
// HALF: what happens to child 2's half P2 x2 of each cell (see kernel_tn93_simd_keep):
// formed (HALF_NONE), formed and also written to `half` (HALF_KEEP), or read
// from `half` instead of formed (HALF_USE; x2 and PT2 are then only valid
// pointers, their values unused).
enum half_mode { HALF_NONE, HALF_KEEP, HALF_USE };
template <int HALF>
__attribute__((always_inline)) inline void child2_half(v4d& b, const matrix4& B, const double* x2, double* half,
                                                       long at) {
  if constexpr (HALF == HALF_USE) {
    b = LOAD4(half + at);
  } else {
    apply(b, B, x2 + at);
    if constexpr (HALF == HALF_KEEP) STORE4(half + at, b);
  }
}
template <long NCAT, int HALF = HALF_NONE>
__attribute__((always_inline)) inline void simd_columns(const double* x1, const double* s1, const double* x2,
                                                        const double* s2, const double* PT1, const double* PT2,
                                                        long ncols, long ncat_runtime, double* out,
                                                        double* out_scale, bool floor_zero, bool rescale,
                                                        double* half = nullptr) {
  const long ncat = NCAT > 0 ? NCAT : ncat_runtime;
  const long width = ncat * 4;
  if constexpr (NCAT == 1 || NCAT == 2) {
    matrix4 A[NCAT], B[NCAT];
    for (long k = 0; k < NCAT; ++k) {
      load_matrix(A[k], PT1 + k * 16);
      load_matrix(B[k], PT2 + k * 16);
    }
    long j = 0;
    if constexpr (NCAT == 1) {
      // Four columns a turn: the loop's counting and the scales' sums are
      // shared, each cell is formed as one column at a time forms it. With
      // two categories the matrices fill the registers already.
      for (; j + 3 < ncols; j += 4) {
        v4d c[4];
        for (long h = 0; h < 4; ++h) {
          const long at = (j + h) * 4;
          v4d a, b;
          apply(a, A[0], x1 + at);
          if constexpr (HALF == HALF_NONE)
            apply(b, B[0], x2 + at);
          else
            child2_half<HALF>(b, B[0], x2, half, at);
          c[h] = a * b;
        }
        for (long h = 0; h < 4; ++h) STORE4(out + (j + h) * 4, c[h]);
        const v4d sc = LOAD4(s1 + j) + LOAD4(s2 + j);
        if (c[0][0] >= kernel_rescale_threshold && c[1][0] >= kernel_rescale_threshold &&
            c[2][0] >= kernel_rescale_threshold && c[3][0] >= kernel_rescale_threshold) {
          STORE4(out_scale + j, sc);
        } else {
          for (long h = 0; h < 4; ++h)
            out_scale[j + h] = c[h][0] >= kernel_rescale_threshold
                                   ? sc[h]
                                   : finish_column(out + (j + h) * 4, 1, sc[h], floor_zero, rescale);
        }
      }
    }
    for (; j < ncols; ++j) {
      const double* u = x1 + j * width;
      const double* w = x2 + j * width;
      double* o = out + j * width;
      // Every cell is formed before any is stored: out may alias a child.
      v4d c[NCAT];
      bool plain = true;
      for (long k = 0; k < NCAT; ++k) {
        v4d a, b;
        apply(a, A[k], u + k * 4);
        if constexpr (HALF == HALF_NONE)
          apply(b, B[k], w + k * 4);
        else
          child2_half<HALF>(b, B[k], x2, half, j * width + k * 4);
        c[k] = a * b;
        plain &= c[k][0] >= kernel_rescale_threshold;
      }
      for (long k = 0; k < NCAT; ++k) STORE4(o + k * 4, c[k]);
      // The common column is decided in registers; the others are examined
      // value by value.
      const double sc = s1[j] + s2[j];
      out_scale[j] = plain ? sc : finish_column(o, NCAT, sc, floor_zero, rescale);
    }
  } else {
    // A cell is read and then written in place, so out may alias a child.
    for (long j0 = 0; j0 < ncols; j0 += kBlock) {
      const long j1 = j0 + kBlock < ncols ? j0 + kBlock : ncols;
      for (long k = 0; k < ncat; ++k) {
        matrix4 A, B;
        load_matrix(A, PT1 + k * 16);
        load_matrix(B, PT2 + k * 16);
        for (long j = j0; j < j1; ++j) {
          const long at = j * width + k * 4;
          v4d a, b;
          apply(a, A, x1 + at);
          child2_half<HALF>(b, B, x2, half, at);
          STORE4(out + at, a * b);
        }
      }
      finish_block(out, s1, s2, j0, j1, ncat, out_scale, floor_zero, rescale);
    }
  }
}

// Tip child 1 (codes, cells, its block x1 for the check), inner child 2;
// lookup: room for ncodes1 * ncat cells. Returns the columns done: the
// tip's columns are checked against their codes block by block, and a block
// with a difference ends the loop. IN_PLACE (out aliases the inner child):
// a block is checked before it is written; otherwise, with one or two
// categories, while it is formed.
template <long NCAT, bool IN_PLACE>
__attribute__((always_inline)) inline long tip_inner_columns(
    const unsigned char* codes1, const double* cells1, long ncodes1, const double* x1, const double* s1,
    const double* x2, const double* s2, const double* PT1, const double* PT2, long ncols, long ncat_runtime,
    double* out, double* out_scale, bool floor_zero, bool rescale, double* lookup) {
  const long ncat = NCAT > 0 ? NCAT : ncat_runtime;
  const long width = ncat * 4;
  tip_table(cells1, ncodes1, ncat, PT1, lookup);
  const double* T = lookup;
  for (long j0 = 0; j0 < ncols; j0 += kBlock) {
    const long j1 = j0 + kBlock < ncols ? j0 + kBlock : ncols;
    v4i diff = {0, 0, 0, 0};
    if constexpr (NCAT == 1 || NCAT == 2) {
      if constexpr (IN_PLACE) {
        for (long j = j0; j < j1; ++j) gather_diff(diff, x1 + j * width, T + codes1[j] * 2 * width, width);
        if (!no_diff(diff)) return j0;
      }
      matrix4 B[NCAT];
      for (long k = 0; k < NCAT; ++k) load_matrix(B[k], PT2 + k * 16);
      for (long j = j0; j < j1; ++j) {
        const long c = codes1[j] * 2 * width;
        if constexpr (!IN_PLACE) gather_diff(diff, x1 + j * width, T + c, width);
        const double* w = x2 + j * width;
        double* o = out + j * width;
        bool plain = true;
        for (long k = 0; k < NCAT; ++k) {
          v4d b;
          apply(b, B[k], w + k * 4);
          const v4d v = LOAD4(T + c + width + k * 4) * b;
          STORE4(o + k * 4, v);
          plain &= v[0] >= kernel_rescale_threshold;
        }
        const double sc = s1[j] + s2[j];
        out_scale[j] = plain ? sc : finish_column(o, NCAT, sc, floor_zero, rescale);
      }
    } else {
      for (long j = j0; j < j1; ++j) gather_diff(diff, x1 + j * width, T + codes1[j] * 2 * width, width);
      if (!no_diff(diff)) return j0;
      for (long k = 0; k < ncat; ++k) {
        matrix4 B;
        load_matrix(B, PT2 + k * 16);
        for (long j = j0; j < j1; ++j) {
          const long cell = j * width + k * 4;
          v4d b;
          apply(b, B, x2 + cell);
          STORE4(out + cell, LOAD4(T + codes1[j] * 2 * width + width + k * 4) * b);
        }
      }
      finish_block(out, s1, s2, j0, j1, ncat, out_scale, floor_zero, rescale);
    }
    if (!no_diff(diff)) return j0;
  }
  return ncols;
}

// Both children tips; out aliases neither. lookup: room for
// (ncodes1 + ncodes2) * ncat cells.
template <long NCAT>
__attribute__((always_inline)) inline long tip_tip_columns(
    const unsigned char* codes1, const double* cells1, long ncodes1, const double* x1, const double* s1,
    const unsigned char* codes2, const double* cells2, long ncodes2, const double* x2, const double* s2,
    const double* PT1, const double* PT2, long ncols, long ncat_runtime, double* out, double* out_scale,
    bool floor_zero, bool rescale, double* lookup) {
  const long ncat = NCAT > 0 ? NCAT : ncat_runtime;
  const long width = ncat * 4;
  const double* T1 = lookup;
  const double* T2 = lookup + ncodes1 * 2 * width;
  tip_table(cells1, ncodes1, ncat, PT1, lookup);
  tip_table(cells2, ncodes2, ncat, PT2, lookup + ncodes1 * 2 * width);
  for (long j0 = 0; j0 < ncols; j0 += kBlock) {
    const long j1 = j0 + kBlock < ncols ? j0 + kBlock : ncols;
    v4i diff = {0, 0, 0, 0};
    for (long j = j0; j < j1; ++j) {
      const double* a = T1 + codes1[j] * 2 * width;
      const double* b = T2 + codes2[j] * 2 * width;
      gather_diff(diff, x1 + j * width, a, width);
      gather_diff(diff, x2 + j * width, b, width);
      double* o = out + j * width;
      if constexpr (NCAT == 1 || NCAT == 2) {
        bool plain = true;
        for (long k = 0; k < NCAT; ++k) {
          const v4d v = LOAD4(a + width + k * 4) * LOAD4(b + width + k * 4);
          STORE4(o + k * 4, v);
          plain &= v[0] >= kernel_rescale_threshold;
        }
        const double sc = s1[j] + s2[j];
        out_scale[j] = plain ? sc : finish_column(o, NCAT, sc, floor_zero, rescale);
      } else {
        for (long k = 0; k < ncat; ++k) STORE4(o + k * 4, LOAD4(a + width + k * 4) * LOAD4(b + width + k * 4));
      }
    }
    if constexpr (!(NCAT == 1 || NCAT == 2)) finish_block(out, s1, s2, j0, j1, ncat, out_scale, floor_zero, rescale);
    if (!no_diff(diff)) return j0;
  }
  return ncols;
}

#define INNER_ARGS                                                                                  \
  const double *x1, const double *s1, const double *x2, const double *s2, const double *PT1,      \
      const double *PT2, long ncols, long ncat, double *out, double *out_scale, bool floor_zero, \
      bool rescale
#define INNER_PASS x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale

TN93_SIMD_CLONES void simd_1(INNER_ARGS) { simd_columns<1>(INNER_PASS); }
TN93_SIMD_CLONES void simd_2(INNER_ARGS) { simd_columns<2>(INNER_PASS); }
TN93_SIMD_CLONES void simd_4(INNER_ARGS) { simd_columns<4>(INNER_PASS); }
TN93_SIMD_CLONES void simd_n(INNER_ARGS) { simd_columns<0>(INNER_PASS); }

#define HALF_PASS INNER_PASS, half
TN93_SIMD_CLONES void keep_1(INNER_ARGS, double* half) { simd_columns<1, HALF_KEEP>(HALF_PASS); }
TN93_SIMD_CLONES void keep_2(INNER_ARGS, double* half) { simd_columns<2, HALF_KEEP>(HALF_PASS); }
TN93_SIMD_CLONES void keep_4(INNER_ARGS, double* half) { simd_columns<4, HALF_KEEP>(HALF_PASS); }
TN93_SIMD_CLONES void keep_n(INNER_ARGS, double* half) { simd_columns<0, HALF_KEEP>(HALF_PASS); }
TN93_SIMD_CLONES void use_1(INNER_ARGS, double* half) { simd_columns<1, HALF_USE>(HALF_PASS); }
TN93_SIMD_CLONES void use_2(INNER_ARGS, double* half) { simd_columns<2, HALF_USE>(HALF_PASS); }
TN93_SIMD_CLONES void use_4(INNER_ARGS, double* half) { simd_columns<4, HALF_USE>(HALF_PASS); }
TN93_SIMD_CLONES void use_n(INNER_ARGS, double* half) { simd_columns<0, HALF_USE>(HALF_PASS); }

#define TIP_INNER_ARGS                                                                              \
  const unsigned char *codes1, const double *cells1, long ncodes1, const double *x1, const double *s1, \
      const double *x2, const double *s2, const double *PT1, const double *PT2, long ncols, long ncat,  \
      double *out, double *out_scale, bool floor_zero, bool rescale, double *lookup
#define TIP_INNER_PASS \
  codes1, cells1, ncodes1, x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale, lookup

TN93_SIMD_CLONES long tip_inner_1(TIP_INNER_ARGS) { return tip_inner_columns<1, false>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_2(TIP_INNER_ARGS) { return tip_inner_columns<2, false>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_4(TIP_INNER_ARGS) { return tip_inner_columns<4, false>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_n(TIP_INNER_ARGS) { return tip_inner_columns<0, false>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_1_in_place(TIP_INNER_ARGS) { return tip_inner_columns<1, true>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_2_in_place(TIP_INNER_ARGS) { return tip_inner_columns<2, true>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_4_in_place(TIP_INNER_ARGS) { return tip_inner_columns<4, true>(TIP_INNER_PASS); }
TN93_SIMD_CLONES long tip_inner_n_in_place(TIP_INNER_ARGS) { return tip_inner_columns<0, true>(TIP_INNER_PASS); }

#define TIP_TIP_ARGS                                                                                \
  const unsigned char *codes1, const double *cells1, long ncodes1, const double *x1, const double *s1, \
      const unsigned char *codes2, const double *cells2, long ncodes2, const double *x2,               \
      const double *s2, const double *PT1, const double *PT2, long ncols, long ncat, double *out,     \
      double *out_scale, bool floor_zero, bool rescale, double *lookup
#define TIP_TIP_PASS                                                                                \
  codes1, cells1, ncodes1, x1, s1, codes2, cells2, ncodes2, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, \
      floor_zero, rescale, lookup

TN93_SIMD_CLONES long tip_tip_1(TIP_TIP_ARGS) { return tip_tip_columns<1>(TIP_TIP_PASS); }
TN93_SIMD_CLONES long tip_tip_2(TIP_TIP_ARGS) { return tip_tip_columns<2>(TIP_TIP_PASS); }
TN93_SIMD_CLONES long tip_tip_4(TIP_TIP_ARGS) { return tip_tip_columns<4>(TIP_TIP_PASS); }
TN93_SIMD_CLONES long tip_tip_n(TIP_TIP_ARGS) { return tip_tip_columns<0>(TIP_TIP_PASS); }

}  // namespace

void kernel_tn93_simd(INNER_ARGS) {
  switch (ncat) {
    case 1: simd_1(INNER_PASS); break;
    case 2: simd_2(INNER_PASS); break;
    case 4: simd_4(INNER_PASS); break;
    default: simd_n(INNER_PASS); break;
  }
}

void kernel_tn93_simd_keep(INNER_ARGS, double* half) {
  switch (ncat) {
    case 1: keep_1(HALF_PASS); break;
    case 2: keep_2(HALF_PASS); break;
    case 4: keep_4(HALF_PASS); break;
    default: keep_n(HALF_PASS); break;
  }
}

void kernel_tn93_simd_use(const double* x1, const double* s1, const double* half, const double* s2,
                          const double* PT1, long ncols, long ncat, double* out, double* out_scale,
                          bool floor_zero, bool rescale) {
  // The forms that read the half never write it; x2 and PT2 only need to
  // be valid pointers there.
  double* h = const_cast<double*>(half);
  const double* x2 = half;
  const double* PT2 = PT1;
  switch (ncat) {
    case 1: use_1(INNER_PASS, h); break;
    case 2: use_2(INNER_PASS, h); break;
    case 4: use_4(INNER_PASS, h); break;
    default: use_n(INNER_PASS, h); break;
  }
}

long kernel_tn93_tip_inner(TIP_INNER_ARGS, bool in_place) {
  if (in_place) {
    switch (ncat) {
      case 1: return tip_inner_1_in_place(TIP_INNER_PASS);
      case 2: return tip_inner_2_in_place(TIP_INNER_PASS);
      case 4: return tip_inner_4_in_place(TIP_INNER_PASS);
      default: return tip_inner_n_in_place(TIP_INNER_PASS);
    }
  }
  switch (ncat) {
    case 1: return tip_inner_1(TIP_INNER_PASS);
    case 2: return tip_inner_2(TIP_INNER_PASS);
    case 4: return tip_inner_4(TIP_INNER_PASS);
    default: return tip_inner_n(TIP_INNER_PASS);
  }
}

long kernel_tn93_tip_tip(TIP_TIP_ARGS) {
  switch (ncat) {
    case 1: return tip_tip_1(TIP_TIP_PASS);
    case 2: return tip_tip_2(TIP_TIP_PASS);
    case 4: return tip_tip_4(TIP_TIP_PASS);
    default: return tip_tip_n(TIP_TIP_PASS);
  }
}
