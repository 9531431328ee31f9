// Natural logarithms of many values at once, for the root sums of the
// sequence likelihood (one log per site pattern). Four values go through
// one polynomial in vector registers; a value that is not a positive normal
// number (zero, negative, subnormal, infinite, NaN) takes std::log, so the
// special results are those of std::log. Elsewhere the result is within one
// unit in the last place of the exact logarithm (std::log is within about
// half a unit), so the two differ at most in the last bit. Arrays and
// counts only.
#pragma once

// out[i] = ln x[i] for i < n. out may be x.
void log_values(const double* x, double* out, long n);
