// The process-wide random stream and the variates built on it.
#include "foundation/random.h"

#include <sys/time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bayes/prior.h"
#include "config/options.h"
#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "foundation/numerics.h"
#include "foundation/sorting.h"

sfmt sfmt_stream;

namespace {

// SFMT19937 parameters (POS1 in 128-bit words; shifts SL1, SR1 within 32-bit
// lanes; SL2, SR2 in bytes of the whole 128-bit word).
constexpr int N128 = SFMT_N32 / 4;
constexpr int POS1 = 122;
constexpr int SL1 = 18;
constexpr int SL2 = 1;
constexpr int SR1 = 11;
constexpr int SR2 = 1;
constexpr uint32_t MSK[4] = {0xdfffffefU, 0xddfecb7fU, 0xbffaffffU, 0xbffffff6U};
constexpr uint32_t PARITY[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};

// The lane operations done on two 32-bit lanes at once: the masks drop the
// bits that a 64-bit shift moves from one lane into the other.
constexpr uint64_t lane_pair(uint32_t low, uint32_t high) { return (uint64_t{high} << 32) | low; }
constexpr uint64_t SR1_MASK_LO = lane_pair(MSK[0], MSK[1]) & lane_pair(0xffffffffU >> SR1, 0xffffffffU >> SR1);
constexpr uint64_t SR1_MASK_HI = lane_pair(MSK[2], MSK[3]) & lane_pair(0xffffffffU >> SR1, 0xffffffffU >> SR1);
constexpr uint64_t SL1_MASK = lane_pair(0xffffffffU << SL1, 0xffffffffU << SL1);

// Word i of 128 bits is state[2i] (low) and state[2i + 1] (high). The new
// word from a, b and the two previous new words c and d; c and d stay in
// registers across the refill loop.
struct word128 {
  uint64_t lo, hi;
};

inline word128 do_recursion(const uint64_t *a, const uint64_t *b, word128 c, word128 d) {
  // a shifted left by SL2 bytes and c shifted right by SR2 bytes, as 128-bit numbers.
  uint64_t al = a[0] << (SL2 * 8);
  uint64_t ah = (a[1] << (SL2 * 8)) | (a[0] >> (64 - SL2 * 8));
  uint64_t cl = (c.lo >> (SR2 * 8)) | (c.hi << (64 - SR2 * 8));
  uint64_t ch = c.hi >> (SR2 * 8);
  return {a[0] ^ al ^ ((b[0] >> SR1) & SR1_MASK_LO) ^ cl ^ ((d.lo << SL1) & SL1_MASK),
          a[1] ^ ah ^ ((b[1] >> SR1) & SR1_MASK_HI) ^ ch ^ ((d.hi << SL1) & SL1_MASK)};
}

inline uint32_t word32(const sfmt *s, int i) {
  return static_cast<uint32_t>(s->state[i / 2] >> (32 * (i % 2)));
}

inline void set_word32(sfmt *s, int i, uint32_t v) {
  int shift = 32 * (i % 2);
  s->state[i / 2] = (s->state[i / 2] & ~(uint64_t{0xffffffffU} << shift)) | (uint64_t{v} << shift);
}

// Fallback counters of the bounded rejection loops, reported once at the end
// through the stored warnings.
long gamma_fallbacks = 0;
long trunc_gamma_fallbacks = 0;

// Rejection attempts before a variate is taken from the inverse distribution
// function instead. Marsaglia-Tsang accepts over 95% of its attempts, so the
// bound is only reached when something is degenerate.
constexpr long gamma_attempts = 1000;
constexpr long trunc_gamma_attempts = 10000;

// Finds x in [lo, hi] where the increasing function f reaches `target`, by
// bisection.
template <class F>
double bisect(F f, double target, double lo, double hi) {
  for (int i = 0; i < 300 && hi - lo > 1e-15 * hi; ++i) {
    double mid = 0.5 * (lo + hi);
    if (f(mid) < target) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// A unit-scale gamma variate restricted to (lo, hi) (hi may be infinite) by
// the inverse distribution function. The lower tail is handled through
// ln P, the upper through ln(1 - P), so that intervals far out in either tail
// still get their exact truncated distribution.
double truncated_gamma_inverse(double shape, double lo, double hi, double u) {
  if (!std::isfinite(hi)) {
    hi = lo > 1.0 ? 2.0 * lo : 2.0;
    while (logupperincompletegamma(hi, shape) > std::log1p(-u) + logupperincompletegamma(lo, shape) &&
           hi < 1e300) {
      hi *= 2.0;
    }
  }
  double p_hi = incompletegamma(hi, shape);
  if (p_hi <= 0.5) {
    // Lower tail: ln P(x) = ln(P(lo) + u (P(hi) - P(lo))).
    double lplo = lo > 0.0 ? logincompletegamma(lo, shape) : -HUGE_VAL;
    double lphi = logincompletegamma(hi, shape);
    double target = lphi + std::log(u + (1.0 - u) * std::exp(lplo - lphi));
    return bisect([shape](double x) { return logincompletegamma(x, shape); }, target, lo, hi);
  }
  // Upper tail: ln Q(x) = ln(Q(lo) - u (Q(lo) - Q(hi))); -ln Q increases.
  double lqlo = logupperincompletegamma(lo, shape);
  double lqhi = logupperincompletegamma(hi, shape);
  double target = lqlo + std::log1p(-u * (1.0 - std::exp(lqhi - lqlo)));
  return bisect([shape](double x) { return -logupperincompletegamma(x, shape); }, -target, lo, hi);
}

// Unit-scale gamma of any positive shape: below 1 boosted by u^(1/shape).
double unit_gamma(double shape) {
  if (shape < 1.0) {
    double g = __gamma_rand(shape + 1.0);
    return g * std::pow(randum(), 1.0 / shape);
  }
  return __gamma_rand(shape);
}

}  // namespace

void sfmt_init_gen_rand(sfmt *s, uint32_t seed) {
  uint32_t previous = seed;
  set_word32(s, 0, seed);
  for (int i = 1; i < SFMT_N32; ++i) {
    previous = 1812433253U * (previous ^ (previous >> 30)) + static_cast<uint32_t>(i);
    set_word32(s, i, previous);
  }
  s->idx = SFMT_N32;
  // Period certification.
  uint32_t inner = 0;
  for (int k = 0; k < 4; ++k) inner ^= word32(s, k) & PARITY[k];
  for (int shift = 16; shift > 0; shift >>= 1) inner ^= inner >> shift;
  if ((inner & 1U) == 1U) return;
  for (int k = 0; k < 4; ++k) {
    uint32_t work = 1U;
    for (int bit = 0; bit < 32; ++bit, work <<= 1) {
      if ((work & PARITY[k]) != 0) {
        set_word32(s, k, word32(s, k) ^ work);
        return;
      }
    }
  }
}

#if defined(__SSE2__)
// The recursion on whole 128-bit words: byte shifts of the word and bit
// shifts within its four 32-bit lanes are single instructions here.
void sfmt_gen_rand_all(sfmt *s) {
  uint64_t *w = s->state;
  const __m128i mask = _mm_set_epi32(static_cast<int>(MSK[3]), static_cast<int>(MSK[2]), static_cast<int>(MSK[1]),
                                     static_cast<int>(MSK[0]));
  auto at = [w](int i) { return reinterpret_cast<__m128i *>(w + i * 2); };
  auto step = [mask](__m128i a, __m128i b, __m128i c, __m128i d) {
    __m128i z = _mm_xor_si128(_mm_srli_si128(c, SR2), a);
    z = _mm_xor_si128(z, _mm_slli_epi32(d, SL1));
    z = _mm_xor_si128(z, _mm_slli_si128(a, SL2));
    return _mm_xor_si128(z, _mm_and_si128(_mm_srli_epi32(b, SR1), mask));
  };
  __m128i c = _mm_loadu_si128(at(N128 - 2));
  __m128i d = _mm_loadu_si128(at(N128 - 1));
  int i = 0;
  for (; i < N128 - POS1; ++i) {
    const __m128i r = step(_mm_loadu_si128(at(i)), _mm_loadu_si128(at(i + POS1)), c, d);
    _mm_storeu_si128(at(i), r);
    c = d;
    d = r;
  }
  for (; i < N128; ++i) {
    const __m128i r = step(_mm_loadu_si128(at(i)), _mm_loadu_si128(at(i + POS1 - N128)), c, d);
    _mm_storeu_si128(at(i), r);
    c = d;
    d = r;
  }
}
#else
void sfmt_gen_rand_all(sfmt *s) { sfmt_gen_rand_all_plain(s); }
#endif

void sfmt_gen_rand_all_plain(sfmt *s) {
  uint64_t *w = s->state;
  word128 c{w[(N128 - 2) * 2], w[(N128 - 2) * 2 + 1]};
  word128 d{w[(N128 - 1) * 2], w[(N128 - 1) * 2 + 1]};
  int i = 0;
  for (; i < N128 - POS1; ++i) {
    word128 r = do_recursion(&w[i * 2], &w[(i + POS1) * 2], c, d);
    w[i * 2] = r.lo;
    w[i * 2 + 1] = r.hi;
    c = d;
    d = r;
  }
  for (; i < N128; ++i) {
    word128 r = do_recursion(&w[i * 2], &w[(i + POS1 - N128) * 2], c, d);
    w[i * 2] = r.lo;
    w[i * 2 + 1] = r.hi;
    c = d;
    d = r;
  }
}

uint32_t random_seed() {
  uint32_t value = 0;
  FILE *device = fopen("/dev/urandom", "r");
  if (device != nullptr) {
    if (fread(&value, sizeof value, 1, device) != 1) value = 0;
    fclose(device);
  }
  if (value == 0) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    value = static_cast<uint32_t>(now.tv_sec) + static_cast<uint32_t>(now.tv_usec);
  }
  return value;
}

void getseed(options *o) {
  if (generator != nullptr) {
    snprintf(generator, 80, "%s", "Pseudo-random number generator: Mersenne-Twister");
  }
  switch (o->seed_method) {
    case 0:
      o->seed = static_cast<long>(random_seed());
      break;
    case 1:
    case 2:
      break;
    default:
      SIG_ERROR("Error: Seed value not defined");
  }
  o->seed_used = o->seed;
  sfmt_init_gen_rand(&sfmt_stream, static_cast<uint32_t>(static_cast<unsigned long>(o->seed)));
  if (o->heated_chains >= 2) {
    // One output per chain, discarded; it shifts everything the run draws.
    for (long i = 0; i < o->heated_chains; ++i) (void)sfmt_genrand_uint64(&sfmt_stream);
  }
  if (o->random_subset > 0 && o->random_subset_seed != 0) {
    srand48(static_cast<long>(static_cast<uint32_t>(static_cast<unsigned long>(o->random_subset_seed))));
  }
}

long random_integer(long a, long b) {
  double u = randum();
  long e = static_cast<long>(static_cast<double>(b - a + 1) * u);
  if (e < 0) return a;
  long result = a + e;
  return result > b ? b : result;
}

double __gamma_rand(double shape) {
  // A negative or NaN shape has no variate (and boosting it by 1 would never
  // reach 1 for a huge negative one).
  if (!(shape >= 0.0)) return NAN;
  // The method needs shape >= 1; a smaller shape is boosted instead of
  // letting d = shape - 1/3 go non-positive.
  if (shape < 1.0) return unit_gamma(shape);
  double d = shape - 1.0 / 3.0;
  double c = 1.0 / std::sqrt(9.0 * d);
  for (long attempt = 0; attempt < gamma_attempts; ++attempt) {
    double z, v;
    do {
      z = normal_rand();
      v = 1.0 + c * z;
    } while (v <= 0.0 && ++attempt < gamma_attempts);
    if (v <= 0.0) break;
    v = v * v * v;
    double u = randum();
    double z2 = z * z;
    if (1.0 - 0.0331 * z2 * z2 > u) return d * v;
    if (std::log(u) < 0.5 * z2 + d * (1.0 - v + std::log(v))) return d * v;
  }
  ++gamma_fallbacks;
  return truncated_gamma_inverse(shape, 0.0, HUGE_VAL, randum());
}

double trunc_gamma_rand(double shape, double scale, double lower, double upper) {
  if (!(shape >= 0.0) || std::isnan(scale)) return NAN;
  for (long attempt = 0; attempt < trunc_gamma_attempts; ++attempt) {
    double x;
    if (shape < 1.0) {
      double g = __gamma_rand(shape + 1.0);
      x = g * std::pow(randum(), 1.0 / shape) * scale;
    } else {
      x = __gamma_rand(shape) * scale;
    }
    if (lower < x && x < upper) return x;
  }
  // The interval holds (almost) no mass: invert the truncated distribution.
  ++trunc_gamma_fallbacks;
  double lo = lower > 0.0 ? lower / scale : 0.0;
  double hi = upper / scale;
  if (!(lo < hi)) return lower;
  double x = scale * truncated_gamma_inverse(shape, lo, hi, randum());
  if (!(lower < x && x < upper)) x = 0.5 * (std::fmax(lower, 0.0) + upper);
  return x;
}

double random_beta(double a, double b) {
  double x = unit_gamma(a);
  double y = unit_gamma(b);
  return x / (x + y);
}

void assign_random_startsites(long **starts, long total, long length, long count) {
  long *s = static_cast<long *>(MYCALLOC(static_cast<unsigned long>(count > 0 ? count : 0), sizeof(long)));
  *starts = s;
  long draws = length > 0 ? count : count - 1;
  long accepted = 0;
  for (long i = 0; i < draws; ++i) {
    long o = static_cast<long>(static_cast<double>(total - length) * randum());
    if (o > total - length - 1) o = total - length - 1;
    if (o < 0) o = 0;
    bool dropped = false;
    for (long j = 0; j < accepted; ++j) {
      if (o < s[j] + length && o >= s[j] - length) {
        dropped = true;
        break;
      }
    }
    if (!dropped) s[accepted++] = o;
  }
  if (count > 1) qsort(s, static_cast<size_t>(count), sizeof(long), longcmp);
}

namespace {

template <class Draw>
void permute(long *array, long n, Draw draw) {
  if (n <= 0) return;
  long *copy = static_cast<long *>(MYCALLOC(static_cast<unsigned long>(n), sizeof(long)));
  memcpy(copy, array, static_cast<size_t>(n) * sizeof(long));
  long next = 0;
  for (long k = n - 1; k >= 0; --k) {
    long i = draw(k);
    array[next++] = copy[i];
    copy[i] = copy[k];
  }
  free(copy);
}

}  // namespace

void jumble(long *array, long n) {
  permute(array, n, [](long k) { return random_integer(0, k); });
}

void jumble_ownseed(long *array, long n) {
  permute(array, n, [](long k) {
    long i = static_cast<long>(static_cast<double>(k + 1) * drand48());
    return i > k ? k : i;
  });
}

void record_random_fallbacks(world *w) {
  if (gamma_fallbacks > 0) {
    record_warnings(w,
                    "%li gamma variates found no acceptable value after %li tries and were taken "
                    "from the inverse distribution function",
                    gamma_fallbacks, gamma_attempts);
    gamma_fallbacks = 0;
  }
  if (trunc_gamma_fallbacks > 0) {
    record_warnings(w,
                    "%li truncated gamma variates found no value inside their prior range after "
                    "%li tries and were taken from the inverse distribution function; check the "
                    "prior ranges",
                    trunc_gamma_fallbacks, trunc_gamma_attempts);
    trunc_gamma_fallbacks = 0;
  }
}
