// Posterior histograms: one record per locus (and one for all loci), their
// smoothing and their summary values (mode, median, mean, 50% and 95% HPD
// intervals), and the combination of the per-locus posteriors over loci.
//
// The numerical core works on plain arrays and counts so that it can be tested
// on hand-made histograms; the functions that take a chain wire it to the
// `bayes` record and the samples it holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "bayes/correlation.h"

struct world;
struct options;

// Posterior histograms of one locus, or of all loci combined (the record at
// index = number of loci when there is more than one locus). Per-parameter
// arrays have one entry per parameter position; bins of a parameter follow the
// bins of every earlier position that is treated on its own.
struct bayeshistogram {
  int64_t total_bins = 0;           // bins over all parameters
  std::vector<int64_t> bins;        // bins per position; 0 when not estimated
  std::vector<float> density;       // histogram; after the summary the smoothed density (sum*width = 1)
  std::vector<float> raw_density;   // copy before the first smoothing, then mass per bin (sum 1)
  std::vector<char> hpd95_set;      // '1' when the bin is in the 95% HPD set, else '0'
  std::vector<char> hpd50_set;      // the same for the 50% set
  int64_t nparams = 0;              // n
  std::vector<double> minima;       // lower bound of the histogram (prior lower bound)
  std::vector<double> maxima;       // upper bound (prior upper bound)
  // Limits of the shortest intervals holding 50% and 95% of the samples.
  std::vector<double> hpd50_low, hpd50_high;
  std::vector<double> hpd95_low, hpd95_high;
  std::vector<double> mode;         // midpoint of the highest bin of the kernel density
  std::vector<double> median;       // median of the samples (interpolated within its bin)
  std::vector<double> post_mean;    // mean of the samples
  std::vector<int64_t> samples;     // samples counted in the bins (sets the kernel bandwidth)
  ess_estimator trace;              // the samples in order, as batch means (ESS, halves)
  // 1 when the summary values of the position are defined; 0 when the
  // parameter had no mass at all (a locus without samples, or loci whose
  // posteriors do not overlap), which the reports print as not available.
  std::vector<char> valid;
};

// ---------------------------------------------------------------------------
// Numerical core (plain arrays)

// Epanechnikov smoothing of `count` floats in place, half width h; edge mode 0
// pads with zeros, edge mode 1 repeats the first and the last value. The sum
// of the values is kept.
void bayes_smooth(float *values, int64_t count, int64_t half_width, int edge_mode);

// Half width of the smoothing kernel for a histogram of `bins` bins.
int64_t smoothing_half_width(int64_t bins);

struct hpd_summary {
  double mode = 0.0;
  double median = 0.0;
  double hpd50_low = 0.0, hpd50_high = 0.0;
  double hpd95_low = 0.0, hpd95_high = 0.0;
  double bandwidth = 0.0;  // kernel bandwidth used (parameter units; 0 when not smoothed)
  int valid = 0;  // 0: no mass, the values above are not available
};

// Quantile q of the samples binned as `mass` (sum 1), the cumulative
// distribution taken as linear within each bin.
double bin_quantile(const double *mass, int64_t bins, double lower, double width, double q);

// Shortest interval that holds `share` of the binned samples (sum 1), under
// the same within-bin interpolation; the leftmost of equally short ones. The
// interval lies within [within_low, within_high].
struct bin_interval {
  double low = 0.0, high = 0.0;
};
bin_interval shortest_bin_interval(const double *mass, int64_t bins, double lower, double width,
                                   double share, double within_low = -HUGE_VAL,
                                   double within_high = HUGE_VAL);

// Silverman's rule of thumb, 0.9 min(sd, IQR/1.34) n^(-1/5), from the binned
// samples (sum 1) and their number; never below half a bin.
double kernel_bandwidth(const double *mass, int64_t bins, double lower, double width,
                        int64_t samples);

// Gaussian kernel smoothing of `bins` values in place, standard deviation
// `sigma_bins` in bins, reflected at both ends (the prior bounds) so that no
// mass leaks out of the range; the sum is kept.
void reflected_kernel_smooth(float *values, int64_t bins, double sigma_bins);

// Summarises one parameter's `bins` bins. On entry `density` holds the
// histogram of the samples (any scale); the median and the 50%/95% intervals
// come from it, then with `smooth` it becomes the kernel density with the
// bandwidth of kernel_bandwidth (for `samples` samples; 0 when unknown),
// normalised to sum*width = 1, and the mode is its highest bin. `raw`
// receives the mass per bin of the histogram, and the flag strings mark the
// bins whose midpoints lie in the intervals. With `smooth` false the density
// is taken as it is (the combination over loci is built from smoothed
// densities).
hpd_summary summarize_param_bins(float *density, float *raw, char *hpd50, char *hpd95,
                                 int64_t bins, double lower, double upper, double width,
                                 bool smooth = true, int64_t samples = 0);

// One locus's posterior density of one parameter, with the offset of its
// first bin in the combined layout.
struct locus_bins {
  const float *density;  // posterior density per bin (sum*width = 1)
  int64_t bins;
  int64_t shift;
};

// Product over the loci of the per-locus posterior densities divided by the
// prior density once for every locus beyond the first, bin by bin. The loci are independent, so a
// bin where any locus has no mass has no combined mass. Writes the combined
// density (sum*width = 1 over the bins) into `density` and its mean into
// `post_mean`; `log_prior` holds the log prior density at every bin midpoint.
// Returns the log normalising constant, ln of the integral of that product
// (the most negative float value when no bin has mass in every locus).
double combine_param_bins(const locus_bins *loci, int64_t nloci, int64_t bins, double lower,
                          double width, const double *log_prior, float *density,
                          double *post_mean);

// Fills the bins of one parameter from `count` sample values (converted to
// float and sorted on the way) as a density; returns the number of values
// counted and adds to `sum` and `sum_of_squares` (all values enter these).
int64_t fill_param_bins(const double *values, int64_t count, int64_t stride, int64_t bins,
                        double lower, double upper, double width, float *density, double *sum,
                        double *sum_of_squares);

// ---------------------------------------------------------------------------
// Chain-level functions

// Puts one position's summary (mode, median, 50% and 95% limits, validity)
// into the histogram record.
void store_summary(bayeshistogram &h, int64_t t, const hpd_summary &s);

// Whether the run leaves locus `locus` out (it has no data to analyse).
bool bayes_locus_skipped(const world *world, int64_t locus);

// Whether the summary values of position t are defined (the locus has
// samples and the parameter has mass).
bool bayes_value_available(const bayeshistogram &h, int64_t t);


// Allocates the histogram records of a chain and sets the bins per position.
void bayes_init_histogram(world *world, options *options);

// Builds and summarises the histograms of one locus from the samples in memory.
void calculate_credibility_interval(world *world, int64_t locus);

// Fills one locus's histograms and means from the samples in memory.
void construct_locus_histogram(world *world, int64_t locus, const double *lower,
                               const double *upper, float *density);

// Fills the bins of value position t of a locus; returns the number of samples
// counted and the sum and sum of squares of all samples.
int64_t construct_param_hist(world *world, int64_t locus, int64_t n, int64_t t, const double *lower,
                             const double *upper, float *density, double *sum,
                             double *sum_of_squares);

// Smooths and summarises every parameter of histogram record `row`.
void calc_hpd_credibility(world *world, int64_t row, int64_t n);

// Builds and summarises the all-loci record from the loci's smoothed
// densities (every locus must be summarised first); leaves the log
// normalising constants and the per-bin prior densities in the `bayes` record.
void bayes_combine_loci(world *world);
