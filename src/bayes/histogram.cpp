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

namespace {

// Cumulative masses at the bin edges: c[0] = 0, c[bins] = total.
std::vector<double> edge_cumulative(const double *mass, int64_t bins) {
  std::vector<double> c(static_cast<size_t>(bins) + 1, 0.0);
  for (int64_t k = 0; k < bins; ++k)
    c[static_cast<size_t>(k) + 1] = c[static_cast<size_t>(k)] + mass[k];
  return c;
}

// Smallest x with F(x) >= y.
double first_reaching(const std::vector<double> &c, const double *mass, int64_t bins,
                      double lower, double width, double y) {
  if (y <= 0.0) return lower;
  const auto it = std::lower_bound(c.begin() + 1, c.end(), y);
  if (it == c.end()) return lower + static_cast<double>(bins) * width;
  const int64_t k = (it - c.begin()) - 1;  // the bin that reaches y
  const double m = mass[k];
  const double f = m > 0.0 ? std::clamp((y - c[static_cast<size_t>(k)]) / m, 0.0, 1.0) : 1.0;
  return lower + (static_cast<double>(k) + f) * width;
}

// Largest x with F(x) <= y.
double last_below(const std::vector<double> &c, const double *mass, int64_t bins, double lower,
                  double width, double y) {
  const auto it = std::upper_bound(c.begin(), c.end(), y);
  const int64_t k = (it - c.begin()) - 1;  // last edge with c <= y
  if (k >= bins) return lower + static_cast<double>(bins) * width;
  if (k < 0) return lower;
  const double m = mass[k];
  const double f = m > 0.0 ? std::clamp((y - c[static_cast<size_t>(k)]) / m, 0.0, 1.0) : 0.0;
  return lower + (static_cast<double>(k) + f) * width;
}

}  // namespace

double bin_quantile(const double *mass, int64_t bins, double lower, double width, double q) {
  if (bins <= 0) return lower;
  const std::vector<double> c = edge_cumulative(mass, bins);
  return first_reaching(c, mass, bins, lower, width, q * c.back());
}

bin_interval shortest_bin_interval(const double *mass, int64_t bins, double lower, double width,
                                   double share, double within_low, double within_high) {
  const double top = lower + static_cast<double>(std::max<int64_t>(bins, 0)) * width;
  within_low = std::max(within_low, lower);
  within_high = std::min(within_high, top);
  bin_interval best{within_low, within_high};
  if (bins <= 0) return best;
  const std::vector<double> c = edge_cumulative(mass, bins);
  const double total = c.back();
  if (!(total > 0.0)) return best;
  const double p = share * total;
  const double slack = 1e-12 * total;
  // Lengths within a thousandth of a bin are ties (the masses are floats):
  // the leftmost interval wins.
  const double room = 1e-3 * width;
  double best_length = HUGE_VAL;
  auto consider = [&](double low, double high) {
    if (low < within_low - 1e-9 * width || high > within_high + 1e-9 * width) return;
    const double length = high - low;
    if (length < best_length - room || (std::fabs(length - best_length) <= room && low < best.low)) {
      best = {low, high};
      best_length = length;
    }
  };
  auto cdf = [&](double x) {
    const double q = std::clamp((x - lower) / width, 0.0, static_cast<double>(bins));
    const auto k = std::min(static_cast<int64_t>(q), bins - 1);
    return c[static_cast<size_t>(k)] + (q - static_cast<double>(k)) * mass[k];
  };
  // With the distribution linear within bins the length of the interval is
  // piecewise linear in its lower end, so the shortest one has an end on a
  // bin edge or on a bound of the search: try each as the lower and as the
  // upper end.
  auto from_low = [&](double edge, double at) {
    if (at + p <= total + slack)
      consider(edge, first_reaching(c, mass, bins, lower, width, std::min(at + p, total)));
  };
  auto from_high = [&](double edge, double at) {
    if (at - p >= -slack) consider(last_below(c, mass, bins, lower, width, std::max(at - p, 0.0)), edge);
  };
  for (int64_t k = 0; k <= bins; ++k) {
    const double edge = lower + static_cast<double>(k) * width;
    from_low(edge, c[static_cast<size_t>(k)]);
    from_high(edge, c[static_cast<size_t>(k)]);
  }
  from_low(within_low, cdf(within_low));
  from_high(within_high, cdf(within_high));
  if (!(best_length < HUGE_VAL)) best = {within_low, within_high};
  return best;
}

