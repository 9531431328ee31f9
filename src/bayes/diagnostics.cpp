// Checks of a finished run for the POTENTIAL PROBLEMS section.
#include "bayes/diagnostics.h"

#include <cmath>
#include <cstdio>

#include "bayes/bayes.h"
#include "bayes/correlation.h"
#include "bayes/histogram.h"
#include "bayes/priors.h"
#include "foundation/buffers.h"
#include "foundation/paramvector.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// All three values are passed whatever fmt uses, since printf ignores surplus arguments; the
// conversions must be floating-point ones because the arguments are doubles. Text beyond 511
// characters is cut.
std::string format(const char *fmt, double a, double b = 0.0, double c = 0.0) {
  char text[512];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}


// Whether position t is drawn by slice sampling (always accepted).
bool sliced(const world *w, int64_t t) {
  const bayes *b = w->bayes;
  const int64_t numpop = w->numpop, numpop2 = w->numpop2;
  const int group = t < numpop ? 0 : (t < numpop2 ? 1 : ((b->rate_on && t == numpop2) ? 2 : 3));
  // Group 3, the divergence positions, counts as not sliced. The size test keeps the group inside
  // the option array.
  return group < 3 && group < static_cast<int>(sizeof(w->wopt->slice_sampling) /
                                               sizeof(w->wopt->slice_sampling[0])) &&
         w->wopt->slice_sampling[group] != 0;
}

}  // namespace

double halves::z() const {
  const double se = std::sqrt(se1 * se1 + se2 * se2);
  // Two halves without any error agree when their means are equal and are infinitely far apart
  // otherwise. In the ordinary case means 2 and 3 with errors 0.3 and 0.4 give 1 / 0.5 = 2.
  if (!(se > 0.0)) return mean1 == mean2 ? 0.0 : HUGE_VAL;
  return std::fabs(mean1 - mean2) / se;
}

bool trace_halves(const ess_estimator *trace, long slot, halves *out) {
  if (trace == nullptr || slot < 0 || slot >= trace->slots) return false;
  if (trace->batch.size() < static_cast<size_t>(trace->slots * ESS_BATCHES)) return false;
  const long a = trace->batches[static_cast<size_t>(slot)];
  const long half = a / 2;
  // At least 16 complete batches are needed. With 17 batches half is 8, and the last batch is left
  // out.
  if (half < 8) return false;
  const double *y = trace->batch.data() + slot * ESS_BATCHES;
  auto summarise = [](const double *v, long count, double *mean, double *se) {
    double m = 0.0;
    for (long i = 0; i < count; ++i) m += v[i];
    *mean = m / static_cast<double>(count);
    // The long-run variance over the count is the squared error of the mean with autocorrelation
    // allowed for; plain sample variance would understate it for a slowly mixing chain. A negative
    // estimate is taken as 0.
    const double sigma = ips_long_run_variance(v, count);
    *se = std::sqrt(std::max(sigma, 0.0) / static_cast<double>(count));
  };
  summarise(y, half, &out->mean1, &out->se1);
  summarise(y + half, half, &out->mean2, &out->se2);
  return true;
}

std::string halves_warning(const halves &h) {
  const double z = h.z();
  if (!(z > DIAG_HALVES_Z)) return "";
  // An infinite z, from two constant halves that differ, is printed as 999.0.
  return format(
      "the first and second halves of its samples disagree (means %g and %g, %.1f standard "
      "errors apart): the chain has not settled; run it longer, with a longer burn-in, or with "
      "heated chains",
      h.mean1, h.mean2, std::isfinite(z) ? z : 999.0);
}

std::string ess_warning(double ess) {
  // Exactly 200 passes, and NaN gives no warning.
  if (!(ess < DIAG_MIN_ESS)) return "";
  return format(
      "only %.0f effective samples (fewer than 200): its summaries are rough; run the chain "
      "longer (a larger long-sample or long-inc)",
      ess);
}

