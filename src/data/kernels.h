// Likelihood kernels: arrays and counts only. They never see the genealogy;
// the node-update glue in likelihood.cpp turns nodes into pointers.
//
// Block layout (see data/likelihood.h): a sequence block holds `ncols`
// columns of `ncat` rate categories of 4 states, state s of category k of
// column j at (j * ncat + k) * 4 + s; one log scale per column.
#pragma once

#include <vector>

// Smallest row maximum kept without rescaling. Rescaling multiplies a column
// by an exact power of two, so it costs no rounding and no logarithm.
constexpr double kernel_rescale_threshold = 0x1p-256;

// ------------------------------------------------------------ TN93 family
// Fills the 16 doubles of P (row = parent state, column = child state, both
// A, C, G, T) for a branch of length t, frequencies pi (A, C, G, T) and the
// three rate parameters; exponents are capped at 100.
void tn93_matrix(double* P, const double* pi, double t, double p1, double p2, double p3);
// The same matrix transposed (PT[c * 4 + s] = P[s][c]) from three
// exponentials instead of five, formed side by side in vector lanes (each
// within about an ulp of the library's): e^-t(p1 + p3) and e^-t(p2 + p3) are products
// of the single ones, and the plain form's divisions by e^x are products
// with e^-x. It differs from tn93_matrix by rounding only: a few ulps of
// the row sum 1 in every entry. (The entries that grow from 0 with t lose
// digits to cancellation in 1 - e^-x on short branches, in both forms
// alike; the likelihood sums feel errors of the row's scale, not the
// entry's.) Where an exponent reaches the plain form's cap of 100, t is
// negative or not a number, or a purine or pyrimidine frequency sum is not
// positive, it is tn93_matrix transposed.
void tn93_matrix_transposed_fast(double* PT, const double* pi, double t, double p1, double p2, double p3);

// Parent rows from two children: out[j][k][s] = (P1k x1[j][k])[s] * (P2k x2[j][k])[s].
// PT1/PT2 hold ncat transposed matrices (PT[t * 4 + s] = P[s][t]). out may
// alias x1 or x2. Scales: out_scale[j] = s1[j] + s2[j] (out_scale may alias
// s1). With `floor_zero` a category whose four values sum to 0 or less
// becomes 1e-29 each; with `rescale` a column whose maximum is below the
// threshold is multiplied by a power of two and its scale corrected.
void kernel_tn93(const double* x1, const double* s1, const double* x2, const double* s2,
                 const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                 double* out_scale, bool floor_zero, bool rescale);

// The plain reference form of kernel_tn93 (same contract, no restructuring).
void kernel_tn93_reference(const double* x1, const double* s1, const double* x2, const double* s2,
                           const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                           double* out_scale, bool floor_zero, bool rescale);

// Codes of a tip's block (ncols columns of ncat cells): columns equal bit
// for bit share a code, numbered in order of first appearance; codes[j] is
// column j's code and cells[c * ncat * 4 ...] holds code c's column. Returns
// the number of codes, or 0 when the block has more than max_codes (at
// most 256) distinct columns. cells: room for max_codes * ncat * 4 doubles.
long tn93_tip_codes(const double* x, long ncols, long ncat, unsigned char* codes, double* cells,
                    long max_codes);

// ------------------------------------------------ general (two-rate F84)
// Factors of one child and one (rate category, site category) pair.
struct f84_factors {
  double zz;  // z_xi * z_nu
  double zw;  // (1 - z_xi) * z_nu
  double yy;  // 1 - z_nu
};
f84_factors f84_child_factors(double rho_xi, double rho_nu, double length, double fracchange_inv);

// Parent rows under the two-rate model. pairs1/pairs2: for column j and
// category k the factors at pair index pair_of[j] * ncat + k (pair_of == null:
// pair index k for every column). freq: A, C, G, T, then A/R, C/Y, G/R, T/Y.
// With `rescale`, a column one of whose categories sums to 1e-6 or less is
// divided by its largest value and the log of that value added to its scale.
void kernel_f84(const double* x1, const double* s1, const double* x2, const double* s2,
                const f84_factors* pairs1, const f84_factors* pairs2, const long* pair_of,
                long ncols, long ncat, const double* freq, double* out, double* out_scale,
                bool rescale);

// ---------------------------------------------------------- infinite allele
// x (k states) from children x1, x2 with branch lengths t1, t2 and state
// frequency f; returns the node's log scale s1 + s2 + log(max), or -DBL_MAX
// (vector left undivided) when every product is 0. out may alias x1.
double kernel_allele(const double* x1, double s1, const double* x2, double s2, double t1, double t2,
                     long k, double f, double* out);

// ---------------------------------------------------------- microsatellite
// P1, P2: for each child 2T - 1 values, P[T - 1 + e] the probability that the
// child's repeat number is the parent's plus e (e = -(T-1) .. T-1). Returns
// the log scale as kernel_allele. `tmp` holds K doubles.
double kernel_micro(const double* x1, double s1, const double* x2, double s2, const double* P1,
                    const double* P2, long K, long T, double* out, double* tmp);

// Single-step model: e^-t sum_j (t/2)^(d+2j) / (j! (d+j)!) over j < T, with
// log_steps[d][j] = log(j!) + log((d+j)!). 0 for d >= T. Symmetric in d.
double micro_singlestep(long d, long T, const std::vector<std::vector<double>>& log_steps, double t);
// Multistep model with tune a and upchance p: mutations at rate 1, each a
// jump of k >= 1 repeats with probability (1 - a) a^(k-1), upwards with
// probability p. The probability that the repeat number changes by d
// (signed) in time t, from the Fourier inversion of the process's
// characteristic function; summed over all d it is 1. Tune is capped at 0.99.
double micro_multistep(long d, double a, double p, double t);
// The same for every d = -(T-1) .. T-1 at once into P[T - 1 + d].
void micro_multistep_table(double a, double p, double t, long T, double* P);

// ---------------------------------------------------------------- Brownian
// (mean, extra variance, log density) of the parent; out may alias x1.
void kernel_brownian(const double* x1, const double* x2, double l1, double l2, double* out);
