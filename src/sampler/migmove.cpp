#include "sampler/migmove.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "bayes/bayes.h"
#include "bayes/priors.h"
#include "bayes/timedep.h"
#include "foundation/paramvector.h"
#include "sampler/genealogy_support.h"
#include "sampler/mcmc1.h"
#include "sampler/world.h"

bool migmove_speedups = true;

namespace {

// Half-width of the log-scale step of M: factors between exp(-1) and e.
constexpr double kLogStep = 2.0;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool is_event(const nodelet* q) { return q != nullptr && (q->type == 'm' || q->type == 'd'); }

bool divergence_letter(char c) { return c == 'd' || c == 'D' || c == 't' || c == 'T'; }

migmove* scratch_of(world* w) {
  if (w->migmove == nullptr) w->migmove = new migmove{};
  migmove* s = w->migmove;
  s->numpop = w->numpop;
  return s;
}

// The migration positions the step scales: one per free value (a symmetric
// pair or a group with a common mean counts once).
void find_free_targets(const world* w, migmove* s) {
  s->free_targets.clear();
  const bayes* b = w->bayes;
  for (long i = w->numpop; i < w->numpop2 && i < b->numparams; ++i) {
    const long t = b->map[i].target;
    if (t == BAYES_FIXED || t != i) continue;
    s->free_targets.push_back(i);
  }
}

void fill_tables(migmove* s);

// Backward rates of the chain's parameters: rate[j][k] is the rate at which
// a lineage in population j moves to population k, going back in time; the
// same rates as the genealogy proposal and the genealogy density.
// rate[j][k] = rate_of(j, k) where positive, the diagonal minus each row's
// sum, then the fast path's tables.
template <typename RateOf>
void store_rates(migmove* s, long n, RateOf rate_of) {
  s->rate.assign(static_cast<size_t>(n * n), 0.0);
  s->out.assign(static_cast<size_t>(n), 0.0);
  for (long j = 0; j < n; ++j) {
    double sum = 0.0;
    for (long k = 0; k < n; ++k) {
      if (k == j) continue;
      const double r = rate_of(j, k);
      s->rate[static_cast<size_t>(j * n + k)] = r > 0.0 ? r : 0.0;
      sum += s->rate[static_cast<size_t>(j * n + k)];
    }
    s->rate[static_cast<size_t>(j * n + j)] = -sum;
    s->out[static_cast<size_t>(j)] = sum;
  }
  if (migmove_speedups) fill_tables(s);
}

void fill_rates(const world* w, migmove* s) {
  const long n = w->numpop;
  const probg_scales sc = probg_chain_scales(w);
  store_rates(s, n, [&](long j, long k) {
    const long pos = m2mmm(k, j, n);
    const double g = sc.geo ? sc.geo[pos] : 1.0;
    return g * w->param0[static_cast<size_t>(pos)] * sc.mig;
  });
}

// The same expressions draw_path and path_logdensity evaluate per event
// and per power, once per rate set.
void fill_tables(migmove* s) {
  const long n = s->numpop;
  double omega = 0.0;
  for (long j = 0; j < n; ++j) omega = std::max(omega, s->out[static_cast<size_t>(j)]);
  s->omega = omega;
  const size_t nn = static_cast<size_t>(n * n);
  s->log_rate.resize(nn);
  s->scaled_rate.resize(nn);
  s->jump.resize(nn);
  for (long a = 0; a < n; ++a)
    for (long k = 0; k < n; ++k) {
      const size_t i = static_cast<size_t>(a * n + k);
      const double r = s->rate[i];
      s->log_rate[i] = r > 0.0 ? std::log(r) : -HUGE_VAL;
      s->scaled_rate[i] = r / omega;
      const double b = (k == a ? 1.0 : 0.0) + r / omega;
      s->jump[i] = std::max(b, 0.0);
    }
  double rownorm = 0.0;
  for (long a = 0; a < n; ++a) {
    double sum = 0.0;
    for (long k = 0; k < n; ++k) sum += std::fabs(s->rate[static_cast<size_t>(a * n + k)]);
    rownorm = std::max(rownorm, sum);
  }
  s->rate_rownorm = rownorm;
  if (n == 2) {
    const double a = s->rate[1], b = s->rate[2];
    s->two_sum = a + b;
    s->two_share[0] = s->two_sum > 0.0 ? a / s->two_sum : 0.0;
    s->two_share[1] = s->two_sum > 0.0 ? b / s->two_sum : 0.0;
  }
}

// The events on branch br (above br.lower, bottom up), appended to
// old_events; br.first and br.count say where.
void read_branch_events(migmove* s, migmove_branch& br) {
  br.first = static_cast<long>(s->old_events.size());
  for (nodelet* q = br.lower->back; is_event(q); q = q->next->back) {
    migr_table_entry e;
    e.pop_above = q->pop;
    e.pop_below = q->actualpop;
    e.time = showtop(q)->tyme;  // only the top nodelet of an event carries its time
    e.type = q->type;
    s->old_events.push_back(e);
  }
  br.count = static_cast<long>(s->old_events.size()) - br.first;
}

// The genealogy's nodes (children before parents) and branches, and the
// current history: node populations and the events of every branch.
void collect_genealogy_plain(world* w, migmove* s) {
  s->collected_stamp = 0;
  s->nodes.clear();
  s->old_events.clear();
  std::vector<long>& kids = s->walk_children;
  kids.clear();
  nodelet* mrca = crawlback(w->root->next);
  // Pre-order walk, keeping each node's two children (their places in the
  // walk), then reversed: every child comes before its parent.
  std::vector<long>& stack = s->stack;
  stack.clear();
  s->nodes.push_back(mrca);
  kids.push_back(-1);
  kids.push_back(-1);
  stack.push_back(0);
  while (!stack.empty()) {
    const long k = stack.back();
    stack.pop_back();
    nodelet* n = s->nodes[static_cast<size_t>(k)];
    if (n->type == 't') continue;
    int side = 0;
    for (nodelet* slot : {n->next, n->next->next}) {
      const long c = static_cast<long>(s->nodes.size());
      s->nodes.push_back(crawlback(slot));
      kids.push_back(-1);
      kids.push_back(-1);
      kids[static_cast<size_t>(2 * k + side++)] = c;
      stack.push_back(c);
    }
  }
  std::reverse(s->nodes.begin(), s->nodes.end());
  const long count = static_cast<long>(s->nodes.size());
  s->child_a.assign(static_cast<size_t>(count), -1);
  s->child_b.assign(static_cast<size_t>(count), -1);
  s->old_pop.resize(static_cast<size_t>(count));
  for (long k = 0; k < count; ++k) s->old_pop[static_cast<size_t>(k)] = s->nodes[static_cast<size_t>(k)]->pop;
  // two branches below every coalescence node: count - 1 in all
  s->branches.resize(static_cast<size_t>(count > 0 ? count - 1 : 0));
  s->old_length.resize(s->branches.size());
  size_t b = 0;
  for (long k = 0; k < count; ++k) {
    nodelet* n = s->nodes[static_cast<size_t>(k)];
    if (n->type == 't') continue;
    const long walked = count - 1 - k;  // its place in the walk
    for (int side = 0; side < 2; ++side) {
      const long c = count - 1 - kids[static_cast<size_t>(2 * walked + side)];
      nodelet* child = s->nodes[static_cast<size_t>(c)];
      migmove_branch& br = s->branches[b];
      br.lower = child;
      br.slot = side == 0 ? n->next : n->next->next;
      br.child = c;
      br.parent = k;
      br.t_low = child->tyme;
      br.t_high = showtop(br.slot)->tyme;
      read_branch_events(s, br);
      (side == 0 ? s->child_a : s->child_b)[static_cast<size_t>(k)] = static_cast<long>(b);
      s->old_length[b] = child->length;
      ++b;
    }
  }
}

// The walk (and the history in it) describes the chain's genealogy as it
// is now.
void remember_walk(const world* w, migmove* s) {
  s->collected_stamp = w->treetimes != nullptr ? w->treetimes->stamp : 0;
  s->collected_list = w->treetimes;
  s->collected_root = w->root;
  s->collected_numpop = s->numpop;
}

// The current events of every branch (bottom up) into old_events.
void read_events(migmove* s) {
  s->old_events.clear();
  if (migmove_speedups) {
    // most branches carry none: their test in line, the reading only where
    // there are some
    for (migmove_branch& br : s->branches) {
      if (is_event(br.lower->back)) {
        read_branch_events(s, br);
      } else {
        br.first = static_cast<long>(s->old_events.size());
        br.count = 0;
      }
    }
    return;
  }
  for (migmove_branch& br : s->branches) read_branch_events(s, br);
}

// The walk of the genealogy whose time list has the stamp it had at the
// last walk (or at the last accepted update, which brings the walk up to
// date) is the same walk: a list gets a new stamp whenever it or the nodes
// it names change, and a stamp is never given twice.
bool collected_is_current(const world* w, const migmove* s) {
  const timelist* tl = w->treetimes;
  return tl != nullptr && tl->stamp != 0 && tl->stamp == s->collected_stamp && tl == s->collected_list &&
         w->root == s->collected_root && s->numpop == s->collected_numpop;
}

void collect_genealogy_fast(world* w, migmove* s) {
  if (collected_is_current(w, s)) return;
  s->collected_stamp = 0;
  // The same walk, into arrays that only grow (no reversal: the walk is
  // read backwards), with the nodes' numbers for the proposed density.
  size_t room = std::max<size_t>(s->walk.size(), 64);
  if (s->walk.size() < room) s->walk.resize(room);
  if (s->walk_children.size() < 2 * room) s->walk_children.resize(2 * room);
  if (s->stack.size() < room) s->stack.resize(room);
  nodelet** walk = s->walk.data();
  long* kids = s->walk_children.data();
  long* stack = s->stack.data();
  long found = 1, waiting = 0;
  walk[0] = crawlback(w->root->next);  // the MRCA
  stack[waiting++] = 0;
  while (waiting > 0) {
    const long k = stack[--waiting];
    nodelet* n = walk[k];
    if (n->type == 't') continue;
    if (static_cast<size_t>(found + 2) > room) {
      room *= 2;
      s->walk.resize(room);
      s->walk_children.resize(2 * room);
      s->stack.resize(room);
      walk = s->walk.data();
      kids = s->walk_children.data();
      stack = s->stack.data();
    }
    const long c0 = found++, c1 = found++;
    walk[c0] = crawlback(n->next);
    walk[c1] = crawlback(n->next->next);
    kids[2 * k] = c0;
    kids[2 * k + 1] = c1;
    stack[waiting++] = c0;
    stack[waiting++] = c1;
  }
  const long count = found;
  s->nodes.resize(static_cast<size_t>(count));
  s->child_a.resize(static_cast<size_t>(count));
  s->child_b.resize(static_cast<size_t>(count));
  s->old_pop.resize(static_cast<size_t>(count));
  s->index_of_number.assign(static_cast<size_t>(count), -1);
  // two branches below every coalescence node: count - 1 in all
  s->branches.resize(static_cast<size_t>(count > 0 ? count - 1 : 0));
  size_t b = 0;
  for (long k = 0; k < count; ++k) {
    const long walked = count - 1 - k;  // its place in the walk
    nodelet* n = walk[walked];
    s->nodes[static_cast<size_t>(k)] = n;
    s->old_pop[static_cast<size_t>(k)] = n->pop;
    if (n->number >= 0 && n->number < count) s->index_of_number[static_cast<size_t>(n->number)] = k;
    if (n->type == 't') {
      s->child_a[static_cast<size_t>(k)] = s->child_b[static_cast<size_t>(k)] = -1;
      continue;
    }
    const double t_high = n->tyme;  // n is the node's top nodelet
    for (int side = 0; side < 2; ++side) {
      const long place = kids[2 * walked + side];
      nodelet* child = walk[place];
      migmove_branch& br = s->branches[b];
      br.lower = child;
      br.slot = side == 0 ? n->next : n->next->next;
      br.child = count - 1 - place;
      br.parent = k;
      br.t_low = child->tyme;
      br.t_high = t_high;
      (side == 0 ? s->child_a : s->child_b)[static_cast<size_t>(k)] = static_cast<long>(b);
      ++b;
    }
  }
  read_events(s);
  remember_walk(w, s);
}

void collect_genealogy(world* w, migmove* s) {
  if (migmove_speedups) {
    collect_genealogy_fast(w, s);
  } else {
    collect_genealogy_plain(w, s);
  }
}

// ln density of the path of one branch under the rates in `s`: from the
// lower node's population through the events to the parent's. In line in
// both loops of history_logdensity (a call per branch costs more than its
// usual body, one product).
[[gnu::always_inline]] inline double path_logdensity(const migmove* s, long pop_low, double t_low, double t_high,
                       const migr_table_entry* events, long count) {
  const long n = s->numpop;
  double sum = 0.0, t = t_low;
  long a = pop_low;
  for (long i = 0; i < count; ++i) {
    const migr_table_entry& e = events[i];
    sum -= s->out[static_cast<size_t>(a)] * (e.time - t);
    const size_t ri = static_cast<size_t>(e.pop_below * n + e.pop_above);
    if (migmove_speedups) {
      sum += s->log_rate[ri];
    } else {
      const double r = s->rate[ri];
      sum += r > 0.0 ? std::log(r) : -HUGE_VAL;
    }
    t = e.time;
    a = e.pop_above;
  }
  sum -= s->out[static_cast<size_t>(a)] * (t_high - t);
  return sum;
}

// c = a * b for n x n matrices (row major).
void matmul_any(const double* a, const double* b, double* c, long n) {
  for (long i = 0; i < n; ++i)
    for (long j = 0; j < n; ++j) {
      double x = 0.0;
      for (long k = 0; k < n; ++k) x += a[i * n + k] * b[k * n + j];
      c[i * n + j] = x;
    }
}

// The same sums in the same order with the size known to the compiler,
// which unrolls them: the matrix exponentials of every branch are most of
// the pruning's time at two to four populations.
template <long N>
void matmul_fixed(const double* a, const double* b, double* c) {
  for (long i = 0; i < N; ++i)
    for (long j = 0; j < N; ++j) {
      double x = 0.0;
      for (long k = 0; k < N; ++k) x += a[i * N + k] * b[k * N + j];
      c[i * N + j] = x;
    }
}

void matmul(const double* a, const double* b, double* c, long n) {
  if (migmove_speedups) {
    switch (n) {
      case 2: return matmul_fixed<2>(a, b, c);
      case 3: return matmul_fixed<3>(a, b, c);
      case 4: return matmul_fixed<4>(a, b, c);
      default: break;
    }
  }
  matmul_any(a, b, c, n);
}

// P = exp(rate * t) by scaling and squaring of a Taylor series. N is the
// number of populations when the compiler knows it (2 to 4, fast path:
// the same sums in the same order, unrolled, on the stack), else 0.
template <long N>
void transition_matrix_n(migmove* s, double t, double* P) {
  const long n = N > 0 ? N : s->numpop;
  double norm = 0.0;
  for (long j = 0; j < n; ++j) norm = std::max(norm, 2.0 * s->out[static_cast<size_t>(j)] * t);
  int squarings = 0;
  double scale = t;
  while (norm > 0.25) {
    norm *= 0.5;
    scale *= 0.5;
    ++squarings;
  }
  // P = sum_k (A^k / k!), A = rate * scale
  double fixed_term[N > 0 ? N * N : 1], fixed_tmp[N > 0 ? N * N : 1];
  if (N == 0) {
    const size_t nn = static_cast<size_t>(n * n);
    s->work_a.resize(nn);
    s->work_b.resize(nn);
  }
  double* term = N > 0 ? fixed_term : s->work_a.data();
  double* tmp = N > 0 ? fixed_tmp : s->work_b.data();
  const double* rate = s->rate.data();
  auto product = [n](const double* a, const double* b, double* c) {
    if constexpr (N > 0) {
      (void)n;
      matmul_fixed<N>(a, b, c);
    } else {
      matmul(a, b, c, n);
    }
  };
  for (long i = 0; i < n * n; ++i) {
    P[i] = (i / n == i % n) ? 1.0 : 0.0;
    term[i] = P[i];
  }
  // Fast path: stop the series once no later term can change an entry.
  // With a = |A| (largest absolute row sum), every entry of term j > k is
  // at most S_k (a / (k + 1))^(j - k), S_k the largest absolute row sum of
  // term k; twice that bound covers the rounding of the products. Adding a
  // value below half the spacing under P[i] leaves P[i] as it is, and that
  // spacing is at least P[i] 2^-53, so with every entry positive and
  // 2 S_k a / (k + 1) < min P 2^-54 the remaining terms would add exactly
  // nothing. Entries at zero (a route without migration) keep all terms.
  const double a_norm = migmove_speedups ? s->rate_rownorm * scale : 0.0;
  for (int k = 1; k <= 14; ++k) {
    product(term, rate, tmp);
    for (long i = 0; i < n * n; ++i) {
      term[i] = tmp[i] * scale / k;
      P[i] += term[i];
    }
    if (!migmove_speedups || k == 14 || !(a_norm < static_cast<double>(k + 1))) continue;
    // S_k >= |term[0]| and min P <= P[0]: while this fails, so does the test
    const double ratio = 2.0 * a_norm / static_cast<double>(k + 1);
    if (!(std::fabs(term[0]) * ratio < P[0] * 0x1p-54)) continue;
    double least = P[0], rows = 0.0;
    for (long i = 0; i < n; ++i) {
      double row = 0.0;
      for (long j = 0; j < n; ++j) {
        row += std::fabs(term[i * n + j]);
        least = std::min(least, P[i * n + j]);
      }
      rows = std::max(rows, row);
    }
    if (least > 0.0 && rows * ratio < least * 0x1p-54) break;
  }
  for (int q = 0; q < squarings; ++q) {
    product(P, P, tmp);
    std::copy(tmp, tmp + n * n, P);
  }
  for (long i = 0; i < n * n; ++i) P[i] = std::max(P[i], 0.0);
}

// P = exp(rate * t) of two populations in closed form. With a the rate
// from 0 to 1, b from 1 to 0 and s = a + b the chain relaxes at rate s:
// P01 = (a / s) (1 - e^{-st}), P00 = b / s + (a / s) e^{-st}, and P10, P11
// the same with a and b swapped (a / s and b / s kept with the rates).
// Each entry is a product and sum of terms that
// are not negative, so it is good to a few ulps, provided e^{-st} and
// 1 - e^{-st} are: the one below a half comes from expm1 or exp, the other
// from it by a subtraction that is exact to half an ulp (no cancellation
// for short branches, no lost e^{-st} for long ones). A zero rate gives
// exact zeros and ones; no migration at all gives I.
constexpr double inverse_factorial(int k) {
  double f = 1.0;
  for (int i = 2; i <= k; ++i) f *= i;  // exact up to 18!
  return 1.0 / f;
}

// 1 - e^{-x} for 0 <= x < ln 2, in place of -expm1(-x): a series without
// a call or a branch, which the pruning evaluates for all branches in one
// loop the compiler can run over several at once. The Taylor series
// x - x^2/2! + x^3/3! - ... kept to the x^17 term (the rest is below
// 2^-60 of the value on the whole range), as x + x (x q(x)) with
// q = -1/2! + x/3! - ... by Horner: the leading x exact, the correction at
// most 0.3 x, so no cancellation; within 1 ulp of the library's expm1 over
// the range, x itself for x below 2^-27, and 0 at 0. Outside the range
// (x of ln 2 or more, NaN) the value is not used.
inline double moved_series(double x) {
  double q = inverse_factorial(17);
  q = q * x - inverse_factorial(16);
  q = q * x + inverse_factorial(15);
  q = q * x - inverse_factorial(14);
  q = q * x + inverse_factorial(13);
  q = q * x - inverse_factorial(12);
  q = q * x + inverse_factorial(11);
  q = q * x - inverse_factorial(10);
  q = q * x + inverse_factorial(9);
  q = q * x - inverse_factorial(8);
  q = q * x + inverse_factorial(7);
  q = q * x - inverse_factorial(6);
  q = q * x + inverse_factorial(5);
  q = q * x - inverse_factorial(4);
  q = q * x + inverse_factorial(3);
  q = q * x - inverse_factorial(2);
  return x + x * (x * q);
}

// The matrix of x = (a + b) t from its shares; `series`: moved_series(x),
// used where x is below ln 2.
inline void two_population_matrix(double x, double series, double pa, double pb, double* P) {
  if (!(x > 0.0)) {
    P[0] = P[3] = 1.0;
    P[1] = P[2] = 0.0;
    return;
  }
  double stay, moved;  // e^{-x} and 1 - e^{-x}
  if (x < std::numbers::ln2) {
    moved = series;
    stay = 1.0 - moved;
  } else {
    stay = std::exp(-x);
    moved = 1.0 - stay;
  }
  P[0] = pb + pa * stay;
  P[1] = pa * moved;
  P[2] = pb * moved;
  P[3] = pa + pb * stay;
}

void transition_matrix_2(const migmove* s, double t, double* P) {
  const double x = s->two_sum * t;
  two_population_matrix(x, moved_series(x), s->two_share[0], s->two_share[1], P);
}

void transition_matrix(migmove* s, double t, double* P) {
  if (migmove_speedups) {
    switch (s->numpop) {
      case 2: return transition_matrix_2(s, t, P);
      case 3: return transition_matrix_n<3>(s, t, P);
      case 4: return transition_matrix_n<4>(s, t, P);
      default: break;
    }
  }
  transition_matrix_n<0>(s, t, P);
}

// Pruning from the tips: partial[k][a] = P(populations of the tips below k |
// k in a), scaled per node (plain: to a largest entry of 1; fast: by a
// power of two where needed); returns ln P(tip populations) with a flat
// distribution at the MRCA.
// The pruning's node loop for N populations over the matrices in
// s->transition (the fast path): the products of both sides formed before
// the node's entries are written, so that they stay in registers, and the
// scaling a power of two, exactly, only where the largest entry leaves
// [2^-16, 2^16] (no division and no log per node, every product still far
// from the double's range). The arrays are read through locals.
template <long N>
double prune_nodes(migmove* s) {
  const long count = static_cast<long>(s->nodes.size());
  const migmove_branch* branches = s->branches.data();
  const double* const transition = s->transition.data();
  double* const partial = s->partial.data();
  nodelet* const* nodes = s->nodes.data();
  const long* child_a = s->child_a.data();
  const long* child_b = s->child_b.data();
  long exponent = 0;
  for (long k = 0; k < count; ++k) {
    double* part = partial + k * N;
    const nodelet* node = nodes[k];
    if (node->type == 't') {
      for (long a = 0; a < N; ++a) part[a] = a == node->pop ? 1.0 : 0.0;
      continue;
    }
    const long side_a = child_a[k], side_b = child_b[k];
    const double* Pa = transition + side_a * N * N;
    const double* Pb = transition + side_b * N * N;
    const double* below_a = partial + branches[side_a].child * N;
    const double* below_b = partial + branches[side_b].child * N;
    double value[N];
    for (long a = 0; a < N; ++a) {
      double xa = 0.0, xb = 0.0;
      for (long i = 0; i < N; ++i) xa += below_a[i] * Pa[i * N + a];
      for (long i = 0; i < N; ++i) xb += below_b[i] * Pb[i * N + a];
      value[a] = xa * xb;
    }
    double big = 0.0;
    for (long a = 0; a < N; ++a) {
      part[a] = value[a];
      big = std::max(big, value[a]);
    }
    if (!(big > 0.0)) return -HUGE_VAL;
    if (big < 0x1p-16 || big > 0x1p16) {
      int e = 0;
      std::frexp(big, &e);
      for (long a = 0; a < N; ++a) part[a] = std::ldexp(part[a], -e);
      exponent += e;
    }
  }
  const double* top = partial + (count - 1) * N;
  double z = top[0];
  for (long a = 1; a < N; ++a) z += top[a];
  return std::log(z) + static_cast<double>(exponent) * std::numbers::ln2;
}

// The pruning: ln P(tips' populations | genealogy, rates), each node's
// partials scaled (N populations; 0: any number, the plain path).
template <long N>
double prune_n(migmove* s) {
  const long n = N > 0 ? N : s->numpop;
  const long count = static_cast<long>(s->nodes.size());
  // fast path: every entry is written below (a tip's in full), none cleared first
  if (!migmove_speedups) {
    s->partial.assign(static_cast<size_t>(count * n), 0.0);
  } else if (s->partial.size() < static_cast<size_t>(count * n)) {
    s->partial.resize(static_cast<size_t>(count * n));
  }
  s->transition.resize(static_cast<size_t>(s->branches.size()) * static_cast<size_t>(n * n));
  for (size_t b = 0; b < s->branches.size(); ++b) {
    const migmove_branch& br = s->branches[b];
    const double t = br.t_high - br.t_low;
    double* P = s->transition.data() + b * static_cast<size_t>(n * n);
    // Two tips joined by one node (a cherry) have the same branch length:
    // the second takes the first one's matrix.
    if (migmove_speedups && b > 0 && s->branches[b - 1].parent == br.parent &&
        same_bits(t, s->branch_length_prev)) {
      std::copy(P - n * n, P, P);
      continue;
    }
    s->branch_length_prev = t;
    if constexpr (N > 0) {
      transition_matrix_n<N>(s, t, P);
    } else {
      transition_matrix(s, t, P);
    }
  }
  if constexpr (N > 0) return prune_nodes<N>(s);
  double lscale = 0.0;
  long exponent = 0;  // fast path: the scaling as a power of two, as prune_nodes scales
  for (long k = 0; k < count; ++k) {
    double* part = s->partial.data() + k * n;
    const nodelet* node = s->nodes[static_cast<size_t>(k)];
    if (node->type == 't') {
      for (long a = 0; a < n; ++a) part[a] = a == node->pop ? 1.0 : 0.0;
      continue;
    }
    for (long a = 0; a < n; ++a) part[a] = 1.0;
    for (long side : {s->child_a[static_cast<size_t>(k)], s->child_b[static_cast<size_t>(k)]}) {
      const migmove_branch& br = s->branches[static_cast<size_t>(side)];
      const double* P = s->transition.data() + side * n * n;
      const double* below = s->partial.data() + br.child * n;
      for (long a = 0; a < n; ++a) {
        double x = 0.0;
        for (long i = 0; i < n; ++i) x += below[i] * P[i * n + a];
        part[a] *= x;
      }
    }
    double big = 0.0;
    for (long a = 0; a < n; ++a) big = std::max(big, part[a]);
    if (!(big > 0.0)) return -HUGE_VAL;
    if (migmove_speedups) {
      if (big < 0x1p-16 || big > 0x1p16) {
        int e = 0;
        std::frexp(big, &e);
        for (long a = 0; a < n; ++a) part[a] = std::ldexp(part[a], -e);
        exponent += e;
      }
      continue;
    }
    for (long a = 0; a < n; ++a) part[a] /= big;
    lscale += std::log(big);
  }
  const double* top = s->partial.data() + (count - 1) * n;
  double z = 0.0;
  for (long a = 0; a < n; ++a) z += top[a];
  return std::log(z) + lscale + static_cast<double>(exponent) * std::numbers::ln2;
}

// prune_n<2> with the matrices formed in three passes: every branch's
// (a + b) t, then 1 - e^{-(a + b) t} for all of them in one loop without
// calls or branches (moved_series), then the entries as
// transition_matrix_2 forms them; every matrix is transition_matrix_2's
// bit for bit. (A cherry's second branch gets the same values from the
// same length.)
double prune_2(migmove* s) {
  const long count = static_cast<long>(s->nodes.size());
  const size_t branch_count = s->branches.size();
  if (s->partial.size() < static_cast<size_t>(count * 2)) s->partial.resize(static_cast<size_t>(count * 2));
  if (s->transition.size() != branch_count * 4) s->transition.resize(branch_count * 4);
  if (s->branch_x.size() < branch_count) {
    s->branch_x.resize(branch_count);
    s->branch_moved.resize(branch_count);
  }
  const migmove_branch* branches = s->branches.data();
  double* const transition = s->transition.data();
  double* __restrict xs = s->branch_x.data();
  double* __restrict moved_of = s->branch_moved.data();
  const double sum = s->two_sum, pa = s->two_share[0], pb = s->two_share[1];
  for (size_t b = 0; b < branch_count; ++b) xs[b] = sum * (branches[b].t_high - branches[b].t_low);
  for (size_t b = 0; b < branch_count; ++b) moved_of[b] = moved_series(xs[b]);
  for (size_t b = 0; b < branch_count; ++b) two_population_matrix(xs[b], moved_of[b], pa, pb, transition + b * 4);
  return prune_nodes<2>(s);
}

// The fast path knows the number of populations at 2 to 4 (the same sums
// in the same order, unrolled).
double prune(migmove* s) {
  if (migmove_speedups) {
    switch (s->numpop) {
      case 2: return prune_2(s);
      case 3: return prune_n<3>(s);
      case 4: return prune_n<4>(s);
      default: break;
    }
  }
  return prune_n<0>(s);
}

// N: the number of weights when the compiler knows it (the same sums in
// the same order, unrolled), else 0 and `n`.
template <long N = 0>
long draw_index(const double* weight, long n = N) {
  if constexpr (N > 0) n = N;
  double total = 0.0;
  for (long i = 0; i < n; ++i) total += weight[i];
  double u = randum() * total;
  for (long i = 0; i < n; ++i) {
    if (u < weight[i]) return i;
    u -= weight[i];
  }
  for (long i = n - 1; i >= 0; --i)
    if (weight[i] > 0.0) return i;
  return 0;
}

// Given the number of jumps, their times and the state after each, from
// `low` to `high`: each jump draws its next state from the jump matrix's
// row (`jump_row(a, k)`, its entry to k) times the powers left (`col`);
// real jumps become events. False when the events would exceed `limit`.
template <typename JumpRow>
bool walk_jumps(migmove* s, long low, long high, double t_low, double t_high, long jumps, const double* col,
                long limit, JumpRow jump_row) {
  const long n = s->numpop;
  s->times.resize(static_cast<size_t>(jumps));
  for (long m = 0; m < jumps; ++m) s->times[static_cast<size_t>(m)] = t_low + randum() * (t_high - t_low);
  std::sort(s->times.begin(), s->times.end());
  s->work_a.resize(static_cast<size_t>(n));
  double* weight = s->work_a.data();
  long a = low;
  for (long m = 1; m <= jumps; ++m) {
    const double* rest = col + (jumps - m) * n;
    for (long k = 0; k < n; ++k) weight[k] = jump_row(a, k) * rest[k];
    const long next = draw_index(weight, n);
    if (next != a) {
      if (static_cast<long>(s->new_events.size()) >= limit) return false;
      migr_table_entry e;
      e.pop_below = a;
      e.pop_above = next;
      e.time = s->times[static_cast<size_t>(m - 1)];
      e.type = 'm';
      s->new_events.push_back(e);
    }
    a = next;
  }
  return a == high;
}

// Draws the path of a branch from `low` (at t_low) to `high` (at t_high)
// by uniformization and appends its events to new_events; false when the
// events would exceed `limit`.
bool draw_path_plain(migmove* s, long low, long high, double t_low, double t_high, long limit) {
  const long n = s->numpop;
  double omega = 0.0;
  for (long j = 0; j < n; ++j) omega = std::max(omega, s->out[static_cast<size_t>(j)]);
  const double mean = omega * (t_high - t_low);
  if (!(mean > 0.0)) return low == high;
  // columns[m] = B^m e_high, B = I + rate / omega
  const long most = static_cast<long>(std::ceil(mean + 12.0 * std::sqrt(mean) + 30.0));
  s->columns.resize(static_cast<size_t>((most + 1) * n));
  double* col = s->columns.data();
  for (long a = 0; a < n; ++a) col[a] = a == high ? 1.0 : 0.0;
  for (long m = 1; m <= most; ++m) {
    const double* prev = col + (m - 1) * n;
    double* cur = col + m * n;
    for (long a = 0; a < n; ++a) {
      double x = prev[a];
      for (long k = 0; k < n; ++k) x += s->rate[static_cast<size_t>(a * n + k)] / omega * prev[k];
      cur[a] = std::max(x, 0.0);
    }
  }
  // number of jumps (real and virtual): P(m) ~ Poisson(m; mean) [B^m]_{low,high}
  const double lmean = std::log(mean);
  double total = 0.0;
  for (long m = 0; m <= most; ++m)
    total += std::exp(-mean + static_cast<double>(m) * lmean - std::lgamma(static_cast<double>(m) + 1.0)) *
             col[m * n + low];
  if (!(total > 0.0)) return false;
  double u = randum() * total;
  long jumps = most;
  for (long m = 0; m <= most; ++m) {
    const double p = std::exp(-mean + static_cast<double>(m) * lmean - std::lgamma(static_cast<double>(m) + 1.0)) *
                     col[m * n + low];
    if (u < p) {
      jumps = m;
      break;
    }
    u -= p;
  }
  return walk_jumps(s, low, high, t_low, t_high, jumps, col, limit, [s, omega, n](long a, long k) {
    const double b = (k == a ? 1.0 : 0.0) + s->rate[static_cast<size_t>(a * n + k)] / omega;
    return std::max(b, 0.0);
  });
}

// lgamma(m + 1) for m = 0..most, kept across updates.
const double* log_factorials(migmove* s, long most) {
  std::vector<double>& lf = s->log_factorial;
  for (long m = static_cast<long>(lf.size()); m <= most; ++m) lf.push_back(std::lgamma(static_cast<double>(m) + 1.0));
  return lf.data();
}

// B^m e_high for m = 0..need under the current rates, with room up to
// `most` (so that the pointer stays valid while a draw asks for more):
// every branch ending in `high` shares the same powers, so they are
// computed once per draw.
const double* columns_to(migmove* s, long high, long need, long most) {
  const long n = s->numpop;
  std::vector<double>& col = s->columns_to[static_cast<size_t>(high)];
  long& ready = s->columns_ready[static_cast<size_t>(high)];
  if (col.size() < static_cast<size_t>((most + 1) * n)) col.resize(static_cast<size_t>((most + 1) * n));
  if (ready > need) return col.data();
  if (ready == 0) {
    for (long a = 0; a < n; ++a) col[static_cast<size_t>(a)] = a == high ? 1.0 : 0.0;
    ready = 1;
  }
  const double* B = s->scaled_rate.data();
  for (long m = ready; m <= need; ++m) {
    const double* prev = col.data() + (m - 1) * n;
    double* cur = col.data() + m * n;
    for (long a = 0; a < n; ++a) {
      double x = prev[a];
      for (long k = 0; k < n; ++k) x += B[a * n + k] * prev[k];
      cur[a] = std::max(x, 0.0);
    }
  }
  ready = std::max(ready, need + 1);
  return col.data();
}

// draw_path with the tables: the same decisions from the same random
// numbers (the values differ from the plain ones by rounding only).
// `given`: the first uniform when the caller drew it (draw_path_quick),
// else negative.
bool draw_path_fast(migmove* s, long low, long high, double t_low, double t_high, long limit,
                    double given = -1.0) {
  const long n = s->numpop;
  const double omega = s->omega;
  const double mean = omega * (t_high - t_low);
  if (!(mean > 0.0)) return low == high;
  // The Poisson weights depend on the mean alone: the branches of a cherry
  // (and any two of the same bits) share them.
  if (!same_bits(mean, s->weights_mean)) {
    s->weights_mean = mean;
    s->weights_known = 0;
  }
  long& weights_known = s->weights_known;
  const bool recurrence = mean <= 700.0;
  // The first term and the first two-sided walk of the loop below, for a
  // branch whose ends agree (the term is e^{-mean}, the jump matrix's zeroth
  // power having 1 there): most such branches stop at no jumps here, before
  // the set-up of the terms and powers that further counts need. The same
  // operations on the same values as the loop's first pass; where they do
  // not settle the count, the loop goes on from its second term with the
  // total, the mass and the uniform found here.
  double first_weight = 0.0, first_total = 0.0, first_r = 0.0;
  bool first_done = false;
  if (low == high && recurrence) {
    // e^{-mean} (normal for a mean up to 700, so the total is positive and
    // the uniform is drawn at once) is at least 1 - mean. The walk's upper bound is the uniform
    // times (total + rest)(1 + 2^-30) with total + rest = 1 + 2^-30 but for
    // a few roundings, so below r (1 + 2^-28); its lower bound, r e^{-mean},
    // is below e^{-mean} for any r under 1 - 2^-52. A uniform under
    // (1 - mean)(1 - 2^-27) thus stops both bounds at no jumps whatever the
    // last bits of e^{-mean}, which is then not needed.
    first_r = given >= 0.0 ? given : randum();
    if (first_r < (1.0 - mean) * (1.0 - 0x1p-27)) return true;
    if (s->weights.empty()) s->weights.resize(1);
    if (weights_known == 0) {
      s->weights[0] = std::exp(-mean);
      weights_known = 1;
    }
    const double p = s->weights[0];
    const double total = p * 1.0;
    double rest = std::max(1.0 - p, 0.0) + 0x1p-30;
    if (1.0 >= mean) rest = std::min(rest, 4.0 * p * (mean / 1.0) * (2.0 / (2.0 - mean)));
    const double lo = first_r * total, hi = first_r * ((total + rest) * (1.0 + 0x1p-30));
    if (lo < total && hi < total) return true;  // no jumps
    first_weight = p;
    first_total = total;
    first_done = true;
  }
  const long most = static_cast<long>(std::ceil(mean + 12.0 * std::sqrt(mean) + 30.0));
  const double* lf = log_factorials(s, most);
  if (s->weights.size() < static_cast<size_t>(most + 1)) s->weights.resize(static_cast<size_t>(most + 1));
  double* weight_of = s->weights.data();
  // By the recurrence w_m = w_{m-1} mean / m from w_0 = e^{-mean}: two
  // roundings a step, so the k-th weight is good to about sqrt(k) ulps,
  // closer than exp(-mean + m ln mean - ln m!), whose argument alone carries
  // an error of an ulp of its largest part. Where e^{-mean} would leave the
  // normal range (mean above 700, beyond any branch of a real genealogy but
  // not beyond a rate set a test may give) the weights keep that form.
  if (!recurrence && weights_known == 0) s->weights_lmean = std::log(mean);
  const double lmean = s->weights_lmean;
  auto poisson = [&](long m) {
    if (weights_known == 0 && recurrence) weight_of[weights_known++] = std::exp(-mean);
    for (; weights_known <= m; ++weights_known) {
      const double k = static_cast<double>(weights_known);
      weight_of[weights_known] =
          recurrence ? weight_of[weights_known - 1] * (mean / k) : std::exp(-mean + k * lmean - lf[weights_known]);
    }
    return weight_of[m];
  };
  if (s->terms.size() < static_cast<size_t>(most + 1)) s->terms.resize(static_cast<size_t>(most + 1));
  double* term = s->terms.data();
  const double* col;
  // The terms up to `known`, and their total. Past the mode (m + 1 >= mean)
  // the Poisson weights fall and the column entries are probabilities (at
  // most 1 up to rounding), so every later term is below twice the current
  // weight; once that is under half the spacing above the total
  // (total 2^-54 bounds it from below), adding them would leave the total
  // as it is, and they are computed only if the draw below reaches them.
  //
  // Most draws are settled long before that. Once the terms left are known
  // to add at most `rest`, the walk below can be run with the total bounded
  // from both sides, total and (total + rest) (1 + 2^-30): products and
  // differences of doubles are monotone, so the walk from the true total
  // lies between the two, and where both stop at the same term it stops
  // there too. `rest` is the smaller of two bounds: the Poisson mass not
  // yet summed, 1 - (w_0 + ... + w_m), plus 2^-30 for the rounding of the
  // weights and of the column entries (probabilities, at most 1 but for
  // rounding); and past the mode, where every later weight falls at least
  // by mean / (m + 2) per step, 4 w_m mean / (m + 1) (m + 2) / (m + 2 - mean)
  // (twice for column entries above 1, twice again for the weights'
  // rounding). The walk is tried as soon as the total is positive (a short
  // branch whose ends agree is mostly settled at no jumps there), and once
  // more when `rest` is below 2^-16 of the total (the bounds then disagree
  // for one uniform in 65,000 or fewer). The uniform is the same either
  // way: the draw's first random number, taken when the total is known to
  // be positive.
  double r = first_r;
  // sums of the terms and of the Poisson weights so far
  double total = first_total, mass = first_done ? first_weight : 0.0;
  long known = first_done ? 1 : 0;
  int tries = first_done ? 1 : 0;  // two-sided walks tried (r drawn at the first)
  long jumps = -1;  // the count, once settled
  if (first_done) term[0] = first_total;
  const long& ready = s->columns_ready[static_cast<size_t>(high)];
  // room up to `most`, so that col stays valid as the powers grow
  std::vector<double>& powers = s->columns_to[static_cast<size_t>(high)];
  if (ready == 0 || powers.size() < static_cast<size_t>((most + 1) * n)) columns_to(s, high, 0, most);
  col = powers.data();
  while (known <= most) {
    const long m = known++;
    if (m >= ready) columns_to(s, high, m, most);
    const double p = poisson(m);
    term[m] = p * col[m * n + low];
    total += term[m];
    mass += p;
    const bool past_mode = static_cast<double>(m + 1) >= mean;
    if (past_mode && 2.0 * p < total * 0x1p-54) break;
    if (tries == 2 || !(total > 0.0)) continue;
    double rest = std::max(1.0 - mass, 0.0) + 0x1p-30;
    if (past_mode) {
      const double ahead = static_cast<double>(m + 2);
      rest = std::min(rest, 4.0 * p * (mean / static_cast<double>(m + 1)) * (ahead / (ahead - mean)));
    }
    if (tries == 1 && !(rest < total * 0x1p-16)) continue;
    if (tries++ == 0) r = randum();
    double lo = r * total, hi = r * ((total + rest) * (1.0 + 0x1p-30));
    for (long j = 0; j < known; ++j) {
      const bool stop_lo = lo < term[j], stop_hi = hi < term[j];
      if (stop_lo && stop_hi) jumps = j;
      if (stop_lo || stop_hi) break;
      lo -= term[j];
      hi -= term[j];
    }
    if (jumps >= 0) break;
  }
  if (jumps < 0) {
    if (!(total > 0.0)) return false;
    if (tries == 0) r = randum();
    double u = r * total;
    jumps = most;
    for (long m = 0; m <= most; ++m) {
      if (m == known) {
        col = columns_to(s, high, most, most);
        for (; known <= most; ++known) term[known] = poisson(known) * col[known * n + low];
      }
      if (u < term[m]) {
        jumps = m;
        break;
      }
      u -= term[m];
    }
  }
  if (jumps == 0) return low == high;  // what the walk gives, without its set-up
  const double* jump = s->jump.data();
  return walk_jumps(s, low, high, t_low, t_high, jumps, col, limit,
                    [jump, n](long a, long k) { return jump[a * n + k]; });
}

bool draw_path(migmove* s, long low, long high, double t_low, double t_high, long limit) {
  return migmove_speedups ? draw_path_fast(s, low, high, t_low, t_high, limit)
                          : draw_path_plain(s, low, high, t_low, t_high, limit);
}

// The first exit of draw_path_fast (a branch whose ends agree, settled at
// no jumps by its first uniform), in line: most branches stop there. The
// uniform is handed on to the full draw when it does not settle the count.
// The Poisson weights kept for an earlier mean stay theirs: they are
// looked at only by a full draw, which checks the mean first.
inline bool draw_path_quick(migmove* s, long low, long high, double t_low, double t_high, long limit) {
  const double mean = s->omega * (t_high - t_low);
  if (!(mean > 0.0)) return low == high;
  if (low == high && mean <= 700.0) {
    const double r = randum();
    if (r < (1.0 - mean) * (1.0 - 0x1p-27)) return true;
    return draw_path_fast(s, low, high, t_low, t_high, limit, r);
  }
  return draw_path_fast(s, low, high, t_low, t_high, limit);
}

// Node populations from the MRCA down, given the pruning (N as in
// draw_index).
template <long N>
void draw_node_pops(migmove* s) {
  const long n = N > 0 ? N : s->numpop;
  const long count = static_cast<long>(s->nodes.size());
  const double* partial = s->partial.data();
  const double* transition = s->transition.data();
  const migmove_branch* branches = s->branches.data();
  nodelet* const* nodes = s->nodes.data();
  const long* child_a = s->child_a.data();
  const long* child_b = s->child_b.data();
  long* pop = s->new_pop.data();
  pop[count - 1] = draw_index<N>(partial + (count - 1) * n, n);
  double fixed_weight[N > 0 ? N : 1];  // in registers where N is known
  double* weight = N > 0 ? fixed_weight : s->work_b.data();
  for (long k = count - 1; k >= 0; --k) {
    if (nodes[k]->type == 't') continue;
    const long state = pop[k];
    for (long side : {child_a[k], child_b[k]}) {
      const double* P = transition + side * n * n;
      const long child = branches[side].child;
      const double* below = partial + child * n;
      for (long i = 0; i < n; ++i) weight[i] = below[i] * P[i * n + state];
      pop[child] = draw_index<N>(weight, n);
    }
  }
}

// Draws a new history under the rates in `s` (pruning done): node
// populations from the MRCA down, then every branch's path. False when it
// would exceed the event limit.
bool draw_history(migmove* s, long limit, double log_tips = 0.0, double* density = nullptr) {
  const long n = s->numpop;
  const long count = static_cast<long>(s->nodes.size());
  // fast path: draw_node_pops writes every node's entry
  if (migmove_speedups) {
    s->new_pop.resize(static_cast<size_t>(count));
  } else {
    s->new_pop.assign(static_cast<size_t>(count), 0);
  }
  s->work_b.resize(static_cast<size_t>(n));
  if (migmove_speedups && n == 2) {
    draw_node_pops<2>(s);
  } else {
    draw_node_pops<0>(s);
  }
  s->new_events.clear();
  if (migmove_speedups) {
    // the powers belong to this draw's rates
    s->columns_to.resize(static_cast<size_t>(n));
    s->columns_ready.assign(static_cast<size_t>(n), 0);
  }
  if (migmove_speedups) {
    // every entry is written below (the draw is not used when it fails)
    s->new_first.resize(s->branches.size());
    s->new_count.resize(s->branches.size());
    const migmove_branch* branches = s->branches.data();
    const long* pop = s->new_pop.data();
    long* first = s->new_first.data();
    long* events = s->new_count.data();
    const size_t branch_count = s->branches.size();
    // the history's ln density as history_logdensity sums it, branch by
    // branch while the draw is at it
    double sum = -log_tips;
    for (size_t b = 0; b < branch_count; ++b) {
      const migmove_branch& br = branches[b];
      const long before = static_cast<long>(s->new_events.size());
      first[b] = before;
      if (!draw_path_quick(s, pop[br.child], pop[br.parent], br.t_low, br.t_high, limit)) return false;
      const long drawn = static_cast<long>(s->new_events.size()) - before;
      events[b] = drawn;
      if (density != nullptr)
        sum += path_logdensity(s, pop[br.child], br.t_low, br.t_high, s->new_events.data() + before, drawn);
    }
    if (density != nullptr) *density = sum;
    return true;
  }
  s->new_first.assign(s->branches.size(), 0);
  s->new_count.assign(s->branches.size(), 0);
  for (size_t b = 0; b < s->branches.size(); ++b) {
    const migmove_branch& br = s->branches[b];
    s->new_first[b] = static_cast<long>(s->new_events.size());
    if (!draw_path(s, s->new_pop[static_cast<size_t>(br.child)], s->new_pop[static_cast<size_t>(br.parent)],
                   br.t_low, br.t_high, limit))
      return false;
    s->new_count[b] = static_cast<long>(s->new_events.size()) - s->new_first[b];
  }
  return true;
}

// ln density of a history (node populations `pop`, events per branch) as
// draw_history draws it, given ln P(tip populations).
double history_logdensity(const migmove* s, const std::vector<long>& pop, const std::vector<migr_table_entry>& events,
                          const std::vector<long>* first, const std::vector<long>* count, double log_tips) {
  double sum = -log_tips;
  const migmove_branch* branches = s->branches.data();
  const size_t branch_count = s->branches.size();
  const long* pops = pop.data();
  const long* firsts = first ? first->data() : nullptr;
  const long* counts = count ? count->data() : nullptr;
  const migr_table_entry* all = events.data();
  for (size_t b = 0; b < branch_count; ++b) {
    const migmove_branch& br = branches[b];
    const long f = firsts ? firsts[b] : br.first;
    const long c = counts ? counts[b] : br.count;
    sum += path_logdensity(s, pops[br.child], br.t_low, br.t_high, all + f, c);
  }
  return sum;
}

void remove_events(nodelet* lower, nodelet* slot) {
  nodelet* q = lower->back;
  while (is_event(q)) {
    nodelet* up = q->next->back;
    free_mignodelet(q);
    q = up;
  }
  lower->back = slot;
  slot->back = lower;
}

// Writes a history into the genealogy: node populations, then the events
// of every branch; `restore`: the history collect_genealogy read, put back.
void write_history(world* w, migmove* s, const std::vector<long>& pop, const std::vector<migr_table_entry>& events,
                   const std::vector<long>* first, const std::vector<long>* count, bool restore = false) {
  if (migmove_speedups) {
    // The same writes, less those that would store what is there: a
    // branch without events now or to come keeps its two links and its
    // length, and a coalescence node's three nodelets get their
    // populations in line (set_pop's writes for such a node).
    const migmove_branch* branches = s->branches.data();
    const size_t branch_count = s->branches.size();
    const long* firsts = first ? first->data() : nullptr;
    const long* counts = count ? count->data() : nullptr;
    const long* pops = pop.data();
    nodelet* const* nodes = s->nodes.data();
    const size_t node_count = s->nodes.size();
    s->old_length.resize(branch_count);
    double* lengths = s->old_length.data();
    for (size_t b = 0; b < branch_count; ++b) {
      lengths[b] = branches[b].lower->length;  // the insertion below changes it
      if (is_event(branches[b].lower->back)) remove_events(branches[b].lower, branches[b].slot);
    }
    for (size_t k = 0; k < node_count; ++k) {
      nodelet* node = nodes[k];
      if (node->type != 'i') continue;
      const long p = pops[k];
      node->pop = node->next->pop = node->next->next->pop = p;
      node->actualpop = node->next->actualpop = node->next->next->actualpop = p;
    }
    for (size_t b = 0; b < branch_count; ++b) {
      const migmove_branch& br = branches[b];
      const long c = counts ? counts[b] : br.count;
      if (c == 0) continue;
      const long f = firsts ? firsts[b] : br.first;
      insert_migr_node(w, br.lower, br.slot, events.data() + f, c);
      br.lower->length = lengths[b];
      if (!restore) continue;
      long i = f;
      for (nodelet* q = br.lower->back; is_event(q); q = q->next->back)
        showtop(q)->tyme = events[static_cast<size_t>(i++)].time;
    }
    fix_root_pop(w, crawlback(w->root->next));
    construct_tymelist_updated(w);
    return;
  }
  s->old_length.resize(s->branches.size());
  for (size_t b = 0; b < s->branches.size(); ++b) {
    s->old_length[b] = s->branches[b].lower->length;  // the insertion below changes it
    remove_events(s->branches[b].lower, s->branches[b].slot);
  }
  for (size_t k = 0; k < s->nodes.size(); ++k) {
    nodelet* node = s->nodes[k];
    if (node->type == 'i') set_pop(node, pop[k], pop[k]);
  }
  for (size_t b = 0; b < s->branches.size(); ++b) {
    const migmove_branch& br = s->branches[b];
    const long f = first ? (*first)[b] : br.first;
    const long c = count ? (*count)[b] : br.count;
    if (c > 0) insert_migr_node(w, br.lower, br.slot, events.data() + f, c);
    br.lower->length = s->old_length[b];
    if (!restore) continue;
    // An event's time is set as the time below it plus the distance, which
    // can differ from the time read by an ulp: the history put back keeps
    // its times exactly.
    long i = f;
    for (nodelet* q = br.lower->back; is_event(q); q = q->next->back)
      showtop(q)->tyme = events[static_cast<size_t>(i++)].time;
  }
  fix_root_pop(w, crawlback(w->root->next));
  construct_tymelist_updated(w);
}

// ln P(G|params) of the proposed history (new_pop, new_events) without
// writing it into the genealogy. The rebuilt time list would hold the
// chain's tips, coalescences and root in their present order (the update
// keeps every time) with the proposed events merged in, and the density
// reads only its statistics: per population the sums of dt n (n - 1) and
// dt n over the intervals of entries 1 .. used-2, the coalescences in each
// population and the migrations of each route. They are formed here as the
// rebuild forms them, term for term in the same order, with each event at
// the time the genealogy would give it (the time below plus the distance
// up to it), so the value is the written genealogy's bit for bit. Entries
// of one age may come in either order: the interval between them is 0 and
// adds exactly nothing. False when the chain's list is not one this can
// read (not described by its statistics, or not the genealogy the update
// walked): the caller then writes the history and asks the list.
// The statistics of the proposed history's time list into proposed_list
// (N: the number of populations when compiled, the sums then kept in
// registers, else 0 and s->numpop; the same sums in the same order).
template <long N>
bool proposed_statistics(const timelist* tl, migmove* s) {
  const long np = N > 0 ? N : s->numpop;
  const long count = static_cast<long>(s->nodes.size());
  const long events = static_cast<long>(s->new_events.size());
  // the proposed events' times as insert_migr_node sets them, branch by branch
  s->new_age.resize(static_cast<size_t>(events));
  s->event_order.resize(static_cast<size_t>(events));
  for (size_t b = 0; b < s->branches.size(); ++b) {
    double below = s->branches[b].lower->tyme;
    const long f = s->new_first[b], c = s->new_count[b];
    for (long i = f; i < f + c; ++i) {
      below = below + (s->new_events[static_cast<size_t>(i)].time - below);
      s->new_age[static_cast<size_t>(i)] = below;
    }
  }
  for (long i = 0; i < events; ++i) s->event_order[static_cast<size_t>(i)] = i;
  const double* age_of = s->new_age.data();
  const long* order = s->event_order.data();
  std::sort(s->event_order.begin(), s->event_order.end(),
            [age_of](long a, long b) { return age_of[a] < age_of[b]; });

  const long n = count + 1 + events;  // entries of the rebuilt list: nodes, root, events
  timelist& list = s->proposed_list;
  list.numpop = np;
  list.used = n;
  list.exposure.assign(static_cast<size_t>(2 * np), 0.0);
  list.event_count.assign(static_cast<size_t>(np * np), 0.0);
  double pair_acc[N > 0 ? N : 1] = {}, line_acc[N > 0 ? N : 1] = {};
  long count_acc[N > 0 ? N : 1] = {};
  if (N == 0) s->lineage_count.assign(static_cast<size_t>(np), 0);
  double* pair = N > 0 ? pair_acc : list.exposure.data();
  double* line = N > 0 ? line_acc : list.exposure.data() + np;
  long* lineages = N > 0 ? count_acc : s->lineage_count.data();
  double* tally = list.event_count.data();
  long k = 0;
  double previous = 0.0;
  // The interval that ends at entry k of the merged list.
  // An interval of no length (tips of one age) adds exactly nothing: its
  // products are zeros, and a sum that starts at +0 stays as it is when a
  // zero is added.
  auto interval = [&](double age) {
    if (k >= 1 && k < n - 1) {
      const double dt = age - previous;
      if (dt == 0.0) return true;
      for (long j = 0; j < np; ++j) {
        const double nj = static_cast<double>(lineages[j]);
        pair[j] += dt * (nj * (nj - 1.0));
        line[j] += dt * nj;
      }
      return true;
    }
    return false;
  };
  long next = 0;  // next proposed event in time order, at next_age (+inf: none left)
  double next_age = events > 0 ? age_of[order[0]] : HUGE_VAL;
  long nodes_seen = 0;
  const timelist_entry* entries = tl->entries.data();
  for (long i = 0; i < tl->used; ++i) {
    const timelist_entry& e = entries[i];
    const nodelet* node = e.eventnode;
    if (node->type == 'm') continue;  // the history being replaced
    while (next_age < e.age) {
      const migr_table_entry& m = s->new_events[static_cast<size_t>(order[next])];
      if (interval(next_age)) tally[m2mmm(m.pop_above, m.pop_below, np)] += 1.0;
      lineages[m.pop_below] -= 1;
      lineages[m.pop_above] += 1;
      previous = next_age;
      ++k;
      next_age = ++next < events ? age_of[order[next]] : HUGE_VAL;
    }
    ++nodes_seen;
    switch (node->type) {
      case 't':
        interval(e.age);
        lineages[node->actualpop] += 1;
        break;
      case 'i': {
        if (node->number < 0 || node->number >= count) return false;
        const long at = s->index_of_number[static_cast<size_t>(node->number)];
        if (at < 0 || s->nodes[static_cast<size_t>(at)] != node) return false;
        const long pop = s->new_pop[static_cast<size_t>(at)];
        if (interval(e.age)) tally[pop] += 1.0;
        lineages[pop] -= 1;
        break;
      }
      case 'r':
        if (i != tl->used - 1 || next != events) return false;
        interval(e.age);
        break;
      default:
        return false;
    }
    previous = e.age;
    ++k;
  }
  if (nodes_seen != count + 1 || k != n) return false;
  if (N > 0)
    for (long j = 0; j < np; ++j) {
      list.exposure[static_cast<size_t>(j)] = pair[j];
      list.exposure[static_cast<size_t>(np + j)] = line[j];
    }
  list.stamp = list.exposure_stamp = 1;  // its statistics describe it
  return true;
}

// ln P(G|params) of the proposed history (new_pop, new_events) without
// writing it into the genealogy. The rebuilt time list would hold the
// chain's tips, coalescences and root in their present order (the update
// keeps every time) with the proposed events merged in, and the density
// reads only its statistics: per population the sums of dt n (n - 1) and
// dt n over the intervals of entries 1 .. used-2, the coalescences in each
// population and the migrations of each route. They are formed here as the
// rebuild forms them, term for term in the same order, with each event at
// the time the genealogy would give it (the time below plus the distance
// up to it), so the value is the written genealogy's bit for bit. Entries
// of one age may come in either order: the interval between them is 0 and
// adds exactly nothing. False when the chain's list is not one this can
// read (not described by its statistics, or not the genealogy the update
// walked): the caller then writes the history and asks the list.
bool proposed_density(world* w, migmove* s, double* out) {
  const timelist* tl = w->treetimes;
  const long np = s->numpop;
  if (!bookkeeping_speedups || tl == nullptr || tl->stamp == 0 || tl->exposure_stamp != tl->stamp ||
      tl->numpop != np || static_cast<long>(s->index_of_number.size()) != static_cast<long>(s->nodes.size()))
    return false;
  bool ok = false;
  switch (np) {
    case 2: ok = proposed_statistics<2>(tl, s); break;
    case 3: ok = proposed_statistics<3>(tl, s); break;
    case 4: ok = proposed_statistics<4>(tl, s); break;
    default: ok = proposed_statistics<0>(tl, s); break;
  }
  if (!ok) return false;
  const probg_scales sc = probg_chain_scales(w);
  *out = probg_treetimes_core(&s->proposed_list, w->param0.data(), np, w->bayes->rate_on, w->species, 0, &sc);
  return true;
}

// The proposed history as the current one after it was written: its events
// with the times insert_migr_node gave them (new_age, from
// proposed_statistics), branch by branch where the draw put them.
void adopt_proposed_events(migmove* s) {
  const size_t events = s->new_events.size();
  s->old_events.resize(events);
  const migr_table_entry* drawn = s->new_events.data();
  const double* age = s->new_age.data();
  migr_table_entry* held = s->old_events.data();
  for (size_t i = 0; i < events; ++i) {
    held[i] = drawn[i];
    held[i].time = age[i];
  }
  migmove_branch* branches = s->branches.data();
  const long* first = s->new_first.data();
  const long* count = s->new_count.data();
  for (size_t b = 0; b < s->branches.size(); ++b) {
    branches[b].first = first[b];
    branches[b].count = count[b];
  }
}

double free_lnprior(world* w, const migmove* s) {
  double sum = 0.0;
  for (long t : s->free_targets) sum += log_prior_1[static_cast<size_t>(t)](w, t, w->param0[static_cast<size_t>(t)]);
  return sum;
}

void set_migration(world* w, const migmove* s, const std::vector<double>& values) {
  bayes* b = w->bayes;
  for (size_t i = 0; i < s->free_targets.size(); ++i)
    bayes_set_param(w->param0.data(), s->free_targets[i], b->matrix_ordered, w->numpop, values[i]);
  precalc_world(w);
}

}  // namespace

