// The Bayesian record of a chain: set-up, parameter map, writing values
// under the custom-migration constraints, the density of the genealogy
// given the parameters, and the Metropolis-Hastings parameter update.
#include "bayes/bayes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bayes/bayes_deps.h"
#include "bayes/prior.h"
#include "bayes/priors.h"
#include "bayes/recorder.h"
#include "bayes/timedep.h"
#include "config/options.h"
#include "data/likelihood.h"
#include "sampler/burnin.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {


bool theta_linked_letter(char c) { return c == 'm' || c == 'M' || c == 's' || c == 'S'; }

}  // namespace

// ---------------------------------------------------------------- record set-up

void bayes_alloc_arrays(bayes *b, long n) {
  b->numparams = n;
  b->map.assign(n, bayes_map{0, 0});
  b->param_block.assign(6 * n + 2, 0.0);
  double *blk = b->param_block.data();
  b->priormean = blk;
  b->window = blk + n;
  b->min = blk + 2 * n;
  b->max = blk + 3 * n;
  b->mean = blk + 4 * n;
  b->binwidth = blk + 5 * n;
  b->shape_block.assign(3 * n, 0.0);
  b->alpha = b->shape_block.data();
  b->alpha_start = b->alpha + n;
  b->beta = b->alpha + 2 * n;
  b->prior_lognorm.assign(n, 0.0);
  b->prior_lognorm_alpha.assign(n, 0.0);
  b->prior_lognorm_beta.assign(n, 0.0);
  b->counters.assign(2 * n + 4, 0);
  b->accepted = b->counters.data();
  b->tried = b->counters.data() + n + 1;
  b->lnpgparam = -DBL_MAX;
  b->samples_allocated = 1;
  b->samples_used = 0;
  b->samples.assign(n + 2, 0.0);
  b->param_copy.assign(n, 0.0);
  b->prior_kept.assign(n, prior_term_kept{});
}

long setup_bayes_map_text(bayes_map *map, const char *custm2, long numpop, long rate_on,
                          long count, const char *custm) {
  const long numpop2 = numpop * numpop;
  const long len = custm2 ? (long)std::strlen(custm2) : 0;
  long K = std::min(numpop2, std::min(len, count));
  for (long i = 0; i < count; i++) map[i] = bayes_map{i, i};
  long fixed = 0;
  long p = numpop2 + rate_on;
  long theta_first = -1, mig_first = -1;
  for (long k = 0; k < K; k++) {
    const char c = custm2[k];
    map[k].index = k;
    switch (c) {
      case '*':
        map[k].target = k;
        break;
      case '0':
      case 'c':
        map[k].target = BAYES_FIXED;
        fixed++;
        break;
      case 'D':
      case 'T':
      case 'd':
      case 't':
        map[k].target = (c == 'D' || c == 'T') ? k : BAYES_FIXED;
        for (long q = p; q < p + 2 && q < count; q++) map[q] = bayes_map{q, q};
        p += 2;
        break;
      case 'S':
      case 's':
        if (k >= numpop) {
          long from, to;
          m2mm(k, numpop, &from, &to);
          map[k].target = std::min(mm2m(from, to, numpop), mm2m(to, from, numpop));
          break;
        }
        [[fallthrough]];
      case 'M':
      case 'm':
        if (k < numpop) {
          if (theta_first < 0) theta_first = k;
          map[k].target = theta_first;
        } else {
          if (mig_first < 0) mig_first = k;
          map[k].target = mig_first;
        }
        break;
      default:
        std::fprintf(stderr, "custom migration matrix: %s and %s\n", custm ? custm : custm2, custm2);
        SIG_ERROR("bayes_map needs to know custom migration matrix setting");
    }
  }
  return fixed;
}

long setup_bayes_map(bayes_map *map, world *chain, long count) {
  return setup_bayes_map_text(map, chain->wopt->custm2.c_str(), chain->numpop,
                              chain->bayes->rate_on, count, chain->wopt->custm.c_str());
}

