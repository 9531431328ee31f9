/*
 * Multiplies the population parameters by factors that differ between time elements, computes the
 * genealogy density under them, updates them by Metropolis steps and records what they were. The
 * shared state is chain->timeparams, indexed by parameter position and then element, with the
 * element starts in timeelement_bounds. An update writes a new multiplier there, has the density
 * evaluated again and puts the old value back on rejection. For the output, timeparam_columns
 * fixes a list of columns once, and the header, the line values and the histogram samples follow
 * its order. The histograms must be summarised after the last sample and before their rows are
 * printed.
 */
#include "bayes/timedep.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "bayes/recorder.h"
#include "bayes/reporter.h"
#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "foundation/numfmt.h"
#include "foundation/paramvector.h"
#include "foundation/random.h"
#include "sampler/speciate.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// A position or element without an entry has multiplier 1.0, which leaves the parameter at its
// plain value.
inline double sky(const world *w, long e, long pos) {
  if (pos >= static_cast<long>(w->timeparams.size())) return 1.0;
  const std::vector<double> &row = w->timeparams[pos];
  return e < static_cast<long>(row.size()) ? row[e] : 1.0;
}

// Element of age t: element e covers [bound e, bound e+1).
inline long element_of(const std::vector<double> &b, double t) {
  // The search runs from the oldest element down, and a time equal to a bound belongs to the
  // element starting there. With starts 0 and 0.5, age 0.3 gives element 0 and age 0.5 gives
  // element 1.
  long e = static_cast<long>(b.size()) - 1;
  while (e > 0 && t < b[e]) --e;
  return e < 0 ? 0 : e;
}

// Elements whose multipliers are estimated: not the first (present-day
// values) and not the last (it begins at the largest double).
inline long free_elements(const world *w) {
  // Four elements leave two free ones, with indices 1 and 2; a grid of two leaves none, so nothing
  // is estimated.
  long k = static_cast<long>(w->timeelement_bounds.size());
  return k > 2 ? k - 2 : 0;
}

// Uniform on ln m with one reflection; prior and kernel are both uniform in
// ln m, so no Hastings term arises.
double propose_multiplier(double value) {
  // The value must be positive and within the bounds. One reflection is enough as long as half the
  // window is no wider than the log range; a step past hi by 0.1 comes back to hi - 0.1.
  const double lo = std::log(timeparam_min), hi = std::log(timeparam_max);
  double x = std::log(value) + (randum() - 0.5) * timeparam_window;
  if (x > hi)
    x = 2.0 * hi - x;
  else if (x < lo)
    x = 2.0 * lo - x;
  return std::exp(x);
}

}  // namespace

// Returns 1 at the first multiplier that is not exactly 1.0, and 0 when there are no rows.
int timeparams_active(const world *chain) {
  // Asked at every parameter update: the values compared by their bits,
  // one integer test each. 1.0 has one bit pattern, and every other value
  // (NaN too) differs from it, so the answer is the same.
  constexpr uint64_t one = std::bit_cast<uint64_t>(1.0);
  for (const std::vector<double> &row : chain->timeparams) {
    const double *m = row.data(), *end = m + row.size();
    // The default grid has two elements per row: both differences tested
    // at once.
    if (end - m == 2) {
      // XOR gives zero only for identical bits, and OR keeps a difference found in either of the
      // two values.
      if (((std::bit_cast<uint64_t>(m[0]) ^ one) | (std::bit_cast<uint64_t>(m[1]) ^ one)) != 0) return 1;
      continue;
    }
    for (; m != end; ++m)
      if (std::bit_cast<uint64_t>(*m) != one) return 1;
  }
  return 0;
}

double timeparam_at(const world *chain, long position, double t) {
  if (chain->timeelement_bounds.empty()) return 1.0;
  return sky(chain, element_of(chain->timeelement_bounds, t), position);
}