void free_migmove(world* w) {
  delete w->migmove;
  w->migmove = nullptr;
}

int migmove_applies(const world* w) {
  if (w == nullptr || w->bayes == nullptr || w->root == nullptr || w->treetimes == nullptr) return 0;
  if (w->numpop < 2 || w->has_speciation || w->has_unassigned) return 0;
  if (timeparams_active(w)) return 0;
  const std::string& m = w->wopt->custm2;
  for (char c : m)
    if (divergence_letter(c)) return 0;
  const bayes* b = w->bayes;
  for (long i = w->numpop; i < w->numpop2 && i < b->numparams; ++i)
    if (b->map[i].target == i) return 1;
  return 0;
}

namespace {

// Rates and tables of a rate set given as a matrix, for the parts below.
void set_rates(migmove* s, const std::vector<double>& rates) {
  long n = 1;
  while (n * n < static_cast<long>(rates.size())) ++n;
  s->numpop = n;
  store_rates(s, n, [&](long j, long k) { return rates[static_cast<size_t>(j * n + k)]; });
}

}  // namespace

bool migmove_draw_branch(migmove* s, const std::vector<double>& rates, long low, long high, double t_low,
                         double t_high, long limit, std::vector<migr_table_entry>* events) {
  set_rates(s, rates);
  s->columns_to.resize(static_cast<size_t>(s->numpop));
  s->columns_ready.assign(static_cast<size_t>(s->numpop), 0);
  s->new_events.clear();
  const bool ok = draw_path(s, low, high, t_low, t_high, limit);
  *events = s->new_events;
  return ok;
}

