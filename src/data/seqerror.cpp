// Sequencing-error rates: the chain's per-locus samples, their update
// through a genealogy update, and the report after the run.
#include "data/seqerror.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/options.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "foundation/buffers.h"
#include "foundation/files.h"
#include "foundation/numerics.h"
#include "foundation/random.h"
#include "sampler/mcmc1.h"
#include "sampler/world.h"

namespace {

// New rates are drawn from a beta distribution with mean 1/11: most mass on
// small error rates, and its density is also the prior the update samples
// under, since the update has no Hastings term of its own.
constexpr double kProposalShapeA = 1.0;
constexpr double kProposalShapeB = 10.0;

// The cold chain's sample arrays grow by this many samples at a time.
constexpr long kSampleChunk = 100;
constexpr long kStartCapacity = 10;

// The order gives the meaning of a rate's index in the four-rate form.
const char kBaseLetters[4] = {'A', 'C', 'G', 'T'};

// The count test guarantees a last sample, which callers read at index count - 1.
bool has_locus(const world *w, long locus) {
  return locus >= 0 && locus < static_cast<long>(w->seqerror_samples.size()) &&
         locus < static_cast<long>(w->seqerror_count.size()) && w->seqerror_count[locus] > 0;
}

// Writes without a bounds check, so the array must already reach slot `at`. In the one-rate form
// only rates[0] is kept.
void store_sample(world *w, long locus, long at, const double *rates) {
  const long width = seqerror_width(w);
  double *s = w->seqerror_samples[locus].data() + at * width;
  for (long b = 0; b < width; ++b) s[b] = rates[b];
}

}  // namespace

long seqerror_width(const world *w) { return w->seqerror_one_rate ? 1 : 4; }

void fill_world_seqerror(world *w, options *o) {
  // Has to be set before seqerror_width is asked, which sizes the arrays from it.
  w->seqerror_one_rate = o->seqerror_one_rate;
  const long loci = std::max(w->loci, 0L);
  const long width = seqerror_width(w);
  w->seqerror_samples.assign(static_cast<size_t>(loci),
                             std::vector<double>(static_cast<size_t>(kStartCapacity * width), 0.0));
  // Each locus starts with one sample, the configured rates in slot 0, so there is a current state
  // before the first update.
  w->seqerror_count.assign(static_cast<size_t>(loci), 1);
  w->seqerror_capacity.assign(static_cast<size_t>(loci), kStartCapacity);
  w->seqerror_accepted.assign(static_cast<size_t>(loci), 0);
  w->seqerror_updates.assign(static_cast<size_t>(loci), 0);
  for (long locus = 0; locus < loci; ++locus) store_sample(w, locus, 0, o->seqerror_rates);
}

// The chain has no separate current state: it is the last stored sample. A single rate is spread
// over all four entries, so callers can treat both forms alike; a locus without samples gives
// zeros.
void seqerror_current(const world *w, long locus, double *rates) {
  if (!has_locus(w, locus)) {
    std::fill(rates, rates + 4, 0.0);
    return;
  }
  const long width = seqerror_width(w);
  const double *s = w->seqerror_samples[locus].data() + (w->seqerror_count[locus] - 1) * width;
  for (int b = 0; b < 4; ++b) rates[b] = width == 1 ? s[0] : s[b];
}

// The chain's own rates apply when both the world and this mutation model ask for estimation;
// otherwise the model's fixed rates do. The result is false when all four are 0, that is, when
// there is no error to model.
bool seqerror_tip_rates(const world *w, long locus, const mutationmodel &m, double *rates) {
  if (w->has_estimateseqerror && m.seqerror_estimate && has_locus(w, locus))
    seqerror_current(w, locus, rates);
  else
    std::copy(m.seqerror.begin(), m.seqerror.end(), rates);
  return rates[0] != 0.0 || rates[1] != 0.0 || rates[2] != 0.0 || rates[3] != 0.0;
}

// The new value does not depend on the one it replaces. The one-rate form changes all four entries
// together, the four-rate form one entry chosen at random.
void seqerror_propose(const double *current, int one_rate, double *proposed) {
  const double a = random_beta(kProposalShapeA, kProposalShapeB);
  if (one_rate) {
    std::fill(proposed, proposed + 4, a);
    return;
  }
  std::copy(current, current + 4, proposed);
  proposed[random_integer(0, 3)] = a;
}

bool seqerror_rates_valid(const double *rates) {
  double sum = 0.0, smallest = rates[0];
  for (int b = 0; b < 4; ++b) {
    // Written as a negation so that NaN is refused too.
    if (!(rates[b] >= 0.0)) return false;
    sum += rates[b];
    smallest = std::min(smallest, rates[b]);
  }
  // A tip that shows one base gives that base 1 minus the other three rates.
  return sum - smallest < 1.0;
}

