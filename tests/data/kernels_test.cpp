// Likelihood kernels against values computed by hand and against the plain
// reference loop.
#include "data/kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <random>
#include <vector>

namespace {

const double kQuarter[4] = {0.25, 0.25, 0.25, 0.25};

TEST(Tn93Matrix, ZeroBranchIsIdentity) {
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  double P[16];
  tn93_matrix(P, pi, 0.0, 0.7, 1.3, 1.0);
  for (int s = 0; s < 4; ++s)
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(P[s * 4 + t], s == t ? 1.0 : 0.0, 1e-15);
}

TEST(Tn93Matrix, EqualFrequenciesUnitParameters) {
  double P[16];
  for (double t : {0.1, 0.5, 2.0}) {
    tn93_matrix(P, kQuarter, t, 1.0, 1.0, 1.0);
    EXPECT_NEAR(P[0], 0.25 + 0.25 * std::exp(-t) + 0.5 * std::exp(-2 * t), 1e-14);
    EXPECT_NEAR(P[2], 0.25 + 0.25 * std::exp(-t) - 0.5 * std::exp(-2 * t), 1e-14);
    EXPECT_NEAR(P[1], 0.25 * (1 - std::exp(-t)), 1e-14);
  }
  tn93_matrix(P, kQuarter, 50.0, 1.0, 1.0, 1.0);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(P[i], 0.25, 1e-15);
  // Past the exponent cap the values are used as they come.
  tn93_matrix(P, kQuarter, 200.0, 1.0, 1.0, 1.0);
  EXPECT_NEAR(P[0], 0.5, 1e-15);
  EXPECT_NEAR(P[1], 0.25, 1e-15);
  EXPECT_NEAR(P[2], 0.25, 1e-15);
  EXPECT_NEAR(P[3], 0.25, 1e-15);
}

TEST(Tn93Matrix, RowsSumToOneAndMatchChapmanKolmogorov) {
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  double A[16], B[16], C[16];
  tn93_matrix(A, pi, 0.3, 0.7, 1.3, 1.0);
  tn93_matrix(B, pi, 0.5, 0.7, 1.3, 1.0);
  tn93_matrix(C, pi, 0.8, 0.7, 1.3, 1.0);
  for (int s = 0; s < 4; ++s) {
    double row = 0.0;
    for (int t = 0; t < 4; ++t) {
      row += A[s * 4 + t];
      double ab = 0.0;
      for (int u = 0; u < 4; ++u) ab += A[s * 4 + u] * B[u * 4 + t];
      EXPECT_NEAR(ab, C[s * 4 + t], 1e-13) << s << t;
    }
    EXPECT_NEAR(row, 1.0, 1e-14);
  }
}

// The three-exponential form is the plain matrix up to rounding of the row
// scale, on every kind of branch and model; where the plain form's caps
// bind, or its expressions do not hold, it is the plain matrix bit for bit.
// Frequencies that do not sum to 1 tell apart expressions that agree only
// when they do.
TEST(Tn93Matrix, ThreeExponentialFormIsThePlainOneUpToRounding) {
  const struct {
    const char* what;
    double pi[4];
    double t, p1, p2, p3;
    bool plain;  // the plain form itself serves
  } cases[] = {
      {"short branch", {0.1, 0.2, 0.3, 0.4}, 1e-3, 0.7, 1.3, 1.0, false},
      {"very short branch", {0.1, 0.2, 0.3, 0.4}, 1e-12, 0.7, 1.3, 1.0, false},
      {"zero branch", {0.1, 0.2, 0.3, 0.4}, 0.0, 0.7, 1.3, 1.0, false},
      {"long branch", {0.1, 0.2, 0.3, 0.4}, 20.0, 0.7, 1.3, 1.0, false},
      {"just below the cap", {0.1, 0.2, 0.3, 0.4}, 49.0, 1.0, 0.5, 1.0, false},
      {"transitions slower than transversions", {0.3, 0.2, 0.2, 0.3}, 0.8, -0.3, -0.2, 1.2, false},
      {"no extra decay (F81)", {0.3, 0.2, 0.2, 0.3}, 0.4, 0.0, 0.0, 1.0, false},
      {"frequencies summing to 0.9", {0.1, 0.2, 0.3, 0.3}, 0.6, 0.7, 1.3, 1.0, false},
      {"one base absent", {0.0, 0.3, 0.3, 0.4}, 0.2, 0.7, 1.3, 1.0, false},
      {"past the cap", {0.1, 0.2, 0.3, 0.4}, 200.0, 1.0, 1.0, 1.0, true},
      {"sum of exponents past the cap", {0.1, 0.2, 0.3, 0.4}, 60.0, 1.0, 0.2, 1.0, true},
      {"no purines", {0.0, 0.5, 0.0, 0.5}, 0.3, 0.7, 1.3, 1.0, true},
      {"negative length", {0.1, 0.2, 0.3, 0.4}, -0.1, 0.7, 1.3, 1.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double P[16], PT[16];
    tn93_matrix(P, c.pi, c.t, c.p1, c.p2, c.p3);
    tn93_matrix_transposed_fast(PT, c.pi, c.t, c.p1, c.p2, c.p3);
    for (int s = 0; s < 4; ++s)
      for (int u = 0; u < 4; ++u) {
        const double plain = P[s * 4 + u], fast = PT[u * 4 + s];
        if (c.plain)
          EXPECT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(plain)) << s << u;
        else
          EXPECT_NEAR(fast, plain, 4 * DBL_EPSILON) << s << u;
      }
  }
}

// The three-exponential form gives the same bits on every machine: the
// vector build chosen at run time fuses no product with a sum, so its
// matrices are those of the plain x86-64 build, written down here (a fused
// build moves the last bits of most entries).
TEST(Tn93Matrix, ThreeExponentialFormHasTheSameBitsOnEveryMachine) {
  const struct {
    const char* what;
    double pi[4];
    double t, p1, p2, p3;
    uint64_t bits[16];  // PT of the plain x86-64 build
  } cases[] = {
      {"short branch",
       {0.1, 0.2, 0.3, 0.4},
       0.0123,
       0.7,
       1.3,
       1.0,
       {0x3fef71d7553a98bcull, 0x3f54076552a68a67ull, 0x3f6b5b7e447be19aull, 0x3f54076552a68a67ull,
        0x3f64076552a68a67ull, 0x3fef5a4fad870fedull, 0x3f64076552a68a67ull, 0x3f7f6861f4e8bfc0ull,
        0x3f84849eb35ce933ull, 0x3f6e0b17fbf9cf99ull, 0x3fefa88e51c3907eull, 0x3f6e0b17fbf9cf99ull,
        0x3f74076552a68a67ull, 0x3f8f6861f4e8bf9aull, 0x3f74076552a68a67ull, 0x3fef99207170e16cull}},
      {"long branch",
       {0.3, 0.2, 0.2, 0.3},
       2.5,
       0.4,
       0.9,
       1.1,
       {0x3fd5078b4b9f25efull, 0x3fd1f8fb55b60732ull, 0x3fd3863ab84a351dull, 0x3fd1f8fb55b60732ull,
        0x3fc7f6a472480998ull, 0x3fcbc107f385032dull, 0x3fc7f6a472480998ull, 0x3fcae43df4849891ull,
        0x3fca084e4b0d9c27ull, 0x3fc7f6a472480998ull, 0x3fcd0aef71b77dccull, 0x3fc7f6a472480998ull,
        0x3fd1f8fb55b60732ull, 0x3fd42b2e7763726cull, 0x3fd1f8fb55b60732ull, 0x3fd4999376e3a7baull}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double PT[16];
    tn93_matrix_transposed_fast(PT, c.pi, c.t, c.p1, c.p2, c.p3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(PT[i]), c.bits[i]) << i;
  }
}

// Random blocks for kernel comparisons.
std::vector<double> random_block(std::mt19937_64& rng, size_t n, double scale = 1.0) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(rng) * scale;
  return v;
}

void transposed(const double* pi, double t, double* PT, long ncat) {
  for (long k = 0; k < ncat; ++k) {
    double P[16];
    tn93_matrix(P, pi, t * (0.5 + 0.5 * static_cast<double>(k)), 0.6, 0.9, 1.0);
    for (int s = 0; s < 4; ++s)
      for (int c = 0; c < 4; ++c) PT[k * 16 + c * 4 + s] = P[s * 4 + c];
  }
}

TEST(KernelTn93, FastFormMatchesReferenceAndMayWorkInPlace) {
  std::mt19937_64 rng(3);
  const double pi[4] = {0.3, 0.2, 0.2, 0.3};
  struct row {
    long ncat;
    bool floor, rescale;
    double magnitude;  // child values; tiny values trigger rescaling
  } rows[] = {{1, true, true, 1.0}, {2, false, true, 1e-140}, {3, true, false, 1.0},
              {4, true, true, 1e-140}, {5, false, false, 1.0}, {9, true, true, 1e-110}};
  for (const row& r : rows) {
    const long ncols = 37;
    const size_t n = static_cast<size_t>(ncols * r.ncat * 4);
    auto x1 = random_block(rng, n, r.magnitude), x2 = random_block(rng, n, r.magnitude);
    auto s1 = random_block(rng, static_cast<size_t>(ncols)), s2 = random_block(rng, static_cast<size_t>(ncols));
    std::vector<double> PT1(static_cast<size_t>(16 * r.ncat)), PT2(PT1.size());
    transposed(pi, 0.2, PT1.data(), r.ncat);
    transposed(pi, 0.7, PT2.data(), r.ncat);
    std::vector<double> ref(n), refs(static_cast<size_t>(ncols));
    kernel_tn93_reference(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols,
                          r.ncat, ref.data(), refs.data(), r.floor, r.rescale);
    kernel_tn93(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, r.ncat,
                x1.data(), s1.data(), r.floor, r.rescale);
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(x1[i], ref[i], 1e-12 * std::fabs(ref[i]) + 1e-300) << r.ncat;
    for (long j = 0; j < ncols; ++j) ASSERT_DOUBLE_EQ(s1[static_cast<size_t>(j)], refs[static_cast<size_t>(j)]);
    if (r.rescale && r.magnitude < 1e-100) {
      for (long j = 0; j < ncols; ++j) EXPECT_LT(refs[static_cast<size_t>(j)], -100.0);
    }
  }
}

TEST(KernelTn93, ZeroCategoryIsFlooredOnlyInTheNodeForm) {
  const long ncat = 2, ncols = 1;
  std::vector<double> x1 = {1, 0, 0, 0, 0, 0, 0, 0};  // second category all zero
  std::vector<double> x2 = {0, 1, 0, 0, 1, 1, 1, 1};
  std::vector<double> s1 = {0.5}, s2 = {0.25};
  std::vector<double> PT1(32), PT2(32);
  transposed(kQuarter, 0.3, PT1.data(), ncat);
  transposed(kQuarter, 0.3, PT2.data(), ncat);
  std::vector<double> out(8), sc(1);
  kernel_tn93(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, ncat,
              out.data(), sc.data(), true, false);
  for (int s = 4; s < 8; ++s) EXPECT_EQ(out[s], 1e-29);
  EXPECT_EQ(sc[0], 0.75);
  kernel_tn93(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, ncat,
              out.data(), sc.data(), false, false);
  for (int s = 4; s < 8; ++s) EXPECT_EQ(out[s], 0.0);
}

TEST(KernelF84, LimitsOfTheTwoRateModel) {
  const double freq[8] = {0.3, 0.2, 0.2, 0.3, 0.6, 0.4, 0.4, 0.6};
  std::vector<double> u = {0.9, 0.1, 0.3, 0.2}, w = {0.2, 0.5, 0.7, 0.1};
  std::vector<double> s1 = {0.0}, s2 = {0.0}, out(4), sc(1);
  // Zero branches: the product of the children.
  f84_factors zero = f84_child_factors(0.6, 0.4, 0.0, 1.0);
  kernel_f84(u.data(), s1.data(), w.data(), s2.data(), &zero, &zero, nullptr, 1, 1, freq, out.data(),
             sc.data(), false);
  for (int s = 0; s < 4; ++s) EXPECT_NEAR(out[s], u[s] * w[s], 1e-15);
  // Very long branches: every state gets tot1 * tot2.
  f84_factors lng = f84_child_factors(0.6, 0.4, 1e4, 1.0);
  kernel_f84(u.data(), s1.data(), w.data(), s2.data(), &lng, &lng, nullptr, 1, 1, freq, out.data(),
             sc.data(), false);
  const double tot1 = 0.3 * 0.9 + 0.2 * 0.1 + 0.2 * 0.3 + 0.3 * 0.2;
  const double tot2 = 0.3 * 0.2 + 0.2 * 0.5 + 0.2 * 0.7 + 0.3 * 0.1;
  for (int s = 0; s < 4; ++s) EXPECT_NEAR(out[s], tot1 * tot2, 1e-15);
  // xi = 0: F(s) = z y_s + (1 - z) tot.
  f84_factors f81 = f84_child_factors(0.0, 0.4, 0.5, 1.0);
  f84_factors none = f84_child_factors(0.0, 0.0, 0.0, 1.0);
  std::vector<double> ones = {1, 1, 1, 1};
  kernel_f84(u.data(), s1.data(), ones.data(), s2.data(), &f81, &none, nullptr, 1, 1, freq, out.data(),
             sc.data(), false);
  const double z = std::exp(-0.2);
  for (int s = 0; s < 4; ++s) EXPECT_NEAR(out[s], z * u[s] + (1 - z) * tot1, 1e-15);
}

TEST(KernelF84, RescalesOnlySmallColumns) {
  const double freq[8] = {0.25, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5, 0.5};
  f84_factors zero = f84_child_factors(0.6, 0.4, 0.0, 1.0);
  std::vector<double> big = {0.5, 0.5, 0.5, 0.5}, small = {1e-7, 2e-7, 0, 0}, ones = {1, 1, 1, 1};
  std::vector<double> s1 = {0.1}, s2 = {0.2}, out(4), sc(1);
  kernel_f84(big.data(), s1.data(), ones.data(), s2.data(), &zero, &zero, nullptr, 1, 1, freq, out.data(),
             sc.data(), true);
  EXPECT_NEAR(sc[0], 0.3, 1e-15);
  kernel_f84(small.data(), s1.data(), ones.data(), s2.data(), &zero, &zero, nullptr, 1, 1, freq,
             out.data(), sc.data(), true);
  EXPECT_NEAR(out[1], 1.0, 1e-15);
  EXPECT_NEAR(out[0], 0.5, 1e-15);
  EXPECT_NEAR(sc[0], 0.3 + std::log(2e-7), 1e-12);
}

TEST(KernelAllele, BranchLimitsAndImpossibleNode) {
  std::vector<double> a = {1, 0, 0, 0}, b = {0, 0, 1, 0}, out(4);
  // v = 0 passes the child unchanged; both children at v = 0 with different
  // states give an impossible node.
  EXPECT_EQ(kernel_allele(a.data(), 0.0, b.data(), 0.0, 0.0, 0.0, 4, 0.25, out.data()), -DBL_MAX);
  // A branch so long that 1 - exp(-v) = 1: every state gets f.
  const double s = kernel_allele(a.data(), 0.5, b.data(), 0.25, 800.0, 0.0, 4, 0.25, out.data());
  EXPECT_DOUBLE_EQ(out[2], 1.0);
  EXPECT_DOUBLE_EQ(out[0], 0.0);
  EXPECT_DOUBLE_EQ(s, 0.75 + std::log(0.25));
  // A finite case by hand: e = 1 - exp(-v), g = e f, h = 1 - e + g.
  const double v1 = 0.3, v2 = 0.6, f = 0.25;
  const double e1 = 1 - std::exp(-v1), e2 = 1 - std::exp(-v2);
  const double g1 = e1 * f, h1 = 1 - e1 + g1, g2 = e2 * f, h2 = 1 - e2 + g2;
  const double expect[4] = {h1 * g2, g1 * g2, g1 * h2, g1 * g2};
  const double mx = h1 * g2 > g1 * h2 ? h1 * g2 : g1 * h2;
  const double sc = kernel_allele(a.data(), 0.0, b.data(), 0.0, v1, v2, 4, f, out.data());
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], expect[i] / mx, 1e-15);
  EXPECT_NEAR(sc, std::log(mx), 1e-15);
}

