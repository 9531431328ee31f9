// A chain's recorded series with its mean, batch-means standard error and
// empirical quantiles, for checks of a sampler against known expectations.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct series {
  std::vector<double> v;
  double mean() const {
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
  }
  // Batch means absorb the autocorrelation of a chain's series.
  double se(long batches = 50) const {
    const long n = static_cast<long>(v.size()) / batches;
    const double m = mean();
    double ss = 0;
    for (long k = 0; k < batches; ++k) {
      double s = 0;
      for (long i = k * n; i < (k + 1) * n; ++i) s += v[static_cast<size_t>(i)];
      s /= static_cast<double>(n);
      ss += (s - m) * (s - m);
    }
    return std::sqrt(ss / static_cast<double>(batches - 1) / static_cast<double>(batches));
  }
  // Share of the series below x.
  double below(double x) const {
    double k = 0;
    for (double y : v) k += y < x;
    return k / static_cast<double>(v.size());
  }
  double quantile(double q) const {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s[static_cast<size_t>(q * static_cast<double>(s.size() - 1))];
  }
};
