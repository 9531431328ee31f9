// Likelihood kernels over plain arrays.
#include "data/kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "data/kernel_column.h"

namespace {

using kernel_column::floor_categories;
using kernel_column::kLn2;

// Rescales one column of n doubles when its maximum is below the threshold;
// returns the log of the factor divided out (0 when nothing was done).
__attribute__((always_inline)) inline double rescale_column(double* row, long n) {
  double mx = 0.0;
  for (long i = 0; i < n; ++i) mx = row[i] > mx ? row[i] : mx;
  if (mx >= kernel_rescale_threshold || mx <= 0.0) return 0.0;
  const int e = std::ilogb(mx);
  const double f = std::ldexp(1.0, -e);
  for (long i = 0; i < n; ++i) row[i] *= f;
  return e * kLn2;
}

// e^x in each lane for |x| <= 700: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2
// in two parts, so k ln 2 is exact), e^r from its Taylor series to r^13
// (the rest is below 1e-17 of it), times 2^k formed in the exponent bits.
// Within about one ulp of e^x, like the library's; the lanes at about the
// cost of one library call. The terms from r^5 on are summed in pairs (a
// shorter chain of dependent operations than Horner's rule over all of
// them), the rest by Horner's rule: the paired part is scaled by r^4 / 24
// or less, so its rounding stays far below the result's last bit, and the
// result is that of Horner's rule over every term in all but about two
// lanes in a million (there one ulp apart).
typedef double v4d __attribute__((vector_size(32)));
typedef std::uint64_t v4u __attribute__((vector_size(32)));
// In place (a vector passed by value would change the calling convention
// between the vector widths).
__attribute__((always_inline)) inline void exp4(v4d& x) {
  constexpr double kLog2e = 1.4426950408889634, kLn2Hi = 6.93147180369123816490e-01,
                   kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
  const v4d kd = x * kLog2e + kShift;
  const v4d k = kd - kShift;
  const v4d r = (x - k * kLn2Hi) - k * kLn2Lo;
  const v4d r2 = r * r, r4 = r2 * r2;
  const v4d h0 = 1.0 / 120.0 + r * (1.0 / 720.0), h1 = 1.0 / 5040.0 + r * (1.0 / 40320.0);
  const v4d h2 = 1.0 / 362880.0 + r * (1.0 / 3628800.0), h3 = 1.0 / 39916800.0 + r * (1.0 / 479001600.0);
  const v4d high = (h0 + r2 * h1) + r4 * ((h2 + r2 * h3) + r4 * (1.0 / 6227020800.0));
  v4d p = 1.0 / 24.0 + r * high;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // k sits in the low bits of kd; shifted into the exponent field with the
  // bias it is 2^k (|k| < 1023).
  const v4u scale = ((v4u)kd << 52) + (v4u){1023ull << 52, 1023ull << 52, 1023ull << 52, 1023ull << 52};
  x = p * (v4d)scale;
}

}  // namespace

// ------------------------------------------------------------ TN93 family

void tn93_matrix(double* P, const double* pi, double t, double p1, double p2, double p3) {
  const double pa = pi[0], pc = pi[1], pg = pi[2], pt = pi[3];
  const double pr = pa + pg, py = pc + pt;
  const double a = std::exp(std::min(t * p1, 100.0));
  const double c = std::exp(std::min(t * p2, 100.0));
  const double r = std::exp(std::min(t * (p1 + p3), 100.0));
  const double y = std::exp(std::min(t * (p2 + p3), 100.0));
  const double b = std::exp(std::min(t * p3, 100.0));
  // row A
  P[0] = (pa * pr * r + pa * py * a + pg) / (pr * r);
  P[1] = pc - pc / b;
  P[2] = pg * (pr * b + py - 1.0 / a) / (pr * b);
  P[3] = pt * (1.0 - 1.0 / b);
  // row C
  P[4] = pa - pa / b;
  P[5] = pc + (pt + pc * pr * c) / (py * y);
  P[6] = pg - pg / b;
  P[7] = pt * (pr * c + py * y - 1.0) / (py * y);
  // row G
  P[8] = pa * (pr * b + py - 1.0 / a) / (pr * b);
  P[9] = pc - pc / b;
  P[10] = (pg * pr * b + pa / a + pg - pg * pr) / (pr * b);
  P[11] = pt * (1.0 - 1.0 / b);
  // row T
  P[12] = pa - pa / b;
  P[13] = pc + (pc * pr * c - pc) / (py * y);
  P[14] = pg - pg / b;
  P[15] = (pt * (py * b + pr) + pc / c) / (py * b);
}