TEST(KernelBrownian, NodeUpdateByHand) {
  double c1[3] = {10, 0, 0}, c2[3] = {12, 0, 0}, out[3];
  kernel_brownian(c1, c2, 1.0, 1.0, out);
  EXPECT_DOUBLE_EQ(out[0], 11.0);
  EXPECT_DOUBLE_EQ(out[1], 0.5);
  EXPECT_DOUBLE_EQ(out[2], -0.5 * (std::log(2.0) + 2.0) - 0.9189385332046728);
  // Zero total variance: mean of the two, no division by zero.
  double z1[3] = {10, 0, -1}, z2[3] = {12, 0, -2};
  kernel_brownian(z1, z2, 0.0, 0.0, z1);
  EXPECT_DOUBLE_EQ(z1[0], 11.0);
  EXPECT_DOUBLE_EQ(z1[1], 0.0);
  EXPECT_NEAR(z1[2] / -1.7014117331926443e38, 1.0, 1e-12);
}

std::vector<std::vector<double>> log_steps(long T) {
  std::vector<std::vector<double>> t(static_cast<size_t>(T), std::vector<double>(static_cast<size_t>(T)));
  for (long d = 0; d < T; ++d)
    for (long j = 0; j < T; ++j) t[d][j] = std::lgamma(j + 1.0) + std::lgamma(d + j + 1.0);
  return t;
}

