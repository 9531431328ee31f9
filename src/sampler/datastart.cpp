// The start from the data: distances, the UPGMA genealogy, its populations
// and times, and the start values of Theta and M.
#include "sampler/datastart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bayes/bayes.h"
#include "config/custom_migration.h"
#include "config/options.h"
#include "data/likelihood.h"
#include "data/mutationmodel.h"
#include "foundation/paramvector.h"
#include "foundation/watterson.h"
#include "sampler/startgenealogy.h"
#include "sampler/tree.h"
#include "sampler/usertree.h"
#include "sampler/world.h"

namespace {

// A differing share at or above this is treated as saturated: the corrected
// distance would be infinite.
constexpr double saturation = 0.98;

// Corrected distance of a differing share p under the K-state symmetric
// model (Jukes-Cantor for K = 4).
double corrected(double p, double states) {
  if (states < 2.0) states = 2.0;
  const double b = (states - 1.0) / states;
  const double q = std::min(p, saturation * b);
  return -b * std::log(1.0 - q / b);
}

// The states a tip allows in one cell of `count` values (those within half
// of the largest, so that sequencing-error terms do not count as allowed).
// Returns the number allowed; the mask has bit s for state s (count <= 64).
int allowed_states(const double* cell, long count, unsigned long long* mask) {
  double top = 0.0;
  for (long s = 0; s < count; ++s) top = std::max(top, cell[s]);
  *mask = 0;
  if (!(top > 0.0)) return 0;
  int k = 0;
  for (long s = 0; s < count && s < 64; ++s)
    if (cell[s] > 0.5 * top) {
      *mask |= 1ULL << s;
      ++k;
    }
  return k;
}

// Column of site pattern j of a sequence sublocus (the SNP's own column for 'u').
long pattern_column(const mutationmodel& m, long j) { return m.datatype == 'u' ? 5 * j : j; }

const double* sequence_cell(const nodelet* tip, long slot, const mutationmodel& m, long j) {
  const long categs = m.numcategs > 0 ? m.numcategs : 1;
  const std::vector<double>& x = tip->x[static_cast<size_t>(slot)];
  const size_t at = static_cast<size_t>(pattern_column(m, j) * categs * 4);
  return at + 4 <= x.size() ? &x[at] : nullptr;
}

long first_sublocus(const world* w) {
  return w->locus < static_cast<long>(w->firstsublocus.size()) ? w->firstsublocus[w->locus] : 0;
}
long sublocus_count(const world* w) {
  return w->locus < static_cast<long>(w->sublocicount.size()) ? w->sublocicount[w->locus] : 0;
}

// Distance of two tips, or -1 without comparable data.
double pair_distance(world* w, const nodelet* a, const nodelet* b) {
  const long first = first_sublocus(w), count = sublocus_count(w);
  double seq_diff = 0.0, seq_sites = 0.0;
  double allele_diff = 0.0, allele_loci = 0.0, allele_states = 2.0;
  double sq_diff = 0.0, sq_loci = 0.0;
  for (long s = first; s < first + count; ++s) {
    const mutationmodel& m = w->mutationmodels[static_cast<size_t>(s)];
    const long slot = s - first;
    if (slot >= static_cast<long>(a->x.size()) || slot >= static_cast<long>(b->x.size())) continue;
    if (is_sequence_type(m.datatype)) {
      for (long j = 0; j < m.numpatterns; ++j) {
        const double* ca = sequence_cell(a, slot, m, j);
        const double* cb = sequence_cell(b, slot, m, j);
        if (ca == nullptr || cb == nullptr) continue;
        unsigned long long ma, mb;
        const int ka = allowed_states(ca, 4, &ma), kb = allowed_states(cb, 4, &mb);
        // a missing base (all four allowed) says nothing
        if (ka == 0 || kb == 0 || ka == 4 || kb == 4) continue;
        const double wgt = m.aliasweight.size() > static_cast<size_t>(j) ? m.aliasweight[static_cast<size_t>(j)] : 1.0;
        if (!(wgt > 0.0)) continue;
        const int shared = __builtin_popcountll(ma & mb);
        seq_diff += wgt * (1.0 - static_cast<double>(shared) / (ka * kb));
        seq_sites += wgt;
      }
    } else if (m.datatype == 'a' || m.datatype == 'm') {
      const std::vector<double>& xa = a->x[static_cast<size_t>(slot)];
      const std::vector<double>& xb = b->x[static_cast<size_t>(slot)];
      const long states = std::min<long>({m.numallelestates, static_cast<long>(xa.size()), static_cast<long>(xb.size())});
      if (states < 1) continue;
      if (m.datatype == 'a') {
        if (states > 64) continue;
        unsigned long long ma, mb;
        const int ka = allowed_states(xa.data(), states, &ma), kb = allowed_states(xb.data(), states, &mb);
        if (ka == 0 || kb == 0 || ka == states || kb == states) continue;
        allele_diff += 1.0 - static_cast<double>(__builtin_popcountll(ma & mb)) / (ka * kb);
        allele_loci += 1.0;
        allele_states = std::max(allele_states, static_cast<double>(states));
      } else {
        // one repeat state each; a missing repeat number allows them all
        long ra = -1, rb = -1, na = 0, nb = 0;
        for (long r = 0; r < states; ++r) {
          if (xa[static_cast<size_t>(r)] > 0.5) { ra = r; ++na; }
          if (xb[static_cast<size_t>(r)] > 0.5) { rb = r; ++nb; }
        }
        if (na != 1 || nb != 1) continue;
        sq_diff += static_cast<double>((ra - rb) * (ra - rb));
        sq_loci += 1.0;
      }
    } else if (m.datatype == 'b') {
      const std::vector<double>& xa = a->x[static_cast<size_t>(slot)];
      const std::vector<double>& xb = b->x[static_cast<size_t>(slot)];
      if (xa.empty() || xb.empty()) continue;
      const double d = xa[0] - xb[0];
      if (!std::isfinite(d)) continue;
      sq_diff += d * d;
      sq_loci += 1.0;
    }
  }
  if (seq_sites > 0.0) return corrected(seq_diff / seq_sites, 4.0);
  if (allele_loci > 0.0) return corrected(allele_diff / allele_loci, allele_states);
  if (sq_loci > 0.0) return sq_diff / sq_loci;
  return -1.0;
}

// Top nodelet of the node above a top nodelet (null below the root).
nodelet* parent_of(const nodelet* p) { return p->back == nullptr ? nullptr : showtop(p->back); }

// Every node below the root: its top nodelets, children before parents.
void collect_nodes(nodelet* p, std::vector<nodelet*>* out) {
  if (p->type == 'i') {
    collect_nodes(p->next->back, out);
    collect_nodes(p->next->next->back, out);
  } else if (p->type == 'm' || p->type == 'd') {
    collect_nodes(p->next->back, out);
  }
  out->push_back(p);
}

void set_node_time(nodelet* top, double t) {
  nodelet* q = top;
  do {
    q->tyme = t;
    q = q->next;
  } while (q != top);
}

// Whether the parameter at `pos` may be set from the data: estimated freely
// or in a group (not fixed at 0).
bool settable(const world* w, long pos) {
  const std::string& c = w->wopt->custm2;
  return pos >= static_cast<long>(c.size()) || c[static_cast<size_t>(pos)] != '0';
}

void clamp_into_prior(world* w, long pos, double* value) {
  if (w->bayes == nullptr || pos >= w->bayes->numparams) return;
  const double lo = w->bayes->min[pos], hi = w->bayes->max[pos];
  if (*value < lo) *value = lo;
  if (*value > hi) *value = hi;
}

// Theta start values: Watterson's estimator per population where the data
// allow it, else the genealogy's coalescent estimate (times in mutations).
void set_start_thetas(world* w, long n, const genealogy_summary& s) {
  const long np = w->numpop;
  std::vector<double> watt;
  population_watterson(w, n, &watt);
  double pooled_pairs = 0.0, pooled_coal = 0.0;
  for (long p = 0; p < np; ++p) {
    pooled_pairs += s.pair_time[p];
    pooled_coal += s.coalescences[p];
  }
  for (long p = 0; p < np; ++p) {
    double theta = watt[p];
    if (!(theta > 0.0) && s.coalescences[p] > 0.0 && s.pair_time[p] > 0.0)
      theta = s.pair_time[p] / s.coalescences[p];
    if (!(theta > 0.0) && pooled_coal > 0.0 && pooled_pairs > 0.0) theta = pooled_pairs / pooled_coal;
    if (!(theta > 0.0)) continue;  // nothing to go by: the value set before stays
    clamp_into_prior(w, p, &theta);
    if (theta > 0.0) w->param0[p] = theta;
  }
}

// M start values from the events and lineage times of the genealogy.
void set_start_migrations(world* w, const genealogy_summary& s) {
  const long np = w->numpop;
  for (long to = 0; to < np; ++to) {
    if (!(s.lineage_time[to] > 0.0)) continue;
    for (long from = 0; from < np; ++from) {
      if (from == to) continue;
      const long pos = mm2m(from, to, np);
      if (!settable(w, pos)) continue;
      double m = std::max(s.migrations[pos], 0.5) / s.lineage_time[to];
      clamp_into_prior(w, pos, &m);
      if (m > 0.0) w->param0[pos] = m;
    }
  }
}

void set_start_divergences(world* w, const genealogy_summary& s) {
  if (w->nspecies <= 0 || s.divergence_times.empty()) return;
  double mean = 0.0;
  for (double t : s.divergence_times) mean += t;
  mean /= static_cast<double>(s.divergence_times.size());
  const long base = w->numpop2 + ((w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0);
  for (long k = 0; k < w->nspecies; ++k) {
    const long pos = base + 2 * k;
    if (pos >= static_cast<long>(w->param0.size())) break;
    double d = mean;
    clamp_into_prior(w, pos, &d);
    w->param0[pos] = d;
  }
}

bool default_method(const options* opt, int group) {
  return opt != nullptr && opt->startparam[group].method == STARTPARAM_DEFAULT;
}

// The start values of the default groups from the genealogy, then the
// prior bounds and the custom-migration constraints.
void start_values_from(world* w, options* opt, long n, bool thetas_first) {
  genealogy_summary s;
  summarize_genealogy(w, &s);
  if (thetas_first && default_method(opt, GROUP_THETA)) set_start_thetas(w, n, s);
  if (default_method(opt, GROUP_MIG) && w->numpop > 1) set_start_migrations(w, s);
  if (default_method(opt, GROUP_SPLIT)) set_start_divergences(w, s);
  if (w->bayes != nullptr) bayes_check_and_fix_param(w);
  synchronize_param(w, opt);
}

}  // namespace

bool start_from_data(const options* opt) {
  return opt != nullptr && !opt->useroldtree && !opt->randomtree && !opt->distfile;
}

void tip_distances(world* w, long n, std::vector<double>* dist) {
  dist->assign(static_cast<size_t>(n * n), 0.0);
  for (long i = 0; i < n; ++i)
    for (long j = i + 1; j < n; ++j) {
      const double d = pair_distance(w, w->nodep[i], w->nodep[j]);
      (*dist)[static_cast<size_t>(i * n + j)] = d;
      (*dist)[static_cast<size_t>(j * n + i)] = d;
    }
}

bool upgma(const std::vector<double>& dist, long n, std::vector<long>* left, std::vector<long>* right,
           std::vector<double>* height) {
  left->clear();
  right->clear();
  height->clear();
  if (n < 2) return false;
  std::vector<double> d(dist);
  double known = 0.0, count = 0.0;
  for (long i = 0; i < n; ++i)
    for (long j = i + 1; j < n; ++j)
      if (d[static_cast<size_t>(i * n + j)] >= 0.0) {
        known += d[static_cast<size_t>(i * n + j)];
        count += 1.0;
      }
  if (count == 0.0) return false;
  const double fill = known / count;
  for (double& x : d)
    if (x < 0.0) x = fill;
  std::vector<long> id(n), size(n, 1);
  std::vector<char> alive(n, 1);
  for (long i = 0; i < n; ++i) id[i] = i;
  // nearest neighbour of every row; merged clusters are averages, so only
  // the rows that pointed at a merged cluster need a new search
  std::vector<long> nearest(n, -1);
  auto search = [&](long i) {
    long best = -1;
    for (long j = 0; j < n; ++j)
      if (j != i && alive[j] && (best < 0 || d[static_cast<size_t>(i * n + j)] < d[static_cast<size_t>(i * n + best)]))
        best = j;
    nearest[i] = best;
  };
  for (long i = 0; i < n; ++i) search(i);
  for (long step = 0; step < n - 1; ++step) {
    long a = -1;
    for (long i = 0; i < n; ++i)
      if (alive[i] && nearest[i] >= 0 &&
          (a < 0 || d[static_cast<size_t>(i * n + nearest[i])] < d[static_cast<size_t>(a * n + nearest[a])]))
        a = i;
    const long b = nearest[a];
    left->push_back(id[a]);
    right->push_back(id[b]);
    height->push_back(0.5 * d[static_cast<size_t>(a * n + b)]);
    const double sa = static_cast<double>(size[a]), sb = static_cast<double>(size[b]);
    for (long k = 0; k < n; ++k) {
      if (!alive[k] || k == a || k == b) continue;
      const double v = (sa * d[static_cast<size_t>(a * n + k)] + sb * d[static_cast<size_t>(b * n + k)]) / (sa + sb);
      d[static_cast<size_t>(a * n + k)] = d[static_cast<size_t>(k * n + a)] = v;
    }
    alive[b] = 0;
    size[a] += size[b];
    id[a] = n + step;
    for (long k = 0; k < n; ++k)
      if (alive[k] && (k == a || nearest[k] == a || nearest[k] == b)) search(k);
  }
  return true;
}

void population_watterson(world* w, long n, std::vector<double>* theta) {
  const long np = w->numpop;
  theta->assign(static_cast<size_t>(np), -1.0);
  const long first = first_sublocus(w), count = sublocus_count(w);
  std::vector<long> copies(np, 0);
  for (long i = 0; i < n; ++i)
    if (w->nodep[i]->pop >= 0 && w->nodep[i]->pop < np) ++copies[w->nodep[i]->pop];
  double sites = 0.0;
  std::vector<double> segregating(np, 0.0);
  for (long s = first; s < first + count; ++s) {
    const mutationmodel& m = w->mutationmodels[static_cast<size_t>(s)];
    if (!is_sequence_type(m.datatype)) continue;
    sites += static_cast<double>(m.numsites);
    for (long j = 0; j < m.numpatterns; ++j) {
      const double wgt = m.aliasweight.size() > static_cast<size_t>(j) ? m.aliasweight[static_cast<size_t>(j)] : 1.0;
      if (!(wgt > 0.0)) continue;
      // a site segregates in p when no base fits every known copy of p
      std::vector<unsigned long long> common(np, 0xF);
      for (long i = 0; i < n; ++i) {
        const nodelet* tip = w->nodep[i];
        if (tip->pop < 0 || tip->pop >= np || s - first >= static_cast<long>(tip->x.size())) continue;
        const double* cell = sequence_cell(tip, s - first, m, j);
        if (cell == nullptr) continue;
        unsigned long long mask;
        const int k = allowed_states(cell, 4, &mask);
        if (k == 0 || k == 4) continue;
        common[tip->pop] &= mask;
      }
      for (long p = 0; p < np; ++p)
        if (common[p] == 0) segregating[p] += wgt;
    }
  }
  if (!(sites > 0.0)) return;
  for (long p = 0; p < np; ++p) {
    if (copies[p] < 2) continue;
    // half a segregating site where none was seen keeps Theta above 0
    const double S = std::max(segregating[p], 0.5);
    (*theta)[p] = S * watterson(1, copies[p]) / sites;  // S / a_n per site
  }
}

void summarize_genealogy(world* w, genealogy_summary* s) {
  const long np = w->numpop;
  s->coalescences.assign(static_cast<size_t>(np), 0.0);
  s->pair_time.assign(static_cast<size_t>(np), 0.0);
  s->lineage_time.assign(static_cast<size_t>(np), 0.0);
  s->migrations.assign(static_cast<size_t>(np * np), 0.0);
  s->divergence_times.clear();
  if (w->root == nullptr || w->root->next->back == nullptr) return;
  std::vector<nodelet*> nodes;
  collect_nodes(crawlback(w->root->next), &nodes);
  // lineage count changes per population: +1 where a branch starts, -1 where it ends
  std::vector<std::vector<std::pair<double, int>>> changes(static_cast<size_t>(np));
  for (nodelet* p : nodes) {
    if (p->type == 'i' && p->pop >= 0 && p->pop < np) s->coalescences[p->pop] += 1.0;
    if (p->type == 'm' && p->pop != p->actualpop) s->migrations[mm2m(p->pop, p->actualpop, np)] += 1.0;
    if (p->type == 'd') s->divergence_times.push_back(p->tyme);
    nodelet* up = parent_of(p);
    if (up == nullptr || up->type == 'r') continue;
    const long pop = p->pop;
    if (pop < 0 || pop >= np) continue;
    changes[pop].push_back({p->tyme, +1});
    changes[pop].push_back({up->tyme, -1});
  }
  for (long p = 0; p < np; ++p) {
    auto& c = changes[p];
    std::sort(c.begin(), c.end());
    double k = 0.0, last = 0.0;
    for (const auto& [t, delta] : c) {
      if (k > 0.0 && t > last) {
        s->pair_time[p] += k * (k - 1.0) * (t - last);
        s->lineage_time[p] += k * (t - last);
      }
      k += delta;
      last = t;
    }
  }
}

bool data_start_genealogy(world* w, options* opt, long n) {
  if (n < 2) return false;
  std::vector<double> dist;
  tip_distances(w, n, &dist);
  std::vector<long> left, right;
  std::vector<double> height;
  if (!upgma(dist, n, &left, &right, &height)) return false;

  // The UPGMA nodes on the table's interior nodes, a node never below its
  // children; identical copies still get a short positive branch.
  double top = 0.0;
  for (long i = 0; i < n; ++i) top = std::max(top, w->nodep[i]->tyme);
  for (double h : height) top = std::max(top, h);
  const double step = (top > 0.0 ? top : 1.0) * 1e-4 / static_cast<double>(n);
  std::vector<double> age(static_cast<size_t>(2 * n - 1), 0.0);
  for (long i = 0; i < n; ++i) age[i] = w->nodep[i]->tyme;
  for (long k = 0; k < n - 1; ++k) {
    const long node = n + k;
    const double floor = std::max(age[left[k]], age[right[k]]) + step;
    age[node] = std::max(height[k], floor);
    nodelet* top_nodelet = w->nodep[node];
    set_ring(top_nodelet, age[node], 0);
    auto child = [&](long c) { return w->nodep[c]; };
    hang(top_nodelet->next, child(left[k]));
    hang(top_nodelet->next->next, child(right[k]));
  }
  nodelet* mrca = w->nodep[2 * n - 2];
  hang(w->root->next, mrca);
  set_ring(w->root, mrca->tyme + 10000.0, 0);
  sankoff(w);
  mrca = crawlback(w->root->next);
  set_top(w, mrca);

  // Start Thetas (cold chain, default method), then the scale under which
  // the coalescent with those Thetas fits the genealogy best.
  genealogy_summary s;
  summarize_genealogy(w, &s);
  if (w->cold && default_method(opt, GROUP_THETA)) {
    set_start_thetas(w, n, s);
    if (w->bayes != nullptr) bayes_check_and_fix_param(w);
    synchronize_param(w, opt);
  }
  double expected = 0.0, coalescences = 0.0;
  for (long p = 0; p < w->numpop; ++p) {
    coalescences += s.coalescences[p];
    if (w->param0[p] > 0.0) expected += s.pair_time[p] / w->param0[p];
  }
  const double scale = expected > 0.0 ? coalescences / expected : 1.0;
  std::vector<nodelet*> nodes;
  collect_nodes(mrca, &nodes);
  for (nodelet* p : nodes) {
    if (p->type == 't') continue;
    double floor = 0.0;
    if (p->type == 'i') floor = std::max(p->next->back->tyme, p->next->next->back->tyme);
    else floor = p->next->back->tyme;
    set_node_time(p, std::max(p->tyme * scale, floor + step * scale));
  }
  set_ring(w->root, mrca->tyme + 10000.0, mrca->pop);
  for (nodelet* p : nodes)
    if (p->type != 't') p->dirty = 1;

  if (w->cold) start_values_from(w, opt, n, false);
  return true;
}

void data_start_parameters(world* w, options* opt, long n) {
  if (!w->cold) return;
  start_values_from(w, opt, n, true);
}
