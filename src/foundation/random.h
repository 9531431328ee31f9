// The process-wide random stream (SFMT19937, 64-bit outputs), its seeding,
// uniform draws, gamma, truncated-gamma and beta variates, random windows and
// random permutations.
//
// One stream serves every draw of a run; it is seeded once per sampling run
// (getseed) before the data file is read, so the same seed, options and data
// reproduce a run. Only random subsets of individuals with a seed of their
// own draw from the platform's separate drand48 stream.
#pragma once

#include <cstdint>

struct options;
struct world;

// SFMT19937 state: 156 words of 128 bits, kept as 312 64-bit words (64-bit
// word j holds 32-bit word 2j as its low half and 2j + 1 as its high half),
// and the read index counted in 32-bit words (624 after seeding: the first
// draw refills the state).
constexpr int SFMT_N32 = 624;
constexpr int SFMT_N64 = SFMT_N32 / 2;
struct sfmt {
  uint64_t state[SFMT_N64];
  int idx;
};

// The process-wide stream.
extern sfmt sfmt_stream;

// Name of the generator for the options echo: an 80-byte zeroed block that
// `main` allocates; getseed writes into it.
extern char *generator;

// Seeds `s` from one 32-bit integer (with the period certification).
void sfmt_init_gen_rand(sfmt *s, uint32_t seed);
// Refills the whole state by the recursion.
void sfmt_gen_rand_all(sfmt *s);
// The same refill one 64-bit half at a time: the yardstick of the tests.
void sfmt_gen_rand_all_plain(sfmt *s);
// Next 64-bit output (low half the lower-addressed 32-bit word).
inline uint64_t sfmt_genrand_uint64(sfmt *s) {
  if (s->idx >= SFMT_N32) {
    sfmt_gen_rand_all(s);
    s->idx = 0;
  }
  uint64_t r = s->state[s->idx / 2];
  s->idx += 2;
  return r;
}

// Seeds the stream from the options: seed_method 0 draws an automatic seed,
// 1 and 2 keep `seed`, another value is the internal error
// "Error: Seed value not defined". `seed_used` keeps the full seed; only its
// low 32 bits seed the stream. With 2 or more heated chains one output per
// chain is drawn and discarded. A positive random subset with a non-zero
// subset seed seeds drand48 with its low 32 bits.
void getseed(options *o);
// Automatic seed: 4 bytes of /dev/urandom, else (also for 0) the time of
// day's seconds plus microseconds.
uint32_t random_seed();

// Uniform double in [0, 1]: next output x 2^-64 (exactly 1 for the largest
// outputs).
inline double randum() {
  uint64_t x = sfmt_genrand_uint64(&sfmt_stream);
  // The nearest double of x: both halves convert exactly and their sum is
  // rounded once, without the sign-bit branch of an unsigned conversion.
  double nearest = static_cast<double>(static_cast<int64_t>(x >> 32)) * 0x1p32 +
                   static_cast<double>(static_cast<int64_t>(x & 0xffffffffU));
  return nearest * 0x1p-64;
}
// Uniform integer in [a, b].
long random_integer(long a, long b);

// Gamma variate of `shape` (>= 1), scale 1, by the method of Marsaglia and
// Tsang (normal draws from normal_rand).
double __gamma_rand(double shape);
// Gamma variate of `shape` and `scale` strictly between `lower` and `upper`.
// Rejection is bounded; past the bound the value comes from the inverse
// distribution function of the truncated gamma and a warning is recorded.
double trunc_gamma_rand(double shape, double scale, double lower, double upper);
// Records in the cold chain's stored warnings how many variates came from
// the inverse distribution function (print_stored_warnings calls it).
void record_random_fallbacks(world *w);
// Beta(a, b) variate.
double random_beta(double a, double b);

// Start positions of `count` windows of `length` sites in `total` sites,
// sorted ascending; dropped (overlapping) draws leave zeros. With length <= 0
// one entry stays 0 and the others are random cut points. `*starts` must be
// null; the array comes from VORSAN_calloc.
void assign_random_startsites(long **starts, long total, long length, long count);

// Puts the n values of `array` into a uniformly random order in place, with
// random_integer; n <= 0 leaves it unchanged.
void jumble(long *array, long n);
// The same drawn from the drand48 stream.
void jumble_ownseed(long *array, long n);