// Rebuilds the tip likelihoods of the current locus from the stored letters under the given rates,
// then has the tree recomputed. The sample arrays are not touched, so trying rates and taking them
// back are the same call with different rates.
void seqerror_set_tips(world *w, const double *rates) {
  const long locus = w->locus;
  if (locus < 0 || locus >= static_cast<long>(w->sublocicount.size())) return;
  const long first = w->firstsublocus[locus];
  const long count = w->sublocicount[locus];
  const long tips = std::min(w->sumtips, static_cast<long>(w->nodep.size()));
  for (long t = 0; t < tips; ++t) {
    nodelet *tip = w->nodep[t];
    if (tip == nullptr || tip->type != 't') continue;
    for (long m = 0; m < count && m < static_cast<long>(tip->bases.size()); ++m) {
      const mutationmodel &mm = w->mutationmodels[first + m];
      const std::string &letters = tip->bases[m];
      // Subloci of other data types, and tips whose letters or likelihood block are too short for
      // the model, are left as they are.
      if (!is_sequence_type(mm.datatype) || static_cast<long>(letters.size()) < mm.numpatterns)
        continue;
      long xl = 0, sl = 0;
      likelihood_block_sizes(mm, &xl, &sl);
      if (m >= static_cast<long>(tip->x.size()) || static_cast<long>(tip->x[m].size()) < xl) continue;
      write_sequence_tip(mm, tip->x[m].data(), letters.c_str(), rates, rates);
    }
  }
  if (w->root == nullptr) return;
  // Inner nodes depend on the tips, so values computed under the former rates must be marked stale
  // after the tips are rewritten and before the tree is smoothed.
  set_tree_all_dirty(w->root);
  first_smooth(w, locus);
}

// Stores the rates in force after an update. The last slot doubles as the live state, so each path
// must leave the rates where seqerror_current will find them.
void seqerror_record(world *w, const double *rates) {
  const long locus = w->locus;
  if (!has_locus(w, locus)) return;
  long &count = w->seqerror_count[locus];
  // Burn-in overwrites the live slot and does not advance the update counter, so the sampling
  // interval starts counting after it.
  if (w->in_burnin) {
    store_sample(w, locus, count - 1, rates);
    return;
  }
  const long updates = ++w->seqerror_updates[locus];
  const long increment = w->increment > 0 ? w->increment : 1;
  // With an increment of 20, updates 1 to 19 overwrite the last slot and update 20 opens a new
  // one; the slot left behind keeps the rates of update 19.
  if (updates % increment != 0) {
    store_sample(w, locus, count - 1, rates);
    return;
  }
  // Only a cold chain collects samples. A chain that has never appended has a count of 1, so slot
  // 0 is also its live slot.
  if (!w->cold) {
    store_sample(w, locus, 0, rates);
    return;
  }
  long &capacity = w->seqerror_capacity[locus];
  // Keeps room for at least a chunk of further samples; one chunk per call is enough because the
  // count rises by one. The first append grows 10 slots to 110. Resizing may move the array, so
  // store_sample fetches its pointer afterwards.
  if (count + kSampleChunk > capacity) {
    capacity += kSampleChunk;
    w->seqerror_samples[locus].resize(static_cast<size_t>(capacity * seqerror_width(w)), 0.0);
  }
  store_sample(w, locus, count, rates);
  ++count;
}

// One joint update of error rates and genealogy. The tips must match the rates in force whenever
// this returns, because the next update scores against them.
void change_freq(world *w) {
  const long locus = w->locus;
  if (!w->has_estimateseqerror || !has_locus(w, locus)) return;
  double old_rates[4], new_rates[4];
  seqerror_current(w, locus, old_rates);
  seqerror_propose(old_rates, w->seqerror_one_rate, new_rates);
  // Stays on the old rates unless the proposal is accepted, so a refused or rejected step is
  // recorded as a repeat of the old state.
  const double *kept = old_rates;
  if (!seqerror_rates_valid(new_rates)) {
    // Rates that would give a tip a negative probability are refused
    // outright; the genealogy still gets its update.
    tree_update(w, w->G, 0);
  } else {
    // The genealogy update compares its proposal, scored under the new
    // rates, with the stored likelihood under the old ones: its acceptance
    // is the acceptance of the rates.
    seqerror_set_tips(w, new_rates);
    if (tree_update(w, w->G, 0)) {
      ++w->seqerror_accepted[locus];
      kept = new_rates;
    } else {
      // After a rejection the tips go back to the old rates first; the second tree update then
      // gives the genealogy its step under them.
      seqerror_set_tips(w, old_rates);
      tree_update(w, w->G, 0);
    }
  }
  seqerror_record(w, kept);
}

