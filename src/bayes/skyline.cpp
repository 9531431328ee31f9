// Skyline bins: recording of expected values, preparation, the skylinefile
// and its reader, and the per-bin lists of the text report.
#include "bayes/skyline.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "bayes/bayes.h"
#include "bayes/mighist_records.h"
#include "bayes/reporter.h"
#include "foundation/errors.h"
#include "foundation/lines.h"
#include "pdf/pdf_skyline.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

// Values of a bin that has no standard error or autocorrelation.
constexpr float SKY_MISSING = -999.0f;

// Gives each locus one empty bin per position; calculate_expected_values adds more as older
// intervals arrive. The all-loci record is left alone because prepare_expected_values creates it.
// Nothing happens unless both the event histogram and the skyline are switched on.
void setup_expected_events(world *w) {
  if (w->wopt == nullptr || !w->wopt->mighistogram || !w->wopt->skyline || w->mighist == nullptr)
    return;
  const long n = mighist_positions(w);
  for (long l = 0; l < w->loci; ++l) {
    mighist &h = w->mighist[l];
    h.binwidth = static_cast<double>(w->wopt->eventbinsize);
    h.skybins.assign(static_cast<size_t>(n), std::vector<skyline_bin>(1));
    h.skybincount.assign(static_cast<size_t>(n), 1);
  }
}

void destroy_expected_events(world *w) {
  if (w->mighist == nullptr) return;
  // The bound is inclusive because the all-loci record lies at index loci, behind the records of
  // the loci.
  for (long l = 0; l <= w->loci; ++l) {
    w->mighist[l].skybins.clear();
    w->mighist[l].skybincount.clear();
  }
}

// Adds one weighted value to a bin without keeping earlier values. While sampling runs, expected
// is the weighted mean, weight the mean weight, sumsq the weighted sum of squared deviations and
// lagsum the sum of products of successive deviations; prepare_expected_values later turns them
// into the reported figures.
void calc_bin_average(skyline_bin *bin, float x, float wt) {
  // Drops a value more than ten times the present mean: with a mean of 2, 25 is ignored and 20 is
  // still taken. The first value of a bin passes, since expected is 0 until then.
  if (bin->expected > 0.0f && x > 10.0f * bin->expected) return;
  // The first value sets the mean directly. With no earlier value there is no deviation and no lag
  // product, so the sums start at 0.
  if (!(bin->count > 0.0f)) {
    bin->expected = bin->last_expected = bin->last_mean = x;
    bin->last_weight = bin->weight = wt;
    bin->sumsq = bin->weight_sumsq = bin->lagsum = 0.0f;
    bin->count = 1.0f;
    return;
  }
  // Count times mean weight is the total weight so far. With a mean of 2 from one value of weight
  // 1, adding 4 with weight 1 gives d = 2 and g = 0.5, so sumsq grows by 2 and the mean becomes 3.
  const float W = bin->count * bin->weight;
  const float d = x - bin->expected;
  const float g = 1.0f / (W + wt);
  bin->sumsq += W * wt * d * d * g;
  bin->expected += d * wt * g;
  // Needs the previous value and the mean that went with it, so it must run before the three last_
  // fields are overwritten below.
  bin->lagsum += static_cast<float>(static_cast<double>(g) * (bin->last_expected - bin->last_mean) *
                                    (x - bin->last_mean) * (bin->last_weight + wt) * W * 0.5);
  bin->last_expected = x;
  bin->last_weight = wt;
  bin->last_mean = bin->expected;
  bin->count += 1.0f;
  // The deviation is taken from the old mean weight and multiplied by the one from the new mean,
  // which gives the exact sum of squares in one pass. The count must already include this value.
  const float e = wt - bin->weight;
  bin->weight += e / bin->count;
  bin->weight_sumsq += (wt - bin->weight) * e;
}

// Relative mutation rate of the chain's locus (1 when not above 0).
static double skyline_rate(const world *w) {
  const double r = locus_rate(w);
  return (r > 0.0 && std::isfinite(r)) ? r : 1.0;
}