double kernel_bandwidth(const double *mass, int64_t bins, double lower, double width,
                        int64_t samples) {
  if (bins <= 0) return width;
  double total = 0.0, mean = 0.0;
  for (int64_t k = 0; k < bins; ++k) {
    total += mass[k];
    mean += mass[k] * (lower + (static_cast<double>(k) + 0.5) * width);
  }
  if (!(total > 0.0)) return width;
  mean /= total;
  double var = 0.0;
  for (int64_t k = 0; k < bins; ++k) {
    const double d = lower + (static_cast<double>(k) + 0.5) * width - mean;
    var += mass[k] * d * d;
  }
  const double sd = std::sqrt(std::max(var / total, 0.0));
  const double iqr =
      bin_quantile(mass, bins, lower, width, 0.75) - bin_quantile(mass, bins, lower, width, 0.25);
  double spread = std::min(sd, iqr / 1.34);
  if (!(spread > 0.0)) spread = std::max(sd, iqr / 1.34);
  // Samples counted elsewhere (an unknown count) are taken as a thousand.
  const double n = samples > 0 ? static_cast<double>(samples) : 1000.0;
  const double h = 0.9 * spread * std::pow(n, -0.2);
  return std::max(h, 0.5 * width);
}

void reflected_kernel_smooth(float *values, int64_t bins, double sigma_bins) {
  if (values == nullptr || bins <= 0 || !(sigma_bins > 0.0)) return;
  const auto reach = static_cast<int64_t>(std::ceil(4.0 * sigma_bins));
  std::vector<double> w(static_cast<size_t>(reach) + 1);
  double norm = 0.0;
  for (int64_t d = 0; d <= reach; ++d) {
    const double z = static_cast<double>(d) / sigma_bins;
    w[static_cast<size_t>(d)] = std::exp(-0.5 * z * z);
    norm += d == 0 ? w[0] : 2.0 * w[static_cast<size_t>(d)];
  }
  for (double &x : w) x /= norm;
  auto weight = [&](int64_t d) {
    d = d < 0 ? -d : d;
    return d <= reach ? w[static_cast<size_t>(d)] : 0.0;
  };
  std::vector<double> in(values, values + bins);
  double sum_in = 0.0;
  for (double x : in) sum_in += x;
  std::vector<double> out(static_cast<size_t>(bins), 0.0);
  for (int64_t i = 0; i < bins; ++i) {
    double acc = 0.0;
    for (int64_t j = std::max<int64_t>(0, i - reach); j <= std::min(bins - 1, i + reach); ++j)
      acc += in[static_cast<size_t>(j)] * weight(i - j);
    // Mirror images below the lower and above the upper bound.
    for (int64_t j = 0; j <= std::min(bins - 1, reach - i - 1); ++j)
      acc += in[static_cast<size_t>(j)] * weight(i + j + 1);
    for (int64_t j = std::max<int64_t>(0, 2 * bins - 1 - i - reach); j < bins; ++j)
      acc += in[static_cast<size_t>(j)] * weight(2 * bins - 1 - i - j);
    out[static_cast<size_t>(i)] = acc;
  }
  double sum_out = 0.0;
  for (double x : out) sum_out += x;
  // A kernel wider than the range loses the images beyond the first ones.
  const double factor = sum_out > 0.0 ? sum_in / sum_out : 1.0;
  for (int64_t i = 0; i < bins; ++i)
    values[i] = static_cast<float>(out[static_cast<size_t>(i)] * factor);
}

