// Online autocorrelation and effective sample size, acceptance totals and
// the report table.
#include "bayes/correlation.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "sampler/world.h"

namespace {

// One estimator for the whole process, reset by every burn-in and sampling
// phase before it is fed.
ess_estimator g_estimator;
// Set once single_chain_var has given the estimator its first size.
bool g_created = false;
// Divisor of the running mean in collect_ess_values; starting at one makes the first call replace
// the archive with the value collected.
long g_collected = 1;  // replicates collected so far, plus one
const world *g_fed_by = nullptr;  // the chain whose samples the estimator holds

// Slots already fed in the current sample (a target shared by several
// positions is fed once).
std::vector<char> g_fed;

// When the rate is estimated it has slot numpop2, and its value comes from the options for the
// current locus, not from param0.
double current_value(world *chain, long t) {
  bayes *b = chain->bayes;
  if (b->rate_on && t == b->numpop2) return chain->wopt->mu_rates[chain->locus];
  return chain->param0[t];
}

// Takes the entry at G when that is a valid index, otherwise the last of the numlike stored ones,
// and 0 when neither fits the vector.
double latest_loglike(world *chain) {
  if (chain->G >= 0 && chain->G < (long)chain->likelihood.size()) return chain->likelihood[chain->G];
  if (chain->numlike > 0 && chain->numlike <= (long)chain->likelihood.size())
    return chain->likelihood[chain->numlike - 1];
  return 0.0;
}

template <typename... Args>
void append(std::string *text, const char *format, Args... args) {
  char line[1024];
  // snprintf cuts a line at 1023 characters and still terminates it, so a very large width
  // shortens the row instead of overrunning the buffer.
  std::snprintf(line, sizeof line, format, args...);
  *text += line;
}

}  // namespace

void ess_reset(ess_estimator *e, long slots) {
  e->slots = slots;
  e->n = 0;
  e->mean.assign(slots, 0.0);
  e->sum.assign(slots, 0.0);
  e->lag.assign(slots, 0.0);
  e->prev.assign(slots, 0.0);
  e->first.assign(slots, 0.0);
  e->batch.assign(static_cast<size_t>(slots * ESS_BATCHES), 0.0);
  e->batches.assign(slots, 0);
  e->batch_size.assign(slots, 1);
  e->partial.assign(slots, 0.0);
  e->partial_count.assign(slots, 0);
}

// n is shared by all slots, so this is called once per sample, before the ess_add calls for its
// slots. ess_add divides by n and takes an n of 1 as the start of the series.
long ess_begin_sample(ess_estimator *e) { return ++e->n; }

namespace {

// Adds x to the batch means of slot s; a full store merges neighbouring
// batches, doubling the batch size.
void add_to_batches(ess_estimator *e, long s, double x) {
  // An estimator whose store does not fit its slots still keeps the running sums; just the batch
  // series is left out.
  if (e->batch.size() < static_cast<size_t>(e->slots * ESS_BATCHES)) return;
  e->partial[s] += x;
  if (++e->partial_count[s] < e->batch_size[s]) return;
  double *b = e->batch.data() + s * ESS_BATCHES;
  b[e->batches[s]++] = e->partial[s] / static_cast<double>(e->batch_size[s]);
  e->partial[s] = 0.0;
  e->partial_count[s] = 0;
  // After 4096 samples the store holds 4096 batches of one; they become 2048 batches of two, and
  // the next 4096 samples fill the upper half again. The partial sum was emptied just above, so no
  // batch mixes the two sizes.
  if (e->batches[s] == ESS_BATCHES) {
    // The merge works in place because entry k is written after 2k and 2k+1 are read, and later
    // steps read higher entries.
    for (long k = 0; k < ESS_BATCHES / 2; ++k) b[k] = 0.5 * (b[2 * k] + b[2 * k + 1]);
    e->batches[s] = ESS_BATCHES / 2;
    e->batch_size[s] *= 2;
  }
}

// See ips_long_run_variance; also returns gamma_0.
double ips_variance(const double *y, long a, double *gamma0) {
  double mean = 0.0;
  for (long i = 0; i < a; ++i) mean += y[i];
  mean /= static_cast<double>(a);
  // Divides by a at all lags, not by the number of products, which damps the noisy long lags. A
  // call walks the series once, so the cost grows with the number of lags used.
  auto gamma = [&](long k) {
    double acc = 0.0;
    for (long i = 0; i + k < a; ++i) acc += (y[i] - mean) * (y[i + k] - mean);
    return acc / static_cast<double>(a);
  };
  const double g0 = gamma(0);
  *gamma0 = g0;
  // The negated test also catches NaN, besides a constant series.
  if (!(g0 > 0.0)) return 0.0;
  // The first pair below holds gamma_0 and is doubled, so starting at minus gamma_0 leaves it
  // counted once. For 1, 2, 3, 4 gamma_0 is 1.25 and gamma_1 is 0.3125; the next pair is negative,
  // so sigma is -1.25 + 2 * 1.5625 = 1.875.
  double sigma = -g0;
  for (long k = 0; 2 * k + 1 < a; ++k) {
    const double pair = (k == 0 ? g0 : gamma(2 * k)) + gamma(2 * k + 1);
    if (!(pair > 0.0)) break;
    sigma += 2.0 * pair;
  }
  return sigma;
}

}  // namespace

