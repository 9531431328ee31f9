#include "foundation/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "config/options.h"
#include "foundation/numerics.h"
#include "sampler/world.h"

namespace {

// The published reference outputs; a copy in the test data keeps a clone of
// the repository self-contained.
std::vector<uint64_t> reference_outputs() {
  const std::string name = "/sfmt19937-uint64-seed4321.txt";
  std::ifstream in(std::string(TOLVARY_SHARED_VECTORS) + name);
  if (!in) in.open(std::string(TOLVARY_TEST_DATA) + name);
  std::vector<uint64_t> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    values.push_back(std::stoull(line));
  }
  return values;
}

// An option record with the seeding fields set; the rest stays default.
options seeded_options(short method, long seed, long chains) {
  options o{};
  o.seed_method = method;
  o.seed = seed;
  o.heated_chains = chains;
  o.random_subset = 0;
  o.random_subset_seed = -1;
  return o;
}

}  // namespace

TEST(Sfmt, ReproducesTheThousandReferenceOutputsAcrossRefills) {
  std::vector<uint64_t> expected = reference_outputs();
  ASSERT_EQ(expected.size(), 1000u);
  sfmt s;
  sfmt_init_gen_rand(&s, 4321);
  EXPECT_EQ(s.idx, SFMT_N32);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(sfmt_genrand_uint64(&s), expected[i]) << "output " << i;
  }
}

// The refill on whole 128-bit words against the one on 64-bit halves: the
// states after many refills from several seeds, and from states whose lane
// and byte shifts carry set bits across every boundary (all ones, one word
// of alternating bits), must agree word for word.
TEST(Sfmt, WholeWordRefillEqualsTheRefillByHalves) {
  struct start {
    const char *name;
    uint32_t seed;
    uint64_t fill;  // 0: the seeded state, else every word set to it
  };
  const std::vector<start> starts = {{"seed 1", 1, 0},
                                     {"seed 4321", 4321, 0},
                                     {"seed 2^32 - 1", 0xffffffffU, 0},
                                     {"all ones", 1, ~uint64_t{0}},
                                     {"alternating bits", 1, 0xaaaaaaaa55555555ULL}};
  for (const start &st : starts) {
    SCOPED_TRACE(st.name);
    sfmt fast, plain;
    sfmt_init_gen_rand(&fast, st.seed);
    if (st.fill != 0)
      for (uint64_t &w : fast.state) w = st.fill;
    plain = fast;
    for (int refill = 0; refill < 40; ++refill) {
      sfmt_gen_rand_all(&fast);
      sfmt_gen_rand_all_plain(&plain);
      for (int j = 0; j < SFMT_N64; ++j) ASSERT_EQ(fast.state[j], plain.state[j]) << "refill " << refill << " word " << j;
    }
  }
}

TEST(Seeding, OnlyTheLowBitsSeedAndSeedUsedKeepsTheFullValue) {
  std::vector<uint64_t> expected = reference_outputs();
  const long high = (7L << 32) + 4321;
  options o = seeded_options(2, high, 1);
  getseed(&o);
  EXPECT_EQ(o.seed, high);
  EXPECT_EQ(o.seed_used, high);
  EXPECT_EQ(randum(), static_cast<double>(expected[0]) * 0x1p-64);

  // Seed-file seeds are kept as given too.
  options file = seeded_options(1, 12345, 1);
  getseed(&file);
  EXPECT_EQ(file.seed_used, 12345);

  // With 4 chains one output per chain is burnt off: the first draw is the fifth.
  options chains = seeded_options(2, 4321, 4);
  getseed(&chains);
  EXPECT_EQ(sfmt_genrand_uint64(&sfmt_stream), expected[4]);

  // The automatic seed is a 32-bit value and becomes the seed used.
  options automatic = seeded_options(0, -5, 1);
  getseed(&automatic);
  EXPECT_GE(automatic.seed, 0);
  EXPECT_LE(automatic.seed, 0xffffffffL);
  EXPECT_EQ(automatic.seed_used, automatic.seed);
}

