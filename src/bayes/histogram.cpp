// Posterior histograms: smoothing, summaries and the combination over loci.
#include "bayes/histogram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

// ---------------------------------------------------------------------------
// Numerical core

int64_t smoothing_half_width(int64_t bins) {
  const auto h = static_cast<int64_t>(std::sqrt(static_cast<double>(bins)));
  return std::max<int64_t>(5, h);
}

void bayes_smooth(float *values, int64_t count, int64_t half_width, int edge_mode) {
  if (count <= 0 || values == nullptr) return;
  const int64_t h = std::max<int64_t>(0, half_width);
  // Kernel weights at distance 0..h; the outermost ones are zero. The divisor
  // starts at 1, not at the centre weight: any constant cancels in the final
  // rescaling.
  std::vector<float> weight(static_cast<size_t>(h) + 1);
  weight[0] = 0.75f;
  float divisor = 1.0f;
  for (int64_t k = 1; k <= h; ++k) {
    const float r = static_cast<float>(k) / static_cast<float>(h);
    weight[static_cast<size_t>(k)] = 0.75f * (1.0f - r * r);
    divisor += 2.0f * weight[static_cast<size_t>(k)];
  }
  for (float &w : weight) w /= divisor;

  std::vector<float> padded(static_cast<size_t>(count + 2 * h));
  const float left = edge_mode == 1 ? values[0] : 0.0f;
  const float right = edge_mode == 1 ? values[count - 1] : 0.0f;
  for (int64_t i = 0; i < h; ++i) {
    padded[static_cast<size_t>(i)] = left;
    padded[static_cast<size_t>(count + h + i)] = right;
  }
  double sum_in = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    padded[static_cast<size_t>(h + i)] = values[i];
    sum_in += values[i];
  }

  double sum_out = 0.0;
  for (int64_t i = 0; i < count; ++i) {
    const float *centre = padded.data() + h + i;
    float acc = weight[0] * centre[0];
    for (int64_t k = 1; k <= h; ++k) acc += weight[static_cast<size_t>(k)] * (centre[-k] + centre[k]);
    values[i] = acc;
    sum_out += acc;
  }
  if (sum_out > 0.0) {
    const auto factor = static_cast<float>(sum_in / sum_out);
    for (int64_t i = 0; i < count; ++i) values[i] *= factor;
  }
}

hpd_summary summarize_param_bins(float *density, float *raw, char *hpd50, char *hpd95,
                                 int64_t bins, double lower, double upper, double width) {
  hpd_summary s;
  if (bins <= 0) return s;
  auto midpoint = [&](int64_t k) { return lower + (static_cast<double>(k) + 0.5) * width; };

  bayes_smooth(density, bins, smoothing_half_width(bins), 0);

  double total = 0.0;
  double raw_total = 0.0;
  for (int64_t k = 0; k < bins; ++k) {
    total += static_cast<double>(density[k]) * width;
    if (raw != nullptr) raw_total += raw[k];
  }
  if (raw != nullptr && raw_total > 0.0 && std::isfinite(raw_total)) {
    for (int64_t k = 0; k < bins; ++k) raw[k] = static_cast<float>(raw[k] / raw_total);
  }
  if (!(total > 0.0) || !std::isfinite(total)) {
    // No mass: nothing to summarise. Leave the values not available rather
    // than dividing by zero.
    std::fill(density, density + bins, 0.0f);
    std::fill(hpd50, hpd50 + bins, '0');
    std::fill(hpd95, hpd95 + bins, '0');
    return s;
  }
  const auto ftotal = static_cast<float>(total);
  for (int64_t k = 0; k < bins; ++k) density[k] /= ftotal;

  // Mode: the first of equally high bins.
  int64_t mode_bin = 0;
  for (int64_t k = 1; k < bins; ++k)
    if (density[k] > density[mode_bin]) mode_bin = k;
  s.mode = midpoint(mode_bin);

  // Median.
  double sum = 0.0;
  for (int64_t k = 0; k < bins; ++k) sum += density[k];
  int64_t median_bin = 0;
  if (sum > 0.0) {
    median_bin = bins - 1;
    double running = 0.0;
    for (int64_t k = 0; k < bins; ++k) {
      running += density[k];
      if (!(running < sum / 2.0)) {
        median_bin = k;
        break;
      }
    }
  }
  s.median = midpoint(median_bin);

  // HPD thresholds: walk the bins from the highest value down.
  std::vector<float> sorted(density, density + bins);
  std::sort(sorted.begin(), sorted.end());
  float c = sorted.front();
  float b = c;
  int64_t pos = bins - 1;
  double share = 0.0;
  bool found50 = false;
  for (; pos >= 0; --pos) {
    share += sorted[static_cast<size_t>(pos)] / sum;
    if (share >= 0.50) {
      c = sorted[static_cast<size_t>(pos)];
      found50 = true;
      break;
    }
  }
  if (found50) {
    b = c;
    if (share < 0.95) {
      b = sorted.front();
      for (--pos; pos >= 0; --pos) {
        share += sorted[static_cast<size_t>(pos)] / sum;
        if (share >= 0.95) {
          b = sorted[static_cast<size_t>(pos)];
          break;
        }
      }
    }
  }

  // Ties at a threshold are inside the set.
  for (int64_t k = 0; k < bins; ++k) {
    hpd95[k] = density[k] >= b ? '1' : '0';
    hpd50[k] = density[k] >= c ? '1' : '0';
  }

  // Intervals: only the run of flagged bins that holds the mode counts.
  int64_t lo = mode_bin;
  while (lo > 0 && hpd50[lo - 1] == '1') --lo;
  s.hpd50_low = lower + static_cast<double>(lo) * width;
  while (lo > 0 && hpd95[lo - 1] == '1') --lo;
  s.hpd95_low = lower + static_cast<double>(lo) * width;
  int64_t hi = mode_bin + 1;  // first unflagged bin above the run
  while (hi < bins && hpd50[hi] == '1') ++hi;
  s.hpd50_high = upper - static_cast<double>(bins - hi) * width;
  while (hi < bins && hpd95[hi] == '1') ++hi;
  s.hpd95_high = upper - static_cast<double>(bins - hi) * width;
  s.valid = 1;
  return s;
}