// The log density is built interval by interval: the waiting time multiplied by the total event
// rate is subtracted, then the log rate of the event that ends the interval is added.
double probg_treetimes_sky(world *chain) {
  const timelist *tl = chain->treetimes;
  // The loop below leaves out the first and last entries, so fewer than three entries hold no
  // interval to score.
  if (tl == nullptr || tl->used < 3) return 0.0;
  const long numpop = chain->numpop;
  const double *param = chain->param0.data();
  const probg_scales sc = probg_chain_scales(chain);
  const std::vector<double> &bounds = chain->timeelement_bounds;
  const long k = bounds.empty() ? 1 : static_cast<long>(bounds.size());
  const long rate_on = chain->bayes != nullptr ? chain->bayes->rate_on : 0;
  const species *events = chain->has_speciation ? chain->species : nullptr;
  const long nevents = chain->has_speciation ? chain->nspecies : 0;
  auto geo = [&](long pos) { return sc.geo ? sc.geo[pos] : 1.0; };

  // Per element and population: 1/(Theta x scale x sky) and the summed
  // immigration rate; refilled per call, kept between calls.
  static thread_local std::vector<double> inv_theta, migsum;
  inv_theta.assign(static_cast<size_t>(k * numpop), 0.0);
  migsum.assign(static_cast<size_t>(k * numpop), 0.0);
  for (long e = 0; e < k; ++e) {
    for (long j = 0; j < numpop; ++j) {
      inv_theta[e * numpop + j] = 1.0 / (param[j] * sc.theta * sky(chain, e, j));
      double sm = 0.0;
      // The rates into population j fill numpop - 1 neighbouring slots after the Theta values.
      // With three populations and j = 1 they are slots 5 and 6.
      const long start = numpop + j * (numpop - 1);
      for (long l = start; l < start + numpop - 1; ++l) sm += geo(l) * param[l] * sky(chain, e, l);
      migsum[e * numpop + j] = sm * sc.mig;
    }
  }
  auto rate_in = [&](long e, const long *lin) {
    double rate = 0.0;
    for (long j = 0; j < numpop; ++j) {
      const double nj = static_cast<double>(lin[j]);
      // Each pair of lineages coalesces at 2/Theta and there are nj(nj - 1)/2 pairs, so the 2
      // cancels. Three lineages with inv_theta 100 give 600, and a single lineage adds only its
      // migration rate.
      rate += nj * (nj - 1.0) * inv_theta[e * numpop + j] + nj * migsum[e * numpop + j];
    }
    return rate;
  };

  double sum = 0.0;
  for (long i = 1; i < tl->used - 1; ++i) {
    const timelist_entry &entry = tl->entries[i];
    const nodelet *node = entry.eventnode;
    const double tprev = tl->entries[i - 1].age;
    const double t = entry.age;
    const long *lin = entry.lineages;
    // The waiting interval, cut where an element ends.
    long e = bounds.empty() ? 0 : element_of(bounds, tprev);
    double from = tprev;
    while (from < t) {
      // An interval from 0.2 to 0.7 with an element start at 0.5 is charged 0.3 at the rates of
      // the younger element and 0.2 at those of the older. The last element has no end, so t
      // itself closes it.
      const double upper = (e + 1 < k) ? bounds[e + 1] : t;
      const double to = upper < t ? upper : t;
      sum -= (to - from) * rate_in(e, lin);
      from = to;
      // The step happens only while time is left. In the last element the piece always reaches t,
      // so e cannot run past k - 1.
      if (from < t) ++e;
    }
    // Divergence waits are added once for the uncut interval, from the plain parameters without
    // multipliers.
    sum = probg_add_divergence_waits(sum, lin, tprev, t, param, numpop, rate_on, events, nevents);
    if (node->type == 't') continue;  // a dated tip ends an interval, no event
    // The event takes the multiplier at its own age. If it falls exactly on a bound it belongs to
    // the older element, although the wait before it was charged to the younger one.
    const long et = bounds.empty() ? 0 : element_of(bounds, t);
    switch (node->type) {
      case 'i':
        // The event is the coalescence of one particular pair, so the term is ln(2/Theta), not the
        // summed rate of all pairs. With inv_theta 100 it is ln 200, about 5.3.
        sum += M_LN2 + std::log(inv_theta[et * numpop + node->pop]);
        break;
      case 'm': {
        const long pos = m2mmm(node->pop, node->actualpop, numpop);
        sum += std::log(geo(pos) * param[pos] * sc.mig * sky(chain, et, pos));
        break;
      }
      case 'd':
        sum = probg_add_divergence_point(sum, node, t, param, numpop, rate_on, events, nevents);
        break;
      default:
        sig_error("unknown node type in the genealogy density", "src/bayes/timedep", __LINE__);
    }
  }
  return sum;
}