TEST(Seeding, UnknownMethodIsAnInternalError) {
  options o = seeded_options(3, 1, 1);
  EXPECT_EXIT(getseed(&o), ::testing::ExitedWithCode(1), "");
}

TEST(Seeding, SubsetSeedSeedsTheSeparateStream) {
  options o = seeded_options(2, 1, 1);
  o.random_subset = 5;
  o.random_subset_seed = (3L << 32) + 99;
  getseed(&o);
  double first = drand48();
  srand48(99);
  EXPECT_EQ(first, drand48());
}

TEST(Uniforms, IntegersStayInRangeAlsoWhenTheDrawIsExactlyOne) {
  sfmt_init_gen_rand(&sfmt_stream, 1);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(random_integer(3, 3), 3);
  // Force the largest output: randum() gives exactly 1.
  sfmt_gen_rand_all(&sfmt_stream);
  sfmt_stream.state[0] = sfmt_stream.state[1] = ~uint64_t{0};
  sfmt_stream.idx = 0;
  EXPECT_EQ(randum(), 1.0);
  EXPECT_EQ(random_integer(0, 9), 9);
  std::set<long> seen;
  for (int i = 0; i < 2000; ++i) {
    long v = random_integer(0, 9);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 9);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 10u);
}

TEST(Variates, GammaAndBetaHaveTheirMeans) {
  sfmt_init_gen_rand(&sfmt_stream, 77);
  const int n = 20000;
  struct gamma_case {
    double shape;
  } cases[] = {{1.0}, {2.5}, {0.3}};
  for (auto c : cases) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      double x = __gamma_rand(c.shape);
      ASSERT_GT(x, 0.0);
      sum += x;
    }
    // Standard error of the mean is sqrt(shape / n).
    EXPECT_NEAR(sum / n, c.shape, 5.0 * std::sqrt(c.shape / n)) << "shape " << c.shape;
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += random_beta(2.0, 0.5);
  EXPECT_NEAR(sum / n, 0.8, 0.01);
}

TEST(Variates, TruncatedGammaStaysStrictlyInsideItsInterval) {
  sfmt_init_gen_rand(&sfmt_stream, 5);
  for (int i = 0; i < 5000; ++i) {
    double x = trunc_gamma_rand(0.5, 2.0, 0.1, 0.3);
    ASSERT_GT(x, 0.1);
    ASSERT_LT(x, 0.3);
  }
}

TEST(Variates, TruncatedGammaWithoutMassEndsThroughTheInverseDistribution) {
  // P(50 < X < 51) is about 1e-22 for a unit exponential: rejection alone
  // would never end. The fallback draws follow the truncated density, which
  // here is nearly exponential on (50, 51): mean about 50.42.
  sfmt_init_gen_rand(&sfmt_stream, 9);
  double sum = 0.0;
  const int n = 200;
  for (int i = 0; i < n; ++i) {
    double x = trunc_gamma_rand(1.0, 1.0, 50.0, 51.0);
    ASSERT_GT(x, 50.0);
    ASSERT_LT(x, 51.0);
    sum += x;
  }
  EXPECT_NEAR(sum / n, 51.0 - 1.0 / (std::exp(1.0) - 1.0), 0.06);

  // The fallbacks are reported once in the cold chain's stored warnings.
  world cold;
  cold.cold = 1;
  record_random_fallbacks(&cold);
  EXPECT_EQ(cold.warningstore.rfind("200 truncated gamma variates found no value inside their prior range", 0), 0u)
      << cold.warningstore;
  world again;
  again.cold = 1;
  record_random_fallbacks(&again);
  EXPECT_EQ(again.warningstore, "");
}