// Exchanges only the live slots of two chains; earlier samples stay with the world that collected
// them. Both must store the same number of rates per sample, or the ranges would not correspond.
// The tips are not rewritten here.
void swap_seqerror_state(world *a, world *b) {
  const long locus = a->locus;
  if (!a->has_estimateseqerror || !b->has_estimateseqerror || !has_locus(a, locus) ||
      !has_locus(b, locus) || a->seqerror_one_rate != b->seqerror_one_rate)
    return;
  const long width = seqerror_width(a);
  double *sa = a->seqerror_samples[locus].data() + (a->seqerror_count[locus] - 1) * width;
  double *sb = b->seqerror_samples[locus].data() + (b->seqerror_count[locus] - 1) * width;
  std::swap_ranges(sa, sa + width, sb);
}

void print_seqerror_table(FILE *out, FILE *raw, const world *w) {
  if (out != nullptr) {
    std::fprintf(out, "\n\nEstimation of sequencing error\n");
    std::fprintf(out, "------------------------------------------------\n\n");
    std::fprintf(out, "Locus   Nucleotide   Mean error    Standard deviation    n\n");
    std::fprintf(out, "-----------------------------------------------------------\n");
  }
  const long loci = std::min(w->loci, static_cast<long>(w->seqerror_samples.size()));
  if (w->seqerror_one_rate) {
    double all_mean, all_m2;
    long all_n;
    // The "All" row pools every sample instead of averaging the locus means, so a locus with 300
    // samples weighs three times as much as one with 100.
    onepass_mean_std_start(&all_mean, &all_m2, &all_n);
    for (long locus = 0; locus < loci; ++locus) {
      double mean, m2;
      long n;
      onepass_mean_std_start(&mean, &m2, &n);
      const std::vector<double> &s = w->seqerror_samples[locus];
      // Bounded by the count, not the array size: the slots beyond it are spare capacity filled
      // with zeros.
      for (long i = 0; i < w->seqerror_count[locus]; ++i) {
        if (raw != nullptr) std::fprintf(raw, "%li %f \n", locus + 1, s[i]);
        onepass_mean_std_calc(&mean, &m2, &n, s[i]);
        onepass_mean_std_calc(&all_mean, &all_m2, &all_n, s[i]);
      }
      onepass_mean_std_end(&mean, &m2, &n);
      if (out != nullptr)
        std::fprintf(out, "% 5li     N        %4.6f            %4.6f    %8li\n", locus + 1, mean, m2, n);
    }
    onepass_mean_std_end(&all_mean, &all_m2, &all_n);
    if (out != nullptr)
      std::fprintf(out, "%5.5s     N        %4.6f            %4.6f    %8li\n", "All", all_mean, all_m2,
                   all_n);
    return;
  }
  double all_mean[4], all_m2[4];
  long all_n[4];
  for (int b = 0; b < 4; ++b) onepass_mean_std_start(&all_mean[b], &all_m2[b], &all_n[b]);
  for (long locus = 0; locus < loci; ++locus) {
    double mean[4], m2[4];
    long n[4];
    for (int b = 0; b < 4; ++b) onepass_mean_std_start(&mean[b], &m2[b], &n[b]);
    const std::vector<double> &s = w->seqerror_samples[locus];
    for (long i = 0; i < w->seqerror_count[locus]; ++i) {
      // Samples lie one after another, four rates each, so sample i starts at 4 * i.
      const double *r = &s[static_cast<size_t>(4 * i)];
      // The raw lines of the four-rate form number the loci from 0.
      if (raw != nullptr) std::fprintf(raw, "%li %f %f %f %f\n", locus, r[0], r[1], r[2], r[3]);
      for (int b = 0; b < 4; ++b) {
        onepass_mean_std_calc(&mean[b], &m2[b], &n[b], r[b]);
        onepass_mean_std_calc(&all_mean[b], &all_m2[b], &all_n[b], r[b]);
      }
    }
    for (int b = 0; b < 4; ++b) {
      onepass_mean_std_end(&mean[b], &m2[b], &n[b]);
      if (out != nullptr)
        std::fprintf(out, "% 5li         %c        %4.6f        %4.6f    %8li\n", locus + 1,
                     kBaseLetters[b], mean[b], m2[b], n[b]);
    }
  }
  for (int b = 0; b < 4; ++b) {
    onepass_mean_std_end(&all_mean[b], &all_m2[b], &all_n[b]);
    if (out != nullptr)
      std::fprintf(out, "  All         %c        %4.6f        %4.6f    %8li\n", kBaseLetters[b],
                   all_mean[b], all_m2[b], all_n[b]);
  }
}

void seqerror_report(world *w, const char *name) {
  FILE *raw = std::fopen(name, "w");
  // The table still goes to the report; the lost samples are said.
  if (raw == nullptr)
    record_warnings(w, "Cannot write to file \"%s\": %s; the raw sequencing-error samples are not written",
                    name, std::strerror(errno));
  // A null raw file only suppresses the per-sample lines; the means and deviations are computed
  // either way.
  print_seqerror_table(w->outfile, raw, w);
  close_written(&raw, name);
}

void get_seqerror(world *, options *) {}