// Turns one time interval of a genealogy and the event at its end into an estimate of the
// parameter behind that event. The interval runs from age - interval to age. The estimate is the
// value at which the expected waiting time equals the observed one while the other parameters keep
// their present values; calc_bin_average then adds it to the bins.
void calculate_expected_values(std::vector<std::vector<skyline_bin>> &skybins,
                               std::vector<int64_t> &skybincount, char type, long from, long to,
                               const long *lineages, double width, double interval, double age,
                               long numpop, world *w) {
  const double t1 = age;
  const double dt = interval;
  const double t0 = t1 - dt;
  // Intervals that end at an age above 1000 are not recorded.
  if (t1 > 1000.0) return;
  const double inverse = 1.0 / width;
  // Bins stop at the event histogram's bound (a tiny width would grow them
  // without one): intervals reaching beyond it are left out.
  if (!(t1 * inverse < static_cast<double>(MIGHIST_MAX_BINS - 10))) return;
  // Bins are counted from the present by cutting down to whole numbers. With a width of 0.1, an
  // interval from 0.12 to 0.35 starts in bin 1 and ends in bin 3.
  const int64_t h = static_cast<int64_t>(t1 * inverse);
  const int64_t l = static_cast<int64_t>(t0 * inverse);
  const int64_t s = l < 0 ? 0 : l;
  if (h < 0) sig_error("bin is smaller than zero", TOLVARY_HERE);
  // An interval of no length has no waiting time to explain.
  if (!(dt > 0.0)) return;
  const double r = skyline_rate(w);
  const double *theta = w->param0.data();
  // Sum of the rates of all possible events, over the populations that have lineages: coalescence
  // k(k-1)/theta, migration, and the divergence term, which is divided by the interval length to
  // put it on the same scale.
  double S = 0.0;
  for (long i = 0; i < numpop; ++i) {
    const double k = static_cast<double>(lineages[i]);
    if (!(k > 0.0)) continue;
    S += wait_D(i, lineages, w, t0, t1) / dt + k * w->mig0list[static_cast<size_t>(i)] +
         k * (k - 1.0) / theta[i];
  }
  const long position = mighist_event_position(type, from, to, numpop, w);
  if (position < 0 || position >= static_cast<long>(skybins.size())) return;
  const size_t k = static_cast<size_t>(position);
  // Makes room up to the given bin with nine to spare, so that not each new bin causes a resize:
  // asking for bin 12 leaves 22 bins. The count has to follow the vector's size.
  auto grow = [&](int64_t last) {
    if (last >= skybincount[k]) {
      skybins[k].resize(static_cast<size_t>(last + 10));
      skybincount[k] = last + 10;
    }
  };
  const float wf = static_cast<float>(width);
  if (from == to) {
    const double c = static_cast<double>(lineages[from]) * (static_cast<double>(lineages[from]) - 1.0);
    // Takes the parameter's own term out of S, leaving the part of 1/dt that coalescence in this
    // population must explain. If no other event is possible, this is 1/dt and the estimate is c *
    // dt: 3 lineages and an interval of 0.01 give 6 * 0.01 = 0.06.
    const double den = 1.0 / dt - (S - c / theta[from]) / r;
    // When the other events already explain the waiting time, no positive finite estimate exists
    // and the interval is left out. Written as a negation, the test also catches NaN.
    if (!(den > 1e-6)) return;
    const float value = static_cast<float>(c / den);
    if (!(value > 0.0f)) return;
    grow(h);
    if (h < s) sig_error("time difference is negative -- not possible", TOLVARY_HERE);
    auto &bins = skybins[k];
    // An interval inside a single bin counts with the fraction of the bin that it covers.
    if (h == s) {
      calc_bin_average(&bins[static_cast<size_t>(s)], value, static_cast<float>(dt / width));
      return;
    }
    // Outer bins are weighted by the part covered, inner ones by 1. For 0.12 to 0.35 with width
    // 0.1, the weights are 0.8, 1 and 0.5, which add up to the interval length of 2.3 bins.
    const float first = (static_cast<float>(l + 1) * wf - static_cast<float>(t0)) / wf;
    const float lastw = (static_cast<float>(t1) - static_cast<float>(h) * wf) / wf;
    calc_bin_average(&bins[static_cast<size_t>(s)], value, first);
    for (int64_t b = s + 1; b < h; ++b) calc_bin_average(&bins[static_cast<size_t>(b)], value, 1.0f);
    calc_bin_average(&bins[static_cast<size_t>(h)], value, lastw);
    return;
  }
  float value;
  // For a divergence event the recorded value is the age of the event itself, not a solved rate.
  if (type == 'd' || type == 'D') {
    value = static_cast<float>(t1);
  } else {
    // Same idea as for coalescence: the present migration term is taken out of S and the rest
    // solved for the rate. Without usem, the receiving population's theta enters as a scale. No
    // lineages there gives -9, and negative results are stored as 0.
    const double M = w->param0[k];
    const double v = w->wopt->usem ? 1.0 : theta[to];
    const double K = static_cast<double>(lineages[to]);
    const double x = K > 1e-6 ? (1.0 / dt - (S - M * K / v) / r) * v / K : -9.0;
    value = static_cast<float>(x);
    if (value < 0.0f) value = 0.0f;
  }
  // Room is made up to the end of the interval, yet the value goes with weight 1 into the bin
  // where the interval starts.
  grow(h > s ? h : s);
  calc_bin_average(&skybins[k][static_cast<size_t>(s)], value, 1.0f);
}