// A shape or bound that is NaN, infinite or not positive ends every sampler
// (each within a second, in a child), with NaN where no variate exists.
TEST(Variates, NonFiniteOrNonPositiveShapesReturn) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct variate_case {
    const char *call;
    std::function<double()> f;
    bool is_nan;  // the result must be NaN (else it must be a number)
  } cases[] = {
      {"__gamma_rand(NaN)", [=] { return __gamma_rand(nan); }, true},
      {"__gamma_rand(-inf)", [=] { return __gamma_rand(-inf); }, true},
      {"__gamma_rand(-1e20)", [] { return __gamma_rand(-1e20); }, true},
      {"__gamma_rand(0)", [] { return __gamma_rand(0.0); }, false},
      {"__gamma_rand(inf)", [=] { return __gamma_rand(inf); }, false},
      {"trunc_gamma_rand(NaN, 1, 0, 1)", [=] { return trunc_gamma_rand(nan, 1.0, 0.0, 1.0); }, true},
      {"trunc_gamma_rand(2, NaN, 0, 1)", [=] { return trunc_gamma_rand(2.0, nan, 0.0, 1.0); }, true},
      {"trunc_gamma_rand(2, 1, NaN, NaN)", [=] { return trunc_gamma_rand(2.0, 1.0, nan, nan); }, true},
      {"trunc_gamma_rand(2, 1, 1e300, inf)", [=] { return trunc_gamma_rand(2.0, 1.0, 1e300, inf); }, false},
      {"random_beta(NaN, 1)", [=] { return random_beta(nan, 1.0); }, true},
      {"random_beta(-inf, 1)", [=] { return random_beta(-inf, 1.0); }, true},
  };
  for (const auto &c : cases) {
    timed_value v = value_within(1, [&] {
      sfmt_init_gen_rand(&sfmt_stream, 3);
      return c.f();
    });
    EXPECT_TRUE(v.returned) << c.call << " did not return";
    if (v.returned) {
      EXPECT_EQ(std::isnan(v.value), c.is_nan) << c.call << " gave " << v.value;
    }
  }
}

TEST(Permutations, JumbleGivesEveryOrderAndKeepsTheValues) {
  sfmt_init_gen_rand(&sfmt_stream, 11);
  long one[] = {42};
  jumble(one, 1);
  EXPECT_EQ(one[0], 42);
  std::set<std::vector<long>> orders;
  for (int i = 0; i < 600; ++i) {
    std::vector<long> v = {1, 2, 3};
    jumble(v.data(), 3);
    std::vector<long> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<long>{1, 2, 3}));
    orders.insert(v);
  }
  EXPECT_EQ(orders.size(), 6u);
  srand48(3);
  std::set<std::vector<long>> own;
  for (int i = 0; i < 600; ++i) {
    std::vector<long> v = {1, 2, 3};
    jumble_ownseed(v.data(), 3);
    own.insert(v);
  }
  EXPECT_EQ(own.size(), 6u);
  long none[] = {5, 6};
  jumble(none, 0);
  EXPECT_EQ(none[0], 5);
}

TEST(Windows, StartsAreSortedApartOrZeroFilled) {
  sfmt_init_gen_rand(&sfmt_stream, 13);
  for (int trial = 0; trial < 200; ++trial) {
    long *starts = nullptr;
    assign_random_startsites(&starts, 1000, 100, 3);
    ASSERT_TRUE(std::is_sorted(starts, starts + 3));
    long zeros = 0;
    while (zeros < 3 && starts[zeros] == 0) ++zeros;
    for (long i = zeros; i < 3; ++i) {
      ASSERT_LE(starts[i], 899);
      if (i > zeros) {
        ASSERT_GE(starts[i] - starts[i - 1], 100);
      }
    }
    free(starts);
  }
  // Length 0: a leading 0 and count - 1 cut points.
  long *cuts = nullptr;
  assign_random_startsites(&cuts, 1000, 0, 4);
  EXPECT_EQ(cuts[0], 0);
  EXPECT_TRUE(std::is_sorted(cuts, cuts + 4));
  EXPECT_LE(cuts[3], 999);
  free(cuts);
}