TEST(MicroSteps, SingleStepIsTheBesselSeries) {
  const long T = 10;
  auto steps = log_steps(T);
  for (double t : {0.05, 0.4, 1.5}) {
    double total = 0.0;
    for (long d = 0; d < T; ++d) {
      const double p = micro_singlestep(d, T, steps, t);
      EXPECT_NEAR(p, std::exp(-t) * std::cyl_bessel_i(static_cast<double>(d), t), 1e-12) << d << " " << t;
      total += d == 0 ? p : 2 * p;
    }
    EXPECT_NEAR(total, 1.0, 1e-7);
  }
  EXPECT_EQ(micro_singlestep(T, T, steps, 0.4), 0.0);
  EXPECT_EQ(micro_singlestep(0, T, steps, 0.0), 1.0);
  EXPECT_EQ(micro_singlestep(2, T, steps, 0.0), 0.0);
}

TEST(MicroSteps, MultistepWithoutTuneIsSingleStep) {
  auto steps = log_steps(20);
  for (long d : {0L, 1L, 3L})
    for (double t : {0.1, 1.0})
      EXPECT_NEAR(micro_multistep(d, 0.0, 0.5, t), micro_singlestep(d, 20, steps, t), 1e-9);
}

// Direct solution of the multistep process: mutations at rate 1, each a
// jump of k >= 1 repeats with probability (1 - a) a^(k-1), up with
// probability p. P(d, t) = sum over n of Poisson(n; t) times the n-fold
// convolution of one jump at d (uniformisation), on a range of +-W repeats.
std::vector<double> multistep_by_jumps(double a, double p, double t, long W) {
  const long n_states = 2 * W + 1;
  std::vector<double> jump(static_cast<size_t>(n_states), 0.0);
  for (long k = 1; k <= W; ++k) {
    const double q = (1 - a) * std::pow(a, k - 1.0);
    jump[static_cast<size_t>(W + k)] = p * q;
    jump[static_cast<size_t>(W - k)] = (1 - p) * q;
  }
  std::vector<double> now(static_cast<size_t>(n_states), 0.0), total(now);
  now[static_cast<size_t>(W)] = 1.0;
  double poisson = std::exp(-t);
  for (long n = 0; n < 200; ++n) {
    for (long i = 0; i < n_states; ++i) total[static_cast<size_t>(i)] += poisson * now[static_cast<size_t>(i)];
    std::vector<double> next(static_cast<size_t>(n_states), 0.0);
    for (long i = 0; i < n_states; ++i)
      for (long j = 0; j < n_states; ++j) {
        const long to = i + j - W;
        if (to >= 0 && to < n_states) next[static_cast<size_t>(to)] += now[static_cast<size_t>(i)] * jump[static_cast<size_t>(j)];
      }
    now.swap(next);
    poisson *= t / static_cast<double>(n + 1);
  }
  return total;
}

