// The vector TN93 kernel over a table of category counts, flags,
// magnitudes, zero categories and in-place use: within rounding of the plain
// reference loop, and bit for bit the values of the scalar kernel it
// replaces (so a run's output does not change with the kernel). The tip
// forms on tip blocks as the tip builder writes them (bases, ambiguity
// codes, missing data, error rates), the same way; and a tip column that no
// longer holds its code stops them before its block. The forms that keep
// and read a child's half of the product give the same values too.
#include "data/kernels_simd.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/kernels.h"
#include "data/likelihood.h"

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
    {
      // Child 2's half kept by the keep form and read by the use form, out
      // on x1 where the row puts it on a child: both give the scalar
      // kernel's values bit for bit.
      std::vector<double> half(n), kept(n), kepts(s1.size()), used(n), useds(s1.size());
      kernel_tn93_simd_keep(x1.data(), s1.data(), x2.data(), s2.data(), PT1.data(), PT2.data(), ncols, r.ncat,
                            kept.data(), kepts.data(), r.floor, r.rescale, half.data());
      std::vector<double> a1 = x1, as1 = s1;
      const bool on_x1 = r.out != alias::none;
      double* uo = on_x1 ? a1.data() : used.data();
      double* uos = on_x1 ? as1.data() : useds.data();
      kernel_tn93_simd_use(a1.data(), as1.data(), half.data(), s2.data(), PT1.data(), ncols, r.ncat, uo, uos,
                           r.floor, r.rescale);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(kept[i]), std::bit_cast<uint64_t>(scal[i])) << "keep, value " << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(uo[i]), std::bit_cast<uint64_t>(scal[i])) << "use, value " << i;
      }
      for (size_t j = 0; j < refs.size(); ++j) {
        ASSERT_EQ(kepts[j], scals[j]) << "keep, column " << j;
        ASSERT_EQ(uos[j], scals[j]) << "use, column " << j;
      }
    }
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

// A tip block as the tip builder writes it: one letter per column, the
// same cell in every rate category.
std::vector<double> tip_block(const std::string& letters, long ncat, const double* errors) {
  std::vector<double> x(letters.size() * static_cast<size_t>(ncat) * 4);
  for (size_t j = 0; j < letters.size(); ++j)
    for (long k = 0; k < ncat; ++k) set_nucleotide(&x[(j * static_cast<size_t>(ncat) + k) * 4], letters[j], errors);
  return x;
}

struct coded_tip {
  std::vector<double> x, cells;
  std::vector<unsigned char> codes;
  long ncodes = 0;
  coded_tip(const std::string& letters, long ncat, const double* errors)
      : x(tip_block(letters, ncat, errors)), cells(static_cast<size_t>(64 * ncat * 4)), codes(letters.size()) {
    ncodes = tn93_tip_codes(x.data(), static_cast<long>(letters.size()), ncat, codes.data(), cells.data(), 64);
  }
};

// Letters over 70 columns (two whole blocks and a part): bases, every
// ambiguity code, the missing-data letters, and 'Z', which gives a column
// of zeroes (floored in the node form).
std::string tip_letters(std::mt19937_64& rng, bool zero_columns) {
  const std::string alphabet = zero_columns ? "ACGTUACGTRYMKSWBDHVN?-OXZ" : "ACGTUACGTRYMKSWBDHVN?-OX";
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string letters;
  for (int j = 0; j < 70; ++j) letters.push_back(alphabet[pick(rng)]);
  return letters;
}