// Tries one new multiplier and returns the log density of the state the chain is left in, whether
// or not the change was accepted.
double bayes_update_timeparam(world *chain, long *accepted) {
  *accepted = 0;
  const long free = free_elements(chain);
  bayes *b = chain->bayes;
  const long numpop2 = chain->numpop2;
  // With nothing to estimate, the current density is returned, no multiplier changes and *accepted
  // stays 0.
  if (free == 0 || b == nullptr || static_cast<long>(chain->timeparams.size()) < numpop2)
    return probg_treetimes(chain);
  // Positions that are estimated (a redraw loop would never end when none is).
  long eligible = 0;
  for (long p = 0; p < numpop2; ++p)
    if (b->map[p].target != BAYES_FIXED) ++eligible;
  if (eligible == 0) return probg_treetimes(chain);

  const long e = 1 + random_integer(0, free - 1);
  long p;
  do {
    p = random_integer(0, numpop2 - 1);
  } while (b->map[p].target == BAYES_FIXED);
  // The draw is over positions, not over distinct targets, so a value shared by three positions is
  // picked three times as often as one standing alone.
  const long f = b->map[p].target;

  const double lnG_old = probg_treetimes(chain);
  const double old_value = chain->timeparams[f][e];
  const double new_value = propose_multiplier(old_value);
  // Positions that carry the value of f carry its multiplier too, as the
  // genealogy proposal reads the multiplier of each position.
  auto set_all = [&](double v) {
    // Position f is written even if its own map entry points elsewhere, because old_value is read
    // from there.
    for (long q = 0; q < numpop2; ++q)
      if (q == f || b->map[q].target == f) chain->timeparams[q][e] = v;
  };
  set_all(new_value);
  const double lnG_new = probg_treetimes(chain);
  // Prior and kernel uniform in ln m: only the genealogy's density
  // decides. It is not tempered (heated chains temper the data alone).
  const int ok = bayes_accept(lnG_new, lnG_old, 1.0, 0.0);
  if (ok) {
    *accepted = 1;
    b->lnpgparam = lnG_new;
    return lnG_new;
  }
  // One old value goes back to all the positions sharing it. This restores the former state only
  // if they held equal multipliers before, which set_all maintains.
  set_all(old_value);
  b->lnpgparam = lnG_old;
  return lnG_old;
}

// ---------------------------------------------------------------------------
// Recorded multipliers