// Positions with skyline bins worth preparing and writing: estimated and no
// spread of a divergence event.
static bool prepared_position(const world *w, long p) {
  return mighist_target(w, p) != BAYES_FIXED && !is_spread_position(w, p);
}

// Turns the running sums of each locus into reported statistics and then averages the loci into
// the record at index loci. The sums are overwritten in place, so this must run once, after
// sampling has ended; a second pass would take standard errors and correlations for sums.
void prepare_expected_values(world *w) {
  const long loci = w->loci;
  const long n = mighist_positions(w);
  int64_t longest = 0;
  for (long l = 0; l < loci; ++l) {
    if (mighist_locus_skipped(w, l)) continue;
    mighist &h = w->mighist[l];
    for (long p = 0; p < n && p < static_cast<long>(h.skybins.size()); ++p) {
      if (!prepared_position(w, p)) continue;
      auto &bins = h.skybins[static_cast<size_t>(p)];
      int64_t &count = h.skybincount[static_cast<size_t>(p)];
      // Total weight over all bins of the position, gathered before the second loop because each
      // bin's weight is divided by it.
      double total = 0.0;
      for (int64_t b = 0; b < count; ++b) {
        skyline_bin &bin = bins[static_cast<size_t>(b)];
        if (!(bin.weight > 0.0f)) bin = skyline_bin{};
        total += bin.weight;
      }
      for (int64_t b = 0; b < count; ++b) {
        skyline_bin &bin = bins[static_cast<size_t>(b)];
        if (!(bin.weight > 0.0f)) continue;
        const float nn = bin.count;
        // Autocorrelation between successive values, from the two sums. It shrinks the number of
        // values to an effective one: with 30 values and a correlation of 0.5, E is 0.5 * 30 / 1.5
        // - 1 = 9.
        const float rho = bin.sumsq > 0.0f ? bin.lagsum / bin.sumsq : 0.0f;
        const float E = static_cast<float>((1.0f - rho) * nn / (1.0f + rho)) - 1.0f;
        // A bin with a single value has E = 0 and gets the marker instead of a division by zero.
        // This needs the sums and the mean weight, so it comes before those fields are replaced.
        const float var = E != 0.0f ? bin.sumsq / (E * bin.weight) : SKY_MISSING;
        bin.lagsum = std::isnan(rho) ? SKY_MISSING : rho;
        // From here on sumsq holds the standard error. A negative or undefined variance becomes
        // the marker.
        bin.sumsq = (var >= 0.0f) ? std::sqrt(var) / std::sqrt(nn) : SKY_MISSING;
        if (nn != 1.0f) {
          const float spread = nn / (nn - 1.0f) * bin.weight_sumsq;
          bin.weight_sumsq = std::sqrt(spread > 0.0f ? spread : 0.0f);
        } else {
          // One value has no spread, and the formula above would divide by zero; the largest float
          // marks this case.
          bin.weight_sumsq = FLT_MAX;
        }
        // The weight becomes the bin's share of the position's total: weights 3 and 1 turn into
        // 0.75 and 0.25.
        bin.weight = static_cast<float>(bin.weight / total);
      }
      // The trailing bins without a standard error, and the last one with
      // one, are not shown.
      int64_t c = count;
      while (c >= 2 && !(bins[static_cast<size_t>(c - 1)].sumsq > 0.0f)) --c;
      // If bin 2 is the last one with a standard error, c stops at 3 and the count becomes 2, so
      // bins 0 and 1 are shown. The vector keeps its length; only the count is cut.
      count = c > 0 ? c - 1 : 0;
      if (count > longest) longest = count;
    }
  }
  // With a single locus its own record is the result, and no combined one is built.
  if (loci < 2) return;
  mighist &all = w->mighist[loci];
  all.binwidth = w->mighist[0].binwidth;
  // The combined record is as long as the longest count left after trimming, so shorter loci
  // simply add nothing to the later bins.
  all.skybins.assign(static_cast<size_t>(n), std::vector<skyline_bin>(static_cast<size_t>(longest)));
  all.skybincount.assign(static_cast<size_t>(n), longest);
  // A locus bin without a standard error (or autocorrelation) leaves the
  // combined bin without one too, instead of averaging the marker in.
  std::vector<char> no_error(static_cast<size_t>(longest)), no_lag(static_cast<size_t>(longest));
  for (long p = 0; p < n; ++p) {
    if (!prepared_position(w, p)) continue;
    auto &sum = all.skybins[static_cast<size_t>(p)];
    std::fill(no_error.begin(), no_error.end(), 0);
    std::fill(no_lag.begin(), no_lag.end(), 0);
    for (long l = 0; l < loci; ++l) {
      if (mighist_locus_skipped(w, l)) continue;
      const mighist &h = w->mighist[l];
      if (p >= static_cast<long>(h.skybins.size())) continue;
      const auto &bins = h.skybins[static_cast<size_t>(p)];
      const int64_t count = h.skybincount[static_cast<size_t>(p)];
      for (int64_t b = 0; b < count && b < longest; ++b) {
        const skyline_bin &bin = bins[static_cast<size_t>(b)];
        const float g = bin.weight;
        if (!(g > 0.0f)) continue;
        skyline_bin &a = sum[static_cast<size_t>(b)];
        // Loci are averaged by the weight of their bin; the division follows once all loci are in.
        a.expected += g * bin.expected;
        a.weight += g;
        if (bin.sumsq < 0.0f) no_error[static_cast<size_t>(b)] = 1;
        else a.sumsq += g * bin.sumsq;
        if (a.weight_sumsq < FLT_MAX) a.weight_sumsq += g * bin.weight_sumsq;
        a.count += bin.count;
        if (bin.lagsum == SKY_MISSING) no_lag[static_cast<size_t>(b)] = 1;
        else a.lagsum += g * bin.lagsum;
      }
    }
    for (int64_t b = 0; b < longest; ++b) {
      skyline_bin &a = sum[static_cast<size_t>(b)];
      if (!(a.weight > 0.0f)) continue;
      // Values of 2 with weight 0.1 and 4 with weight 0.3 give (0.2 + 1.2) / 0.4 = 3.5. The weight
      // itself stays the sum over the loci.
      a.expected /= a.weight;
      a.sumsq = no_error[static_cast<size_t>(b)] ? SKY_MISSING : a.sumsq / a.weight;
      a.lagsum = no_lag[static_cast<size_t>(b)] ? SKY_MISSING : a.lagsum / a.weight;
      if (a.weight_sumsq < 1e9f) a.weight_sumsq /= a.weight;
      a.count /= static_cast<float>(loci);
    }
  }
}

