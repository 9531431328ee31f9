// Special functions and small statistics: log factorials, running mean and
// standard deviation, the regularized incomplete gamma function and its log
// (AS 239), the normal tail (AS 66), the inverse standard normal (Acklam)
// and the inverse error function.
#pragma once

// Marker of an impossible value: the most negative float, held in a double.
constexpr double IMPOSSIBLE_FLOAT = -3.4028234663852886e38;
// Marker of a missing value (a standard deviation of fewer than two values).
constexpr double MISSING_VALUE = -999.0;

// ln(n!): a table for n <= 30, lgamma(n + 1) above.
double logfac(long n);

// Running mean and sample standard deviation (Welford). After _end, `m2`
// holds the standard deviation, or -999 for fewer than two values.
void onepass_mean_std_start(double *mean, double *m2, long *n);
void onepass_mean_std_calc(double *mean, double *m2, long *n, double x);
void onepass_mean_std_end(double *mean, double *m2, long *n);

// Regularized lower incomplete gamma P(shape, x) (note the argument order).
// x < 0 or shape <= 0 is the internal error
// "failed in imcompletegamma(): wrong alpha or x\n".
double incompletegamma(double x, double shape);
// ln P(shape, x); IMPOSSIBLE_FLOAT for x (near) 0.
double logincompletegamma(double x, double shape);
// ln(1 - P(shape, x)), accurate far in the upper tail (where P rounds to 1);
// the bounded gamma samplers invert it.
double logupperincompletegamma(double x, double shape);
// Standard normal tail: lower (upper == 0) or upper.
double alnorm(double x, int upper);
// Standard normal quantile.
double inverse_cumstd_normal(double p);
// Inverse error function; outside [-1, 1] warns "erfinv received illegal
// value" (no line end) and returns IMPOSSIBLE_FLOAT.
double erfinv(double x);
