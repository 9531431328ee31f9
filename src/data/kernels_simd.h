// Vector forms of the TN93-family partials kernel: the contract of
// kernel_tn93_reference in data/kernels.h, and the values of kernel_tn93
// bit for bit (same sums in the same order).
// A cell (four states of one rate category of one column) is one vector of
// four doubles; the matrices of one or two rate categories stay in
// registers over the column loop, with more categories the columns go in
// blocks that stay in the first-level cache. Arrays and counts only.
#pragma once

void kernel_tn93_simd(const double* x1, const double* s1, const double* x2, const double* s2,
                      const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                      double* out_scale, bool floor_zero, bool rescale);

// Tip forms. A tip's block holds few distinct columns (one per base letter
// or ambiguity code, as written under its error rates), so a tip child is
// also given by one code per column (see tn93_tip_codes in data/kernels.h):
// column j of the tip's block x equals cells[codes[j] * ncat * 4 ...] (ncat
// cells), and its term P_k x is looked up from the products of the codes'
// cells, formed once per call. The tip's block x is still read: every tip
// column is checked bit for bit against its code while its block of
// columns is formed, so stale codes cannot change a value.
// Returns the number of leading columns done: ncols, or (a multiple of the
// block length) the columns before the first block holding a tip column
// that differs from its code, whose outputs are then unspecified; the
// caller rebuilds the codes and redoes the rest with kernel_tn93_simd.
// Values are those of kernel_tn93 on the same blocks, bit for bit. out
// aliases no tip child; in tip-inner it may alias the inner child x2 when
// `in_place` is set (each block is then checked before it is written, so
// the columns not done still hold the inner child's values).
// lookup: room for 2 * ncodes1 * ncat * 4 doubles (tip-inner) or
// 2 * (ncodes1 + ncodes2) * ncat * 4 doubles (tip-tip).
long kernel_tn93_tip_inner(const unsigned char* codes1, const double* cells1, long ncodes1,
                           const double* x1, const double* s1, const double* x2, const double* s2,
                           const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                           double* out_scale, bool floor_zero, bool rescale, double* lookup,
                           bool in_place = false);
long kernel_tn93_tip_tip(const unsigned char* codes1, const double* cells1, long ncodes1,
                         const double* x1, const double* s1, const unsigned char* codes2,
                         const double* cells2, long ncodes2, const double* x2, const double* s2,
                         const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                         double* out_scale, bool floor_zero, bool rescale, double* lookup);

// The kept half of child 2. A proposal combines many blocks with the same
// node over the same branch, so the node's half of the product, P2 x2 per
// cell, can be formed once and read again. kernel_tn93_simd_keep is
// kernel_tn93_simd that also writes P2 x2 of every cell into half (ncols *
// ncat * 4 doubles, laid out like x2); kernel_tn93_simd_use forms out from
// x1 and such a half in place of x2 and PT2: the values are those of
// kernel_tn93_simd on x2 and PT2 bit for bit, the half being formed by the
// same operations. out may alias x1, never half.
void kernel_tn93_simd_keep(const double* x1, const double* s1, const double* x2, const double* s2,
                           const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                           double* out_scale, bool floor_zero, bool rescale, double* half);
void kernel_tn93_simd_use(const double* x1, const double* s1, const double* half, const double* s2,
                          const double* PT1, long ncols, long ncat, double* out, double* out_scale,
                          bool floor_zero, bool rescale);