void select_prior_param(int kind, long pos, bayes *b, const prior *p) {
  b->min[pos] = p->min;
  b->max[pos] = p->max;
  b->mean[pos] = p->mean;
  b->binwidth[pos] = (p->max - p->min) / (double)(p->posteriorbins > 0 ? p->posteriorbins : 1500);
  b->priormean[pos] = p->mean;
  b->window[pos] = p->delta;
  switch (kind) {
    case UNIFORMPRIOR:
      return;
    case GAMMAPRIOR:
      b->alpha[pos] = b->alpha_start[pos] = p->alpha;
      b->beta[pos] = find_beta_truncgamma(p->mean, p->alpha, p->min, p->max);
      break;
    case EXPPRIOR:
    case WEXPPRIOR:
    case MULTPRIOR:
      b->alpha[pos] = b->alpha_start[pos] = 1.0;
      b->beta[pos] = find_beta_truncgamma(p->mean, 1.0, p->min, p->max);
      break;
    default:
      SIG_ERROR("Problems with the settings of the prior distribution");
  }
  bayes_update_lognorm(b, pos);
}

void bayes_reset(world *chain) {
  if (chain->bayes != nullptr && chain->wopt->bayes_infer) chain->bayes->samples_used = 0;
}

void bayes_free(world *chain) {
  delete chain->bayes;
  chain->bayes = nullptr;
}

void check_min_max_param(double *value, double min, double max) {
  if (*value > max)
    *value = max;
  else if (*value < min)
    *value = min;
}

void bayes_check_and_fix_param(world *chain) {
  bayes *b = chain->bayes;
  const long n = std::min(b->numparams, (long)chain->param0.size());
  for (long i = 0; i < n; i++) check_min_max_param(&chain->param0[i], b->min[i], b->max[i]);
}

// ---------------------------------------------------------------- writing values

namespace {

// Whether the text reaches position pos (pos < its length), without
// measuring all of it when pos is small.
bool text_reaches(const char *text, long pos) {
  if (text == nullptr || pos < 0) return false;
  if (pos >= 16) return (long)std::strlen(text) > pos;
  for (long i = 0; i <= pos; i++)
    if (text[i] == '\0') return false;
  return true;
}

}  // namespace

double bayes_set_param(double *param, long pos, const char *matrix, long numpop, double x) {
  const long numpop2 = numpop * numpop;
  if (pos >= numpop2 || !text_reaches(matrix, pos)) {
    param[pos] = x;
    return x;
  }
  const char c = matrix[pos];
  // The linked letters are read up to the text's end (measured only for them).
  auto text_end = [matrix, numpop2] { return std::min((long)std::strlen(matrix), numpop2); };
  if (pos < numpop && theta_linked_letter(c)) {
    // One group of linked Thetas, whatever the letter that linked them.
    const long mlen = text_end();
    for (long i = 0; i < std::min(numpop, mlen); i++)
      if (theta_linked_letter(matrix[i])) param[i] = x;
    return x;
  }
  switch (c) {
    case 'c':
    case 'C':
      return x;
    case 'm':
      for (long i = numpop, mlen = text_end(); i < mlen; i++)
        if (matrix[i] == 'm') param[i] = x;
      return x;
    case 'M': {
      long from, to;
      m2mm(pos, numpop, &from, &to);
      const double a = x * param[to];
      for (long i = numpop, mlen = text_end(); i < mlen; i++) {
        if (matrix[i] != 'M') continue;
        long f2, t2;
        m2mm(i, numpop, &f2, &t2);
        param[i] = a / param[t2];
      }
      return x;
    }
    case 's': {
      long from, to;
      m2mm(pos, numpop, &from, &to);
      param[mm2m(from, to, numpop)] = x;
      param[mm2m(to, from, numpop)] = x;
      return x;
    }
    case 'S': {
      long from, to;
      m2mm(pos, numpop, &from, &to);
      param[mm2m(from, to, numpop)] = x;
      param[mm2m(to, from, numpop)] = x * param[to] / param[from];
      return x;
    }
    default:
      param[pos] = x;
      return x;
  }
}

void bayes_refresh_migration(world *chain, long pos) {
  const std::string &m = chain->wopt->custm2;
  const char c = pos < (long)m.size() ? m[pos] : '*';
  // A linked or symmetric rate also changed rates of other receiving
  // populations, whose rows must follow.
  if (pos >= chain->numpop && pos < chain->numpop2 && (c == 'm' || c == 'M' || c == 's' || c == 'S'))
    precalc_world(chain);
  else
    reprecalc_world(chain, pos);
}

// ---------------------------------------------------------------- ln P(G | parameters)

double probg_add_divergence_waits(double sum, const long *lin, double tprev, double t,
                                  const double *param, long numpop, long rate_on,
                                  const species *events, long nevents) {
  if (nevents <= 0) return sum;
  const long numpop2 = numpop * numpop;
  for (long j = 0; j < numpop; j++) {
    if (lin[j] == 0) continue;
    species *sp = get_species_model(j, const_cast<species *>(events), nevents);
    if (sp == nullptr) continue;
    const long dpos = numpop2 + rate_on + 2 * sp->ordinal;
    sum += (double)lin[j] * log_prob_wait_speciate(sp, tprev, t, param[dpos], param[dpos + 1]);
  }
  return sum;
}