// No fused multiply-adds, so the same bits on every machine. g++ also
// builds it for the wider vectors (the three exponentials in one vector
// instead of two) with products and sums kept apart, which gives the same
// bits as the plain x86-64 build; clang (the fuzz builds) builds the plain
// one only.
#if defined(__clang__)
#define TN93_MATRIX_CLONES
#else
#define TN93_MATRIX_CLONES \
  __attribute__((target_clones("arch=x86-64-v3", "default"), optimize("fp-contract=off")))
#endif
TN93_MATRIX_CLONES void tn93_matrix_transposed_fast(double* PT, const double* pi, double t, double p1, double p2,
                                                    double p3) {
  const double pa = pi[0], pc = pi[1], pg = pi[2], pt = pi[3];
  const double pr = pa + pg, py = pc + pt;
  const double x1 = t * p1, x2 = t * p2, x3 = t * p3;
  // The plain form's caps bind nowhere here (so each of its exponentials is
  // the one below), and no e^-x can overflow: -x1 < x3 <= 100, likewise x2.
  if (!(t >= 0.0 && x1 <= 100.0 && x2 <= 100.0 && x3 <= 100.0 && t * (p1 + p3) <= 100.0 &&
        t * (p2 + p3) <= 100.0 && pr > 0.0 && py > 0.0)) {
    double P[16];
    tn93_matrix(P, pi, t, p1, p2, p3);
    for (int s = 0; s < 4; ++s)
      for (int c = 0; c < 4; ++c) PT[c * 4 + s] = P[s * 4 + c];
    return;
  }
  v4d e = {-x1, -x2, -x3, 0.0};
  exp4(e);
  const double ea = e[0], ec = e[1], eb = e[2];
  const double er = ea * eb, ey = ec * eb;  // e^-t(p1 + p3), e^-t(p2 + p3)
  const double ipr = 1.0 / pr, ipy = 1.0 / py;
  const double off = 1.0 - eb;       // a transversion's share, times its target's frequency
  const double rb = py * ipr * eb;   // the transversion decay seen from a purine
  const double yb = pr * ipy * eb;   // ... from a pyrimidine
  // PT[c * 4 + s]: parent s, child c. Each entry is the plain form's
  // expression with its quotients carried out.
  // parent A
  PT[0] = pa + pa * rb + pg * ipr * er;
  PT[4] = pc * off;
  PT[8] = pg * (1.0 + rb - ipr * er);
  PT[12] = pt * off;
  // parent C
  PT[1] = pa * off;
  PT[5] = pc + pt * ipy * ey + pc * yb;
  PT[9] = pg * off;
  PT[13] = pt * (yb + 1.0 - ipy * ey);
  // parent G
  PT[2] = pa * (1.0 + rb - ipr * er);
  PT[6] = pc * off;
  PT[10] = pg + pa * ipr * er + (pg - pg * pr) * ipr * eb;
  PT[14] = pt * off;
  // parent T
  PT[3] = pa * off;
  PT[7] = pc + pc * yb - pc * ipy * ey;
  PT[11] = pg * off;
  PT[15] = pt + pt * yb + pc * ipy * ey;
}

