// Kolmogorov-Smirnov check of draws against a distribution function.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Distance between the empirical distribution of the draws and `cdf`.
template <typename Cdf>
double ks_distance(std::vector<double> draws, Cdf cdf) {
  std::sort(draws.begin(), draws.end());
  const double n = (double)draws.size();
  double d = 0.0;
  for (size_t i = 0; i < draws.size(); i++) {
    const double f = cdf(draws[i]);
    d = std::max(d, std::max(std::fabs(f - i / n), std::fabs((i + 1) / n - f)));
  }
  return d;
}

// 1.95 / sqrt(n) is the 0.1% critical value of the KS statistic.
inline double ks_limit(size_t n) { return 1.95 / std::sqrt((double)n); }