double probg_add_divergence_point(double sum, const nodelet *node, double t, const double *param,
                                  long numpop, long rate_on, const species *events, long nevents) {
  species *sp = get_species_model(node->actualpop, const_cast<species *>(events), nevents);
  if (sp == nullptr) return sum;
  const long dpos = numpop * numpop + rate_on + 2 * sp->ordinal;
  return sum + log_point_prob_speciate(sp, t, param[dpos], param[dpos + 1]);
}

namespace {

inline bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The log terms of the density, kept between calls: a parameter update
// changes one parameter, and the genealogy update none, so nearly every log
// is the one the call before took. A term is taken again only when its input
// differs bit for bit from the one it was taken of, so the terms are always
// those of the current parameters. Two inputs are kept per term, the current
// one and the one before it: an update that is taken back asks again for the
// value before its proposal, and finds it (no log, no division).
struct probg_log_cache {
  double theta_scale = std::numeric_limits<double>::quiet_NaN();
  double log_theta_scale = std::numeric_limits<double>::quiet_NaN();
  // per population: param[j], its coalescence term and 1 / (param[j] x theta scale)
  std::vector<double> theta, coal_term, inv_theta;
  std::vector<double> theta_before, coal_term_before, inv_theta_before;  // the input before
  // per route: weight x M x scale and its log
  std::vector<double> route, mig_term;
  std::vector<double> route_before, mig_term_before;  // the input before
  std::vector<double> migsum;  // per population, refilled each call
};

probg_log_cache &log_cache(long numpop) {
  static thread_local probg_log_cache c;
  const long numpop2 = numpop * numpop;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if ((long)c.migsum.size() < numpop) {
    c.migsum.resize(numpop);
    for (std::vector<double> *v : {&c.theta, &c.coal_term, &c.inv_theta, &c.theta_before, &c.coal_term_before,
                                   &c.inv_theta_before})
      v->assign(numpop, nan);
  }
  if ((long)c.mig_term.size() < numpop2)
    for (std::vector<double> *v : {&c.route, &c.mig_term, &c.route_before, &c.mig_term_before})
      v->assign(numpop2, nan);
  return c;
}

// Forgets every kept input (the terms are then taken afresh).
void forget_theta_terms(probg_log_cache &c) {
  std::fill(c.theta.begin(), c.theta.end(), std::numeric_limits<double>::quiet_NaN());
  std::fill(c.theta_before.begin(), c.theta_before.end(), std::numeric_limits<double>::quiet_NaN());
}

void forget_route_terms(probg_log_cache &c) {
  std::fill(c.route.begin(), c.route.end(), std::numeric_limits<double>::quiet_NaN());
  std::fill(c.route_before.begin(), c.route_before.end(), std::numeric_limits<double>::quiet_NaN());
}

// The sum over the intervals of the list, in list order; with_events adds
// the divergence waits and points.
template <bool with_events>
double probg_interval_sum(const timelist *tl, const double *param, long numpop, long rate_on,
                          const species *events, long nevents, const probg_log_cache &c,
                          double log_theta_scale, const double *geo, double mig_scale) {
  const long numpop2 = numpop * numpop;
  const double *migsum = c.migsum.data();
  const double *inv_theta = c.inv_theta.data();
  const double *coal_term = c.coal_term.data();
  const double *mig_term = c.mig_term.data();
  const timelist_entry *entries = tl->entries.data();
  double sum = 0.0;
  double tprev = entries[0].age;
  for (long k = 1; k < tl->used - 1; k++) {
    const timelist_entry &e = entries[k];
    const nodelet *node = e.eventnode;
    const double t = e.age;
    const long *lin = e.lineages;
    double rate = 0.0;
    for (long j = 0; j < numpop; j++) {
      const double nj = (double)lin[j];
      rate += nj * (nj - 1.0) * inv_theta[j] + nj * migsum[j];
    }
    sum -= (t - tprev) * rate;
    if (with_events) sum = probg_add_divergence_waits(sum, lin, tprev, t, param, numpop, rate_on, events, nevents);
    tprev = t;
    // A dated tip ends an interval in which nothing happened; the lineages
    // below it waited all the same.
    switch (node->type) {
      case 't':
        break;
      case 'i':
        sum += node->pop < numpop ? coal_term[node->pop]
                                  : M_LN2 - std::log(param[node->pop]) - log_theta_scale;
        break;
      case 'm': {
        const long pos = m2mmm(node->pop, node->actualpop, numpop);
        sum += pos >= numpop && pos < numpop2 ? mig_term[pos]
                                              : std::log((geo ? geo[pos] : 1.0) * param[pos] * mig_scale);
        break;
      }
      case 'd':
        sum = probg_add_divergence_point(sum, node, t, param, numpop, rate_on, events, nevents);
        break;
      default:
        SIG_ERROR("bayes:393");
    }
  }
  return sum;
}

// The genealogy's sufficient statistics for the density. For one time list
// the density is linear in 1/Theta_j, in the immigration sums and in the
// log terms:
//   ln P(G) = - sum_j (P_j / Theta'_j + L_j m_j) + sum_j C_j c_j + sum_r R_r l_r
// with P_j = sum over intervals of dt n_j (n_j - 1), L_j = sum of dt n_j,
// C_j the coalescences in j, R_r the migrations on route r, Theta'_j the
// scaled Theta, m_j the immigration sum, c_j and l_r the log terms. A
// parameter update asks for the density of the same list under several
// parameter vectors: the first request for a list (a rebuilt list gets a new
// stamp) collects the statistics, every request evaluates them in
// O(numpop^2). The value is the interval sum regrouped, so it differs from
// the plain walk only by rounding: every part is a sum of terms of one sign
// (the exposures, the counts) or a product with one of them, so the
// regrouped value is as accurate as the walk, a few ulps of the sum of the
// terms' magnitudes.
struct probg_list_stats {
  const timelist *tl = nullptr;
  unsigned long stamp = 0;
  long numpop = 0;
  bool usable = false;             // every node is a tip, a coalescence or a migration with its term
  std::vector<double> pair_time;   // per population j: P_j
  std::vector<double> line_time;   // per population j: L_j
  std::vector<double> events;      // [j < numpop]: C_j; [route numpop .. numpop^2 - 1]: R_route
};

// The statistics of the last few lists: heated chains ask in turn.
struct probg_list_stats_slots {
  std::array<probg_list_stats, 4> slots;
  size_t next = 0;  // slot to reuse next
};

// Collects the statistics of the list into pair, line and events (zeroed
// by the caller); false when a node needs more than a kept term (the plain
// walk handles those lists). `fixed` > 0 is the number of populations known
// when compiled (the sums kept in registers), 0 reads numpop; the sums are
// formed in the same order either way.
template <long fixed>
bool collect_list_stats_of(const timelist *tl, long numpop, double *pair_out, double *line_out, double *events) {
  const long np = fixed > 0 ? fixed : numpop;
  const long numpop2 = np * np;
  double pair_acc[fixed > 0 ? fixed : 1] = {}, line_acc[fixed > 0 ? fixed : 1] = {};
  double *pair = fixed > 0 ? pair_acc : pair_out;
  double *line = fixed > 0 ? line_acc : line_out;
  const timelist_entry *entries = tl->entries.data();
  double tprev = entries[0].age;
  for (long k = 1; k < tl->used - 1; k++) {
    const timelist_entry &e = entries[k];
    const nodelet *node = e.eventnode;
    const double dt = e.age - tprev;
    tprev = e.age;
    for (long j = 0; j < np; j++) {
      const double nj = (double)e.lineages[j];
      pair[j] += dt * (nj * (nj - 1.0));
      line[j] += dt * nj;
    }
    switch (node->type) {
      case 't':
        break;
      case 'i':
        if (node->pop >= np) return false;
        events[node->pop] += 1.0;
        break;
      case 'm': {
        const long pos = m2mmm(node->pop, node->actualpop, np);
        if (!(pos >= np && pos < numpop2)) return false;
        events[pos] += 1.0;
        break;
      }
      default:
        return false;
    }
  }
  if (fixed > 0)
    for (long j = 0; j < np; j++) {
      pair_out[j] = pair[j];
      line_out[j] = line[j];
    }
  return true;
}

bool collect_list_stats(probg_list_stats &s, const timelist *tl, long numpop) {
  s.pair_time.assign(numpop, 0.0);
  s.line_time.assign(numpop, 0.0);
  s.events.assign(numpop * numpop, 0.0);
  double *pair = s.pair_time.data(), *line = s.line_time.data(), *events = s.events.data();
  switch (numpop) {
    case 1: return collect_list_stats_of<1>(tl, numpop, pair, line, events);
    case 2: return collect_list_stats_of<2>(tl, numpop, pair, line, events);
    case 3: return collect_list_stats_of<3>(tl, numpop, pair, line, events);
    case 4: return collect_list_stats_of<4>(tl, numpop, pair, line, events);
    default: return collect_list_stats_of<0>(tl, numpop, pair, line, events);
  }
}

// The density from the statistics and the terms of the current parameters.
// A term whose event never happens is skipped, not multiplied by 0: the log
// of a zero rate is -inf.
// `fixed` > 0 is the number of populations known when compiled (the loops
// unrolled), 0 reads numpop; the same operations in the same order either way.
template <long fixed>
double evaluate_stats_of(const double *pair, const double *line, const double *events, long numpop,
                         const probg_log_cache &c) {
  const long np = fixed > 0 ? fixed : numpop;
  const double *inv_theta = c.inv_theta.data();
  const double *migsum = c.migsum.data();
  double wait = 0.0;
  for (long j = 0; j < np; j++) wait += pair[j] * inv_theta[j] + line[j] * migsum[j];
  double terms = 0.0;
  for (long j = 0; j < np; j++)
    if (events[j] > 0.0) terms += events[j] * c.coal_term[j];
  for (long pos = np; pos < np * np; pos++)
    if (events[pos] > 0.0) terms += events[pos] * c.mig_term[pos];
  return terms - wait;
}

double evaluate_stats(const double *pair, const double *line, const double *events, long numpop,
                      const probg_log_cache &c) {
  switch (bookkeeping_speedups ? numpop : 0) {
    case 1: return evaluate_stats_of<1>(pair, line, events, numpop, c);
    case 2: return evaluate_stats_of<2>(pair, line, events, numpop, c);
    case 3: return evaluate_stats_of<3>(pair, line, events, numpop, c);
    case 4: return evaluate_stats_of<4>(pair, line, events, numpop, c);
    default: return evaluate_stats_of<0>(pair, line, events, numpop, c);
  }
}

// The density from the list's statistics, collected on the first request;
// false for lists the statistics cannot describe.
bool stats_sum(const timelist *tl, long numpop, const probg_log_cache &c, double *out) {
  // The rebuild counted them already (the same sums in the same order).
  if (tl->exposure_stamp == tl->stamp && tl->numpop == numpop &&
      (long)tl->exposure.size() == 2 * numpop && (long)tl->event_count.size() == numpop * numpop) {
    *out = evaluate_stats(tl->exposure.data(), tl->exposure.data() + numpop, tl->event_count.data(), numpop, c);
    return true;
  }
  static thread_local probg_list_stats_slots kept;
  for (probg_list_stats &s : kept.slots) {
    if (s.tl != tl || s.stamp != tl->stamp || s.numpop != numpop) continue;
    if (!s.usable) return false;
    *out = evaluate_stats(s.pair_time.data(), s.line_time.data(), s.events.data(), numpop, c);
    return true;
  }
  probg_list_stats &s = kept.slots[kept.next];
  kept.next = (kept.next + 1) % kept.slots.size();
  s.tl = tl;
  s.stamp = tl->stamp;
  s.numpop = numpop;
  s.usable = collect_list_stats(s, tl, numpop);
  if (s.usable) *out = evaluate_stats(s.pair_time.data(), s.line_time.data(), s.events.data(), numpop, c);
  return s.usable;
}
// Per population the immigration sum of the current parameters, and the
// log terms and 1/Theta of the inputs not kept. `fixed` > 0 is the
// number of populations known when compiled (the loops unrolled), 0 reads
// numpop; the same operations in the same order either way.
template <long fixed>
void prepare_rates(probg_log_cache &c, const double *param, long numpop, double theta_scale, double mig_scale,
                   const double *geo) {
  const long np = fixed > 0 ? fixed : numpop;
  const double log_theta_scale = c.log_theta_scale;
  double *migsum = c.migsum.data();
  for (long j = 0; j < np; j++) {
    double sm = 0.0;
    const long start = np + j * (np - 1);
    if (geo)
      for (long l = start; l < start + np - 1; l++) sm += geo[l] * param[l];
    else
      for (long l = start; l < start + np - 1; l++) sm += 1.0 * param[l];
    migsum[j] = sm * mig_scale;
    const double th = param[j];
    if (same_bits(c.theta[j], th)) continue;
    // The current input becomes the one before; the one before is taken
    // back when it is asked again.
    std::swap(c.theta[j], c.theta_before[j]);
    std::swap(c.coal_term[j], c.coal_term_before[j]);
    std::swap(c.inv_theta[j], c.inv_theta_before[j]);
    if (same_bits(c.theta[j], th)) continue;
    c.theta[j] = th;
    c.coal_term[j] = M_LN2 - std::log(th) - log_theta_scale;
    c.inv_theta[j] = 1.0 / (th * theta_scale);
  }
  for (long pos = np; pos < np * np; pos++) {
    const double r = (geo ? geo[pos] : 1.0) * param[pos] * mig_scale;
    if (same_bits(c.route[pos], r)) continue;
    std::swap(c.route[pos], c.route_before[pos]);
    std::swap(c.mig_term[pos], c.mig_term_before[pos]);
    if (same_bits(c.route[pos], r)) continue;
    c.route[pos] = r;
    c.mig_term[pos] = std::log(r);
  }
}

// The last two densities taken from list statistics and what they were
// taken of. A parameter update asks first for the density of the current
// state, which the update before it asked for already (its proposal if
// kept, its start if taken back) unless the genealogy changed since. The
// inputs are compared bit for bit and the list by its stamp, so a kept value
// is what evaluating again gives. Up to kept_populations populations.
constexpr long kept_populations = 5;

struct probg_value_kept {
  const timelist *tl = nullptr;
  unsigned long stamp = 0, exposure_stamp = 0;
  long numpop = 0;
  double theta_scale = 0.0, mig_scale = 0.0;
  bool geo = false;
  std::array<double, kept_populations * kept_populations> param{}, geo_values{};
  double value = 0.0;
};

struct probg_values_kept {
  std::array<probg_value_kept, 2> slots;
  int newer = 0;  // slot written or used last
};

probg_values_kept &values_kept() {
  static thread_local probg_values_kept k;
  return k;
}

// `fixed` > 0 is the number of populations known when compiled (the
// comparisons unrolled), 0 reads numpop.
template <long fixed>
[[gnu::always_inline]] inline bool kept_matches(const probg_value_kept &k, const timelist *tl, const double *param,
                                                long numpop, double theta_scale, double mig_scale,
                                                const double *geo) {
  if (k.tl != tl || k.stamp != tl->stamp || k.numpop != numpop) return false;
  const long numpop2 = fixed > 0 ? fixed * fixed : numpop * numpop;
  for (long i = 0; i < numpop2; i++)
    if (!same_bits(k.param[i], param[i])) return false;
  if (k.exposure_stamp != tl->exposure_stamp || !same_bits(k.theta_scale, theta_scale) ||
      !same_bits(k.mig_scale, mig_scale) || k.geo != (geo != nullptr))
    return false;
  if (geo)
    for (long i = 0; i < numpop2; i++)
      if (!same_bits(k.geo_values[i], geo[i])) return false;
  return true;
}

template <long fixed>
const probg_value_kept *find_kept_of(const timelist *tl, const double *param, long numpop, double theta_scale,
                                     double mig_scale, const double *geo) {
  probg_values_kept &kept = values_kept();
  const int newer = kept.newer;
  if (kept_matches<fixed>(kept.slots[newer], tl, param, numpop, theta_scale, mig_scale, geo))
    return &kept.slots[newer];
  if (kept_matches<fixed>(kept.slots[1 - newer], tl, param, numpop, theta_scale, mig_scale, geo)) {
    kept.newer = 1 - newer;
    return &kept.slots[1 - newer];
  }
  return nullptr;
}

const probg_value_kept *find_kept(const timelist *tl, const double *param, long numpop, double theta_scale,
                                  double mig_scale, const double *geo) {
  switch (numpop) {
    case 2: return find_kept_of<2>(tl, param, numpop, theta_scale, mig_scale, geo);
    case 3: return find_kept_of<3>(tl, param, numpop, theta_scale, mig_scale, geo);
    default: return find_kept_of<0>(tl, param, numpop, theta_scale, mig_scale, geo);
  }
}

// `fixed` > 0 is the number of populations known when compiled (the copies
// unrolled), 0 reads numpop.
template <long fixed>
void keep_value_of(const timelist *tl, const double *param, long numpop, double theta_scale, double mig_scale,
                   const double *geo, double value) {
  probg_values_kept &kept = values_kept();
  kept.newer = 1 - kept.newer;
  probg_value_kept &k = kept.slots[kept.newer];
  const long numpop2 = fixed > 0 ? fixed * fixed : numpop * numpop;
  k.tl = tl;
  k.stamp = tl->stamp;
  k.exposure_stamp = tl->exposure_stamp;
  k.numpop = numpop;
  k.theta_scale = theta_scale;
  k.mig_scale = mig_scale;
  k.geo = geo != nullptr;
  for (long i = 0; i < numpop2; i++) k.param[i] = param[i];
  if (geo)
    for (long i = 0; i < numpop2; i++) k.geo_values[i] = geo[i];
  k.value = value;
}

void keep_value(const timelist *tl, const double *param, long numpop, double theta_scale, double mig_scale,
                const double *geo, double value) {
  switch (numpop) {
    case 2: return keep_value_of<2>(tl, param, numpop, theta_scale, mig_scale, geo, value);
    case 3: return keep_value_of<3>(tl, param, numpop, theta_scale, mig_scale, geo, value);
    default: return keep_value_of<0>(tl, param, numpop, theta_scale, mig_scale, geo, value);
  }
}

}  // namespace