std::string acceptance_warning(long accepted, long tried) {
  // Without proposals there is no rate to judge, and the division below would be by zero.
  if (tried <= 0) return "";
  const double a = static_cast<double>(accepted) / static_cast<double>(tried);
  if (a > DIAG_ACCEPT_HIGH)
    return format(
        "its proposals were accepted %.1f%% of the time: the proposal window is too narrow to "
        "move far; widen it",
        100.0 * a);
  if (a < DIAG_ACCEPT_LOW)
    return format(
        "its proposals were accepted only %.1f%% of the time: the proposal window is too wide; "
        "narrow it or use slice sampling",
        100.0 * a);
  return "";
}

std::string bound_warning(double mode, double hpd50_low, double hpd50_high, double lower,
                          double upper, double width, bool natural_lower) {
  const double range = upper - lower;
  if (!(range > 0.0)) return "";
  const double edge = DIAG_BOUND_SHARE * range;
  // Both signs are required: the mode in the outer 5% of the range and the 50% interval ending
  // within one bin or 2% of the bound. For a range of 0 to 10 with narrow bins, a mode of 9.6 and
  // an interval end of 9.85 pass the limits 9.5 and 9.8, so the warning is given.
  if (mode >= upper - edge && hpd50_high >= upper - std::max(width, 0.02 * range))
    return format(
        "Upper prior boundary seems too low! Its posterior is piled against the upper bound %g; "
        "raise the prior's maximum",
        upper);
  // Reached when the upper test did not fire, so a parameter gets at most one bound warning.
  if (!natural_lower && mode <= lower + edge && hpd50_low <= lower + std::max(width, 0.02 * range))
    return format(
        "Lower prior boundary seems too high! Its posterior is piled against the lower bound %g; "
        "lower the prior's minimum",
        lower);
  return "";
}

std::string prior_warning(const float *mass, const double *prior_density, int64_t bins,
                          double width) {
  // The prior is rescaled to sum to 1 over the bins, because midpoint values times the width do so
  // just approximately. The posterior masses are taken to sum to 1 already.
  double prior_total = 0.0;
  for (int64_t k = 0; k < bins; ++k) prior_total += prior_density[k] * width;
  if (!(prior_total > 0.0)) return "";
  double distance = 0.0;
  for (int64_t k = 0; k < bins; ++k)
    distance += std::fabs(static_cast<double>(mass[k]) - prior_density[k] * width / prior_total);
  // Half the summed differences is the total variation distance, from 0 for equal distributions to
  // 1 for disjoint ones. Masses 0.55 and 0.45 against an even prior give 0.05, which is below the
  // threshold and warns.
  distance *= 0.5;
  if (!(distance < DIAG_PRIOR_DISTANCE)) return "";
  return format(
      "its posterior barely differs from its prior (distance %.2f): the data say little about "
      "it, and its interval mostly shows the prior",
      distance);
}

std::string param_label(const world *w, int64_t position) {
  const bayes *b = w->bayes;
  const int64_t numpop = w->numpop, numpop2 = w->numpop2;
  char name[96];
  if (position < numpop) {
    std::snprintf(name, sizeof name, "Theta_%li", static_cast<long>(position + 1));
  } else if (position < numpop2) {
    int64_t from, to;
    m2mm(position, numpop, &from, &to);
    if (w->wopt->usem)
      std::snprintf(name, sizeof name, "M_%li->%li", static_cast<long>(from + 1),
                    static_cast<long>(to + 1));
    else
      std::snprintf(name, sizeof name, "Theta_%li*M_%li->%li", static_cast<long>(to + 1),
                    static_cast<long>(from + 1), static_cast<long>(to + 1));
  } else if (b->rate_on && position == numpop2) {
    std::snprintf(name, sizeof name, "Rate");
  } else {
    // A D position and the S after it belong to one divergence event.
    const int64_t k = position - numpop2 - b->rate_on;
    // With numpop2 at 4 and rate_on at 1, position 7 has k = 2, the D of the second event. An
    // index outside the species list leaves both ends at 0, which prints as 1->1.
    int64_t from = 0, to = 0;
    if (w->species != nullptr && k >= 0 && k / 2 < w->nspecies) {
      from = w->species[k / 2].from;
      to = w->species[k / 2].to;
    }
    std::snprintf(name, sizeof name, k % 2 == 0 ? "D_%li->%li" : "S_%li->%li",
                  static_cast<long>(from + 1), static_cast<long>(to + 1));
  }
  return name;
}