double combine_param_bins(const locus_bins *loci, int64_t nloci, int64_t bins, double lower,
                          double width, const double *log_prior, float *density,
                          double *post_mean) {
  // Sum of the log masses per bin, and the number of loci with mass there.
  std::vector<double> logsum(static_cast<size_t>(bins), 0.0);
  std::vector<int64_t> with_mass(static_cast<size_t>(bins), 0);
  for (int64_t l = 0; l < nloci; ++l) {
    const locus_bins &lb = loci[l];
    for (int64_t j = 0; j < lb.bins; ++j) {
      const int64_t k = lb.shift + j;
      if (k < 0 || k >= bins) continue;
      const float m = lb.mass[j];
      if (m > 0.0f) {
        logsum[static_cast<size_t>(k)] += std::log(static_cast<double>(m));
        with_mass[static_cast<size_t>(k)] += 1;
      }
    }
  }
  // A bin has combined mass only when every locus has mass there.
  std::vector<float> f(static_cast<size_t>(bins), 0.0f);
  std::vector<char> marked(static_cast<size_t>(bins), 0);
  double biggest = -DBL_MAX;
  for (int64_t j = 0; j < bins; ++j) {
    if (nloci <= 0 || with_mass[static_cast<size_t>(j)] != nloci) continue;
    marked[static_cast<size_t>(j)] = 1;
    const double fj = logsum[static_cast<size_t>(j)] +
                      static_cast<double>(1 - nloci) * log_prior[j];
    f[static_cast<size_t>(j)] = static_cast<float>(fj);
    biggest = std::max(biggest, static_cast<double>(f[static_cast<size_t>(j)]));
  }
  std::vector<double> e(static_cast<size_t>(bins), 0.0);
  double d = 0.0;
  for (int64_t j = 0; j < bins; ++j) {
    if (!marked[static_cast<size_t>(j)]) continue;
    e[static_cast<size_t>(j)] = std::exp(static_cast<double>(f[static_cast<size_t>(j)]) - biggest);
    d += e[static_cast<size_t>(j)] * width;
  }
  double lognorm = -FLT_MAX;
  if (d > 0.0 && std::isfinite(d)) lognorm = std::log(d) + biggest;

  const auto fd = static_cast<float>(d);
  double weighted = 0.0;
  double mass = 0.0;
  for (int64_t j = 0; j < bins; ++j) {
    density[j] = (marked[static_cast<size_t>(j)] && fd > 0.0f)
                     ? static_cast<float>(e[static_cast<size_t>(j)] / fd)
                     : 0.0f;
    if (marked[static_cast<size_t>(j)]) {
      weighted += (lower + (static_cast<double>(j) + 0.5) * width) * density[j];
      mass += density[j];
    }
  }
  *post_mean = mass > 0.0 ? weighted / mass : 0.0;
  return lognorm;
}

int64_t fill_param_bins(const double *values, int64_t count, int64_t stride, int64_t bins,
                        double lower, double upper, double width, float *density, double *sum,
                        double *sum_of_squares) {
  if (bins <= 0) return 0;
  std::vector<float> x(static_cast<size_t>(std::max<int64_t>(count, 0)));
  for (int64_t i = 0; i < count; ++i) x[static_cast<size_t>(i)] = static_cast<float>(values[i * stride]);
  std::sort(x.begin(), x.end());
  int64_t counted = 0;
  for (float v : x) {
    *sum += v;
    *sum_of_squares += static_cast<double>(v) * v;
    int64_t bin;
    if (v > upper) {
      bin = bins - 1;
    } else {
      // Compare before converting, so that no value can overflow the cast.
      const double q = (static_cast<double>(v) - lower) / width;
      if (!(q > 0.0))
        bin = 0;
      else if (q >= static_cast<double>(bins) + 1.0)
        bin = bins + 1;
      else
        bin = static_cast<int64_t>(q);
      if (bin == bins) bin = bins - 1;
      if (bin > bins) {
        std::printf("WARNING: %i> value not counted for histogram: bin=%li > histbins=%li\n", 0,
                    static_cast<long>(bin), static_cast<long>(bins));
        continue;
      }
    }
    density[bin] += 1.0f;
    ++counted;
  }
  if (counted > 0) {
    const float scale = static_cast<float>(counted) * static_cast<float>(width);
    for (int64_t k = 0; k < bins; ++k) density[k] /= scale;
  }
  return counted;
}
