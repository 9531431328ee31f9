// The vector form of the TN93-family partials kernel: the contract of
// kernel_tn93_reference in data/kernels.h, and the values of kernel_tn93
// bit for bit (same sums in the same order).
// A cell (four states of one rate category of one column) is one vector of
// four doubles; the matrices of one or two rate categories stay in
// registers over the column loop. Arrays and counts only.
#pragma once

void kernel_tn93_simd(const double* x1, const double* s1, const double* x2, const double* s2,
                      const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                      double* out_scale, bool floor_zero, bool rescale);