namespace {

// The density of inputs no kept value answers (probg_treetimes_core without
// its first lookup). Out of line: the lookup that usually answers stays short.
[[gnu::noinline]] double probg_compute(const timelist *tl, const double *param, long numpop, long rate_on,
                                       const species *events, long nevents, double theta_scale,
                                       double mig_scale, const double *geo, bool from_stats, bool keepable) {
  // Per population: immigration sum, 1/Theta and the log density of one
  // coalescence; per route the log density of one migration. Every node of
  // a kind adds the same term, so the logs are taken once, not once per
  // node.
  probg_log_cache &c = log_cache(numpop);
  if (!bookkeeping_speedups) {
    // every log taken afresh
    c.theta_scale = std::numeric_limits<double>::quiet_NaN();
    forget_route_terms(c);
  }
  if (!same_bits(c.theta_scale, theta_scale)) {
    c.theta_scale = theta_scale;
    c.log_theta_scale = std::log(theta_scale);
    forget_theta_terms(c);
  }
  const double log_theta_scale = c.log_theta_scale;
  switch (bookkeeping_speedups ? numpop : 0) {
    case 1: prepare_rates<1>(c, param, numpop, theta_scale, mig_scale, geo); break;
    case 2: prepare_rates<2>(c, param, numpop, theta_scale, mig_scale, geo); break;
    case 3: prepare_rates<3>(c, param, numpop, theta_scale, mig_scale, geo); break;
    case 4: prepare_rates<4>(c, param, numpop, theta_scale, mig_scale, geo); break;
    default: prepare_rates<0>(c, param, numpop, theta_scale, mig_scale, geo);
  }
  double stats_value;
  if (from_stats && stats_sum(tl, numpop, c, &stats_value)) {
    if (keepable) keep_value(tl, param, numpop, theta_scale, mig_scale, geo, stats_value);
    return stats_value;
  }
  if (nevents > 0)
    return probg_interval_sum<true>(tl, param, numpop, rate_on, events, nevents, c, log_theta_scale, geo,
                                    mig_scale);
  return probg_interval_sum<false>(tl, param, numpop, rate_on, events, nevents, c, log_theta_scale, geo,
                                   mig_scale);
}

}  // namespace

