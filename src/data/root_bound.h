// Vector form of the proposal bound of a sequence sublocus's root term
// (treelike_seq_bound in data/likelihood.cpp, the plain form): an upper
// bound of sum_j w_j (ln l_j + sc_j) without a log, l_j the pattern's
// likelihood mixed over the rate categories, and the magnitude
// sum_j w_j (|ln bound| + |sc_j| + 1) whose 1e-9 covers the rounding of the
// exact sum. The sums run four patterns at a time in another order than the
// plain form's, so the two agree to rounding, not bit for bit; both stay
// bounds. Arrays and counts only.
#pragma once

// Tangents of ln on [1, 2) at the middles of its 32 bins of equal width,
// as pairs {ln a - 1, 1 / a}: ln m <= c0 + m c1 for m in the bin of a, at
// most 1.2e-4 above ln m (ln is concave). A value's bin is bits 47-51.
struct log_tangent_table {
  double pairs[32][2];
  log_tangent_table();
};
extern const log_tangent_table kLogTangents;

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
