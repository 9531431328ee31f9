// Gelman-Rubin convergence between replicates.
#include "bayes/convergence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bayes/bayes.h"
#include "bayes/recorder.h"
#include "sampler/world.h"

namespace {

// Largest of the values, searched from 0 so that a value that is not a
// number is passed over.
double largest(double current, double value) { return value > current ? value : current; }

// First row of replicate r among the stored samples.
long first_row(const convergence_record *c, long r) {
  // Adds up the counts of the replicates before r, so those must already be set, in order, by
  // earlier calls. With counts 100 and 80, replicate 2 starts at row 180. The second loop
  // condition keeps a too large r from reading past the counts.
  long row = 0;
  for (long a = 0; a < r && a < c->replicates; ++a) row += c->counts[static_cast<size_t>(a)];
  return row;
}

}  // namespace

// The rate, when estimated, sits at index numpop2, directly behind the others, so the result never
// exceeds the row width of numpop2 + 1 that convergence_reset allocates whether or not the rate is
// on.
long convergence_params(const world *w) {
  const bayes *b = w->bayes;
  return w->numpop2 + (b != nullptr && b->rate_on ? 1 : 0);
}

// A count below 1 is raised to 1 so the tables are never empty. For replicate 0 this runs after
// its samples were added to the running statistics, which is why those must not be zeroed here.
void convergence_reset(world *w, long replicates) {
  if (replicates < 1) replicates = 1;
  const long width = w->numpop2 + 1;
  if (w->convergence == nullptr) w->convergence = new convergence_record();
  convergence_record *c = w->convergence;
  c->replicates = replicates;
  c->width = width;
  const auto R = static_cast<size_t>(replicates);
  c->pairs.assign(R * R, 0.0);
  c->variances.assign(R * static_cast<size_t>(width), 0.0);
  c->means.assign(R * static_cast<size_t>(width), 0.0);
  c->counts.assign(R, 0);
  c->mean_r = 0.0;
  c->max_r = 0.0;
  // The running statistics belong to the replicate in progress and survive
  // the reset; they are resized only.
  c->live_mean.resize(static_cast<size_t>(width), 0.0);
  c->live_m2.resize(static_cast<size_t>(width), 0.0);
}

// Updates mean and squared deviations in one pass, so no earlier sample is needed. Does nothing
// unless this is the cold chain with the convergence check and replicates on, the same condition
// that convergence_after_replicate tests.
void convergence_sample(world *w, const double *values) {
  if (w == nullptr || !w->cold || w->wopt == nullptr || !w->wopt->gelman || !w->wopt->replicate)
    return;
  if (w->convergence == nullptr) convergence_reset(w, w->replicates);
  convergence_record *c = w->convergence;
  const long P = convergence_params(w);
  if (static_cast<long>(c->live_mean.size()) < P) {
    c->live_mean.resize(static_cast<size_t>(P), 0.0);
    c->live_m2.resize(static_cast<size_t>(P), 0.0);
  }
  c->live_n += 1;
  const double n = static_cast<double>(c->live_n);
  for (long k = 0; k < P; ++k) {
    // The deviation is taken from the old mean and multiplied below by the deviation from the new
    // one, so the mean must be updated in between. Values 2, 4, 6 give means 2, 3, 4 and sums 0,
    // 2, 8, hence a variance of 8 / 2 = 4.
    const double d = values[k] - c->live_mean[static_cast<size_t>(k)];
    c->live_mean[static_cast<size_t>(k)] += d / n;
    c->live_m2[static_cast<size_t>(k)] += d * (values[k] - c->live_mean[static_cast<size_t>(k)]);
  }
}

void free_convergence(world *w) {
  delete w->convergence;
  // Nulling the pointer lets a later sample or reset build a new record.
  w->convergence = nullptr;
}

void chain_means(double *means, world *w, long r) {
  convergence_record *c = w->convergence;
  const bayes *b = w->bayes;
  const long P = convergence_params(w);
  const long stride = b->numparams + 2;
  const long start = first_row(c, r);
  // Every row from start to the end counts as replicate r's, so this must run before the next
  // replicate stores rows.
  const long n = b->samples_used - start;
  c->counts[static_cast<size_t>(r)] = n > 0 ? n : 0;
  for (long k = 0; k < P; ++k) means[k] = 0.0;
  if (n <= 0) return;
  for (long row = start; row < b->samples_used; ++row) {
    const double *v = b->samples.data() + row * stride + SAMPLE_VALUES;
    for (long k = 0; k < P; ++k) means[k] += v[k];
  }
  for (long k = 0; k < P; ++k) means[k] /= static_cast<double>(n);
}