double ips_long_run_variance(const double *values, long count) {
  if (count < 2) return 0.0;
  double g0 = 0.0;
  return ips_variance(values, count, &g0);
}

double ess_of_series(const double *values, long count) {
  if (count < 4) return 0.0;
  double g0 = 0.0;
  const double sigma = ips_variance(values, count, &g0);
  if (!(g0 > 0.0)) return 0.0;
  // Alternating values can bring sigma down to zero: 1, -1, 1, -1 gives -1 + 0.5 + 0.5. The count
  // itself is then the answer, which avoids the division.
  if (!(sigma > 0.0)) return static_cast<double>(count);
  return static_cast<double>(count) * g0 / sigma;
}

double ess_ips(const ess_estimator *e, long s) {
  if (s < 0 || s >= e->slots || e->n < 4) return 0.0;
  const long a = e->batches[s];
  if (a < 4 || e->batch.size() < static_cast<size_t>(e->slots * ESS_BATCHES)) return 0.0;
  const double m = static_cast<double>(e->batch_size[s]);
  double g0 = 0.0;
  const double sigma = ips_variance(e->batch.data() + s * ESS_BATCHES, a, &g0);
  // Variance of the samples themselves (not of the batch means).
  const double var = e->sum[s] / static_cast<double>(e->n);
  if (!(var > 0.0) || !(g0 > 0.0)) return 0.0;
  // Samples of a batch still being filled are not in the series, so the size is based on the
  // complete batches.
  const double used = static_cast<double>(a) * m;
  if (!(sigma > 0.0)) return used;
  // A mean of m samples has about 1/m of their long-run variance, so sigma is scaled back by m.
  // Independent samples of variance 1 in 2048 batches of two give sigma near 0.5 and a result near
  // 4096.
  return used * var / (m * sigma);
}

void ess_add(ess_estimator *e, long s, double x, double *rho, double *ess) {
  add_to_batches(e, s, x);
  // The first sample leaves rho and ess unwritten, so the caller's arrays keep what they held.
  if (e->n <= 1) {
    e->mean[s] = x;
    e->sum[s] = 0.0;
    e->lag[s] = 0.0;
    e->first[s] = x;
    e->prev[s] = x;
    return;
  }
  const double np = (double)e->n;
  const double mean = e->mean[s];
  const double d = x - mean;
  const double mean2 = mean + d / np;
  // Multiplying the deviations from the new and the old mean updates S without the earlier
  // samples: for 1 then 3, d is 2, the new mean is 2 and S is 1 * 2 = 2.
  e->sum[s] += (x - mean2) * d;
  // L is the sum of neighbour products minus ((n + 1) * mean - first - last) * mean. The old
  // correction is added back, the new product joins and the new correction comes off, so this must
  // run before prev and mean are overwritten. For 1 then 3 it gives 0 + 3 - 4 = -1.
  e->lag[s] += (np * mean - e->first[s] - e->prev[s]) * mean + x * e->prev[s] -
               ((np + 1.0) * mean2 - e->first[s] - x) * mean2;
  e->prev[s] = x;
  e->mean[s] = mean2;
  // Values that never changed get a rho of 1 and so an effective size of 0.
  const double r = e->sum[s] > 0.0 ? e->lag[s] / e->sum[s] : 1.0;
  if (rho) *rho = r;
  if (ess) *ess = (1.0 - r) * np / (1.0 + r);
}

void ess_refresh(world *chain) {
  // Before any sampling of this chain (nothing fed since the reset) the
  // values stay.
  if (chain == nullptr || chain != g_fed_by || g_estimator.n < 4) return;
  const long T = std::min<long>(g_estimator.slots, static_cast<long>(chain->effective_n.size()));
  for (long s = 0; s < T; ++s) chain->effective_n[s] = ess_ips(&g_estimator, s);
}