void diagnose_run(world *w) {
  bayes *b = w->bayes;
  if (b == nullptr || b->histograms.empty()) return;
  const int64_t loci = w->loci;
  const int64_t n = b->numparams;
  const int64_t records = std::min<int64_t>(static_cast<int64_t>(b->histograms.size()),
                                            loci > 1 ? loci + 1 : 1);
  for (int64_t row = 0; row < records; ++row) {
    // With several loci the record after the last locus holds the combined posterior.
    const bool pooled = loci > 1 && row == loci;
    if (!pooled && bayes_locus_skipped(w, row)) continue;
    const bayeshistogram &h = b->histograms[static_cast<size_t>(row)];
    char where[48];
    if (pooled)
      std::snprintf(where, sizeof where, "All loci");
    else
      std::snprintf(where, sizeof where, "Locus %li", static_cast<long>(row + 1));
    int64_t offset = 0;
    for (int64_t i = 0; i < n; ++i) {
      int64_t t;
      if (shortcut(i, b, &t)) continue;
      const auto k = static_cast<size_t>(t);
      const int64_t bins = k < h.bins.size() ? h.bins[k] : 0;
      const int64_t at = offset;
      // Moves on before the availability test, because a parameter without values still occupies
      // its bins; skipping it first would make later parameters read the wrong masses.
      offset += bins;
      if (!bayes_value_available(h, t)) continue;
      const std::string lead = std::string(where) + ", " + param_label(w, i) + ": ";
      auto say = [&](const std::string &text) {
        if (!text.empty()) record_warnings(w, "%s%s", lead.c_str(), text.c_str());
      };
      // These checks need the samples and counters of a single locus, which the combined record
      // does not have.
      if (!pooled) {
        halves hv;
        if (trace_halves(&h.trace, t, &hv)) say(halves_warning(hv));
        // ess_ips returns 0 for a shorter trace, which would be reported as too few effective
        // samples.
        if (h.trace.n >= 4) say(ess_warning(ess_ips(&h.trace, t)));
        // Same layout as collect_acceptance writes: n + 1 slots per locus, the last for the
        // genealogy.
        const size_t slot = static_cast<size_t>(row * (n + 1) + t);
        // A sliced parameter accepts all its draws and would be told to widen a window it does not
        // use.
        if (!sliced(w, t) && slot < w->accept_locus.size())
          say(acceptance_warning(w->accept_locus[slot], w->tried_locus[slot]));
      }
      // A minimum of 0 or below counts as a natural limit, so a posterior resting against it is
      // not reported.
      say(bound_warning(h.mode[k], h.hpd50_low[k], h.hpd50_high[k], h.minima[k], h.maxima[k],
                        b->binwidth[t], !(h.minima[k] > 0.0)));
      if (!pooled && static_cast<size_t>(at + bins) <= h.raw_density.size() && bins > 0 &&
          k < log_prior_1.size() && log_prior_1[k] != nullptr) {
        std::vector<double> prior(static_cast<size_t>(bins));
        for (int64_t j = 0; j < bins; ++j)
          prior[static_cast<size_t>(j)] = std::exp(log_prior_1[k](
              w, t, h.minima[k] + (static_cast<double>(j) + 0.5) * b->binwidth[t]));
        // raw_density holds the unsmoothed masses, which sum to 1; the smoothed curve is a density
        // per unit and would not match what prior_warning expects.
        say(prior_warning(h.raw_density.data() + at, prior.data(), bins, b->binwidth[t]));
      }
    }
  }
}