// Relies on the count that chain_means stores for r, so that call comes first.
void calc_chain_s(double *variances, const double *means, world *w, long r) {
  convergence_record *c = w->convergence;
  const bayes *b = w->bayes;
  const long P = convergence_params(w);
  const long stride = b->numparams + 2;
  const long start = first_row(c, r);
  const long n = c->counts[static_cast<size_t>(r)];
  for (long k = 0; k < P; ++k) {
    double ss = 0.0;
    for (long row = start; row < start + n; ++row) {
      const double d = b->samples[static_cast<size_t>(row * stride + SAMPLE_VALUES + k)] - means[k];
      ss += d * d;
    }
    // A single sample equals its own mean, so ss is 0 and the division by n - 1 = 0 is never
    // reached; an empty replicate also gets 0.
    variances[k] = ss > 0.0 ? ss / static_cast<double>(n - 1) : 0.0;
  }
}

void convergence_check_bayes(world *w, long replicates) {
  convergence_record *c = w->convergence;
  const long R = replicates < c->replicates ? replicates : c->replicates;
  const long P = convergence_params(w);
  const long width = c->width;
  auto mean = [&](long a, long k) { return c->means[static_cast<size_t>(a * width + k)]; };
  auto var = [&](long a, long k) { return c->variances[static_cast<size_t>(a * width + k)]; };
  auto count = [&](long a) { return static_cast<double>(c->counts[static_cast<size_t>(a)]); };

  for (long a = 0; a < R; ++a) {
    // Replicates that have not run still have a zeroed row. Skipping them leaves their pairs at 0,
    // which the table prints as -N-.
    if (!(mean(a, 0) > 0.0)) continue;
    for (long b = 0; b < a; ++b) {
      if (!(mean(b, 0) > 0.0)) continue;
      const double N = count(a) + count(b);
      double sum = 0.0, most = 0.0;
      for (long k = 0; k < P; ++k) {
        const double m = (count(b) * mean(b, k) + count(a) * mean(a, k)) / N;
        const double B = (mean(a, k) - m) * (mean(a, k) - m) + (mean(b, k) - m) * (mean(b, k) - m);
        const double W = (var(a, k) + var(b, k)) / 2.0;
        // B needs no divisor, as two replicates give 2 - 1 = 1. With 100 samples each, means 1.0
        // and 1.2 and both variances 0.04, B is 0.02 and W is 0.04, so the value is sqrt((0.99 *
        // 0.04 + 0.02) / 0.04), about 1.22.
        const double value = std::sqrt(((N / 2.0 - 1.0) / (N / 2.0) * W + B) / W);
        sum += value;
        most = largest(most, value);
      }
      // Since b < a, the mean lands above the diagonal and the largest value below it, in the
      // mirrored cell.
      c->pairs[static_cast<size_t>(b * c->replicates + a)] = P > 0 ? sum / static_cast<double>(P) : 0.0;
      c->pairs[static_cast<size_t>(a * c->replicates + b)] = most;
    }
  }

  // Overall, over all R replicates: those not run yet have count 0.
  double total = 0.0;
  for (long a = 0; a < c->replicates; ++a) total += count(a);
  const double Rd = static_cast<double>(c->replicates);
  // Average samples per replicate, rounded up: 250 samples over 3 replicates give 84.
  const double nbar = std::ceil(static_cast<float>(total / Rd));
  double sum = 0.0, most = 0.0;
  for (long k = 0; k < P; ++k) {
    double g = 0.0;
    for (long a = 0; a < c->replicates; ++a) g += count(a) * mean(a, k);
    g = total > 0.0 ? g / total : 0.0;
    double B = 0.0, W = 0.0;
    for (long a = 0; a < c->replicates; ++a) {
      // One sample has no variance and an empty replicate has only a zeroed mean, so neither may
      // enter the sums.
      if (count(a) < 2.0) continue;
      B += (mean(a, k) - g) * (mean(a, k) - g);
      W += var(a, k);
    }
    // convergence_after_replicate calls this only from r = 1 on, with r below the replicate count,
    // so the divisor is at least 1.
    B /= Rd - 1.0;
    W /= Rd;
    const double value = std::sqrt(((nbar - 1.0) / nbar * W + B) / W);
    sum += value;
    most = largest(most, value);
  }
  c->mean_r = P > 0 ? sum / static_cast<double>(P) : 0.0;
  c->max_r = most;
}