// A null chain clears the estimator for a new phase, step 0 returns without feeding it, and other
// steps file the chain's current values as one sample. The result is the sum of the slots'
// variances.
double single_chain_var(world *chain, long step, double *out, double *autocorrelations,
                        double *ess) {
  if (!g_created) {
    const long T = (chain && chain->bayes) ? chain->bayes->numparams + 1 : 0;
    ess_reset(&g_estimator, T);
    g_created = true;
  }
  if (chain == nullptr) {
    // g_fed_by is kept, but with n back at 0 ess_refresh leaves the chain's values alone until
    // four samples are in.
    ess_reset(&g_estimator, g_estimator.slots);
    return 0.0;
  }
  if (step == 0) return 0.0;
  bayes *b = chain->bayes;
  // A state made before any chain was seen (or for another layout) is
  // sized again from this chain.
  if (b != nullptr && g_estimator.slots != b->numparams + 1) ess_reset(&g_estimator, b->numparams + 1);
  const long T = g_estimator.slots;
  if (T == 0 || b == nullptr) return 0.0;
  const long n = ess_begin_sample(&g_estimator);
  g_fed_by = chain;
  g_fed.assign(T, 0);
  double total = 0.0;
  for (long p = 0; p < T - 1 && p < b->numparams; p++) {
    const long t = b->map[p].target;
    // Feeding a shared target twice would pair the value with itself in the lag sum and raise its
    // autocorrelation.
    if (t == BAYES_FIXED || t < 0 || t >= T - 1 || g_fed[t]) continue;
    g_fed[t] = 1;
    ess_add(&g_estimator, t, current_value(chain, t), autocorrelations ? &autocorrelations[t] : nullptr,
            ess ? &ess[t] : nullptr);
    total += g_estimator.sum[t];
  }
  ess_add(&g_estimator, T - 1, latest_loglike(chain),
          autocorrelations ? &autocorrelations[T - 1] : nullptr, ess ? &ess[T - 1] : nullptr);
  total += g_estimator.sum[T - 1];
  const double v = n > 1 ? total / (double)n : 0.0;
  if (out) *out = v;
  return v;
}

int max_ess(const double *values, long count, double *minimum, double threshold) {
  *minimum = 3.4028234663852886e38;
  // With no values the result stays 1 and the minimum keeps its starting value.
  int all = 1;
  for (long i = 0; i < count; i++) {
    if (values[i] < *minimum) *minimum = values[i];
    if (values[i] < threshold) all = 0;
  }
  return all;
}

void collect_ess_values(world *chain) {
  ess_refresh(chain);
  // effective_n and ess_archive do not take part in this bound, so they must have at least T
  // entries.
  const long T = (long)std::min(chain->autocorrelation.size(), chain->auto_archive.size());
  const long loci = std::max<long>(chain->loci, 1);
  // Per locus the replicates add up; -1 marks a locus not yet run.
  if (chain->ess_locus.size() != static_cast<size_t>(loci * T))
    chain->ess_locus.assign(static_cast<size_t>(loci * T), -1.0);
  const long locus = std::clamp<long>(chain->locus, 0, loci - 1);
  for (long i = 0; i < T; i++) {
    // Running mean over the calls: 0.2 then 0.4 gives 0.2 + 0.2 / 2 = 0.3.
    chain->auto_archive[i] += (chain->autocorrelation[i] - chain->auto_archive[i]) / (double)g_collected;
    double &own = chain->ess_locus[static_cast<size_t>(locus * T + i)];
    // The maximum turns the -1 mark into 0 before the first replicate is added.
    own = std::max(own, 0.0) + chain->effective_n[i];
    // The minimum is sought afresh among the loci run so far: sums of 250 and 180 with a third
    // locus still at -1 give 180.
    double smallest = -1.0;
    for (long l = 0; l < loci; ++l) {
      const double v = chain->ess_locus[static_cast<size_t>(l * T + i)];
      if (v >= 0.0 && (smallest < 0.0 || v < smallest)) smallest = v;
    }
    chain->ess_archive[i] = std::max(smallest, 0.0);
  }
  g_collected++;
}