TEST(KernelTn93Tips, TipFormsMatchReferenceAndScalarKernel) {
  const double none[4] = {0.0, 0.0, 0.0, 0.0};
  const double errors[4] = {0.01, 0.02, 0.005, 0.03};
  struct row {
    long ncat;
    bool floor, rescale;
    double magnitude;  // inner child's values; tiny ones make columns rescale
    bool with_errors;  // tips written under sequencing-error rates
    bool zero_columns;
    bool both_tips;
  } rows[] = {
      {1, true, true, 1.0, false, true, false},     {1, true, true, 1e-300, false, false, false},
      {1, false, true, 1.0, true, false, true},     {1, true, true, 1.0, false, true, true},
      {2, true, true, 1e-280, true, true, false},   {2, false, false, 1.0, false, false, true},
      {3, true, true, 1e-300, false, true, false},  {4, true, true, 1.0, true, true, true},
      {4, true, true, 1e-290, false, false, false}, {5, false, true, 1.0, true, true, true},
      {9, true, true, 1e-300, false, true, false},
  };
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "ncat " << r.ncat << " floor " << r.floor << " rescale " << r.rescale
                                    << " magnitude " << r.magnitude << " errors " << r.with_errors
                                    << " tip-tip " << r.both_tips);
    const long ncols = 70;
    const size_t n = static_cast<size_t>(ncols * r.ncat * 4);
    const double* e = r.with_errors ? errors : none;
    coded_tip a(tip_letters(rng, r.zero_columns), r.ncat, e);
    coded_tip t(tip_letters(rng, r.zero_columns), r.ncat, e);
    ASSERT_GT(a.ncodes, 0);
    ASSERT_GT(t.ncodes, 0);
    std::vector<double> inner(n), s1(static_cast<size_t>(ncols)), s2(s1.size());
    for (double& v : inner) v = u(rng) * r.magnitude;
    for (double& v : s1) v = -10.0 * u(rng);
    for (double& v : s2) v = -10.0 * u(rng);
    std::vector<double> PT1(static_cast<size_t>(16 * r.ncat)), PT2(PT1.size());
    transposed(pi, 0.1, PT1.data(), r.ncat);
    transposed(pi, 1.7, PT2.data(), r.ncat);
    const double* second = r.both_tips ? t.x.data() : inner.data();
    std::vector<double> ref(n), refs(s1.size()), scal(n), scals(s1.size()), out(n), outs(s1.size());
    kernel_tn93_reference(a.x.data(), s1.data(), second, s2.data(), PT1.data(), PT2.data(), ncols, r.ncat,
                          ref.data(), refs.data(), r.floor, r.rescale);
    kernel_tn93(a.x.data(), s1.data(), second, s2.data(), PT1.data(), PT2.data(), ncols, r.ncat, scal.data(),
                scals.data(), r.floor, r.rescale);
    std::vector<double> lookup(static_cast<size_t>(2 * (a.ncodes + t.ncodes) * r.ncat * 4));
    const long done =
        r.both_tips
            ? kernel_tn93_tip_tip(a.codes.data(), a.cells.data(), a.ncodes, a.x.data(), s1.data(), t.codes.data(),
                                  t.cells.data(), t.ncodes, t.x.data(), s2.data(), PT1.data(), PT2.data(), ncols,
                                  r.ncat, out.data(), outs.data(), r.floor, r.rescale, lookup.data())
            : kernel_tn93_tip_inner(a.codes.data(), a.cells.data(), a.ncodes, a.x.data(), s1.data(), inner.data(),
                                    s2.data(), PT1.data(), PT2.data(), ncols, r.ncat, out.data(), outs.data(),
                                    r.floor, r.rescale, lookup.data());
    ASSERT_EQ(done, ncols);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], scal[i]) << "value " << i;
      ASSERT_NEAR(out[i], ref[i], 1e-13 * ref[i]) << "value " << i;
    }
    for (size_t j = 0; j < refs.size(); ++j) {
      ASSERT_EQ(outs[j], scals[j]) << "column " << j;
      ASSERT_NEAR(outs[j], refs[j], 1e-9) << "column " << j;
    }
    if (r.both_tips) continue;
    // The same over the inner child and its scales, as the proposal form
    // works.
    std::vector<double> over = inner, over_s = s2;
    ASSERT_EQ(kernel_tn93_tip_inner(a.codes.data(), a.cells.data(), a.ncodes, a.x.data(), s1.data(), over.data(),
                                    over_s.data(), PT1.data(), PT2.data(), ncols, r.ncat, over.data(),
                                    over_s.data(), r.floor, r.rescale, lookup.data(), true),
              ncols);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(over[i], scal[i]) << "in place, value " << i;
    for (size_t j = 0; j < refs.size(); ++j) ASSERT_EQ(over_s[j], scals[j]) << "in place, column " << j;
  }
}