void migmove_transition(migmove* s, const std::vector<double>& rates, double t, std::vector<double>* P) {
  set_rates(s, rates);
  P->assign(rates.size(), 0.0);
  transition_matrix(s, t, P->data());
}

double migmove_history_logdensity(world* w) {
  if (w->numpop < 2) return 0.0;
  migmove* s = scratch_of(w);
  collect_genealogy(w, s);
  fill_rates(w, s);
  const double log_tips = prune(s);
  return history_logdensity(s, s->old_pop, s->old_events, nullptr, nullptr, log_tips);
}

bool migmove_kept_walk_is_current(world* w, bool* kept) {
  migmove* s = scratch_of(w);
  *kept = migmove_speedups && collected_is_current(w, s);
  if (!*kept) return true;
  migmove fresh;
  fresh.numpop = s->numpop;
  collect_genealogy_fast(w, &fresh);
  if (fresh.nodes != s->nodes || fresh.child_a != s->child_a || fresh.child_b != s->child_b ||
      fresh.old_pop != s->old_pop || fresh.index_of_number != s->index_of_number ||
      fresh.branches.size() != s->branches.size() || fresh.old_events.size() != s->old_events.size())
    return false;
  for (size_t b = 0; b < s->branches.size(); ++b) {
    const migmove_branch &x = fresh.branches[b], &y = s->branches[b];
    if (x.lower != y.lower || x.slot != y.slot || x.child != y.child || x.parent != y.parent || x.first != y.first ||
        x.count != y.count || !same_bits(x.t_low, y.t_low) || !same_bits(x.t_high, y.t_high))
      return false;
  }
  for (size_t i = 0; i < s->old_events.size(); ++i) {
    const migr_table_entry &x = fresh.old_events[i], &y = s->old_events[i];
    if (x.pop_above != y.pop_above || x.pop_below != y.pop_below || !same_bits(x.time, y.time) || x.type != y.type)
      return false;
  }
  return true;
}