double probg_treetimes_core(const timelist *tl, const double *param, long numpop, long rate_on,
                            const species *events, long nevents, const probg_scales *scales, bool ask_kept) {
  if (tl == nullptr || tl->used < 3) return 0.0;
  // The genealogy proposal draws coalescences with Theta x mu x h and
  // migrations with g x M / mu; the density uses the same rates.
  const double theta_scale = scales ? scales->theta : 1.0;
  const double mig_scale = scales ? scales->mig : 1.0;
  const double *geo = scales ? scales->geo : nullptr;
  const bool from_stats = nevents == 0 && bookkeeping_speedups && tl->stamp != 0;
  const bool keepable = from_stats && numpop <= kept_populations;
  if (keepable && ask_kept)
    if (const probg_value_kept *k = find_kept(tl, param, numpop, theta_scale, mig_scale, geo)) return k->value;
  return probg_compute(tl, param, numpop, rate_on, events, nevents, theta_scale, mig_scale, geo, from_stats,
                       keepable);
}

probg_scales probg_chain_scales(const world *chain) {
  probg_scales sc;
  const worldoptions *wo = chain->wopt;
  const long l = chain->locus;
  double mu = (wo && l >= 0 && l < (long)wo->mu_rates.size()) ? wo->mu_rates[l] : 1.0;
  if (!(mu > 0.0)) mu = 1.0;
  double h = (wo && l >= 0 && l < (long)wo->inheritance_scalars.size()) ? wo->inheritance_scalars[l] : 1.0;
  if (!(h > 0.0)) h = 1.0;
  sc.theta = mu * h;
  // 1 / 1 is 1 exactly: the division is left out for the rate of most runs.
  sc.mig = mu == 1.0 ? 1.0 : 1.0 / mu;
  sc.geo = (chain->wdata && (long)chain->wdata->geo.size() >= chain->numpop2) ? chain->wdata->geo.data() : nullptr;
  return sc;
}