void convergence_progress(FILE *file, world *w) {
  const convergence_record *c = w->convergence;
  if (file == nullptr || c == nullptr) return;
  std::fprintf(file, "\n\nGelman-Rubin convergence statistic\n");
  std::fprintf(file, "----------------------------------\n\n");
  std::fprintf(file, "Values close to 1.0, especially values < 1.2 are a sign of convergence of the\n");
  std::fprintf(file, "chains. On very short chains this statistic does not work well\n\n");
  if (w->wopt->gelmanpairs) {
    const long Q = w->wopt->replicate ? (c->replicates > 0 ? c->replicates : 1) : 1;
    std::fprintf(file, "Pairwise evaluation of replicates\n[above diagonal: mean; below diagonal: maximum value]\n");
    std::fprintf(file, "%4li ", 1L);
    for (long a = 2; a <= Q; ++a) std::fprintf(file, "%6li ", a);
    std::fprintf(file, "\n");
    for (long a = 0; a < Q; ++a) {
      for (long b = 0; b < Q; ++b) {
        // The test for > 0 below is false for 0 and for a value that is not a number, so both
        // print as -N-.
        const double v = a < c->replicates && b < c->replicates
                             ? c->pairs[static_cast<size_t>(a * c->replicates + b)]
                             : 0.0;
        if (a == b)
          std::fprintf(file, "------ ");
        else if (b > a)
          v > 0.0 ? std::fprintf(file, " %1.3f ", v) : std::fprintf(file, "  -N-  ");
        else
          v > 0.0 ? std::fprintf(file, "*%1.3f ", v) : std::fprintf(file, " -N-   ");
      }
      std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n\n");
  }
  std::fprintf(file, "Overall convergence:\n");
  std::fprintf(file, "Mean sqrt(R)    = %f\n", c->mean_r);
  std::fprintf(file, "Maximum sqrt(R) = %f\n\n\n", c->max_r);
}

void convergence_after_replicate(world *w, long r, long replicates) {
  if (w == nullptr || !w->cold || w->wopt == nullptr || !w->wopt->gelman || !w->wopt->replicate)
    return;
  // Zeroed at the start of each locus (replicate 0 comes first).
  if (r == 0 || w->convergence == nullptr || w->convergence->replicates != replicates)
    convergence_reset(w, replicates);
  if (w->convergence == nullptr || r < 0 || r >= w->convergence->replicates) return;
  convergence_record *c = w->convergence;
  // These row pointers are taken after the possible reset, which may reallocate the tables and
  // would leave earlier pointers dangling.
  double *means = c->means.data() + r * c->width;
  double *variances = c->variances.data() + r * c->width;
  if (w->bayes != nullptr && w->bayes->samples_used > 0) {
    chain_means(means, w, r);
    calc_chain_s(variances, means, w, r);
  } else {
    // The samples went to the bayesallfile: the running statistics of the
    // replicate stand in for its rows.
    const long P = convergence_params(w);
    c->counts[static_cast<size_t>(r)] = c->live_n;
    for (long k = 0; k < P && k < static_cast<long>(c->live_mean.size()); ++k) {
      means[k] = c->live_n > 0 ? c->live_mean[static_cast<size_t>(k)] : 0.0;
      const double ss = c->live_m2[static_cast<size_t>(k)];
      variances[k] = c->live_n > 1 && ss > 0.0 ? ss / static_cast<double>(c->live_n - 1) : 0.0;
    }
  }
  // Cleared whichever branch ran and before the early return below, so the next replicate starts
  // from an empty state.
  c->live_n = 0;
  std::fill(c->live_mean.begin(), c->live_mean.end(), 0.0);
  std::fill(c->live_m2.begin(), c->live_m2.end(), 0.0);
  long recorded = 0;
  for (long n : c->counts) recorded += n;
  if (recorded <= 0) return;  // nothing recorded: no table of zeros
  // A first replicate has nothing to be compared with; its statistics are only stored for the
  // later ones.
  if (r >= 1) {
    convergence_check_bayes(w, replicates);
    convergence_progress(stdout, w);
  }
}