double migmove_drawn_logdensity(world* w, double* listed, bool* read) {
  migmove* s = scratch_of(w);
  *read = false;
  collect_genealogy(w, s);
  fill_rates(w, s);
  const double tips = prune(s);
  if (!std::isfinite(tips) || !draw_history(s, genealogy_event_limit(w->numpop))) return std::nan("");
  *read = proposed_density(w, s, listed);
  write_history(w, s, s->new_pop, s->new_events, &s->new_first, &s->new_count);
  w->migration_count = static_cast<long>(s->new_events.size());
  return probg_treetimes(w);
}

int migmove_update(world* w) {
  migmove* s = scratch_of(w);
  bayes* b = w->bayes;
  find_free_targets(w, s);
  if (s->free_targets.empty()) return 0;
  s->tried++;
  const double lnG_old = probg_treetimes(w);
  b->lnpgparam = lnG_old;
  w->probg = lnG_old;
  // the step: every free M times one factor, inside its prior bounds
  const double factor = std::exp(kLogStep * (randum() - 0.5));
  std::vector<double>& values = s->values;
  std::vector<double>& previous = s->previous;
  values.resize(s->free_targets.size());
  previous.resize(s->free_targets.size());
  for (size_t i = 0; i < s->free_targets.size(); ++i) {
    const long t = s->free_targets[i];
    previous[i] = w->param0[static_cast<size_t>(t)];
    values[i] = previous[i] * factor;
    if (!(values[i] >= b->min[t] && values[i] <= b->max[t])) return 0;
  }
  collect_genealogy(w, s);
  const double prior_old = free_lnprior(w, s);
  fill_rates(w, s);
  const double q_old = history_logdensity(s, s->old_pop, s->old_events, nullptr, nullptr, prune(s));

  set_migration(w, s, values);
  const double prior_new = free_lnprior(w, s);
  fill_rates(w, s);
  const double tips_new = prune(s);
  double q_new = 0.0;  // fast path: summed by the draw
  const bool drawn = std::isfinite(tips_new) &&
                     draw_history(s, genealogy_event_limit(w->numpop), tips_new, migmove_speedups ? &q_new : nullptr);
  if (drawn) {
    if (!migmove_speedups)
      q_new = history_logdensity(s, s->new_pop, s->new_events, &s->new_first, &s->new_count, tips_new);
    // Fast path: the proposed history's density from the time list it
    // would have, so that a rejected history is never written (nor the
    // current one written back).
    double lnG_new = 0.0;
    const bool written = !(migmove_speedups && proposed_density(w, s, &lnG_new));
    if (written) {
      write_history(w, s, s->new_pop, s->new_events, &s->new_first, &s->new_count);
      lnG_new = probg_treetimes(w);
    }
    const double jacobian = static_cast<double>(s->free_targets.size()) * std::log(factor);
    const double a = lnG_new - lnG_old + prior_new - prior_old + q_old - q_new + jacobian;
    if (a >= 0.0 || a > std::log(randum())) {
      if (!written) {
        write_history(w, s, s->new_pop, s->new_events, &s->new_first, &s->new_count);
        lnG_new = probg_treetimes(w);  // the same value, from the list now rebuilt
      }
      if (migmove_speedups) {
        // the walk is kept: the accepted history, read back from the
        // genealogy, or, when it was decided from the list, the proposed
        // events at the times the genealogy now holds (what reading them
        // back gives)
        for (size_t k = 0; k < s->nodes.size(); ++k) s->old_pop[k] = s->nodes[k]->pop;
        if (written) {
          read_events(s);
        } else {
          adopt_proposed_events(s);
        }
        remember_walk(w, s);
      }
      s->accepted++;
      w->migration_count = static_cast<long>(s->new_events.size());
      b->lnpgparam = lnG_new;
      w->probg = lnG_new;
      w->lnprior = bayes_lnprior(w);
      return 1;
    }
    if (written) write_history(w, s, s->old_pop, s->old_events, nullptr, nullptr, true);
  }
  set_migration(w, s, previous);
  b->lnpgparam = lnG_old;
  w->probg = lnG_old;
  return 0;
}

long parameter_update(world* w) {
  const double share = w->wopt->migmove_share;
  if (share > 0.0 && migmove_applies(w) && randum() < share) return migmove_update(w);
  return bayes_update(w);
}