void kernel_tn93_reference(const double* x1, const double* s1, const double* x2, const double* s2,
                           const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                           double* out_scale, bool floor_zero, bool rescale) {
  for (long j = 0; j < ncols; ++j) {
    double row[4 * 64];
    double* tmp = ncat <= 64 ? row : nullptr;
    std::vector<double> big;
    if (tmp == nullptr) {
      big.resize(static_cast<size_t>(ncat * 4));
      tmp = big.data();
    }
    for (long k = 0; k < ncat; ++k) {
      const double* u = x1 + (j * ncat + k) * 4;
      const double* w = x2 + (j * ncat + k) * 4;
      const double* P1 = PT1 + k * 16;
      const double* P2 = PT2 + k * 16;
      for (int s = 0; s < 4; ++s) {
        double a = 0.0, b = 0.0;
        for (int t = 0; t < 4; ++t) {
          a += P1[t * 4 + s] * u[t];
          b += P2[t * 4 + s] * w[t];
        }
        tmp[k * 4 + s] = a * b;
      }
    }
    double* o = out + j * ncat * 4;
    for (long i = 0; i < ncat * 4; ++i) o[i] = tmp[i];
    if (floor_zero) floor_categories(o, ncat);
    out_scale[j] = s1[j] + s2[j];
    if (rescale) out_scale[j] += rescale_column(o, ncat * 4);
  }
}

namespace {

// One category of one column: the 4x4 products written as four broadcast
// multiply-adds over the states, which the compiler turns into vector code.
__attribute__((always_inline)) inline void tn93_cell(const double* u, const double* w, const double* P1,
                                                     const double* P2, double* o) {
  const double u0 = u[0], u1 = u[1], u2 = u[2], u3 = u[3];
  const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  double a[4], b[4];
  for (int s = 0; s < 4; ++s) {
    a[s] = P1[s] * u0 + P1[4 + s] * u1 + P1[8 + s] * u2 + P1[12 + s] * u3;
    b[s] = P2[s] * w0 + P2[4 + s] * w1 + P2[8 + s] * w2 + P2[12 + s] * w3;
  }
  for (int s = 0; s < 4; ++s) o[s] = a[s] * b[s];
}

template <long NCAT>
__attribute__((always_inline)) inline void tn93_columns(const double* x1, const double* x2, const double* PT1,
                                                        const double* PT2, long ncols, long ncat_runtime,
                                                        double* out, const double* s1, const double* s2,
                                                        double* out_scale, bool floor_zero, bool rescale) {
  const long ncat = NCAT > 0 ? NCAT : ncat_runtime;
  const long width = ncat * 4;
  // Local copies of the matrices: they cannot alias the output, so they
  // stay in registers over the column loop.
  constexpr long kMax = NCAT > 0 ? NCAT * 16 : 1;
  double P1[kMax], P2[kMax];
  if constexpr (NCAT > 0) {
    for (long i = 0; i < kMax; ++i) {
      P1[i] = PT1[i];
      P2[i] = PT2[i];
    }
  }
  const double* M1 = NCAT > 0 ? P1 : PT1;
  const double* M2 = NCAT > 0 ? P2 : PT2;
  for (long j = 0; j < ncols; ++j) {
    const double* u = x1 + j * width;
    const double* w = x2 + j * width;
    double* o = out + j * width;
    for (long k = 0; k < ncat; ++k) tn93_cell(u + k * 4, w + k * 4, M1 + k * 16, M2 + k * 16, o + k * 4);
    out_scale[j] = kernel_column::finish(o, ncat, s1[j] + s2[j], floor_zero, rescale);
  }
}

}  // namespace

// The column loops are compiled for the machine's vector width where it
// has one (the compiler picks the clone at load time); the code is the same
// plain loop.
#define TN93_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))

namespace {

TN93_CLONES void tn93_1(const double* x1, const double* s1, const double* x2, const double* s2,
                        const double* PT1, const double* PT2, long ncols, double* out,
                        double* out_scale, bool floor_zero, bool rescale) {
  tn93_columns<1>(x1, x2, PT1, PT2, ncols, 1, out, s1, s2, out_scale, floor_zero, rescale);
}

TN93_CLONES void tn93_2(const double* x1, const double* s1, const double* x2, const double* s2,
                        const double* PT1, const double* PT2, long ncols, double* out,
                        double* out_scale, bool floor_zero, bool rescale) {
  tn93_columns<2>(x1, x2, PT1, PT2, ncols, 2, out, s1, s2, out_scale, floor_zero, rescale);
}

TN93_CLONES void tn93_4(const double* x1, const double* s1, const double* x2, const double* s2,
                        const double* PT1, const double* PT2, long ncols, double* out,
                        double* out_scale, bool floor_zero, bool rescale) {
  tn93_columns<4>(x1, x2, PT1, PT2, ncols, 4, out, s1, s2, out_scale, floor_zero, rescale);
}

TN93_CLONES void tn93_n(const double* x1, const double* s1, const double* x2, const double* s2,
                        const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                        double* out_scale, bool floor_zero, bool rescale) {
  tn93_columns<0>(x1, x2, PT1, PT2, ncols, ncat, out, s1, s2, out_scale, floor_zero, rescale);
}

}  // namespace