namespace {

// Writing and reading depend on the same prefix: it marks the columns that
// timeparam_reader_columns picks out. The pattern in timeparam_table_name spells it out again and
// must agree.
constexpr const char *sky_prefix = "Sky_";

timeparam_record &record_of(world *chain) { return chain->bayes->sky; }

// Histogram records: one per locus, and one for all loci with more than one.
void allocate_histograms(world *chain) {
  timeparam_record &r = record_of(chain);
  const long loci = chain->loci > 0 ? chain->loci : 1;
  // Three loci give four records, with the combined one at index 3; a single locus has just record
  // 0.
  const long records = loci > 1 ? loci + 1 : 1;
  const auto n = static_cast<int64_t>(r.names.size());
  r.histograms.assign(static_cast<size_t>(records), bayeshistogram{});
  for (bayeshistogram &h : r.histograms) {
    h.nparams = n;
    // Columns lie one after another in a flat array, so column c starts at c * timeparam_bins.
    h.total_bins = n * timeparam_bins;
    h.bins.assign(static_cast<size_t>(n), timeparam_bins);
    h.minima.assign(static_cast<size_t>(n), timeparam_min);
    h.maxima.assign(static_cast<size_t>(n), timeparam_max);
    for (auto *v : {&h.hpd50_low, &h.hpd50_high, &h.hpd95_low, &h.hpd95_high, &h.mode, &h.median,
                    &h.post_mean})
      v->assign(static_cast<size_t>(n), 0.0);
    h.valid.assign(static_cast<size_t>(n), 0);
    h.samples.assign(static_cast<size_t>(n), 0);
    // Bins are filled as the samples come; empty means none came.
    h.density.clear();
  }
}

constexpr double bin_width() {
  return (timeparam_max - timeparam_min) / static_cast<double>(timeparam_bins);
}

// Log prior density of a multiplier m: uniform in ln m on the bounds.
double log_prior_multiplier(double m) {
  // Uniform in ln m means a density of 1/(m ln(max/min)) in m itself, which is the scale of the
  // histogram bins.
  return -std::log(m) - std::log(std::log(timeparam_max / timeparam_min));
}

}  // namespace

// The list is built at the first call that finds the time elements ready. Earlier calls return an
// empty record without setting ready, so a later call can still build it.
const timeparam_record &timeparam_columns(world *chain) {
  static const timeparam_record none;
  bayes *b = chain->bayes;
  if (b == nullptr) return none;
  timeparam_record &r = b->sky;
  if (r.ready) return r;
  // Before the chain's set-up has made its time elements there is nothing
  // to take yet.
  if (chain->timeparams.empty() || chain->timeelement_bounds.empty()) return none;
  r.ready = true;
  r.position.clear();
  r.element.clear();
  r.names.clear();
  const long free = free_elements(chain);
  const long numpop = chain->numpop, numpop2 = chain->numpop2;
  if (free > 0 && static_cast<long>(chain->timeparams.size()) >= numpop2 &&
      static_cast<long>(b->map.size()) >= numpop2) {
    for (long f = 0; f < numpop2; ++f) {
      // Positions sharing a value have equal multipliers, so one column for the target stands for
      // them.
      if (b->map[f].target != f) continue;  // fixed, or carries another's value
      for (long e = 1; e <= free; ++e) {
        std::string name;
        if (f < numpop) {
          appendf(name, "%sTheta_%li_e%li", sky_prefix, f + 1, e + 1);
        } else {
          long from, to;
          m2mm(f, numpop, &from, &to);
          // Names count from one, so element index 1 is written as e2, as in Sky_M_1_2_e2.
          appendf(name, "%sM_%li_%li_e%li", sky_prefix, from + 1, to + 1, e + 1);
        }
        r.position.push_back(f);
        r.element.push_back(e);
        r.names.push_back(name);
      }
    }
  }
  allocate_histograms(chain);
  return r;
}

void timeparam_header(std::string &text, world *chain) {
  for (const std::string &name : timeparam_columns(chain).names) {
    text += '\t';
    text += name;
  }
}

void timeparam_line_values(std::string &line, world *chain) {
  const timeparam_record &r = timeparam_columns(chain);
  // Runs over positions and not names, since a record set up from column names alone has no
  // positions to read from the chain.
  for (size_t c = 0; c < r.position.size(); ++c) {
    const double m = chain->timeparams[static_cast<size_t>(r.position[c])][static_cast<size_t>(r.element[c])];
    line += '\t';
    append_fixed(line, m, bayesallfile_decimals(m));
  }
}

