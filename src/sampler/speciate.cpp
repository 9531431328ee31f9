/*
 * Holds the divergence part of the population model: it turns letters of the migration matrix into
 * records, scores waiting times under a truncated normal, and draws or proposes new values.
 * init_speciesvector has to run before fill_speciesvector, because the second overwrites the
 * letters that the first counts. The current D and S live twice, as doubles in the chain's param0
 * and as floats in the record. The waiting terms and the divergence draw read param0 and take just
 * Dmax from the record, while the output columns print the record. A proposal therefore writes
 * both copies.
 */
#include "sampler/speciate.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "config/options.h"
#include "sampler/genealogy_support.h"
#include "sampler/proposal.h"
#include "sampler/tree.h"
#include "foundation/numfmt.h"
#include "sampler/world.h"

namespace {

constexpr double SQRT2 = 1.4142135623730951;
// Finite on purpose: wait_D multiplies it by a lineage count, and zero lineages times minus
// infinity would give NaN.
constexpr double IMPOSSIBLE = -3.4028234663852886e38;

bool is_divergence_letter(char c) { return c == 'd' || c == 'D' || c == 't' || c == 'T'; }

// Source (first) and receiving (second) population of an immigration position.
void position_pair(long position, long numpop, long* first, long* second) {
  // The first numpop positions are the diagonal. After them come numpop - 1 routes per receiving
  // population, with the population itself left out. With numpop 3, position 7 gives q = 4, so
  // second = 2 and first = 0; position 3 gives q = 0, second = 0, and first is moved from 0 to 1.
  if (position < numpop || numpop == 1) {
    *first = *second = position;
    return;
  }
  long q = position - numpop;
  *second = q / (numpop - 1);
  *first = q % (numpop - 1);
  if (*first >= *second) ++*first;
}

// log(exp(a) - exp(b)) for a >= b.
double log_diff_exp(double a, double b) {
  // When both masses are zero, b - a would be minus infinity less itself, which is NaN; returning
  // a keeps the result at minus infinity.
  if (b == -INFINITY) return a;
  return a + std::log1p(-std::exp(b - a));
}

// log P(T > t) for T standard normal at z = (t - D)/S, accurate in the tails.
double log_upper_tail(double z) {
  // The switch at 30 comes before erfc underflows to zero, near z = 38, where the logarithm would
  // be lost.
  if (z < 30.0) return std::log(0.5 * std::erfc(z / SQRT2));
  // Mills-ratio expansion where erfc loses its digits far out in the tail.
  double z2 = z * z;
  double series = 1.0 - 1.0 / z2 + 3.0 / (z2 * z2) - 15.0 / (z2 * z2 * z2);
  return -0.5 * z2 - std::log(z) - 0.9189385332046728 + std::log(series);
}

// log P(a < T < b) for T normal (D, S), -inf when there is no mass.
double log_interval_prob(double a, double b, double D, double S) {
  // Written as a negated test so that a NaN bound also counts as an empty interval.
  if (!(b > a)) return -INFINITY;
  double za = (a - D) / S;
  double zb = (b - D) / S;
  // Subtracting two cumulative values close to 1 would cancel their digits, so an interval on one
  // side of the mean is taken from the small tails on that side.
  if (za > 0.0) {
    // both in the upper tail: difference of upper tails
    return log_diff_exp(log_upper_tail(za), log_upper_tail(zb));
  }
  if (zb < 0.0) {
    // both in the lower tail: mirror
    return log_diff_exp(log_upper_tail(-zb), log_upper_tail(-za));
  }
  // The interval contains the mean here, so the two outer tails are taken off 1. For a = D - S and
  // b = D + S this is 1 - 0.1587 - 0.1587 = 0.6827.
  double p = 1.0 - 0.5 * std::erfc(-za / SQRT2) - 0.5 * std::erfc(zb / SQRT2);
  return p > 0.0 ? std::log(p) : -INFINITY;
}

// Looks for the record at place k with the wanted type. If that place holds another type or the
// list is shorter, the first record of the type serves instead; null means the list has none.
const prior* prior_of_position(const options* opt, long k, int paramtype) {
  // After the cold chain's expansion the list holds one record per position.
  long n = 0;
  const prior* head = opt->priors.empty() ? nullptr : opt->priors[0].get();
  for (const prior* p = head; p != nullptr; p = p->next, ++n)
    if (n == k && p->paramtype == paramtype) return p;
  for (const prior* p = head; p != nullptr; p = p->next)
    if (p->paramtype == paramtype) return p;
  return nullptr;
}

}  // namespace

