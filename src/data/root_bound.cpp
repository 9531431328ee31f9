// Vector form of the proposal bound (GCC vector extensions, lowered to the
// widest vectors of the clone built, like the partials kernels). Lanes are
// patterns: four cells are loaded, weighted by the frequencies and summed
// across by a transpose; the exponent and mantissa of each lane's
// likelihood come from its bits on 64-bit integer lanes.
#include "data/root_bound.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef double v2d __attribute__((vector_size(16)));
// The aligned(8) and may_alias forms let a load start at any double of an array; a plain v4d
// access would assume 32-byte alignment.
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));
typedef double v2du __attribute__((vector_size(16), aligned(8), may_alias));
// Signed lanes serve the exponent comparisons; unsigned lanes make the right shift fill with zeros
// instead of copies of the sign bit.
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));

#define LOAD4(p) (*reinterpret_cast<const v4du*>(p))
#define LOAD2(p) (*reinterpret_cast<const v2du*>(p))

using log_bound::kLn2;

// One pattern the plain way (the patterns after the last group of four).
__attribute__((always_inline)) inline void one_pattern(const double* cells, long ncat, const double* catprob,
                                                       double psum, const double* pi, double w, double scale,
                                                       double& s, double& mag, bool& normal) {
  // With one category the mixture is skipped altogether, so catprob and psum have no influence on
  // that path.
  double l = 0.0;
  if (ncat == 1) {
    l = pi[0] * cells[0] + pi[1] * cells[1] + pi[2] * cells[2] + pi[3] * cells[3];
  } else {
    for (long k = 0; k < ncat; ++k) {
      const double* c = cells + k * 4;
      l += catprob[k] * (pi[0] * c[0] + pi[1] * c[1] + pi[2] * c[2] + pi[3] * c[3]);
    }
    l /= psum;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(l);
  // The shift keeps the sign bit above the 11 exponent bits. Subtracting 1 wraps zero and
  // subnormals (0) to a huge value, while infinity and NaN (2047) and negatives (2048 and up) stay
  // too large, so one unsigned comparison accepts just 1 to 2046.
  const uint64_t biased = bits >> 52;
  normal = normal && biased - 1 < 2046;
  // Exponent bits of 1.0 over the original fraction give a mantissa in [1, 2). For l = 0.375 the
  // biased exponent is 1021 and the mantissa 1.5, so the bound is -2 ln 2 plus the bound of ln
  // 1.5, about -0.98083.
  const double mant = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  const double lb = static_cast<double>(static_cast<int64_t>(biased) - 1023) * kLn2 + log_mantissa_bound(mant);
  s += w * (lb + scale);
  mag += w * (std::fabs(lb) + std::fabs(scale) + 1.0);
  // A negative weight would turn the upper bound of its term into a lower one; a NaN weight fails
  // this test as well.
  normal = normal && w >= 0.0;
}

// The four lanes' sums pi . cell, the cells of lanes 0..3 at c0..c3.
__attribute__((always_inline)) inline void cell_sums(v4d& out, const v4d& piv, const double* c0,
                                                     const double* c1, const double* c2, const double* c3) {
  // With lane products a0..a3, b0..b3 and so on, s01 becomes (a0+a1, b0+b1, a2+a3, b2+b3) and s23
  // the same for c and d. The last line joins the low halves and the high halves, which leaves the
  // complete sums of a, b, c and d in lanes 0 to 3.
  const v4d t0 = LOAD4(c0) * piv, t1 = LOAD4(c1) * piv, t2 = LOAD4(c2) * piv, t3 = LOAD4(c3) * piv;
  const v4d s01 = __builtin_shufflevector(t0, t1, 0, 4, 2, 6) + __builtin_shufflevector(t0, t1, 1, 5, 3, 7);
  const v4d s23 = __builtin_shufflevector(t2, t3, 0, 4, 2, 6) + __builtin_shufflevector(t2, t3, 1, 5, 3, 7);
  out = __builtin_shufflevector(s01, s23, 0, 1, 4, 5) + __builtin_shufflevector(s01, s23, 2, 3, 6, 7);
}

template <int NCAT>
__attribute__((always_inline)) inline bool bound_columns(const double* x, const double* sc, const double* weights,
                                                         long weighted, long npatterns, long ncat_arg,
                                                         const double* catprob, double psum, const double* pi,
                                                         double* sum, double* magnitude) {
  // A positive NCAT fixes the category count at compile time, so the one-category instance needs
  // no category loop; 0 takes the count from the argument.
  const long ncat = NCAT > 0 ? NCAT : ncat_arg;
  const long width = ncat * 4;
  const v4d piv = {pi[0], pi[1], pi[2], pi[3]};
  const v4d one = {1.0, 1.0, 1.0, 1.0};
  const v4d zero = {0.0, 0.0, 0.0, 0.0};
  const v4d ln2 = {kLn2, kLn2, kLn2, kLn2};
  const v4d bias = {1023.0, 1023.0, 1023.0, 1023.0};
  // 2^52 with a small integer in its low mantissa bits is 2^52 plus it.
  const v4d two52 = {4503599627370496.0, 4503599627370496.0, 4503599627370496.0, 4503599627370496.0};
  const v4u two52_bits = {0x4330000000000000ull, 0x4330000000000000ull, 0x4330000000000000ull,
                          0x4330000000000000ull};
  const v4u mant_mask = {0x000FFFFFFFFFFFFFull, 0x000FFFFFFFFFFFFFull, 0x000FFFFFFFFFFFFFull,
                         0x000FFFFFFFFFFFFFull};
  const v4u one_bits = {0x3FF0000000000000ull, 0x3FF0000000000000ull, 0x3FF0000000000000ull,
                        0x3FF0000000000000ull};
  const v4u abs_mask = {0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull,
                        0x7FFFFFFFFFFFFFFFull};
  const v4i lowest = {0, 0, 0, 0}, highest = {2047, 2047, 2047, 2047};
  const v4d psumv = {psum, psum, psum, psum};
  v4d s = zero, mag = zero;
  // Comparisons yield -1 for true and 0 for false in each lane, so ANDing them in remembers a
  // failure to the end of the loop.
  v4i ok = {-1, -1, -1, -1};
  // Vector groups must lie wholly inside the weighted patterns, since four weights are loaded at
  // once. With 10 weighted of 13 patterns, 0 to 7 go through the vectors and 8 to 12 through
  // one_pattern, the last three at weight 1.
  const long full = (weighted < npatterns ? weighted : npatterns) & ~3L;
  long j = 0;
  for (; j < full; j += 4) {
    const double* c = x + j * width;
    v4d l;
    if (ncat == 1) {
      cell_sums(l, piv, c, c + 4, c + 8, c + 12);
    } else {
      l = zero;
      for (long k = 0; k < ncat; ++k) {
        const double* ck = c + k * 4;
        v4d lk;
        // Lanes are neighbouring patterns, so the same category of the next pattern lies a whole
        // pattern width further on.
        cell_sums(lk, piv, ck, ck + width, ck + 2 * width, ck + 3 * width);
        l += catprob[k] * lk;
      }
      l /= psumv;
    }
    const v4u bits = (v4u)l;
    const v4u biased = bits >> 52;  // with the sign bit: negatives land above 2047
    const v4i eb = (v4i)biased;
    ok &= (eb > lowest) & (eb < highest);
    // Converts the exponent to double without an integer conversion: 1021 in the low bits of 2^52
    // reads as 2^52 + 1021, and subtracting 2^52 and the bias leaves -2.
    const v4u ebits = biased | two52_bits;
    const v4d e = ((v4d)ebits - two52 - bias) * ln2;
    const v4u mbits = (bits & mant_mask) | one_bits;
    const v4d mant = (v4d)mbits;
    // Must remain the same polynomial as log_mantissa_bound, because the patterns after the last
    // group are bounded by that function.
    const v4d u = (mant - one) / (mant + one);
    const v4d u2 = u * u;
    const v4d lnm = u * (log_bound::kC1 +
                         u2 * (log_bound::kC3 + u2 * (log_bound::kC5 + u2 * (log_bound::kC7 + u2 * log_bound::kC9))));
    const v4d lb = e + lnm;
    const v4d w = LOAD4(weights + j);
    const v4d scale = LOAD4(sc + j);
    // Clearing the sign bit is the absolute value, lane by lane.
    const v4u lb_abs_bits = (v4u)lb & abs_mask;
    const v4u sc_abs_bits = (v4u)scale & abs_mask;
    s += w * (lb + scale);
    mag += w * ((v4d)lb_abs_bits + (v4d)sc_abs_bits + one);
    ok &= w >= zero;
  }
  double ss = (s[0] + s[1]) + (s[2] + s[3]);
  double mm = (mag[0] + mag[1]) + (mag[2] + mag[3]);
  bool normal = (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
  // The tail continues the same sums and the same flag. Both sums are added to the caller's totals
  // even when the flag is false, so the result has to be checked before they are used.
  for (; j < npatterns; ++j)
    one_pattern(x + j * width, ncat, catprob, psum, pi, j < weighted ? weights[j] : 1.0, sc[j], ss, mm, normal);
  *sum += ss;
  *magnitude += mm;
  return normal;
}

// Each entry point is built twice and the variant fitting the processor is chosen at run time; the
// always_inline helpers are compiled into both. BOUND_PASS has to keep the order of BOUND_ARGS.
#define BOUND_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#define BOUND_ARGS                                                                                            \
  const double *x, const double *sc, const double *weights, long weighted, long npatterns, long ncat,        \
      const double *catprob, double psum, const double *pi, double *sum, double *magnitude
#define BOUND_PASS x, sc, weights, weighted, npatterns, ncat, catprob, psum, pi, sum, magnitude

BOUND_CLONES bool bound_1(BOUND_ARGS) { return bound_columns<1>(BOUND_PASS); }
BOUND_CLONES bool bound_n(BOUND_ARGS) { return bound_columns<0>(BOUND_PASS); }

}  // namespace

bool seq_root_bound_simd(BOUND_ARGS) {
  return ncat == 1 ? bound_1(BOUND_PASS) : bound_n(BOUND_PASS);
}
