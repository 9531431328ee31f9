// Posterior histograms: smoothing, summaries and the combination over loci.
#include "bayes/histogram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "bayes/bayes.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "config/options.h"
#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "sampler/world.h"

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
                                 int64_t bins, double lower, double upper, double width,
                                 bool smooth) {
  hpd_summary s;
  if (bins <= 0) return s;
  auto midpoint = [&](int64_t k) { return lower + (static_cast<double>(k) + 0.5) * width; };

  if (smooth) bayes_smooth(density, bins, smoothing_half_width(bins), 0);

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
        warning("%i> value not counted for histogram: bin=%li > histbins=%li\n", 0,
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

// ---------------------------------------------------------------------------
// Chain-level functions

namespace {

// Number of posterior bins of position i from the per-position prior list.
int64_t prior_bins(const prior *head, int64_t i) {
  const prior *p = head;
  for (int64_t k = 0; p != nullptr && k < i; ++k) p = p->next;
  if (p == nullptr || p->posteriorbins <= 0) return 1500;
  return p->posteriorbins;
}

// Log prior density of value position t at x, through the chain's prior table.
double log_prior_at(world *world, int64_t t, double x) {
  const auto k = static_cast<size_t>(t);
  if (k < log_prior_1.size() && log_prior_1[k] != nullptr) return log_prior_1[k](world, t, x);
  const bayes *b = world->bayes;  // no table yet: the uniform prior
  return b->max[t] > b->min[t] ? -std::log(b->max[t] - b->min[t]) : 0.0;
}

void allocate_bins(bayeshistogram &h) {
  const auto total = static_cast<size_t>(std::max<int64_t>(h.total_bins, 0));
  h.density.assign(total, 0.0f);
  h.raw_density.clear();
  h.hpd50_set.assign(total, '0');
  h.hpd95_set.assign(total, '0');
}

void store_summary(bayeshistogram &h, int64_t t, const hpd_summary &s) {
  h.mode[static_cast<size_t>(t)] = s.mode;
  h.median[static_cast<size_t>(t)] = s.median;
  h.hpd50_low[static_cast<size_t>(t)] = s.hpd50_low;
  h.hpd50_high[static_cast<size_t>(t)] = s.hpd50_high;
  h.hpd95_low[static_cast<size_t>(t)] = s.hpd95_low;
  h.hpd95_high[static_cast<size_t>(t)] = s.hpd95_high;
  h.valid[static_cast<size_t>(t)] = static_cast<char>(s.valid);
}

}  // namespace

void bayes_init_histogram(world *world, options *options) {
  bayes *b = world->bayes;
  const int64_t n = b->numparams;
  const int64_t records = world->loci > 1 ? world->loci + 1 : 1;
  b->histograms.assign(static_cast<size_t>(records), bayeshistogram{});

  const prior *head = option_priors(options);
  std::vector<int64_t> bins(static_cast<size_t>(n), 0);
  int64_t total = 0;
  for (int64_t i = 0; i < n; ++i) {
    // A fixed parameter ('0', 'c' and the divergence letters that close a
    // route) has no histogram.
    const bool fixed = i < static_cast<int64_t>(b->map.size()) &&
                       b->map[static_cast<size_t>(i)].target == BAYES_FIXED;
    bins[static_cast<size_t>(i)] = fixed ? 0 : prior_bins(head, i);
    total += bins[static_cast<size_t>(i)];
  }
  for (int64_t r = 0; r < records; ++r) {
    bayeshistogram &h = b->histograms[static_cast<size_t>(r)];
    h.nparams = n;
    h.total_bins = total;
    h.bins = bins;
    h.minima.assign(static_cast<size_t>(n), FLT_MAX);
    h.maxima.assign(static_cast<size_t>(n), 0.0);
    for (auto *v : {&h.hpd50_low, &h.hpd50_high, &h.hpd95_low, &h.hpd95_high, &h.mode, &h.median,
                    &h.post_mean})
      v->assign(static_cast<size_t>(n), 0.0);
    h.valid.assign(static_cast<size_t>(n), 0);
  }
  b->hist_work_a.assign(static_cast<size_t>(n), 0.0);
  b->maxtype = options->posterior_maxtype;
  b->allfile_interval = options->bayes_allfile_interval;
}

int64_t construct_param_hist(world *world, int64_t locus, int64_t n, int64_t t, const double *lower,
                             const double *upper, float *density, double *sum,
                             double *sum_of_squares) {
  const bayes *b = world->bayes;
  const bayeshistogram &h = b->histograms[locus];
  if (b->samples_used <= 0) return 0;
  return fill_param_bins(b->samples.data() + SAMPLE_VALUES + t, b->samples_used, n + 2,
                         h.bins[static_cast<size_t>(t)], lower[t], upper[t], b->binwidth[t],
                         density, sum, sum_of_squares);
}

void construct_locus_histogram(world *world, int64_t locus, const double *lower,
                               const double *upper, float *density) {
  bayes *b = world->bayes;
  bayeshistogram &h = b->histograms[locus];
  const int64_t n = b->numparams;
  int64_t offset = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    double sum = 0.0, sumsq = 0.0;
    const int64_t count =
        construct_param_hist(world, locus, n, t, lower, upper, density + offset, &sum, &sumsq);
    h.post_mean[static_cast<size_t>(t)] = count > 0 ? sum / static_cast<double>(count) : 0.0;
    offset += h.bins[static_cast<size_t>(t)];
  }
}

void calculate_credibility_interval(world *world, int64_t locus) {
  bayes *b = world->bayes;
  bayeshistogram &h = b->histograms[locus];
  const int64_t n = b->numparams;
  for (int64_t i = 0; i < n; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    h.minima[static_cast<size_t>(i)] = b->min[t];
    h.maxima[static_cast<size_t>(i)] = b->max[t];
  }
  // A locus without samples keeps no density: its values are not available.
  if (b->samples_used <= 0) return;
  if (h.density.empty()) allocate_bins(h);
  construct_locus_histogram(world, locus, h.minima.data(), h.maxima.data(), h.density.data());
  calc_hpd_credibility(world, locus, n);
}

void calc_hpd_credibility(world *world, int64_t row, int64_t n) {
  bayes *b = world->bayes;
  bayeshistogram &h = b->histograms[row];
  if (h.density.empty()) return;
  if (h.raw_density.empty()) h.raw_density = h.density;
  // Records filled elsewhere (the bayesallfile reader) may lack the summary
  // arrays or the flags.
  const auto size = static_cast<size_t>(std::max<int64_t>(n, 0));
  for (auto *v : {&h.hpd50_low, &h.hpd50_high, &h.hpd95_low, &h.hpd95_high, &h.mode, &h.median,
                  &h.post_mean})
    if (v->size() < size) v->resize(size, 0.0);
  if (h.valid.size() < size) h.valid.resize(size, 0);
  h.hpd50_set.resize(h.density.size(), '0');
  h.hpd95_set.resize(h.density.size(), '0');
  // The all-loci record is a product of smoothed densities: smoothing it
  // again would only widen it.
  const bool pooled = world->loci > 1 && row == world->loci;
  int64_t offset = 0;
  for (int64_t j = 0; j < n; ++j) {
    int64_t t;
    if (shortcut(j, b, &t)) continue;
    const int64_t bins = h.bins[static_cast<size_t>(t)];
    const hpd_summary s = summarize_param_bins(
        h.density.data() + offset, h.raw_density.data() + offset, h.hpd50_set.data() + offset,
        h.hpd95_set.data() + offset, bins, h.minima[static_cast<size_t>(t)],
        h.maxima[static_cast<size_t>(t)], b->binwidth[t], !pooled);
    store_summary(h, t, s);
    offset += bins;
  }
}

void bayes_combine_loci(world *world) {
  bayes *b = world->bayes;
  const int64_t loci = world->loci;
  const int64_t n = b->numparams;
  bayeshistogram &all = b->histograms[loci];
  auto skipped = [&](int64_t l) {
    return l < static_cast<int64_t>(world->wdata->skiploci.size()) &&
           world->wdata->skiploci[static_cast<size_t>(l)] != 0;
  };

  // Bounds: all loci share the prior bounds.
  std::fill(all.minima.begin(), all.minima.end(), DBL_MAX);
  std::fill(all.maxima.begin(), all.maxima.end(), -DBL_MAX);
  for (int64_t l = 0; l < loci; ++l) {
    if (skipped(l)) continue;
    bayeshistogram &h = b->histograms[l];
    for (int64_t i = 0; i < n; ++i) {
      int64_t t;
      if (shortcut(i, b, &t)) continue;
      const auto k = static_cast<size_t>(i);
      h.minima[k] = b->min[t];
      h.maxima[k] = b->max[t];
      all.minima[k] = std::min(all.minima[k], h.minima[k]);
      all.maxima[k] = std::max(all.maxima[k], h.maxima[k]);
    }
  }
  for (int64_t i = 0; i < n; ++i) {
    const auto k = static_cast<size_t>(i);
    if (all.minima[k] > all.maxima[k]) {
      all.minima[k] = b->min[i];
      all.maxima[k] = b->max[i];
    }
  }

  allocate_bins(all);
  b->prior_density.assign(static_cast<size_t>(all.total_bins), 0.0);

  std::vector<int64_t> locus_offset(static_cast<size_t>(loci), 0);
  std::vector<locus_bins> parts;
  std::vector<std::vector<float>> masses;
  std::vector<double> log_prior;
  int64_t offset = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    const auto k = static_cast<size_t>(t);
    const int64_t bins = all.bins[k];
    const double width = b->binwidth[t];
    const double lower = all.minima[k];

    // Loci with mass for this parameter; a locus without samples carries no
    // information and takes no part. Each locus enters with its smoothed
    // density as mass per bin: a few thousand samples over 1,500 bins leave
    // most raw bins empty or holding one sample, and since one empty bin
    // empties the product, the raw product is set by chance coincidences of
    // single samples rather than by the loci's posteriors.
    parts.clear();
    masses.resize(static_cast<size_t>(loci));
    for (int64_t l = 0; l < loci; ++l) {
      bayeshistogram &h = b->histograms[l];
      const int64_t lbins = h.bins[k];
      const int64_t lofs = locus_offset[static_cast<size_t>(l)];
      locus_offset[static_cast<size_t>(l)] += lbins;
      if (skipped(l) || h.raw_density.empty() || k >= h.valid.size() || !h.valid[k]) continue;
      std::vector<float> &mass = masses[static_cast<size_t>(l)];
      mass.resize(static_cast<size_t>(lbins));
      for (int64_t j = 0; j < lbins; ++j)
        mass[static_cast<size_t>(j)] =
            static_cast<float>(h.density[static_cast<size_t>(lofs + j)] * width);
      const auto shift = static_cast<int64_t>((h.minima[k] - lower) / width);
      parts.push_back({mass.data(), lbins, shift});
    }

    log_prior.resize(static_cast<size_t>(bins));
    for (int64_t j = 0; j < bins; ++j) {
      const double mid = lower + (static_cast<double>(j) + 0.5) * width;
      log_prior[static_cast<size_t>(j)] = log_prior_at(world, t, mid);
      b->prior_density[static_cast<size_t>(offset + j)] =
          std::exp(log_prior[static_cast<size_t>(j)]);
    }
    double mean = 0.0;
    b->hist_work_a[k] = combine_param_bins(parts.data(), static_cast<int64_t>(parts.size()), bins,
                                           lower, width, log_prior.data(),
                                           all.density.data() + offset, &mean);
    all.post_mean[k] = mean;
    offset += bins;
  }
  calc_hpd_credibility(world, loci, n);
}