// Adds the chain's counters as they stand and does not clear them, so a second call without a
// reset in between counts them twice.
void collect_acceptance(world *chain) {
  bayes *b = chain->bayes;
  const long n = b->numparams;
  const long T = std::min((long)chain->accept_total.size(), n + 1);
  // Every parameter position (Thetas, immigration rates, the rate when it
  // is estimated and the divergence positions when there are events exist
  // only then), then the genealogy slot.
  for (long i = 0; i < n && i < T; i++) {
    chain->accept_total[i] += b->accepted[i];
    chain->tried_total[i] += b->tried[i];
  }
  if (n < (long)chain->accept_total.size()) {
    chain->accept_total[n] += b->accepted[n];
    chain->tried_total[n] += b->tried[n];
  }
  // The same per locus, for the diagnostics.
  const long loci = std::max<long>(chain->loci, 1);
  // A changed layout restarts the per-locus totals at 0. diagnose_run reads them with the same
  // stride of n + 1.
  if (chain->accept_locus.size() != static_cast<size_t>(loci * (n + 1))) {
    chain->accept_locus.assign(static_cast<size_t>(loci * (n + 1)), 0);
    chain->tried_locus.assign(static_cast<size_t>(loci * (n + 1)), 0);
  }
  const long locus = std::clamp<long>(chain->locus, 0, loci - 1);
  for (long i = 0; i <= n; i++) {
    chain->accept_locus[static_cast<size_t>(locus * (n + 1) + i)] += b->accepted[i];
    chain->tried_locus[static_cast<size_t>(locus * (n + 1) + i)] += b->tried[i];
  }
}

void print_bayes_ess(FILE *file, world *chain, long rows, int width, const double *ac,
                     const double *ess) {
  bayes *b = chain->bayes;
  const long numpop = chain->numpop, numpop2 = chain->numpop2;
  const char *m = chain->wopt->custm2.c_str();
  const long mlen = (long)chain->wopt->custm2.size();
  const bool to_stdout = file == stdout;
  const long T = b->numparams + 1;
  std::string text;
  append(&text, "%*.*sParameter         Autocorrelation%s   Effective Sample size\n", width, width, " ",
         chain->loci > 1 ? "(*)" : "   ");
  append(&text, "%*.*s---------         ---------------      ---------------------\n", width, width, " ");
  for (long D = 0; D < rows; D++) {
    long slot = -1, number = 0;
    // The likelihood is read from slot T - 1, not from D, because rows need not equal T.
    if (D == rows - 1) {
      slot = T - 1;
      number = D + 1;
      append(&text, "%*.*s%s         % -5.5f           %10.2f\n", width, width, " ", "Ln[Prob(D|P)]",
             ac[slot], ess[slot]);
    } else if (D < numpop2) {
      const long t = b->map[D].target;
      if (t == BAYES_FIXED) continue;
      const char c = D < mlen ? m[D] : '*';
      const bool own = t == D && c == '*';
      // A tied position prints its target's figures: position 1 tied to 0 with letter m appears as
      // Theta_2=1 [m] with the values of slot 0.
      slot = own ? D : t;
      number = slot + 1;
      if (D < numpop) {
        if (own)
          append(&text, "%*.*s%s_%li               % -5.5f           %10.2f\n", width, width, " ", "Theta",
                 D + 1, ac[slot], ess[slot]);
        else
          append(&text, "%*.*s%s_%li=%li [%c]      % -5.5f        %10.2f\n", width, width, " ", "Theta", D + 1,
                 t + 1, c, ac[slot], ess[slot]);
      } else {
        long from, to;
        m2mm(D, numpop, &from, &to);
        if (own)
          append(&text, "%*.*s%s_%li->%li                % -5.5f           %10.2f\n", width, width, " ", "M",
                 from + 1, to + 1, ac[slot], ess[slot]);
        else
          append(&text, "%*.*s%s_(%li,%li) [%c]             % -5.5f           %10.2f\n", width, width, " ",
                 "M", from + 1, to + 1, c, ac[slot], ess[slot]);
      }
    } else if (b->rate_on && D == numpop2) {
      if (b->map[D].target == BAYES_FIXED) continue;
      slot = D;
      number = D + 1;
      append(&text, "%*.*s%s_%-5li            % -5.5f           %10.2f\n", width, width, " ", "Rate",
             chain->locus, ac[slot], ess[slot]);
    } else {
      continue;  // divergence parameters have no row
    }
    (void)number;  // short runs are named by locus and parameter in the diagnostics
  }
  if (chain->loci > 1 && !to_stdout) {
    append(&text, "%*.*s(*) averaged over loci.\n", width, width, " ");
    append(&text, "%*.*s    Effective sample size: of the locus where it is smallest.\n", width, width, " ");
  }
  std::fprintf(file, "%s\n", text.c_str());
}