// Writes nine tab-separated fields, with locus, position and bin counted from 1. take_skyline_line
// picks fields by number, so a change of order here has to be made there as well.
static void print_skyline_line(FILE *file, long locus, long position, int64_t b, double mid,
                               const skyline_bin &bin) {
  std::fprintf(file, "%li\t%li\t%li\t%10.10f\t%10.10f\t%10.10f\t%10.10f\t%li\t%10.10f\n", locus + 1,
               position + 1, static_cast<long>(b + 1), mid, static_cast<double>(bin.expected),
               static_cast<double>(bin.weight), static_cast<double>(bin.sumsq), static_cast<long>(bin.count),
               static_cast<double>(bin.lagsum));
}

void print_expected_values_tofile(world *w) {
  FILE *file = w->skylinefile;
  if (file == nullptr) return;
  const long loci = w->loci;
  print_mighist_file_head(file, w, "skyline");
  std::fprintf(file, "# Locus Parameter-number Bin Age Parameter-value Parameter-Frequency \n");
  std::fprintf(file, "#        Standard-deviation Counts-per-bin Autocorrelation-per-bin\n");
  std::fprintf(file, "#----------------------------------------------------------------------------\n");
  std::fprintf(file, "# (*) values with -1 were NEVER visited\n");
  if (loci >= 2)
    std::fprintf(file, "# Locus %li is sum over all loci, when there are more than 1 locus\n", loci + 1);
  print_mighist_records(file, w, &mighist::skybins, &mighist::skybincount, print_skyline_line);
  std::fflush(file);
}