hpd_summary summarize_param_bins(float *density, float *raw, char *hpd50, char *hpd95,
                                 int64_t bins, double lower, double upper, double width,
                                 bool smooth, int64_t samples) {
  hpd_summary s;
  if (bins <= 0) return s;
  auto midpoint = [&](int64_t k) { return lower + (static_cast<double>(k) + 0.5) * width; };

  double total = 0.0;
  for (int64_t k = 0; k < bins; ++k) total += static_cast<double>(density[k]);
  if (!(total > 0.0) || !std::isfinite(total)) {
    // No mass: nothing to summarise. Leave the values not available rather
    // than dividing by zero.
    std::fill(density, density + bins, 0.0f);
    if (raw != nullptr) std::fill(raw, raw + bins, 0.0f);
    std::fill(hpd50, hpd50 + bins, '0');
    std::fill(hpd95, hpd95 + bins, '0');
    return s;
  }
  std::vector<double> mass(static_cast<size_t>(bins));
  for (int64_t k = 0; k < bins; ++k)
    mass[static_cast<size_t>(k)] = static_cast<double>(density[k]) / total;
  if (raw != nullptr)
    for (int64_t k = 0; k < bins; ++k) raw[k] = static_cast<float>(mass[static_cast<size_t>(k)]);

  // Median and intervals from the samples themselves, not from the smoothed
  // curve: smoothing would widen them by the kernel.
  s.median = bin_quantile(mass.data(), bins, lower, width, 0.5);
  // The 50% interval is sought inside the 95% one: shortest intervals of a
  // many-peaked posterior need not nest, and a row must read in order.
  const bin_interval i95 = shortest_bin_interval(mass.data(), bins, lower, width, 0.95);
  // (Sought with a bin to spare and then cut to it: within a bin the masses
  // are spread evenly, which at the very ends of a short chain's samples
  // would otherwise push the 50% interval into a sparse tail.)
  bin_interval i50 = shortest_bin_interval(mass.data(), bins, lower, width, 0.50,
                                           i95.low - width, i95.high + width);
  i50.low = std::clamp(i50.low, i95.low, i95.high);
  i50.high = std::clamp(i50.high, i50.low, i95.high);
  s.hpd50_low = i50.low;
  s.hpd50_high = i50.high;
  s.hpd95_low = i95.low;
  s.hpd95_high = i95.high;

  if (smooth) {
    s.bandwidth = kernel_bandwidth(mass.data(), bins, lower, width, samples);
    for (int64_t k = 0; k < bins; ++k) density[k] = static_cast<float>(mass[static_cast<size_t>(k)]);
    reflected_kernel_smooth(density, bins, s.bandwidth / width);
  }
  double smoothed = 0.0;
  for (int64_t k = 0; k < bins; ++k) smoothed += static_cast<double>(density[k]) * width;
  for (int64_t k = 0; k < bins; ++k)
    density[k] = smoothed > 0.0 ? static_cast<float>(density[k] / smoothed) : 0.0f;

  // Mode: the first of equally high bins of the density among those that
  // reach into the 50% interval. Against a prior bound the reflected density
  // peaks at the bound itself, where the samples may stop a little short of
  // it; the mode is then kept at the interval's end, so that the row reads in
  // order.
  int64_t mode_bin = -1;
  for (int64_t k = 0; k < bins; ++k) {
    const double left = lower + static_cast<double>(k) * width;
    if (left + width < i50.low || left > i50.high) continue;
    if (mode_bin < 0 || density[k] > density[mode_bin]) mode_bin = k;
  }
  s.mode = mode_bin < 0 ? 0.5 * (i50.low + i50.high)
                        : std::clamp(midpoint(mode_bin), i50.low, i50.high);

  // Flags: bins whose midpoint lies in the interval; an interval narrower
  // than a bin flags the bin that holds its centre.
  auto flag = [&](char *set, const bin_interval &iv) {
    int64_t flagged = 0;
    for (int64_t k = 0; k < bins; ++k) {
      const bool in = midpoint(k) >= iv.low && midpoint(k) <= iv.high;
      set[k] = in ? '1' : '0';
      flagged += in;
    }
    if (flagged == 0) {
      const auto k = static_cast<int64_t>((0.5 * (iv.low + iv.high) - lower) / width);
      set[std::clamp<int64_t>(k, 0, bins - 1)] = '1';
    }
  };
  flag(hpd50, i50);
  flag(hpd95, i95);
  (void)upper;
  s.valid = 1;
  return s;
}