std::string timeparam_table_name(const std::string &column) {
  long from = 0, to = 0, e = 0;
  int used = 0;
  // The count from %n must equal the full length, so text after the number leaves the name
  // unchanged. Sky_M_1_2_e3 becomes Sky_M_1->2_e3, while Theta columns pass through as they are.
  if (std::sscanf(column.c_str(), "Sky_M_%ld_%ld_e%ld%n", &from, &to, &e, &used) == 3 &&
      static_cast<size_t>(used) == column.size()) {
    std::string name;
    appendf(name, "%sM_%li->%li_e%li", sky_prefix, from, to, e);
    return name;
  }
  return column;
}

void timeparam_reader_columns(world *chain, const std::vector<std::string> &names) {
  timeparam_record &r = chain->bayes->sky;
  // Setting ready stops timeparam_columns from replacing these names with columns derived from the
  // chain. Positions stay empty, so timeparam_record_sample does nothing and samples must come
  // through timeparam_add_sample, in the order of the names.
  r.ready = true;
  r.position.clear();
  r.element.clear();
  r.names.clear();
  for (const std::string &name : names)
    if (name.rfind(sky_prefix, 0) == 0) r.names.push_back(name);
  allocate_histograms(chain);
}

void timeparam_add_sample(world *chain, long locus, const double *values) {
  timeparam_record &r = record_of(chain);
  if (r.names.empty() || locus < 0 || locus >= static_cast<long>(r.histograms.size())) return;
  if (chain->loci > 1 && locus >= chain->loci) return;  // the all-loci record is made, not filled
  bayeshistogram &h = r.histograms[static_cast<size_t>(locus)];
  // Memory is taken at the first sample, because an empty density is how the summary recognises a
  // locus without samples.
  if (h.density.empty()) h.density.assign(static_cast<size_t>(h.total_bins), 0.0f);
  const double width = bin_width();
  for (size_t c = 0; c < r.names.size(); ++c) {
    const double x = values[c];
    if (!std::isfinite(x)) continue;
    h.samples[c] += 1;
    // The count is raised first because the running mean divides by it. A mean of 1 after two
    // samples and a new value of 4 give 1 + 3/3 = 2.
    h.post_mean[c] += (x - h.post_mean[c]) / static_cast<double>(h.samples[c]);
    const double q = (x - timeparam_min) / width;
    int64_t bin = 0;
    // Values outside the bounds go into the end bins, and one exactly at the maximum goes into the
    // last bin. The mean above still uses the unclamped value.
    if (q > 0.0) bin = q >= static_cast<double>(timeparam_bins) ? timeparam_bins - 1 : static_cast<int64_t>(q);
    h.density[c * timeparam_bins + static_cast<size_t>(bin)] += 1.0f;
  }
}

void timeparam_record_sample(world *chain) {
  // Called for its effect: it builds the column list if that is still to be done, and the
  // positions below depend on it.
  timeparam_columns(chain);
  timeparam_record &r = record_of(chain);
  if (r.position.empty()) return;
  std::vector<double> &row = r.row;
  row.resize(r.position.size());
  for (size_t c = 0; c < row.size(); ++c)
    row[c] = chain->timeparams[static_cast<size_t>(r.position[c])][static_cast<size_t>(r.element[c])];
  timeparam_add_sample(chain, chain->locus, row.data());
}