TEST(MicroSteps, MultistepIsATransitionProbabilityOfItsProcess) {
  // Tune, upchance and branch lengths, among them those whose step
  // probabilities summed to 1.51, 0.56 and 3.45.
  struct row {
    double a, p, t;
  } rows[] = {{0.3, 0.5, 0.5}, {0.3, 0.5, 2.0}, {0.6, 0.5, 0.5}, {0.6, 0.3, 1.2}, {0.0, 0.6, 0.8}};
  const long W = 60;
  for (const row& r : rows) {
    const std::vector<double> direct = multistep_by_jumps(r.a, r.p, r.t, W);
    double total = 0.0;
    for (long d = -W; d <= W; ++d) {
      const double got = micro_multistep(d, r.a, r.p, r.t);
      total += got;
      EXPECT_NEAR(got, direct[static_cast<size_t>(W + d)], 1e-10) << r.a << " " << r.p << " " << r.t << " d=" << d;
    }
    EXPECT_NEAR(total, 1.0, 1e-10) << r.a << " " << r.p << " " << r.t;
  }
  // The table form gives the same values.
  const long T = 8;
  std::vector<double> table(2 * T - 1);
  micro_multistep_table(0.6, 0.3, 1.2, T, table.data());
  for (long d = -(T - 1); d < T; ++d)
    EXPECT_NEAR(table[static_cast<size_t>(T - 1 + d)], micro_multistep(d, 0.6, 0.3, 1.2), 1e-13) << d;
  EXPECT_NEAR(micro_multistep(0, 0.4, 0.5, 0.0), 1.0, 1e-12);
  EXPECT_NEAR(micro_multistep(2, 0.4, 0.5, 0.0), 0.0, 1e-12);
}