double probg_treetimes(world *chain) {
  // Time-dependent multipliers change the rates by period.
  if (timeparams_active(chain)) return probg_treetimes_sky(chain);
  return probg_treetimes_constant(chain);
}

namespace {

double constant_density(world *chain, bool ask_kept) {
  const probg_scales sc = probg_chain_scales(chain);
  const long nevents = chain->has_speciation ? chain->nspecies : 0;
  return probg_treetimes_core(chain->treetimes, chain->param0.data(), chain->numpop, chain->bayes->rate_on,
                              chain->species, nevents, &sc, ask_kept);
}

}  // namespace

double probg_treetimes_constant(world *chain) { return constant_density(chain, true); }

double probg_treetimes_proposed(world *chain) { return constant_density(chain, false); }

long probg_event_count(const world *chain) {
  const timelist *tl = chain->treetimes;
  if (tl == nullptr || tl->used < 3) return 0;
  long k = 0;
  for (long i = 1; i < tl->used - 1; i++)
    if (tl->entries[i].eventnode->type != 't') k++;
  return k;
}

bool log_ratio_accepts(double a, double u) {
  if (bookkeeping_speedups) {
    // ln u <= u - 1 and ln u >= 1 - 1/u, so a beyond either bound decides
    // without the log. The margins (2^-40, times 1/u >= 1 below) exceed the
    // rounding of the bounds and of the log (below 2^-43 for |ln u| <= 745),
    // so a decision taken here is the one the log takes. Between the bounds,
    // and for NaN, u = 0 or a = -inf, the log decides.
    if (a > (u - 1.0) + 0x1p-40) return true;
    const double r = 1.0 / u;
    if (a < (1.0 - r) - 0x1p-40 * r) return false;
  }
  return a > std::log(u);
}

