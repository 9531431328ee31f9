// The vector TN93 kernel over a table of category counts, flags,
// magnitudes, zero categories and in-place use: within rounding of the plain
// reference loop, and bit for bit the values of the scalar kernel it
// replaces (so a run's output does not change with the kernel).
#include "data/kernels_simd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "data/kernels.h"

namespace {

void transposed(const double* pi, double t, double* PT, long ncat) {
  for (long k = 0; k < ncat; ++k) {
    double P[16];
    tn93_matrix(P, pi, t * (0.5 + 0.5 * static_cast<double>(k)), 0.6, 0.9, 1.0);
    for (int s = 0; s < 4; ++s)
      for (int c = 0; c < 4; ++c) PT[k * 16 + c * 4 + s] = P[s * 4 + c];
  }
}

enum class alias { none, first, second };

TEST(KernelTn93Simd, MatchesReferenceAndScalarKernel) {
  struct row {
    long ncat;
    bool floor, rescale;
    double magnitude;  // child values; tiny ones make columns rescale
    bool zero_cats;    // some categories of some columns all zero
    alias out;         // where the output goes
  } rows[] = {
      {1, true, true, 1.0, false, alias::none},     {1, true, true, 1e-140, true, alias::first},
      {1, false, true, 1e-140, true, alias::second}, {1, true, false, 1.0, true, alias::none},
      {2, true, true, 1e-140, true, alias::first},  {2, false, false, 1.0, false, alias::second},
      {3, true, true, 1e-120, true, alias::none},   {4, true, true, 1.0, true, alias::first},
      {4, false, true, 1e-140, false, alias::none}, {5, true, true, 1e-100, true, alias::second},
      {9, false, true, 1e-140, true, alias::first},
  };
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "ncat " << r.ncat << " floor " << r.floor << " rescale "
                                    << r.rescale << " magnitude " << r.magnitude);
    const long ncols = 41;
    const size_t n = static_cast<size_t>(ncols * r.ncat * 4);
    std::vector<double> x1(n), x2(n), s1(static_cast<size_t>(ncols)), s2(s1.size());
    for (double& v : x1) v = u(rng) * r.magnitude;
    for (double& v : x2) v = u(rng) * r.magnitude;
    for (double& v : s1) v = -10.0 * u(rng);
    for (double& v : s2) v = -10.0 * u(rng);
    if (r.zero_cats)
      for (long j = 0; j < ncols; j += 3) {
        // A zero category on one child, or a state both children rule out.
        double* c = x1.data() + (j * r.ncat + j % r.ncat) * 4;
        std::memset(c, 0, 4 * sizeof(double));
        if (j % 2 == 0) std::memset(x2.data() + j * r.ncat * 4, 0, 4 * r.ncat * sizeof(double));
      }
    std::vector<double> PT1(static_cast<size_t>(16 * r.ncat)), PT2(PT1.size());
    transposed(pi, 0.1, PT1.data(), r.ncat);
    transposed(pi, 1.7, PT2.data(), r.ncat);
    std::vector<double> ref(n), refs(s1.size()), scal(n), scals(s1.size());
    kernel_tn93_reference(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols,
                          r.ncat, ref.data(), refs.data(), r.floor, r.rescale);
    kernel_tn93(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, r.ncat,
                scal.data(), scals.data(), r.floor, r.rescale);
    std::vector<double> out(n), outs(s1.size());
    double* o = r.out == alias::first ? x1.data() : r.out == alias::second ? x2.data() : out.data();
    double* os = r.out == alias::first ? s1.data() : r.out == alias::second ? s2.data() : outs.data();
    kernel_tn93_simd(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, r.ncat, o,
                     os, r.floor, r.rescale);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(o[i], scal[i]) << "value " << i;
      ASSERT_NEAR(o[i], ref[i], 1e-13 * ref[i]) << "value " << i;
    }
    for (size_t j = 0; j < refs.size(); ++j) {
      ASSERT_EQ(os[j], scals[j]) << "column " << j;
      ASSERT_NEAR(os[j], refs[j], 1e-9) << "column " << j;
    }
  }
}

}  // namespace