TEST(KernelMicro, MultistepChildrenAreReachedUpwardsFromTheParent) {
  // Upchance 0.8: a child 2 repeats above the parent is far more likely
  // than one 2 below, so the parent state is read child minus parent.
  const long K = 9, T = 6;
  std::vector<double> x1(K, 0.0), x2(K, 0.0), out(K), tmp(K), P1(2 * T - 1), P2(2 * T - 1);
  x1[3] = 1.0;
  x2[5] = 1.0;
  micro_multistep_table(0.3, 0.8, 0.4, T, P1.data());
  micro_multistep_table(0.3, 0.8, 0.7, T, P2.data());
  const double sc = kernel_micro(x1.data(), 0.0, x2.data(), 0.0, P1.data(), P2.data(), K, T, out.data(), tmp.data());
  for (long a = 0; a < K; ++a) {
    const double expect = (std::abs(3 - a) < T ? micro_multistep(3 - a, 0.3, 0.8, 0.4) : 0.0) *
                          (std::abs(5 - a) < T ? micro_multistep(5 - a, 0.3, 0.8, 0.7) : 0.0);
    EXPECT_NEAR(out[a] * std::exp(sc), expect, 1e-12) << a;
  }
  EXPECT_GT(out[1], 5 * out[7]);
}

TEST(KernelMicro, TwoTipStepwiseCase) {
  // Tips at repeat states 3 and 5 of 9, branch lengths 0.4 and 0.7.
  const long K = 9, T = 10;
  auto steps = log_steps(T);
  std::vector<double> x1(K, 0.0), x2(K, 0.0), out(K), tmp(K), P1(2 * T - 1), P2(2 * T - 1);
  x1[3] = 1.0;
  x2[5] = 1.0;
  for (long d = 0; d < T; ++d) {
    P1[T - 1 + d] = P1[T - 1 - d] = micro_singlestep(d, T, steps, 0.4);
    P2[T - 1 + d] = P2[T - 1 - d] = micro_singlestep(d, T, steps, 0.7);
  }
  const double sc = kernel_micro(x1.data(), 0.0, x2.data(), 0.0, P1.data(), P2.data(), K, T, out.data(), tmp.data());
  double expect[K], mx = 0.0, sum = 0.0;
  for (long a = 0; a < K; ++a) {
    expect[a] = std::exp(-0.4) * std::cyl_bessel_i(std::abs(a - 3.0), 0.4) * std::exp(-0.7) *
                std::cyl_bessel_i(std::abs(a - 5.0), 0.7);
    mx = std::max(mx, expect[a]);
    sum += expect[a];
  }
  for (long a = 0; a < K; ++a) EXPECT_NEAR(out[a], expect[a] / mx, 1e-10);
  EXPECT_NEAR(sc, std::log(mx), 1e-10);
  // The two-tip likelihood: sum over the root states, plus the scale.
  double L = 0.0;
  for (long a = 0; a < K; ++a) L += out[a];
  EXPECT_NEAR(std::log(L) + sc, std::log(sum), 1e-10);
  // Children out of each other's reach (more than T - 1 steps apart).
  std::vector<double> far1(30, 0.0), far2(30, 0.0), o(30), tt(30);
  far1[0] = 1.0;
  far2[29] = 1.0;
  EXPECT_EQ(kernel_micro(far1.data(), 0.0, far2.data(), 0.0, P1.data(), P2.data(), 30, T, o.data(), tt.data()),
            -DBL_MAX);
}

}  // namespace