int bayes_accept(double newval, double oldval, double heat, double extra) {
  const double a = (newval - oldval + extra) * heat;
  if (a >= 0.0) return 1;
  return log_ratio_accepts(a, randum()) ? 1 : 0;
}

// ---------------------------------------------------------------- rescaling node times

void traverse_adjust(nodelet *node, double factor) {
  if (node == nullptr) return;
  // Iterative walk: chains of migration nodes can be very deep.
  static thread_local std::vector<nodelet *> stack;
  stack.clear();
  stack.push_back(node);
  while (!stack.empty()) {
    nodelet *p = stack.back();
    stack.pop_back();
    if (p->type != 't' && !p->tip) {
      if (p->next && p->next->back) stack.push_back(p->next->back);
      if (p->type != 'm' && p->type != 'd' && p->next && p->next->next != p && p->next->next->back)
        stack.push_back(p->next->next->back);
    }
    adjust_time_all(p, p->tyme * factor);
  }
}

// ---------------------------------------------------------------- prior per bin

void calculate_plotter_priors(world *chain) {
  bayes *b = chain->bayes;
  if (b->histograms.empty()) return;
  const bayeshistogram &h = b->histograms[0];
  b->prior_density.assign(h.total_bins > 0 ? h.total_bins : 0, 0.0);
  long offset = 0;
  std::vector<char> done(b->numparams, 0);
  for (long i = 0; i < b->numparams; i++) {
    const long t = b->map[i].target;
    if (t == BAYES_FIXED || t < i || done[t]) continue;
    done[t] = 1;
    const double w = b->binwidth[t];
    const double lo = t < (long)h.minima.size() ? h.minima[t] : b->min[t];
    const long bins = t < (long)h.bins.size() ? (long)h.bins[t] : 0;
    for (long j = 0; j < bins && offset < (long)b->prior_density.size(); j++, offset++)
      b->prior_density[offset] = std::exp(log_prior_1[t](chain, t, lo + j * w + w / 2.0));
  }
}