void kernel_tn93(const double* x1, const double* s1, const double* x2, const double* s2,
                 const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                 double* out_scale, bool floor_zero, bool rescale) {
  switch (ncat) {
    case 1:
      tn93_1(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    case 2:
      tn93_2(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    case 4:
      tn93_4(x1, s1, x2, s2, PT1, PT2, ncols, out, out_scale, floor_zero, rescale);
      break;
    default:
      tn93_n(x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale);
      break;
  }
}

long tn93_tip_codes(const double* x, long ncols, long ncat, unsigned char* codes, double* cells,
                    long max_codes) {
  const long width = ncat * 4;
  const size_t bytes = static_cast<size_t>(width) * sizeof(double);
  // Open addressing on a hash of the column's bits; 512 slots for at most
  // 256 codes keep the probes short.
  constexpr long kSlots = 512;
  short slot[kSlots];
  std::fill(slot, slot + kSlots, static_cast<short>(-1));
  long ncodes = 0;
  for (long j = 0; j < ncols; ++j) {
    const double* col = x + j * width;
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (long i = 0; i < width; ++i) {
      std::uint64_t b;
      std::memcpy(&b, col + i, sizeof b);
      h = (h ^ b) * 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 29;
    }
    long at = static_cast<long>(h & (kSlots - 1));
    while (slot[at] >= 0 && std::memcmp(cells + slot[at] * width, col, bytes) != 0) at = (at + 1) & (kSlots - 1);
    if (slot[at] < 0) {
      if (ncodes == max_codes || ncodes == 256) return 0;
      std::memcpy(cells + ncodes * width, col, bytes);
      slot[at] = static_cast<short>(ncodes++);
    }
    codes[j] = static_cast<unsigned char>(slot[at]);
  }
  return ncodes;
}

// ------------------------------------------------ general (two-rate F84)

f84_factors f84_child_factors(double rho_xi, double rho_nu, double length, double fracchange_inv) {
  const double zxi = std::exp(-rho_xi * length * fracchange_inv);
  const double znu = std::exp(-rho_nu * length * fracchange_inv);
  return {zxi * znu, (1.0 - zxi) * znu, 1.0 - znu};
}

void kernel_f84(const double* x1, const double* s1, const double* x2, const double* s2,
                const f84_factors* pairs1, const f84_factors* pairs2, const long* pair_of,
                long ncols, long ncat, const double* freq, double* out, double* out_scale,
                bool rescale) {
  const double pa = freq[0], pc = freq[1], pg = freq[2], pt = freq[3];
  const double par = freq[4], pcy = freq[5], pgr = freq[6], pty = freq[7];
  for (long j = 0; j < ncols; ++j) {
    const long base = (pair_of != nullptr ? pair_of[j] : 0) * ncat;
    double* o = out + j * ncat * 4;
    bool small = false;
    for (long k = 0; k < ncat; ++k) {
      const double* u = x1 + (j * ncat + k) * 4;
      const double* w = x2 + (j * ncat + k) * 4;
      const f84_factors f1 = pairs1[base + k];
      const f84_factors f2 = pairs2[base + k];
      const double tot1 = pa * u[0] + pc * u[1] + pg * u[2] + pt * u[3];
      const double pur1 = par * u[0] + pgr * u[2];
      const double pyr1 = pcy * u[1] + pty * u[3];
      const double tot2 = pa * w[0] + pc * w[1] + pg * w[2] + pt * w[3];
      const double pur2 = par * w[0] + pgr * w[2];
      const double pyr2 = pcy * w[1] + pty * w[3];
      const double a = (f1.zz * u[0] + f1.zw * pur1 + f1.yy * tot1) * (f2.zz * w[0] + f2.zw * pur2 + f2.yy * tot2);
      const double c = (f1.zz * u[1] + f1.zw * pyr1 + f1.yy * tot1) * (f2.zz * w[1] + f2.zw * pyr2 + f2.yy * tot2);
      const double g = (f1.zz * u[2] + f1.zw * pur1 + f1.yy * tot1) * (f2.zz * w[2] + f2.zw * pur2 + f2.yy * tot2);
      const double t = (f1.zz * u[3] + f1.zw * pyr1 + f1.yy * tot1) * (f2.zz * w[3] + f2.zw * pyr2 + f2.yy * tot2);
      o[k * 4 + 0] = a;
      o[k * 4 + 1] = c;
      o[k * 4 + 2] = g;
      o[k * 4 + 3] = t;
      if (a + c + g + t <= 1e-6) small = true;
    }
    double sc = s1[j] + s2[j];
    if (rescale && small) {
      double mx = 0.0;
      for (long i = 0; i < ncat * 4; ++i) mx = std::max(mx, o[i]);
      // An all-zero column stays zero: the root term then reports it.
      if (mx > 0.0) {
        for (long i = 0; i < ncat * 4; ++i) o[i] /= mx;
        sc += std::log(mx);
      }
    }
    out_scale[j] = sc;
  }
}

// ---------------------------------------------------------- infinite allele

namespace {

struct allele_branch {
  double stay;   // probability of keeping the state
  double reach;  // probability of reaching a given other state
};

allele_branch allele_factors(double v, double f) {
  double e = 1.0 - std::exp(-v);
  double keep = 1.0 - e;
  if (e >= 1.0) {
    e = 1.0;
    keep = 0.0;
  }
  const double g = e * f;
  return {keep + g, g};
}

}  // namespace

double kernel_allele(const double* x1, double s1, const double* x2, double s2, double t1, double t2,
                     long k, double f, double* out) {
  const allele_branch b1 = allele_factors(t1, f);
  const allele_branch b2 = allele_factors(t2, f);
  double sum1 = 0.0, sum2 = 0.0;
  for (long a = 0; a < k; ++a) {
    sum1 += x1[a];
    sum2 += x2[a];
  }
  // sum_b x[b] * (b == a ? stay : reach) = reach * sum + (stay - reach) * x[a]
  double mx = -DBL_MAX;
  for (long a = 0; a < k; ++a) {
    const double v = (b1.reach * sum1 + (b1.stay - b1.reach) * x1[a]) *
                     (b2.reach * sum2 + (b2.stay - b2.reach) * x2[a]);
    out[a] = v;
    mx = std::max(mx, v);
  }
  if (!(mx > 0.0)) return -DBL_MAX;
  for (long a = 0; a < k; ++a) out[a] /= mx;
  return s1 + s2 + std::log(mx);
}

// ---------------------------------------------------------- microsatellite

double kernel_micro(const double* x1, double s1, const double* x2, double s2, const double* P1,
                    const double* P2, long K, long T, double* out, double* tmp) {
  double mx = 0.0;
  const long mid = T - 1;
  for (long a = 0; a < K; ++a) {
    const long lo = std::max(0L, a - T + 1);
    const long hi = std::min(K - 1, a + T - 1);
    double sum1 = 0.0, sum2 = 0.0;
    for (long b = lo; b <= hi; ++b) {
      if (x1[b] > 0.0) sum1 += x1[b] * P1[mid + b - a];
      if (x2[b] > 0.0) sum2 += x2[b] * P2[mid + b - a];
    }
    tmp[a] = sum1 * sum2;
    mx = std::max(mx, tmp[a]);
  }
  if (!(mx > 0.0)) {
    for (long a = 0; a < K; ++a) out[a] = tmp[a];
    return -DBL_MAX;
  }
  for (long a = 0; a < K; ++a) out[a] = tmp[a] / mx;
  return s2 + s1 + std::log(mx);
}

double micro_singlestep(long d, long T, const std::vector<std::vector<double>>& log_steps, double t) {
  if (d >= T || d < 0) return 0.0;
  // A branch of length 0 keeps the repeat number.
  if (!(t > 0.0)) return d == 0 ? 1.0 : 0.0;
  const double h = std::log(t) - std::log(2.0);
  const std::vector<double>& row = log_steps[static_cast<size_t>(d)];
  double sum = 0.0;
  for (long j = 0; j < T; ++j)
    sum += std::exp(static_cast<double>(d + 2 * j) * h - t - row[static_cast<size_t>(j)]);
  return sum;
}

namespace {

// Points of the trapezoid rule over the circle; the rule is exact for the
// Fourier coefficients up to aliasing from changes of N or more repeats.
long multistep_points(long T) { return std::max(512L, 8 * T); }

// Tune below 1: a = 1 would give jumps of unbounded mean.
double multistep_tune(double a) { return std::clamp(a, 0.0, 0.99); }

// Amplitude and phase at angle theta of the characteristic function of the
// change after time t: exp(t (phi(theta) - 1)), with the jump's
// characteristic function phi(theta) = (1 - a) ((cos theta - a) +
// i (2p - 1) sin theta) / (1 + a^2 - 2a cos theta).
inline void multistep_point(double a, double p, double t, double theta, double* amp, double* phase) {
  const double c = std::cos(theta), s = std::sin(theta);
  const double e = 1.0 + a * a - 2.0 * a * c;
  *amp = std::exp(t * ((1.0 - a) * (c - a) / e - 1.0));
  *phase = t * (1.0 - a) * (2.0 * p - 1.0) * s / e;
}

}  // namespace

double micro_multistep(long d, double a, double p, double t) {
  a = multistep_tune(a);
  const long N = multistep_points(std::labs(d) + 1);
  const double step = 2.0 * M_PI / static_cast<double>(N);
  double sum = 0.0;
  for (long i = 0; i < N; ++i) {
    const double theta = -M_PI + static_cast<double>(i) * step;
    double amp, phase;
    multistep_point(a, p, t, theta, &amp, &phase);
    sum += amp * std::cos(phase - static_cast<double>(d) * theta);
  }
  return sum / static_cast<double>(N);
}

void micro_multistep_table(double a, double p, double t, long T, double* P) {
  a = multistep_tune(a);
  const long N = multistep_points(T);
  const long width = 2 * T - 1;
  for (long e = 0; e < width; ++e) P[e] = 0.0;
  const double step = 2.0 * M_PI / static_cast<double>(N);
  for (long i = 0; i < N; ++i) {
    const double theta = -M_PI + static_cast<double>(i) * step;
    double amp, phase;
    multistep_point(a, p, t, theta, &amp, &phase);
    // amp * exp(i (phase - d theta)) for d = -(T - 1), then one rotation by
    // -theta per step of d.
    const double start = phase + static_cast<double>(T - 1) * theta;
    double re = amp * std::cos(start), im = amp * std::sin(start);
    const double wr = std::cos(theta), wi = -std::sin(theta);
    for (long e = 0; e < width; ++e) {
      P[e] += re;
      const double r = re * wr - im * wi;
      im = re * wi + im * wr;
      re = r;
    }
  }
  for (long e = 0; e < width; ++e) P[e] = std::max(0.0, P[e] / static_cast<double>(N));
}

// ---------------------------------------------------------------- Brownian

void kernel_brownian(const double* x1, const double* x2, double l1, double l2, double* out) {
  const double mu1 = x1[0], mu2 = x2[0];
  const double e1 = l1 + x1[1];
  const double e2 = l2 + x2[1];
  const double lam = x1[2] + x2[2];
  double T = e1 + e2;
  double q, w;
  if (T > 0.0) {
    q = (mu1 - mu2) * (mu1 - mu2) / T;
    w = e2 / T;
  } else {
    q = 3.4028234663852886e38;
    T = 1e-20;
    w = 0.5;
  }
  const double ld = -0.5 * (std::log(T) + q) - 0.9189385332046728;
  out[0] = mu1 * w + mu2 * (1.0 - w);
  out[1] = e1 * w;
  out[2] = std::min(ld, 0.0) + lam;
}
