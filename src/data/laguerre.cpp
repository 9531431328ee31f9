/*
 * Turns a shape parameter into discrete rates with probabilities by Gaussian quadrature.
 * gamma_rates reads the shape from text and initgammacat picks the rule: Laguerre below 100,
 * Hermite from 100 up. Each rule finds polynomial roots, scales them into rates and stores log
 * weights, which gamma_rates finally exponentiates.
 */
#include "data/laguerre.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Runs the three-term recurrence upward from degrees 0 and 1, keeping just the last two values.
double laguerre_poly(long n, double a, double x) {
  if (n == 0) return 1.0;
  double lm1 = 1.0;
  double l = 1.0 + a - x;
  for (long k = 1; k < n; ++k) {
    double next = ((2.0 * k + 1.0 + a - x) * l - (k + a) * lm1) / (k + 1.0);
    lm1 = l;
    l = next;
  }
  return l;
}

double hermite_poly(long n, double x) {
  if (n == 0) return 1.0;
  double hm1 = 1.0;
  double h = 2.0 * x;
  for (long k = 1; k < n; ++k) {
    double next = 2.0 * x * h - 2.0 * k * hm1;
    hm1 = h;
    h = next;
  }
  return h;
}

// Zero counts as not positive. NaN matches neither sign, so it also ends the doubling loop in
// roots_laguerre.
bool has_sign(double v, bool positive) { return positive ? v > 0.0 : v <= 0.0; }

double logfactorial(long n) { return std::lgamma((double)n + 1.0); }

}  // namespace

// Relies on interlacing: between neighbouring roots of degree m - 1, passed ascending in prev,
// lies exactly one root of degree m, so each bracket can be bisected. Needs m >= 2, as prev[0] is
// read.
void roots_laguerre(long m, const double *prev, double *roots, double a) {
  bool positive = true;  // sign of L_m just below root i
  for (long i = 1; i <= m; ++i) {
    double lower, upper;
    if (i == 1) {
      lower = 0.0;
      upper = prev[0];
    } else if (i < m) {
      lower = prev[i - 2];
      upper = prev[i - 1];
    } else {
      lower = prev[m - 2];
      upper = 2.0 * prev[m - 2];
      // A shape no quadrature suits may never change sign: stop at infinity.
      while (has_sign(laguerre_poly(m, a, upper), positive) && std::isfinite(upper)) upper *= 2.0;
    }
    long halvings = 0;
    // The cap matters for large roots, where adjacent doubles lie more than 1e-9 apart and the
    // width test could never succeed.
    while (upper - lower > 1e-9 && halvings < 1000) {
      double mid = 0.5 * (lower + upper);
      if (has_sign(laguerre_poly(m, a, mid), positive))
        lower = mid;
      else
        upper = mid;
      ++halvings;
    }
    roots[i - 1] = 0.5 * (lower + upper);
    positive = !positive;
  }
}

void initlaguerrecat(long n, double *rates, double *logprobs, double alpha, double scale) {
  const double a = alpha;
  // Row m holds the m roots of degree m.
  std::vector<std::vector<double>> table(n + 1, std::vector<double>(n + 1, 0.0));
  // Degree 1 is 1 + a - x, so its root seeds the table; n must be at least 1.
  table[1][0] = 1.0 + a;
  for (long m = 2; m <= n; ++m) roots_laguerre(m, table[m - 1].data(), table[m].data(), a);
  double f = 1.0;
  for (long k = 1; k <= n; ++k) f *= 1.0 + a / k;
  for (long i = 0; i < n; ++i) {
    double x = table[n][i];
    double y = laguerre_poly(n + 1, a, x);
    // For n = 1, x = f = 1 + a and y = -(1 + a) / 2, giving p = 1 and a rate equal to scale.
    double p = f * x / ((n + 1.0) * (n + 1.0) * y * y);
    rates[i] = x / (1.0 + a) * scale;
    logprobs[i] = std::log(p);
  }
}

void root_hermite(long n, double *roots) {
  long half = n / 2;
  if (n % 2 == 1) roots[half] = 0.0;
  double previous = 0.0;
  for (long r = 0; r < half; ++r) {
    // Starting at 0 for odd n would return the zero root again.
    double g = previous + 1e-6;
    double h1 = g + 1.0 / n;
    bool falling = false;
    double hg = hermite_poly(n, g), hh = hermite_poly(n, h1);
    double u = g;
    for (int iter = 0; iter < 100000; ++iter) {
      while ((hg < 0.0 && hh < 0.0) || (hg > 0.0 && hh > 0.0)) {
        h1 += 1.0 / n;
        hh = hermite_poly(n, h1);
        falling = (hh - hg) / (h1 - g) < 0.0;
      }
      double s = (hh - hg) / (h1 - g);
      u = g - hg / s;
      double hu = hermite_poly(n, u);
      if (std::fabs(hu) <= 1e-6) break;
      if (falling) {
        if (hu > 0.0) { g = u; hg = hu; } else { h1 = u; hh = hu; }
      } else {
        if (hu > 0.0) { h1 = u; hh = hu; } else { g = u; hg = hu; }
      }
    }
    // Positive roots fill the upper half from its smallest member up.
    roots[n - half + r] = u;
    // With n = 5, r = 0 fills slots 3 and 1, r = 1 slots 4 and 0, so roots ascend.
    roots[half - 1 - r] = -u;
    previous = u;
  }
}

void inithermitcat(long n, double *rates, double *logprobs, double alpha, double scale) {
  const double sqrtpi = 1.772453850905516;
  const double sqrt2 = 1.4142135623730951;
  std::vector<double> roots(n + 1, 0.0);
  root_hermite(n, roots.data());
  for (long i = 0; i < n; ++i) {
    double x = roots[i];
    double hm1 = hermite_poly(n - 1, x);
    double w = std::pow(2.0, (double)(n - 1)) * std::exp(logfactorial(n)) * sqrtpi /
               ((double)n * n * hm1 * hm1);
    logprobs[i] = std::log(w / sqrtpi);
    // For n = 2, alpha = 100 and scale = 1, the roots ±0.7071 give rates 0.9 and 1.1, each with
    // probability 0.5.
    rates[i] = scale + x * sqrt2 * scale / std::sqrt(alpha);
  }
}

void initgammacat(long n, double *rates, double *logprobs, double alpha, double scale) {
  if (alpha >= 100.0)
    inithermitcat(n, rates, logprobs, alpha, scale);
  else
    initlaguerrecat(n, rates, logprobs, alpha, scale);
}

void gamma_rates(double *rates, double *probabilities, long count, const char *text) {
  // Without a positive number in the text, this huge shape selects the Hermite rule and its spread
  // vanishes, so every rate becomes 1.
  double alpha = DBL_MAX;
  const char *p = text;
  while (*p != '\0' && !std::isdigit((unsigned char)*p)) ++p;
  if (*p != '\0') {
    alpha = std::strtod(p, nullptr);
    if (!(alpha > 0.0)) alpha = DBL_MAX;
  }
  initgammacat(count, rates, probabilities, alpha, 1.0);
  for (long i = 0; i < count; ++i) probabilities[i] = std::exp(probabilities[i]);
}
