// The logarithm four values at a time: x = 2^k (1 + f) with 1 + f in
// [sqrt(2)/2, sqrt(2)), ln(1 + f) = 2 s + s R(s^2) with s = f / (2 + f) and
// R a minimax polynomial of degree 7 in s^2, and k ln 2 added in two parts
// (the high part has trailing zeros, so k times it is exact). Of the two
// equal forms of the sum, the one that cancels less is taken for each f.
// Written with GCC vector extensions (the compiler lowers them to the
// widest vectors of the clone it builds); vectors never cross a function
// boundary.
#include "data/vector_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4i __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));

constexpr double kLn2Hi = 0x1.62e42feep-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kLg1 = 0x1.5555555555593p-1;
constexpr double kLg2 = 0x1.999999997fa04p-2;
constexpr double kLg3 = 0x1.2492494229359p-2;
constexpr double kLg4 = 0x1.c71c51d8e78afp-3;
constexpr double kLg5 = 0x1.7466496cb03dep-3;
constexpr double kLg6 = 0x1.39a09d078c69fp-3;
constexpr double kLg7 = 0x1.2f112df3e5244p-3;
// Added to a small integer's bits, then subtracted as a double, it gives
// the integer as a double (there is no 64-bit integer conversion in AVX2).
constexpr std::int64_t kMagicBits = 0x4338000000000000;
constexpr double kMagic = 0x1.8p52;

__attribute__((always_inline)) inline void log4(const double* x, double* out) {
  v4d v;
  std::memcpy(&v, x, sizeof v);
  const v4u u = __builtin_bit_cast(v4u, v);
  // Biased exponent with the sign bit above it: positive normal numbers
  // only give 1..2046.
  const v4i ok = (u >> 52) - 1u < 2046u;
  const v4i high = __builtin_bit_cast(v4i, u) >> 32;
  const v4i mant = high & 0x000fffff;
  // Mantissas above sqrt(2) are halved and k raised by one.
  const v4i up = (mant + 0x95f64) & 0x100000;
  const v4i k = (high >> 20) - 1023 + (up >> 20);
  const v4u mbits = (__builtin_bit_cast(v4u, mant | (up ^ 0x3ff00000)) << 32) | (u & 0xffffffffu);
  const v4d f = __builtin_bit_cast(v4d, mbits) - 1.0;
  const v4i kb = k + kMagicBits;
  const v4d dk = __builtin_bit_cast(v4d, kb) - kMagic;
  const v4d s = f / (2.0 + f);
  const v4d z = s * s;
  const v4d w = z * z;
  const v4d t1 = w * (kLg2 + w * (kLg4 + w * kLg6));
  const v4d t2 = z * (kLg1 + w * (kLg3 + w * (kLg5 + w * kLg7)));
  const v4d R = t2 + t1;
  const v4d hfsq = 0.5 * f * f;
  const v4d far = dk * kLn2Hi - ((hfsq - (s * (hfsq + R) + dk * kLn2Lo)) - f);
  const v4d near = dk * kLn2Hi - ((s * (f - R) - dk * kLn2Lo) - f);
  const v4i use_far = ((mant - 0x6147a) | (0x6b851 - mant)) > 0;
  const v4i r = (use_far & __builtin_bit_cast(v4i, far)) | (~use_far & __builtin_bit_cast(v4i, near));
  std::memcpy(out, &r, sizeof r);
  if ((ok[0] & ok[1] & ok[2] & ok[3]) == 0)
    for (int l = 0; l < 4; ++l)
      if (ok[l] == 0) out[l] = std::log(v[l]);
}

#define VECTOR_LOG_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

VECTOR_LOG_CLONES void log_run(const double* x, double* out, long n) {
  long j = 0;
  for (; j + 3 < n; j += 4) log4(x + j, out + j);
  if (j < n) {
    double a[4] = {1.0, 1.0, 1.0, 1.0}, b[4];
    for (long i = 0; i < n - j; ++i) a[i] = x[j + i];
    log4(a, b);
    for (long i = 0; i < n - j; ++i) out[j + i] = b[i];
  }
}

}  // namespace

void log_values(const double* x, double* out, long n) { log_run(x, out, n); }