// Each event takes two neighbouring places after the migration block and the optional rate. With
// numpop2 = 9, the rate on and ordinal 2, D is at 9 + 1 + 4 = 14 and S at 15.
long species_param_index(const world* w, long ordinal) {
  long rate = (w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0;
  return w->numpop2 + rate + 2 * ordinal;
}

// Counts before it releases the old records. A call after fill_speciesvector would find the
// letters already replaced, count zero and drop the filled records.
long init_speciesvector(world* w) {
  if (!w->has_speciation) {
    w->nspecies = 0;
    return 0;
  }
  const std::string& m = w->wopt->custm2;
  long count = 0;
  for (long l = w->numpop; l < w->numpop2 && l < static_cast<long>(m.size()); ++l)
    if (is_divergence_letter(m[l])) ++count;
  free_speciesvector(w);
  w->species = new species[count + 1];
  w->nspecies = count;
  return count;
}

// Walks the matrix in the same order as init_speciesvector, so the j-th letter belongs to the j-th
// record and j stays within the allocation. A second call finds no letters left and changes
// nothing.
void fill_speciesvector(world* w, options* opt) {
  if (!w->has_speciation || w->species == nullptr) return;
  std::string& m = w->wopt->custm2;
  long j = 0;
  for (long l = w->numpop; l < w->numpop2 && l < static_cast<long>(m.size()); ++l) {
    char c = m[l];
    if (!is_divergence_letter(c)) continue;
    species& s = w->species[j];
    // Kind is taken from the saved character c, since the next statement destroys the letter in
    // the matrix.
    s.kind = (c == 'd' || c == 'D') ? 'd' : 't';
    // Upper case: the route stays open after the divergence; lower case: closed.
    m[l] = (c == 'D' || c == 'T') ? '*' : '0';
    s.ordinal = j;
    position_pair(l, w->numpop, &s.from, &s.to);
    long k = species_param_index(w, j);
    // Without options or a matching prior the record keeps the values it had, and those are what
    // go into the bounds below.
    if (opt != nullptr) {
      const prior* pd = prior_of_position(opt, k, SPLITPRIOR);
      const prior* ps = prior_of_position(opt, k + 1, SPLITSTDPRIOR);
      if (pd != nullptr) {
        s.D = static_cast<float>(pd->mean);
        s.Dmin = static_cast<float>(pd->min);
        s.Dmax = static_cast<float>(pd->max);
      }
      if (ps != nullptr) {
        s.S = static_cast<float>(ps->mean);
        s.Smin = static_cast<float>(ps->min);
        s.Smax = static_cast<float>(ps->max);
      }
    }
    // Testing k + 1 covers both places of the pair, so either D and S both get bounds or neither
    // does.
    if (w->bayes != nullptr && w->bayes->min != nullptr && w->bayes->max != nullptr &&
        k + 1 < w->bayes->numparams) {
      w->bayes->min[k] = s.Dmin;
      w->bayes->max[k] = s.Dmax;
      w->bayes->min[k + 1] = s.Smin;
      w->bayes->max[k + 1] = s.Smax;
    }
    // Only the cold chain writes histogram limits. They come from the record's floats, so they
    // equal the bounds stored in the Bayesian record above.
    if (w->cold && w->bayes != nullptr &&
        w->locus < static_cast<long>(w->bayes->histograms.size())) {
      bayeshistogram& h = w->bayes->histograms[w->locus];
      const prior* pr[2] = {opt != nullptr ? prior_of_position(opt, k, SPLITPRIOR) : nullptr,
                            opt != nullptr ? prior_of_position(opt, k + 1, SPLITSTDPRIOR) : nullptr};
      const double lo[2] = {s.Dmin, s.Smin}, hi[2] = {s.Dmax, s.Smax};
      for (int q = 0; q < 2; ++q) {
        size_t pos = static_cast<size_t>(k + q);
        if (pr[q] != nullptr && pos < h.bins.size()) h.bins[pos] = pr[q]->posteriorbins;
        if (pos < h.minima.size()) h.minima[pos] = lo[q];
        if (pos < h.maxima.size()) h.maxima[pos] = hi[q];
      }
    }
    s.histogram_capacity = 100;
    s.histogram.assign(100, 0.0f);
    ++j;
  }
}

void free_speciesvector(world* w) {
  delete[] w->species;
  w->species = nullptr;
  w->nspecies = 0;
}

// Returns the first record whose descendant is pop, so a population should have one divergence at
// most. The pointer goes into the records array and dies with free_speciesvector; null means pop
// has no ancestor.
species* get_species_model(long pop, species* records, long count) {
  for (long i = 0; i < count; ++i)
    if (records[i].to == pop) return &records[i];
  return nullptr;
}

// Log probability that a lineage undiverged at t1 is still undiverged at t2: the mass from t2 to
// Dmax over the mass from t1 to Dmax. With D = 1, S = 0.5, a distant Dmax, t1 = 0 and t2 = 1 it is
// log(0.5 / 0.977) = -0.67.
double log_prob_wait_speciate(const species* s, double t1, double t2, double D, double S) {
  if (t1 < 0.0) return IMPOSSIBLE;
  // Comes before the Dmax test, so an interval of no length costs nothing even beyond Dmax.
  if (t1 == t2) return 0.0;
  double dmax = s->Dmax;
  if (t2 >= dmax) return IMPOSSIBLE;
  double num = log_interval_prob(t2, dmax, D, S);
  double den = log_interval_prob(t1, dmax, D, S);
  if (num == -INFINITY || den == -INFINITY) return IMPOSSIBLE;
  double r = num - den;
  if (std::isnan(r)) return IMPOSSIBLE;
  // Rounding can push the ratio slightly above 1; a log probability must not exceed 0.
  return r > 0.0 ? 0.0 : r;
}

// The density is divided by the mass still left above t, so it is conditional on no divergence
// before t. Added to the waiting term from t1 to t, that mass cancels and the normal density over
// the mass above t1 remains.
double log_point_prob_speciate(const species* s, double t, double D, double S) {
  double dmax = s->Dmax;
  if (t >= dmax || !(S > 0.0)) return IMPOSSIBLE;
  double mass = log_interval_prob(t, dmax, D, S);
  if (mass == -INFINITY) return IMPOSSIBLE;
  double r = -(t - D) * (t - D) / (2.0 * S * S) - 0.9189385332046728 - std::log(S) - mass;
  if (std::isnan(r) || std::isinf(r)) return IMPOSSIBLE;
  return r;
}

// Lineages wait independently, so the log term of one is multiplied by their number. A population
// without a divergence adds 0.
double wait_D(long pop, const long* lineages, world* w, double t1, double t2) {
  if (!w->has_speciation || w->nspecies == 0) return 0.0;
  species* s = get_species_model(pop, w->species, w->nspecies);
  if (s == nullptr) return 0.0;
  long k = species_param_index(w, s->ordinal);
  return static_cast<double>(lineages[pop]) *
         log_prob_wait_speciate(s, t1, t2, w->param0[k], w->param0[k + 1]);
}

// Inverts species_param_index: an even offset is a mean, an odd one a spread. With numpop2 = 4 and
// no rate, position 7 has offset 3, which is the spread of event 1. The uniform number goes back
// through r.
long propose_new_spec_mu(world* w, long position, int* is_mean, double* newparam, double* r) {
  double u = randum();
  long rate = (w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0;
  long offset = position - w->numpop2 - rate;
  long j = offset / 2;
  species& s = w->species[j];
  double value = w->param0[position];
  if (static_cast<size_t>(position) < propose_new.size() && propose_new[position] != nullptr)
    value = propose_new[position](position, w, &u, value);
  if (offset % 2 == 1) {
    *is_mean = 0;
    check_min_max_param(&value, s.Smin, s.Smax);
    s.S = static_cast<float>(value);
  } else {
    *is_mean = 1;
    check_min_max_param(&value, s.Dmin, s.Dmax);
    s.D = static_cast<float>(value);
  }
  w->param0[position] = value;
  // Events of kind 't' with one ancestor share a single D and S, so both values are copied to each
  // of them, in the records and in param0. Updating only this event would let them drift apart.
  if (s.kind == 't') {
    for (long i = 0; i < w->nspecies; ++i) {
      species& o = w->species[i];
      if (o.kind != 't' || o.from != s.from) continue;
      o.D = s.D;
      o.S = s.S;
      long k = species_param_index(w, o.ordinal);
      w->param0[k] = (*is_mean) ? value : w->param0[species_param_index(w, j)];
      w->param0[k + 1] = (*is_mean) ? w->param0[species_param_index(w, j) + 1] : value;
    }
  }
  *newparam = value;
  *r = u;
  return s.ordinal;
}

void print_species_record(std::string& out, world* w) {
  if (!w->has_speciation || w->nspecies == 0) return;
  for (long i = 0; i < w->nspecies; ++i) {
    out += '\t';
    append_fixed(out, static_cast<double>(w->species[i].D), 6);
    out += '\t';
    append_fixed(out, static_cast<double>(w->species[i].S), 6);
  }
}

std::string print_species_record(world* w) {
  std::string out;
  print_species_record(out, w);
  return out;
}

char* print_species_record(char* buffer, long* used, world* w) {
  // The caller's line buffer is sized for the whole line (see the writer).
  std::string cols = print_species_record(w);
  // The terminating zero is copied too but not counted in used, so the next append overwrites it
  // and the buffer is a valid string after each call.
  std::memcpy(buffer + *used, cols.c_str(), cols.size() + 1);
  *used += static_cast<long>(cols.size());
  return buffer;
}

// Puts the divergence nodes needed between lower and upper onto the branch, at uniform times, and
// returns the topmost one, or null when lower's population has no divergence. If 0 descends from 1
// and 1 from 2, a branch from 0 to 2 gets two nodes: 0 into 1, then 1 into 2.
nodelet* set_type2(world* w, nodelet* lower, nodelet* upper, const char* /*custm2*/) {
  if (w->nspecies == 0) return nullptr;
  species* s = get_species_model(lower->actualpop, w->species, w->nspecies);
  if (s == nullptr) return nullptr;
  double u = randum();
  nodelet* node = add_migration(w, lower, 'd', upper->actualpop, lower->actualpop,
                                u * (upper->tyme - lower->tyme));
  if (s->from == upper->actualpop) return node;
  // A chain of divergences: every further node continues from the last one's
  // population into the next ancestral population.
  long guard = w->nspecies;
  // A chain cannot use more events than there are records, so the guard ends the loop even if the
  // records form a circle.
  while (guard-- > 0) {
    species* next = get_species_model(s->from, w->species, w->nspecies);
    if (next == nullptr) break;
    // the node just made enters the population this record leaves
    set_pop(node, s->from, node->actualpop);
    u = randum();
    nodelet* above = add_migration(w, node, 'd', upper->actualpop, s->from,
                                   u * (upper->tyme - node->tyme));
    node = above;
    s = next;
    if (s->from == upper->actualpop) break;
  }
  return node;
}

// Returns a wait counted from x, not a clock time. When it returns GENEALOGY_NEVER, event, to and
// from are left unset, so the caller must check the time before reading them.
double time_to_speciate(world* w, long pop, char* event, long* to, long* from, double x) {
  if (w->nspecies == 0 || w->species == nullptr) return GENEALOGY_NEVER;
  species* s = get_species_model(pop, w->species, w->nspecies);
  if (s == nullptr) return GENEALOGY_NEVER;
  long k = species_param_index(w, s->ordinal);
  double D = w->param0[k];
  double S = w->param0[k + 1];
  double dmax = s->Dmax;
  double b = S * SQRT2;
  double u = randum();
  // Inverse-distribution draw restricted to x..Dmax: u = 1 gives T = x and u = 0 gives T = Dmax.
  // With both limits far from D, u = 0.5 gives y = 0 and so T = D.
  double y = u * std::erf((D - x) / b) - (1.0 - u) * std::erf((dmax - D) / b);
  double T;
  // erfinv is infinite at -1 and 1, which y can reach by rounding when a limit is many spreads
  // from D.
  if (y <= -1.0)
    T = GENEALOGY_NEVER;
  else if (y >= 1.0)
    T = (x > D ? x : D) + 1e-6;
  else
    T = D - b * erfinv(y);
  *event = 'd';
  *to = pop;
  *from = s->from;
  // A lineage already at or past Dmax falls through to the tiny wait, so it diverges almost at
  // once; the wait stays positive and time still advances.
  if (x <= T && T < dmax) return T - x;
  return 1e-6;
}

long speciation_from(long pop, world* w) {
  if (w->species == nullptr) return -1;
  species* s = get_species_model(pop, w->species, w->nspecies);
  return s == nullptr ? -1 : s->from;
}

long speciation_from(long pop, proposal* p) { return speciation_from(pop, p->world); }