double combine_param_bins(const locus_bins *loci, int64_t nloci, int64_t bins, double lower,
                          double width, const double *log_prior, float *density,
                          double *post_mean) {
  // Sum of the log densities per bin, and the number of loci with mass there.
  std::vector<double> logsum(static_cast<size_t>(bins), 0.0);
  std::vector<int64_t> with_mass(static_cast<size_t>(bins), 0);
  for (int64_t l = 0; l < nloci; ++l) {
    const locus_bins &lb = loci[l];
    for (int64_t j = 0; j < lb.bins; ++j) {
      const int64_t k = lb.shift + j;
      if (k < 0 || k >= bins) continue;
      const float m = lb.density[j];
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

}  // namespace

void store_summary(bayeshistogram &h, int64_t t, const hpd_summary &s) {
  h.mode[static_cast<size_t>(t)] = s.mode;
  h.median[static_cast<size_t>(t)] = s.median;
  h.hpd50_low[static_cast<size_t>(t)] = s.hpd50_low;
  h.hpd50_high[static_cast<size_t>(t)] = s.hpd50_high;
  h.hpd95_low[static_cast<size_t>(t)] = s.hpd95_low;
  h.hpd95_high[static_cast<size_t>(t)] = s.hpd95_high;
  h.valid[static_cast<size_t>(t)] = static_cast<char>(s.valid);
}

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
    h.samples.assign(static_cast<size_t>(n), 0);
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
  // The samples in their order, for the effective sample sizes and the
  // comparison of the two halves.
  ess_reset(&h.trace, static_cast<long>(n));
  for (long r = 0; r < b->samples_used; ++r) {
    ess_begin_sample(&h.trace);
    const double *v = b->samples.data() + r * (n + 2) + SAMPLE_VALUES;
    for (int64_t i = 0; i < n; ++i) {
      int64_t t;
      if (shortcut(i, b, &t) || t != i) continue;
      ess_add(&h.trace, static_cast<long>(t), v[t], nullptr, nullptr);
    }
  }
  int64_t offset = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    double sum = 0.0, sumsq = 0.0;
    const int64_t count =
        construct_param_hist(world, locus, n, t, lower, upper, density + offset, &sum, &sumsq);
    h.post_mean[static_cast<size_t>(t)] = count > 0 ? sum / static_cast<double>(count) : 0.0;
    if (h.samples.size() < static_cast<size_t>(n)) h.samples.resize(static_cast<size_t>(n), 0);
    h.samples[static_cast<size_t>(t)] = count;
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
  if (h.samples.size() < size) h.samples.resize(size, 0);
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
        h.maxima[static_cast<size_t>(t)], b->binwidth[t], !pooled,
        h.samples[static_cast<size_t>(t)]);
    store_summary(h, t, s);
    offset += bins;
  }
}

void bayes_combine_loci(world *world) {
  bayes *b = world->bayes;
  const int64_t loci = world->loci;
  const int64_t n = b->numparams;
  bayeshistogram &all = b->histograms[loci];
  auto skipped = [&](int64_t l) { return bayes_locus_skipped(world, l); };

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
    // information and takes no part. Each locus enters with its kernel
    // density: a few thousand samples over 1,500 bins leave most raw bins
    // empty or holding one sample, and since one empty bin empties the
    // product, the raw product is set by chance coincidences of single
    // samples rather than by the loci's posteriors. Densities, not masses
    // per bin, so that the normalising constant is an integral over the
    // parameter and does not depend on the bin width.
    parts.clear();
    for (int64_t l = 0; l < loci; ++l) {
      bayeshistogram &h = b->histograms[l];
      const int64_t lbins = h.bins[k];
      const int64_t lofs = locus_offset[static_cast<size_t>(l)];
      locus_offset[static_cast<size_t>(l)] += lbins;
      if (skipped(l) || h.raw_density.empty() || k >= h.valid.size() || !h.valid[k]) continue;
      const auto shift = static_cast<int64_t>((h.minima[k] - lower) / width);
      parts.push_back({h.density.data() + lofs, lbins, shift});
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

bool bayes_locus_skipped(const world *world, int64_t locus) {
  const auto &flags = world->wdata->skiploci;
  return locus < static_cast<int64_t>(flags.size()) && flags[static_cast<size_t>(locus)] != 0;
}

bool bayes_value_available(const bayeshistogram &h, int64_t t) {
  const auto k = static_cast<size_t>(t);
  return !h.density.empty() && k < h.valid.size() && h.valid[k] != 0;
}
