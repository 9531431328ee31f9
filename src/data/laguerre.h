// Gamma-distributed site-rate categories by Gauss quadrature.
#pragma once

// n categories: rates and natural logs of their probabilities. Shapes from 100
// on use the normal approximation (Gauss-Hermite), smaller ones generalized
// Gauss-Laguerre quadrature.
void initgammacat(long n, double *rates, double *logprobs, double alpha, double scale);
void initlaguerrecat(long n, double *rates, double *logprobs, double alpha, double scale);
void inithermitcat(long n, double *rates, double *logprobs, double alpha, double scale);
// Roots of the generalized Laguerre polynomial of degree m, bracketed by the
// roots of degree m-1 in prev (m-1 entries); result in roots (m entries).
void roots_laguerre(long m, const double *prev, double *roots, double a);
// n roots of the Hermite polynomial of degree n, ascending.
void root_hermite(long n, double *roots);
// Rates and probabilities (not logs) from a gamma shape written in text.
void gamma_rates(double *rates, double *probabilities, long count, const char *text);