static void take_skyline_line(world *w, long locus, long position, long bin, char **fields) {
  mighist &h = w->mighist[locus - 1];
  const long n = mighist_positions(w);
  // A record that has no bins yet gets its width from the options, since the lines do not carry
  // it. This has to be tested before read_back_bin is handed the bins.
  if (h.skybins.size() < static_cast<size_t>(n)) h.binwidth = static_cast<double>(w->wopt->eventbinsize);
  skyline_bin &b = read_back_bin(h.skybins, h.skybincount, n, position, bin);
  // Fields 0 to 2 are the indices and field 3 is the age at the middle of the bin, which is not
  // needed; values start at field 4.
  b.expected = static_cast<float>(std::atof(fields[4]));
  b.weight = static_cast<float>(std::atof(fields[5]));
  b.sumsq = static_cast<float>(std::atof(fields[6]));
  b.count = static_cast<float>(std::atof(fields[7]));
  b.lagsum = static_cast<float>(std::atof(fields[8]));
  // The spread of the weights is not written to the file, so a bin read back has 0 here.
  b.weight_sumsq = 0.0f;
}

void read_expected_values_fromfile(world *w) {
  FILE *file = w->skylinefile;
  if (file == nullptr || w->mighist == nullptr) return;
  // With two or more loci the file also holds the all-loci record, so one more record is accepted.
  const long records = w->loci >= 2 ? w->loci + 1 : w->loci;
  read_mighist_lines(w, file, 9, records, take_skyline_line);
}

void print_expected_values_list(FILE *file, world *w, long locus) {
  if (file == nullptr) return;
  const mighist &h = w->mighist[locus];
  const long n = mighist_positions(w);
  for (long p = 0; p < n && p < static_cast<long>(h.skybins.size()); ++p) {
    if (!prepared_position(w, p) || is_rate_position(w, p)) continue;
    print_mighist_list_heading(file, w, locus, p);
    std::fprintf(file, "Time        Parameter       Frequency of visit\n");
    std::fprintf(file, "----------------------------------------------\n");
    double edge = 0.0;
    for (int64_t b = 0; b < h.skybincount[static_cast<size_t>(p)]; ++b) {
      // The time printed is the older edge of the bin. It advances before the test below, so bins
      // without visits still move the time on: with a width of 0.1, the third bin is shown at 0.3
      // even if the second is left out.
      edge += h.binwidth;
      const skyline_bin &bin = h.skybins[static_cast<size_t>(p)][static_cast<size_t>(b)];
      if (!(bin.weight >= 1e-20f)) continue;
      // Ends in an error because a visited bin should not hold a negative estimate;
      // calculate_expected_values drops or clamps those before they are averaged.
      if (bin.expected < 0.0f) sig_error("nono", TOLVARY_HERE);
      std::fprintf(file, "%10.10f  %10.10f     %10.10f\n", edge, static_cast<double>(bin.expected),
                   static_cast<double>(bin.weight));
    }
  }
}

// Produces the skyline output at the end of a run: final statistics first, then the lists per
// locus and the plots, which read the same bins.
void print_expected_values(world *w) {
  if (w->wopt == nullptr || !w->wopt->skyline || !w->wopt->mighistogram || w->mighist == nullptr ||
      (w->loci > 0 && w->mighist[0].skybins.empty()))
    return;
  const long loci = w->loci;
  // Data type 'g' takes finished statistics from the skylinefile, so they must not be prepared
  // again. Otherwise the bins are prepared first and then written, because the file holds the
  // final statistics and not the sums.
  if (w->wopt->datatype == 'g') {
    read_expected_values_fromfile(w);
  } else {
    prepare_expected_values(w);
    print_expected_values_tofile(w);
  }
  FILE *out = w->outfile;
  const char *title = "\n\nParameter changes over time\n";
  const char *rule = "---------------------------\nSEE IN PDF FILE AND SKYLINE FILE\n";
  if (w->wopt->progress) std::printf("%s%s", title, rule);
  if (out) std::fprintf(out, "%s%s", title, rule);
  // The all-loci record exists only with more than one locus.
  const long records = loci > 1 ? loci + 1 : loci;
  for (long l = 0; l < records; ++l) {
    if (w->mighist[l].skybins.empty()) continue;
    if (w->wopt->verbose) print_expected_values_list(stdout, w, l);
    print_expected_values_list(out, w, l);
  }
  // The plot routine is called twice with the same bins; only the last argument differs.
  pdf_skyline_histogram(loci, mighist_positions(w), w, 0);
  pdf_skyline_histogram(loci, mighist_positions(w), w, 1);
  if (out) std::fflush(out);
}