// Codes built, then one tip column rewritten: the forms do the blocks
// before it (as the reference does) and report where they stopped.
TEST(KernelTn93Tips, ColumnNoLongerHoldingItsCodeStopsBeforeItsBlock) {
  const double none[4] = {0.0, 0.0, 0.0, 0.0};
  const long ncat = 2, ncols = 70;
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double pi[4] = {0.1, 0.2, 0.3, 0.4};
  std::vector<double> PT1(static_cast<size_t>(16 * ncat)), PT2(PT1.size());
  transposed(pi, 0.3, PT1.data(), ncat);
  transposed(pi, 0.8, PT2.data(), ncat);
  const struct {
    long column;      // rewritten column
    bool second_tip;  // of the second tip (tip-tip) rather than the first
    bool one_state;   // only one state of one category changes
    bool in_place;    // tip-inner writing over the inner child
    long done;        // columns the form reports done
  } cases[] = {{40, false, false, false, 32}, {5, true, false, false, 0}, {69, false, true, false, 64},
               {31, true, true, false, 0},    {40, false, false, true, 32}, {69, false, true, true, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << " second tip " << c.second_tip);
    coded_tip a(tip_letters(rng, false), ncat, none);
    coded_tip t(tip_letters(rng, false), ncat, none);
    coded_tip& changed = c.second_tip ? t : a;
    double* cell = changed.x.data() + c.column * ncat * 4;
    if (c.one_state)
      cell[4 + 2] = cell[4 + 2] == 0.0 ? 1.0 : 0.0;
    else
      for (long k = 0; k < ncat; ++k) set_nucleotide(cell + k * 4, cell[0] == 1.0 && cell[1] == 0.0 ? 'C' : 'A', none);
    std::vector<double> s(static_cast<size_t>(ncols), 0.0), inner(static_cast<size_t>(ncols * ncat * 4));
    std::vector<double> ref(inner.size()), refs(s.size()), out(inner.size()), outs(s.size());
    std::vector<double> lookup(static_cast<size_t>(2 * (a.ncodes + t.ncodes) * ncat * 4));
    for (size_t i = 0; i < inner.size(); ++i) inner[i] = 0.25 + 0.5 * u(rng);
    const std::vector<double> inner_before = inner;
    const double* second = c.second_tip ? t.x.data() : inner.data();
    kernel_tn93_reference(a.x.data(), s.data(), second, s.data(), PT1.data(), PT2.data(), ncols, ncat, ref.data(),
                          refs.data(), true, true);
    double* o = c.in_place ? inner.data() : out.data();
    const long done =
        c.second_tip
            ? kernel_tn93_tip_tip(a.codes.data(), a.cells.data(), a.ncodes, a.x.data(), s.data(), t.codes.data(),
                                  t.cells.data(), t.ncodes, t.x.data(), s.data(), PT1.data(), PT2.data(), ncols,
                                  ncat, o, outs.data(), true, true, lookup.data())
            : kernel_tn93_tip_inner(a.codes.data(), a.cells.data(), a.ncodes, a.x.data(), s.data(), inner.data(),
                                    s.data(), PT1.data(), PT2.data(), ncols, ncat, o, outs.data(), true, true,
                                    lookup.data(), c.in_place);
    EXPECT_EQ(done, c.done);
    for (long i = 0; i < done * ncat * 4; ++i) ASSERT_NEAR(o[i], ref[i], 1e-13 * ref[i]) << "value " << i;
    // In place, the columns not done still hold the inner child, for the
    // generic form to finish.
    if (c.in_place) {
      for (size_t i = static_cast<size_t>(done * ncat * 4); i < inner.size(); ++i) {
        ASSERT_EQ(inner[i], inner_before[i]) << "value " << i;
      }
    }
  }
  // More distinct columns than codes allowed: no codes.
  coded_tip few("ACGTACGT", 1, none);
  EXPECT_EQ(few.ncodes, 4);
  EXPECT_EQ(tn93_tip_codes(few.x.data(), 8, 1, few.codes.data(), few.cells.data(), 3), 0);
}

}  // namespace
