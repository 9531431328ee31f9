// The to_chars formatter of the sample files against printf, the formatter
// it replaces: every value and every precision the files use must give the
// same characters, so files written before and after read the same.
#include "foundation/numfmt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_fixed(double value, int decimals) {
  std::vector<char> text(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", decimals, value)) + 1);
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

std::string fast_fixed(double value, int decimals) {
  std::string out;
  append_fixed(out, value, decimals);
  return out;
}

// Collects the disagreements (the first few in full) so that one failure
// names its value, its precision and both texts.
struct mismatches {
  long count = 0;
  std::string shown;
  void check(double value, int decimals) {
    const std::string want = printf_fixed(value, decimals), got = fast_fixed(value, decimals);
    if (want == got) return;
    if (++count <= 10) {
      char head[80];
      std::snprintf(head, sizeof head, "%a with %d decimals: ", value, decimals);
      shown += head + want + " | " + got + "\n";
    }
  }
};

double from_bits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Signed zeros, the subnormal and normal extremes, infinities and NaNs of
// both signs, integers beyond 2^53 and around 2^63, values on either side of
// a power of ten, and negatives that round to zero.
std::vector<double> edge_values() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v = {0.0, -0.0, inf, -inf, nan, -nan, from_bits(0x7ff8000000000001ULL),
                           from_bits(0xfff4000000000000ULL), DBL_MIN, -DBL_MIN, DBL_TRUE_MIN,
                           -DBL_TRUE_MIN, DBL_MIN / 3.0, DBL_MAX, -DBL_MAX, 1e-300, -1e-300, 1e300,
                           -1e300, 9007199254740992.0, 9007199254740993.0, -9007199254740994.0,
                           9.2233720368547758e18, 1.8446744073709552e19, 1e22, 1e23, 123456789012345678.0,
                           -1e-7, -4e-7, -5e-7, -6e-7, 1e-15, 1.0000000000000001e-15, 0.1, 0.3, 2.0 / 3.0,
                           -12.5, 276000.0, -1234.5678905, 0.99999999999999989, 9.9999999999999995};
  for (int e = -20; e <= 22; ++e) {
    const double p = std::pow(10.0, e);
    for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, inf), 0.5 * p, 5.0 * p, 9.5 * p})
      v.push_back(x);
  }
  return v;
}

}  // namespace

// Every precision a column can take (0 to 20 decimals and printf's default),
// long ones past the fast buffer, and text appended behind what the line
// already holds.
TEST(FixedText, EdgeValuesMatchPrintfAtEveryPrecision) {
  mismatches m;
  std::vector<int> precisions = {-1, 30, 60, 99, 100, 101, 350};
  for (int d = 0; d <= 20; ++d) precisions.push_back(d);
  for (const double x : edge_values())
    for (const int d : precisions) m.check(x, d);
  EXPECT_EQ(m.count, 0) << m.shown;

  std::string line = "400\t1";
  append_fixed(line, -0.0, 6);
  line += '\t';
  append_fixed(line, 1e300, 5);
  EXPECT_EQ(line, "400\t1-0.000000\t" + printf_fixed(1e300, 5));
  EXPECT_EQ(printf_fixed(1e300, 5).size(), 307u);
}

// Exact binary ties at d decimals, (2k+1) / 2^(d+1) (their last digit is a
// 5 followed by nothing), round to the even digit; the doubles next to them
// round away from the tie. Both with whole parts and signs.
TEST(FixedText, DecimalTiesRoundToEvenAndTheirNeighboursAwayFromThem) {
  EXPECT_EQ(fast_fixed(0.125, 2), "0.12");
  EXPECT_EQ(fast_fixed(0.375, 2), "0.38");
  EXPECT_EQ(fast_fixed(2.5, 0), "2");
  EXPECT_EQ(fast_fixed(-3.5, 0), "-4");
  EXPECT_EQ(fast_fixed(std::nextafter(0.125, 1.0), 2), "0.13");
  mismatches m;
  std::mt19937_64 random(18);
  for (int d = 0; d <= 20; ++d)
    for (int i = 0; i < 400; ++i) {
      const double k = static_cast<double>(random() % (1u << 20));
      const double whole = static_cast<double>(random() % 100000);
      const double tie = (2.0 * k + 1.0) * std::ldexp(1.0, -(d + 1));
      for (const double x : {tie, whole + tie, -(whole + tie)})
        for (const double y : {x, std::nextafter(x, -INFINITY), std::nextafter(x, INFINITY)}) m.check(y, d);
    }
  EXPECT_EQ(m.count, 0) << m.shown;
}

// Random doubles over every decade a double has (random mantissa, decade
// and sign), and random bit patterns, which cover the exponents evenly.
TEST(FixedText, RandomValuesOverAllMagnitudesMatchPrintf) {
  mismatches m;
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> decade(-323, 307), decimals(0, 20);
  for (int i = 0; i < 60000; ++i) {
    const double x = (random() & 1 ? -1.0 : 1.0) * mantissa(random) * std::pow(10.0, decade(random));
    m.check(x, decimals(random));
    m.check(x, 6);
  }
  for (int i = 0; i < 60000; ++i) m.check(from_bits(random()), decimals(random));
  // The magnitudes of the files' columns: log likelihoods, tree lengths and
  // parameters from 1e-12 to 1e6.
  std::uniform_real_distribution<double> column(-12.0, 6.0);
  for (int i = 0; i < 60000; ++i) {
    const double x = std::pow(10.0, column(random));
    m.check(x, decimals(random));
    m.check(-x * 1000.0, 6);
  }
  EXPECT_EQ(m.count, 0) << m.shown;
}

TEST(LongText, MatchesPrintfFromTheSmallestToTheLargest) {
  std::vector<long> values = {0, 1, -1, 9, 10, -10, LONG_MAX, LONG_MIN, LONG_MIN + 1, INT_MAX, INT_MIN};
  for (long p = 1; p <= LONG_MAX / 10; p *= 10)
    for (long x : {p - 1, p, p + 1, -p}) values.push_back(x);
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<long>(random()) >> (random() % 63));
  for (const long x : values) {
    char want[32];
    std::snprintf(want, sizeof want, "%ld", x);
    std::string got = "\t";
    append_long(got, x);
    EXPECT_EQ(got, std::string("\t") + want);
  }
}
