// Vector form of the proposal bound of a sequence sublocus's root term
// (treelike_seq_bound in data/likelihood.cpp, the plain form): an upper
// bound of sum_j w_j (ln l_j + sc_j) without a log, l_j the pattern's
// likelihood mixed over the rate categories, and the magnitude
// sum_j w_j (|ln bound| + |sc_j| + 1) whose 1e-9 covers the rounding of the
// exact sum. The sums run four patterns at a time in another order than the
// plain form's, so the two agree to rounding, not bit for bit; both stay
// bounds. Arrays and counts only.
#pragma once

// ln m from above for m in [1, 2), without a log: with u = (m - 1) / (m + 1)
// in [0, 1/3), ln m = 2 (u + u^3/3 + u^5/5 + ...), every term positive, and
// the terms from u^9 on add up to at most 2 u^9 / (9 (1 - u^2)) <= u^9 / 4.
// So 2 (u + u^3/3 + u^5/5 + u^7/7) + u^9/4 lies above ln m, by at most
// 1.4e-6. The vector form computes the same polynomial.
namespace log_bound {
constexpr double kC1 = 2.0, kC3 = 2.0 / 3.0, kC5 = 2.0 / 5.0, kC7 = 2.0 / 7.0, kC9 = 0.25;
constexpr double kLn2 = 0.69314718055994530942;
}  // namespace log_bound
inline double log_mantissa_bound(double m) {
  using namespace log_bound;
  const double u = (m - 1.0) / (m + 1.0);
  const double u2 = u * u;
  return u * (kC1 + u2 * (kC3 + u2 * (kC5 + u2 * (kC7 + u2 * kC9))));
}

// x: the root's cells, pattern j and category k at (j * ncat + k) * 4;
// sc: the patterns' scales; weights: the first `weighted` patterns'
// weights (the rest weigh 1); catprob: the ncat category probabilities,
// psum their sum (divides the mixture when ncat > 1); pi: the base
// frequencies. Adds to *sum and *magnitude; false when a pattern's
// likelihood is not a positive normal number or a weight is negative or
// not a number (the exact sum then decides).
bool seq_root_bound_simd(const double* x, const double* sc, const double* weights, long weighted,
                         long npatterns, long ncat, const double* catprob, double psum, const double* pi,
                         double* sum, double* magnitude);