// The loci come first because the combined record draws on their densities and their valid marks.
void timeparam_summarize(world *chain) {
  if (chain->bayes == nullptr) return;
  timeparam_record &r = record_of(chain);
  if (r.names.empty() || r.histograms.empty()) return;
  const long loci = chain->loci > 0 ? chain->loci : 1;
  const double width = bin_width();
  const auto n = r.names.size();
  const long counted = loci > 1 ? loci : 1;
  for (long l = 0; l < counted; ++l) {
    bayeshistogram &h = r.histograms[static_cast<size_t>(l)];
    // Clearing the density also removes a skipped locus from the combination below, even if it has
    // samples.
    if (h.density.empty() || bayes_locus_skipped(chain, l)) {
      h.density.clear();
      continue;
    }
    h.raw_density.assign(h.density.size(), 0.0f);
    h.hpd50_set.assign(h.density.size(), '0');
    h.hpd95_set.assign(h.density.size(), '0');
    for (size_t c = 0; c < n; ++c) {
      const size_t at = c * timeparam_bins;
      const hpd_summary s = summarize_param_bins(h.density.data() + at, h.raw_density.data() + at,
                                                 h.hpd50_set.data() + at, h.hpd95_set.data() + at,
                                                 timeparam_bins, timeparam_min, timeparam_max, width,
                                                 true, h.samples[c]);
      store_summary(h, static_cast<int64_t>(c), s);
      // A column whose values were all non-finite has bins but no samples, so it must not count as
      // valid.
      h.valid[c] = static_cast<char>(s.valid && h.samples[c] > 0);
    }
  }
  if (loci < 2) return;
  // All loci: the loci's kernel densities multiplied, over the prior
  // density once for every locus beyond the first.
  bayeshistogram &all = r.histograms[static_cast<size_t>(loci)];
  all.density.assign(static_cast<size_t>(all.total_bins), 0.0f);
  all.raw_density.assign(all.density.size(), 0.0f);
  all.hpd50_set.assign(all.density.size(), '0');
  all.hpd95_set.assign(all.density.size(), '0');
  std::vector<double> log_prior(static_cast<size_t>(timeparam_bins));
  for (int64_t j = 0; j < timeparam_bins; ++j)
    log_prior[static_cast<size_t>(j)] = log_prior_multiplier(timeparam_min + (static_cast<double>(j) + 0.5) * width);
  std::vector<locus_bins> parts;
  bool any = false;
  for (size_t c = 0; c < n; ++c) {
    parts.clear();
    for (long l = 0; l < loci; ++l) {
      const bayeshistogram &h = r.histograms[static_cast<size_t>(l)];
      // Loci without a usable summary are left out for this column only; they may still contribute
      // to others.
      if (h.density.empty() || !h.valid[c]) continue;
      parts.push_back({h.density.data() + c * timeparam_bins, timeparam_bins, 0});
    }
    const size_t at = c * timeparam_bins;
    double mean = 0.0;
    combine_param_bins(parts.data(), static_cast<int64_t>(parts.size()), timeparam_bins, timeparam_min,
                       width, log_prior.data(), all.density.data() + at, &mean);
    all.post_mean[c] = mean;
    const hpd_summary s = summarize_param_bins(all.density.data() + at, all.raw_density.data() + at,
                                               all.hpd50_set.data() + at, all.hpd95_set.data() + at,
                                               timeparam_bins, timeparam_min, timeparam_max, width, false);
    store_summary(all, static_cast<int64_t>(c), s);
    all.valid[c] = static_cast<char>(s.valid && !parts.empty());
    any = any || all.valid[c];
  }
  // If no column could be combined, the record is emptied, so it looks like a locus that had no
  // samples.
  if (!any) all.density.clear();
}

void print_timeparam_rows(FILE *file, world *chain, long row, const char *label) {
  if (chain->bayes == nullptr) return;
  const timeparam_record &r = chain->bayes->sky;
  if (r.names.empty() || row < 0 || row >= static_cast<long>(r.histograms.size())) return;
  const bayeshistogram &h = r.histograms[static_cast<size_t>(row)];
  for (size_t c = 0; c < r.names.size(); ++c) {
    std::string name = timeparam_table_name(r.names[c]);
    // At least one blank between the name and the first number.
    if (name.size() < 15) name.resize(15, ' ');
    // Added after the padding, so a name of 15 or more characters is not cut and still stands
    // apart from the numbers.
    name += ' ';
    std::fprintf(file, "%5s %s", label, name.c_str());
    print_values(file, h, static_cast<int64_t>(c), 5, 1.0);
  }
}
