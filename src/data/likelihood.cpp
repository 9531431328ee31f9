// Conditional-likelihood blocks, tip vectors, routine tables, the update of
// dirty nodes and the root terms of every data type.
#include "data/likelihood.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "data/kernels.h"
#include "data/kernels_simd.h"
#include "data/matrix_cache.h"
#include "data/mutationmodel.h"
#include "data/root_bound.h"
#include "data/vector_log.h"
#include "sampler/tree_errors.h"

std::vector<nuview_fn> nuview;
std::vector<pseudonuv_fn> pseudonuv;
std::vector<prob_micro_fn> prob_micro;
bool likelihood_speedups = true;
bool likelihood_tip_forms = true;
bool likelihood_sibling_halves = true;
bool likelihood_one_category_path = true;
// Off by default: it saves the node recomputations after an accept (3% of a
// step's instructions at 8+8 tips, 1% at 64+64) but every combination of
// every proposal then writes a block that is not in the first-level cache
// (1.8 times the write misses at 8+8, 4 times at 64+64), which costs more
// time than it saves.
bool likelihood_adopt_blocks = false;
bool likelihood_verify_sibling_halves = false;
bool likelihood_verify_fixed_models = false;
double micro_params[2] = {0.0, 0.5};
// Recomputations of node blocks so far, process-wide: the source of
// nodelet::block_version.
static std::uint64_t block_recomputations = 0;

namespace {

long categories(const mutationmodel& m) { return std::max(1L, m.numcategs); }
double category_rate(const mutationmodel& m, long k) {
  return k < static_cast<long>(m.rates.size()) ? m.rates[static_cast<size_t>(k)] : 1.0;
}
double category_prob(const mutationmodel& m, long k) {
  return k < static_cast<long>(m.probcat.size()) ? m.probcat[static_cast<size_t>(k)] : 1.0;
}

// Base frequencies the kernels use: A, C, G, T, A/R, C/Y, G/R, T/Y. JC and
// K2P always use 0.25, whatever the record holds.
struct freqset {
  double pi[4];
  double ratio[4];  // A/R, C/Y, G/R, T/Y
};

freqset model_freqs(const mutationmodel& m) {
  freqset f{{0.25, 0.25, 0.25, 0.25}, {0.5, 0.5, 0.5, 0.5}};
  if (m.model == 0 || m.model == 1 || m.freqs.size() < 4) return f;
  const double a = m.freqs[freqa], c = m.freqs[freqc], g = m.freqs[freqg], t = m.freqs[freqt];
  if (!(a + c + g + t > 0.0)) return f;
  f.pi[0] = a;
  f.pi[1] = c;
  f.pi[2] = g;
  f.pi[3] = t;
  f.ratio[0] = a / (a + g);
  f.ratio[1] = c / (c + t);
  f.ratio[2] = g / (a + g);
  f.ratio[3] = t / (c + t);
  return f;
}

// Rates of the Tamura-Nei matrix of the sublocus's named model: p[2] is the
// transversion rate, p[0] and p[1] the extra decay rates of purines and
// pyrimidines (a purine transition has rate p[2] + p[0] / pi_R times the
// frequency of its target). Each model is its textbook rate matrix:
//   Jukes-Cantor, Felsenstein 81   every change at the target's frequency
//   Kimura, HKY                    transitions kappa times transversions
//   Felsenstein 84                 an extra within-class change at rate K,
//                                  K set by the expected transitions per
//                                  transversion (`ttratio`)
//   Tamura-Nei                     purine and pyrimidine transitions k1 and k2
//                                  times transversions (first and third params)
// They are scaled so that a branch of length 1 carries one expected
// substitution per site, the unit in which Theta and the node times are
// measured.
void model_rate_params(const mutationmodel& m, double* p) {
  const freqset f = model_freqs(m);
  const double pa = f.pi[0], pc = f.pi[1], pg = f.pi[2], pt = f.pi[3];
  const double pr = pa + pg, py = pc + pt;
  double kr = 1.0, ky = 1.0;  // transition / transversion rate ratios
  switch (m.model) {
    case 1:
    case 4:
      kr = ky = m.ttratio;
      break;
    case 3: {
      // Expected transitions per transversion R = (AG + CT + K (AG/R + CT/Y)) / (R Y).
      const double aa = m.ttratio * pr * py - pa * pg - pc * pt;
      const double bb = pa * pg / pr + pc * pt / py;
      const double K = aa > 0.0 && bb > 0.0 ? aa / bb : 0.0;
      kr = 1.0 + K / pr;
      ky = 1.0 + K / py;
      break;
    }
    case 5:
      kr = m.params[0];
      ky = m.params[2];
      break;
    default:
      break;
  }
  p[0] = pr * (kr - 1.0);
  p[1] = py * (ky - 1.0);
  p[2] = 1.0;
  const double rate = 2.0 * pr * py + 2.0 * pa * pg * kr + 2.0 * pc * pt * ky;
  if (rate > 0.0 && std::isfinite(rate))
    for (int i = 0; i < 3; ++i) p[i] /= rate;
}

// Site category (0-based) of pattern g: that of its representative site.
long pattern_sitecat(const mutationmodel& m, long g) {
  if (m.numsitecats <= 1) return 0;
  if (g >= m.numpatterns || g >= static_cast<long>(m.alias.size())) return 0;
  const long site = m.alias[static_cast<size_t>(g)] - 1;
  if (site < 0 || site >= static_cast<long>(m.category.size())) return 0;
  return std::clamp(m.category[static_cast<size_t>(site)] - 1, 0L, m.numsitecats - 1);
}

// Site category of column j; the invariant columns of SNP data take
// category 0.
long column_sitecat(const mutationmodel& m, long j) {
  return pattern_sitecat(m, m.datatype == 'u' ? j / 5 : j);
}

// Rate of rate category c in site category k, scaled so that the mean rate
// over the sites is 1 (it would otherwise change the time scale of Theta):
// the rate table when it is built for the record, else the same mean formed
// from the record's rates, probabilities and site categories.
double effective_rate(const mutationmodel& m, long c, long k) {
  const long nsc = std::max(1L, m.numsitecats);
  if (static_cast<long>(m.ratetable.size()) == categories(m) &&
      static_cast<long>(m.ratetable[static_cast<size_t>(c)].size()) == nsc)
    return m.ratetable[static_cast<size_t>(c)][static_cast<size_t>(k)][0];
  auto site_rate = [&m](long kk) {
    return m.numsitecats > 0 && kk < static_cast<long>(m.sitecat_rates.size())
               ? m.sitecat_rates[static_cast<size_t>(kk)]
               : 1.0;
  };
  double mean = 0.0, weight = 0.0;
  for (long j = 0; j < std::max(1L, m.numpatterns); ++j) {
    const double w = m.numpatterns > 0 && j < static_cast<long>(m.aliasweight.size())
                         ? m.aliasweight[static_cast<size_t>(j)]
                         : 1.0;
    for (long cc = 0; cc < categories(m); ++cc) {
      mean += w * category_prob(m, cc) * category_rate(m, cc) * site_rate(pattern_sitecat(m, j));
      weight += w * category_prob(m, cc);
    }
  }
  const double r = category_rate(m, c) * site_rate(k);
  return mean > 0.0 && weight > 0.0 ? r * weight / mean : r;
}

// Working storage of the kernels: sized on first use and reused, so no
// update allocates once the largest locus has been seen.
// Codes of a sequence tip's block for the tip kernels (see tn93_tip_codes).
// They are remembered by the block's address: a tip's block lives as long as
// its tip, moves with it when tips exchange data, and is rewritten in place
// only by the tip builders. The kernels check every tip column against its
// code anyway, so a block rewritten in place or an address reused by
// another tip only costs one generic pass and a rebuild of the codes.
struct tip_code_entry {
  size_t size = 0;    // doubles of the block the codes were built from
  long ncat = 0;      // its rate categories
  long ncodes = 0;    // 0: too many distinct columns, the generic kernel serves
  bool stale = true;  // rebuild before the next use
  std::vector<unsigned char> codes;
  std::vector<double> cells;
};
constexpr long kTipCodes = 64;  // more distinct columns than this: not worth a table
// Codes of blocks that no longer exist (tips freed, copies made) stay until
// the codes kept pass this many bytes; then all are forgotten at once and
// the live tips' codes are rebuilt at their next use.
constexpr size_t kTipBytes = size_t{64} << 20;

// The matrix inputs of one sublocus, kept with the record fields they were
// formed from (see tn93_inputs_of).
struct tn93_inputs_memo {
  std::vector<double> fields;
  std::vector<double> inputs;
  double key = 0.0;  // the number of the forming of these inputs
  // The span of fixed models (see likelihood_models_fixed) in which `fields`
  // were last found to be the model's, and that model: within the same span
  // the same model still holds them. 0: none.
  std::uint64_t held_in = 0;
  const mutationmodel* held_by = nullptr;
};

struct scratch {
  std::vector<double> PT1, PT2, P;
  double one_PT[16];  // own room of the one-category path (see tn93_one_category)
  std::vector<double> tn93_inputs;  // the model's inputs of the matrices of one update
  std::vector<tn93_inputs_memo> tn93_memo;  // by sublocus index
  std::uint64_t tn93_formings = 0;          // inputs formed so far for tn93_memo
  std::uint64_t fixed_span = 0;             // the open span of fixed models, 0 when none
  std::uint64_t fixed_spans = 0;            // spans opened so far (their numbers)
  matrix_cache matrices;
  std::vector<double> micro1, micro2, tmp;
  std::vector<f84_factors> f1, f2;
  std::vector<long> pair_of;
  std::vector<std::vector<double>> log_steps;
  std::unordered_map<const double*, tip_code_entry> tips;  // by the tip block's address
  std::vector<double> lookup;                               // the tip kernels' products
  std::vector<double> tip_cells;                            // a tip's codes' cells while they are found
  size_t tip_bytes = 0;                                     // about what `tips` holds
  std::vector<double> check_out, check_scale, check_half;   // the check of kept halves (tests)
};
// One for the process, built before main: reached on every update, it
// needs no check of a first use.
scratch process_work;
scratch& work() { return process_work; }

void grow(std::vector<double>& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

// Everything the TN93 matrices of a sublocus depend on besides the branch
// length: frequencies (4), rate parameters (3), then the rate of rate
// category c in site category k at 7 + k * ncat + c.
void tn93_model_inputs(const mutationmodel& m, std::vector<double>& in) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m), nsc = std::max(1L, m.numsitecats);
  in.resize(static_cast<size_t>(7 + ncat * nsc));
  for (int s = 0; s < 4; ++s) in[static_cast<size_t>(s)] = f.pi[s];
  model_rate_params(m, in.data() + 4);
  for (long k = 0; k < nsc; ++k)
    for (long c = 0; c < ncat; ++c) in[static_cast<size_t>(7 + k * ncat + c)] = effective_rate(m, c, k);
}

// Visits the record fields that tn93_model_inputs reads, as f(index,
// value), when the rate table gives every rate; false (nothing visited)
// when it does not (the rates then come from the record's rates,
// probabilities and site weights). Returns the number of fields in *n.
template <class F>
bool visit_tn93_input_fields(const mutationmodel& m, long* n, F&& f) {
  const long ncat = categories(m), nsc = std::max(1L, m.numsitecats);
  if (static_cast<long>(m.ratetable.size()) != ncat) return false;
  for (const auto& row : m.ratetable)
    if (static_cast<long>(row.size()) != nsc) return false;
  *n = 11 + ncat * nsc;
  const bool freqs = m.freqs.size() >= 4;
  f(0, static_cast<double>(m.model));
  f(1, freqs ? 1.0 : 0.0);
  f(2, freqs ? m.freqs[freqa] : 0.0);
  f(3, freqs ? m.freqs[freqc] : 0.0);
  f(4, freqs ? m.freqs[freqg] : 0.0);
  f(5, freqs ? m.freqs[freqt] : 0.0);
  f(6, m.ttratio);
  f(7, m.params[0]);
  f(8, m.params[2]);
  f(9, static_cast<double>(m.numcategs));
  f(10, static_cast<double>(m.numsitecats));
  for (long c = 0; c < ncat; ++c)
    for (long k = 0; k < nsc; ++k)
      f(11 + c * nsc + k, m.ratetable[static_cast<size_t>(c)][static_cast<size_t>(k)][0]);
  return true;
}

// The inputs of sublocus i's matrices and the key the matrix cache knows
// them by. With the speedups and the rate table built they are formed again
// only when a field they are formed from differs, bit for bit, from the
// last time (the same fields give the same inputs), and the key is the
// number of that forming: no two formings share a number, so a key names
// one set of inputs. Otherwise the key is the inputs themselves.
struct tn93_model_key {
  const std::vector<double>* inputs;
  const double* key;
  long nkey;
};
// Whether f holds, bit for bit, the fields visit_tn93_input_fields would
// visit (written out: this runs on every update).
bool tn93_fields_match(const mutationmodel& m, const std::vector<double>& f) {
  const long ncat = categories(m), nsc = std::max(1L, m.numsitecats);
  if (static_cast<long>(f.size()) != 11 + ncat * nsc || static_cast<long>(m.ratetable.size()) != ncat)
    return false;
  auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  const double* v = f.data();
  const bool freqs = m.freqs.size() >= 4;
  if (!same(v[0], static_cast<double>(m.model)) || !same(v[1], freqs ? 1.0 : 0.0) || !same(v[6], m.ttratio) ||
      !same(v[7], m.params[0]) || !same(v[8], m.params[2]) || !same(v[9], static_cast<double>(m.numcategs)) ||
      !same(v[10], static_cast<double>(m.numsitecats)))
    return false;
  const double* q = m.freqs.data();
  if (freqs ? !same(v[2], q[freqa]) || !same(v[3], q[freqc]) || !same(v[4], q[freqg]) || !same(v[5], q[freqt])
            : !same(v[2], 0.0) || !same(v[3], 0.0) || !same(v[4], 0.0) || !same(v[5], 0.0))
    return false;
  for (long c = 0; c < ncat; ++c) {
    const auto& row = m.ratetable[static_cast<size_t>(c)];
    if (static_cast<long>(row.size()) != nsc) return false;
    for (long k = 0; k < nsc; ++k)
      if (!same(v[11 + c * nsc + k], row[static_cast<size_t>(k)][0])) return false;
  }
  return true;
}

tn93_model_key tn93_inputs_checked(const mutationmodel& m, long i);

// In line, the case of nearly every update: inputs held in the open span.
inline tn93_model_key tn93_inputs_of(const mutationmodel& m, long i) {
  scratch& s = work();
  if (s.fixed_span != 0 && likelihood_speedups && !likelihood_verify_fixed_models &&
      static_cast<size_t>(i) < s.tn93_memo.size()) {
    tn93_inputs_memo& e = s.tn93_memo[static_cast<size_t>(i)];
    if (e.held_in == s.fixed_span && e.held_by == &m) return {&e.inputs, &e.key, 1};
  }
  return tn93_inputs_checked(m, i);
}

__attribute__((noinline)) tn93_model_key tn93_inputs_checked(const mutationmodel& m, long i) {
  scratch& s = work();
  if (likelihood_speedups && i >= 0) {
    if (static_cast<size_t>(i) < s.tn93_memo.size()) {
      tn93_inputs_memo& e = s.tn93_memo[static_cast<size_t>(i)];
      // Inputs held in the open span were returned in line (tn93_inputs_of)
      // unless the tests verify them: then a held model's fields must match.
      const bool held = s.fixed_span != 0 && e.held_in == s.fixed_span && e.held_by == &m;
      if (tn93_fields_match(m, e.fields)) {
        e.held_in = s.fixed_span;
        e.held_by = &m;
        return {&e.inputs, &e.key, 1};
      }
      if (held) {
        std::fprintf(stderr, "fixed models: a field of the model of sublocus %ld was written in the span\n", i);
        std::abort();
      }
    } else {
      s.tn93_memo.resize(static_cast<size_t>(i + 1));
    }
    tn93_inputs_memo& e = s.tn93_memo[static_cast<size_t>(i)];
    e.held_in = 0;
    e.held_by = nullptr;
    long n = 0;
    if (visit_tn93_input_fields(m, &n, [](long, double) {})) {
      e.fields.resize(static_cast<size_t>(n));
      visit_tn93_input_fields(m, &n, [&](long j, double v) { e.fields[static_cast<size_t>(j)] = v; });
      tn93_model_inputs(m, e.inputs);
      e.key = static_cast<double>(++s.tn93_formings);
      e.held_in = s.fixed_span;
      e.held_by = &m;
      return {&e.inputs, &e.key, 1};
    }
  }
  tn93_model_inputs(m, s.tn93_inputs);
  return {&s.tn93_inputs, s.tn93_inputs.data(), static_cast<long>(s.tn93_inputs.size())};
}

// Transposed TN93 matrices for one branch length from the model's inputs:
// site category k, rate category c at PT + (k * ncat + c) * 16. With the
// speedups, from three exponentials a matrix (the same up to rounding).
void tn93_transposed(const double* in, long ncat, long nsc, double length, double* PT) {
  if (likelihood_speedups) {
    for (long k = 0; k < nsc; ++k)
      for (long c = 0; c < ncat; ++c)
        tn93_matrix_transposed_fast(PT + (k * ncat + c) * 16, in, in[7 + k * ncat + c] * length, in[4], in[5],
                                    in[6]);
    return;
  }
  double P[16];
  for (long k = 0; k < nsc; ++k)
    for (long c = 0; c < ncat; ++c) {
      tn93_matrix(P, in, in[7 + k * ncat + c] * length, in[4], in[5], in[6]);
      double* out = PT + (k * ncat + c) * 16;
      for (int s = 0; s < 4; ++s)
        for (int t = 0; t < 4; ++t) out[t * 4 + s] = P[s * 4 + t];
    }
}

// The same through the cache: a branch whose length and model are those of
// matrices formed before gets those matrices back. Returns the matrices:
// the cache's own storage, or `own` (room for them) without the speedups
// or when storing them would overwrite `keep`, the matrices of the other
// branch of the same update.
const double* tn93_transposed_formed(const mutationmodel& m, const tn93_model_key& model, double length,
                                     double* own, const double* keep);
// In line (forced: it serves several updates and the compiler would call
// it): the hit, the case of most branches.
__attribute__((always_inline)) inline const double* tn93_transposed_cached(const mutationmodel& m, const tn93_model_key& model, double length,
                                            double* own, const double* keep) {
  if (likelihood_speedups)
    if (const double* hit = matrix_cache_find(work().matrices, length, model.key, model.nkey)) return hit;
  return tn93_transposed_formed(m, model, length, own, keep);
}

// The misses (and every branch without the speedups).
const double* tn93_transposed_formed(const mutationmodel& m, const tn93_model_key& model, double length,
                                     double* own, const double* keep) {
  const long ncat = categories(m), nsc = std::max(1L, m.numsitecats);
  const double* in = model.inputs->data();
  if (!likelihood_speedups) {
    tn93_transposed(in, ncat, nsc, length, own);
    return own;
  }
  scratch& s = work();
  if (s.matrices.slots.empty()) init_matrix_cache(s.matrices, 1024);
  const long nvalues = 16 * ncat * nsc;
  if (keep != nullptr && matrix_cache_slot_storage(s.matrices, length) == keep) {
    tn93_transposed(in, ncat, nsc, length, own);
    return own;
  }
  double* slot = matrix_cache_store(s.matrices, length, model.key, model.nkey, nvalues);
  if (nvalues == 16)  // one category: tn93_transposed's one matrix
    tn93_matrix_transposed_fast(slot, in, in[7] * length, in[4], in[5], in[6]);
  else
    tn93_transposed(in, ncat, nsc, length, slot);
  return slot;
}

// The codes of the tip block x (ncols columns of ncat cells), built when
// missing or stale; null when the block is not worth coding. With one rate
// category the generic vector form is as fast as the tip forms (checking a
// tip column against its code costs what looking its product up saves), so
// the tip forms serve two or more categories.
// Entries stay where they are while others are added, so the codes of both
// children of one update can be held at once.
tip_code_entry* tip_codes_for(const std::vector<double>& x, long ncols, long ncat) {
  if (!likelihood_speedups || !likelihood_tip_forms || ncat < 2 || x.empty() ||
      x.size() != static_cast<size_t>(ncols * ncat * 4))
    return nullptr;
  scratch& s = work();
  auto it = s.tips.find(x.data());
  if (it == s.tips.end()) it = s.tips.emplace(x.data(), tip_code_entry{}).first;
  tip_code_entry& e = it->second;
  if (e.stale || e.size != x.size() || e.ncat != ncat) {
    e.codes.resize(static_cast<size_t>(ncols));
    grow(s.tip_cells, static_cast<size_t>(kTipCodes * ncat * 4));
    e.ncodes = tn93_tip_codes(x.data(), ncols, ncat, e.codes.data(), s.tip_cells.data(), kTipCodes);
    e.cells.assign(s.tip_cells.begin(), s.tip_cells.begin() + e.ncodes * ncat * 4);
    s.tip_bytes += e.codes.size() + e.cells.size() * sizeof(double) + sizeof(e);
    e.size = x.size();
    e.ncat = ncat;
    e.stale = false;
  }
  return e.ncodes > 0 ? &e : nullptr;
}

// The codes of x when the node update has coded it as a tip's block and
// they have held since, else null. Only the node update, which knows its
// tips, builds codes: a block met here may be an interior node's at an
// address a tip once had.
tip_code_entry* known_tip_codes_found(const std::vector<double>& x, long ncols, long ncat);
// In line: with one rate category (no tip forms) it is a test and a null.
inline tip_code_entry* known_tip_codes(const std::vector<double>& x, long ncols, long ncat) {
  if (!likelihood_speedups || !likelihood_tip_forms || ncat < 2 || x.empty()) return nullptr;
  return known_tip_codes_found(x, ncols, ncat);
}
tip_code_entry* known_tip_codes_found(const std::vector<double>& x, long ncols, long ncat) {
  auto it = work().tips.find(x.data());
  if (it == work().tips.end()) return nullptr;
  tip_code_entry& e = it->second;
  const bool usable = !e.stale && e.ncodes > 0 && e.size == x.size() && e.ncat == ncat &&
                      static_cast<long>(e.codes.size()) == ncols;
  return usable ? &e : nullptr;
}

// One run of columns starting at column `first` of the block: the tip forms
// where a child is a coded tip (the tip goes first; the product and the
// scale sum are the same in either order), the generic form otherwise and
// for the columns after a tip column that no longer matched its code.
void run_tn93_kernel(const double* x1, const double* s1, const double* x2, const double* s2,
                     const double* PT1, const double* PT2, long ncols, long ncat, double* out,
                     double* out_scale, bool floor_zero, bool rescale, tip_code_entry* t1,
                     tip_code_entry* t2, long first) {
  if (!likelihood_speedups) {
    kernel_tn93(x1, s1, x2, s2, PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale);
    return;
  }
  long done = 0;
  if (t1 != nullptr || t2 != nullptr) {
    scratch& s = work();
    const long width = ncat * 4;
    grow(s.lookup, static_cast<size_t>(4 * kTipCodes * width));
    if (t1 != nullptr && t2 != nullptr)
      done = kernel_tn93_tip_tip(t1->codes.data() + first, t1->cells.data(), t1->ncodes, x1, s1,
                                 t2->codes.data() + first, t2->cells.data(), t2->ncodes, x2, s2, PT1, PT2,
                                 ncols, ncat, out, out_scale, floor_zero, rescale, s.lookup.data());
    else if (t1 != nullptr)
      done = kernel_tn93_tip_inner(t1->codes.data() + first, t1->cells.data(), t1->ncodes, x1, s1, x2, s2,
                                   PT1, PT2, ncols, ncat, out, out_scale, floor_zero, rescale,
                                   s.lookup.data(), out == x2);
    else
      done = kernel_tn93_tip_inner(t2->codes.data() + first, t2->cells.data(), t2->ncodes, x2, s2, x1, s1,
                                   PT2, PT1, ncols, ncat, out, out_scale, floor_zero, rescale,
                                   s.lookup.data(), out == x1);
    if (done < ncols) {
      if (t1 != nullptr) t1->stale = true;
      if (t2 != nullptr) t2->stale = true;
    }
    if (done == ncols) return;
  }
  const long off = done * ncat * 4;
  kernel_tn93_simd(x1 + off, s1 + done, x2 + off, s2 + done, PT1, PT2, ncols - done, ncat, out + off,
                   out_scale + done, floor_zero, rescale);
}

// Calls run(k, start, end) for each run of columns [start, end) of one site
// category k (patterns are sorted by category, so there are few runs; one
// run of category 0 without site categories).
template <class Run>
__attribute__((always_inline)) inline void for_each_sitecat_run(const mutationmodel& m, Run run) {
  const long ncols = sublocus_columns(m);
  if (m.numsitecats <= 1) {
    run(0L, 0L, ncols);
    return;
  }
  long start = 0;
  while (start < ncols) {
    const long k = column_sitecat(m, start);
    long end = start + 1;
    while (end < ncols && column_sitecat(m, end) == k) ++end;
    run(k, start, end);
    start = end;
  }
}

// Runs the TN93 kernel over the columns, each run of columns of one site
// category with that category's matrices. t1, t2: the children's tip
// codes, or null.
void tn93_by_sitecat(const mutationmodel& m, const double* x1, const double* s1, const double* x2,
                     const double* s2, const double* PT1, const double* PT2, double* out,
                     double* out_scale, bool floor_zero, tip_code_entry* t1 = nullptr,
                     tip_code_entry* t2 = nullptr) {
  const long ncat = categories(m);
  const long width = ncat * 4;
  const bool rescale = m.rescale != 0;
  for_each_sitecat_run(m, [&](long k, long start, long end) {
    const long off = start * width;
    run_tn93_kernel(x1 + off, s1 + start, x2 + off, s2 + start, PT1 + k * ncat * 16, PT2 + k * ncat * 16,
                    end - start, ncat, out + off, out_scale + start, floor_zero, rescale, t1, t2, start);
  });
}

void ensure_block(std::vector<double>& x, std::vector<double>& sc, const mutationmodel& m) {
  long xl = 0, sl = 0;
  likelihood_block_sizes(m, &xl, &sl);
  if (static_cast<long>(x.size()) != xl) x.assign(static_cast<size_t>(xl), 0.0);
  if (static_cast<long>(sc.size()) != sl) sc.assign(static_cast<size_t>(sl), 0.0);
}

struct node_arrays {
  nodelet* top;
  nodelet* c1;
  nodelet* c2;
};

node_arrays node_and_children(nodelet* p, const mutationmodel& m, long i) {
  node_arrays n{showtop(p), nullptr, nullptr};
  children(n.top, &n.c1, &n.c2);
  const size_t si = static_cast<size_t>(i);
  if (n.top->x.size() <= si) n.top->x.resize(si + 1);
  if (n.top->scale.size() <= si) n.top->scale.resize(si + 1);
  ensure_block(n.top->x[si], n.top->scale[si], m);
  return n;
}

// ------------------------------------------------------------- TN93 glue

size_t tn93_matrix_count(const mutationmodel& m) {
  return static_cast<size_t>(16 * categories(m) * std::max(1L, m.numsitecats));
}

// One rate category and no site categories, the case of most data sets:
// with the speedups the updates then call the vector kernel on the whole
// block at once, without the loops over site categories, the tip forms
// (they serve two or more categories) or the scratch matrices' sizing. The
// same kernel calls with the same arguments as the general path, so the
// same values bit for bit; likelihood_one_category_path off takes the
// general path, for tests and benchmarks to compare.
inline bool tn93_one_category(const mutationmodel& m) {
  return m.numcategs <= 1 && m.numsitecats <= 1 && likelihood_speedups && likelihood_one_category_path;
}

void nuview_tn93(const mutationmodel& m, long i, nodelet* p) {
  node_arrays n = node_and_children(p, m, i);
  const size_t si = static_cast<size_t>(i);
  scratch& s = work();
  if (tn93_one_category(m)) {
    const tn93_model_key in = tn93_inputs_of(m, i);
    const double* PT1 = tn93_transposed_cached(m, in, n.c1->v, s.one_PT, nullptr);
    const double* PT2 = tn93_transposed_cached(m, in, n.c2->v, s.one_PT, PT1);
    kernel_tn93_simd(n.c1->x[si].data(), n.c1->scale[si].data(), n.c2->x[si].data(), n.c2->scale[si].data(), PT1,
                     PT2, sublocus_columns(m), 1, n.top->x[si].data(), n.top->scale[si].data(), true,
                     m.rescale != 0);
    return;
  }
  grow(s.PT1, tn93_matrix_count(m));
  grow(s.PT2, tn93_matrix_count(m));
  const tn93_model_key in = tn93_inputs_of(m, i);
  const double* PT1 = tn93_transposed_cached(m, in, n.c1->v, s.PT1.data(), nullptr);
  const double* PT2 = tn93_transposed_cached(m, in, n.c2->v, s.PT2.data(), PT1);
  const long ncols = sublocus_columns(m), ncat = categories(m);
  if (s.tip_bytes > kTipBytes) {  // before any entry is held
    s.tips.clear();
    s.tip_bytes = 0;
  }
  tip_code_entry* t1 = n.c1->tip ? tip_codes_for(n.c1->x[si], ncols, ncat) : nullptr;
  tip_code_entry* t2 = n.c2->tip ? tip_codes_for(n.c2->x[si], ncols, ncat) : nullptr;
  tn93_by_sitecat(m, n.c1->x[si].data(), n.c1->scale[si].data(), n.c2->x[si].data(),
                  n.c2->scale[si].data(), PT1, PT2, n.top->x[si].data(),
                  n.top->scale[si].data(), true, t1, t2);
}

void pseudonu_tn93(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                   const std::vector<double>& x1, const std::vector<double>& s1,
                   const std::vector<double>& x2, const std::vector<double>& s2, double t1, double t2,
                   long i) {
  scratch& s = work();
  if (tn93_one_category(m)) {
    const tn93_model_key in = tn93_inputs_of(m, i);
    const double* PT1 = tn93_transposed_cached(m, in, t1, s.one_PT, nullptr);
    const double* PT2 = tn93_transposed_cached(m, in, t2, s.one_PT, PT1);
    kernel_tn93_simd(x1.data(), s1.data(), x2.data(), s2.data(), PT1, PT2, sublocus_columns(m), 1, out.data(),
                     out_s.data(), false, m.rescale != 0);
    return;
  }
  grow(s.PT1, tn93_matrix_count(m));
  grow(s.PT2, tn93_matrix_count(m));
  const tn93_model_key in = tn93_inputs_of(m, i);
  const double* PT1 = tn93_transposed_cached(m, in, t1, s.PT1.data(), nullptr);
  const double* PT2 = tn93_transposed_cached(m, in, t2, s.PT2.data(), PT1);
  // x1 is the proposal's own block, which the result replaces, or a node's
  // block read once (then it may be a tip's); x2 may be a tip's (only blocks
  // the node update has met as tips' are coded).
  const long ncols = sublocus_columns(m), ncat = categories(m);
  tip_code_entry* c1 = out.data() != x1.data() ? known_tip_codes(x1, ncols, ncat) : nullptr;
  tn93_by_sitecat(m, x1.data(), s1.data(), x2.data(), s2.data(), PT1, PT2, out.data(), out_s.data(),
                  false, c1, known_tip_codes(x2, ncols, ncat));
}

// Runs kernel_tn93_simd_keep (use false: child 2's half formed and written
// into half) or kernel_tn93_simd_use (use true: read from half) over the
// columns, a run of columns of one site category at a time with that
// category's matrices, as tn93_by_sitecat.
void tn93_half_by_sitecat(const mutationmodel& m, const double* x1, const double* s1, const double* x2,
                          const double* s2, const double* PT1, const double* PT2, double* out,
                          double* out_scale, double* half, bool use) {
  const long ncat = categories(m);
  const long width = ncat * 4;
  const bool rescale = m.rescale != 0;
  for_each_sitecat_run(m, [&](long k, long start, long end) {
    const long off = start * width;
    if (use)
      kernel_tn93_simd_use(x1 + off, s1 + start, half + off, s2 + start, PT1 + k * ncat * 16, end - start, ncat,
                           out + off, out_scale + start, false, rescale);
    else
      kernel_tn93_simd_keep(x1 + off, s1 + start, x2 + off, s2 + start, PT1 + k * ncat * 16, PT2 + k * ncat * 16,
                            end - start, ncat, out + off, out_scale + start, false, rescale, half + off);
  });
}

[[noreturn]] void kept_half_differs(const char* what, const nodelet* sibling, long i) {
  std::fprintf(stderr, "kept sibling half: %s (node %ld, sublocus %ld)\n", what, sibling->number, i);
  std::abort();
}

bool same_bits(const std::vector<double>& a, const double* b, size_t n) {
  return a.size() >= n && std::memcmp(a.data(), b, n * sizeof(double)) == 0;
}

// The check of a kept half about to be read (tests): the product formed the
// plain way, and the half formed afresh, must equal what the kept half gives.
void check_kept_half(const mutationmodel& m, const std::vector<double>& x1, const std::vector<double>& s1,
                     const std::vector<double>& x2, const std::vector<double>& s2, double t1, double t2, long i,
                     const sibling_half& slot, const nodelet* sibling) {
  scratch& s = work();
  s.check_out.resize(x1.size());
  s.check_scale.resize(s1.size());
  pseudonu_tn93(m, s.check_out, s.check_scale, x1, s1, x2, s2, t1, t2, i);
  std::vector<double> plain_out = s.check_out, plain_scale = s.check_scale;
  grow(s.PT1, tn93_matrix_count(m));
  grow(s.PT2, tn93_matrix_count(m));
  const tn93_model_key in = tn93_inputs_of(m, i);
  const double* PT1 = tn93_transposed_cached(m, in, t1, s.PT1.data(), nullptr);
  const double* PT2 = tn93_transposed_cached(m, in, t2, s.PT2.data(), PT1);
  s.check_half.resize(x2.size());
  tn93_half_by_sitecat(m, x1.data(), s1.data(), x2.data(), s2.data(), PT1, PT2, s.check_out.data(),
                       s.check_scale.data(), s.check_half.data(), false);
  if (!same_bits(s.check_half, slot.values.data(), x2.size()))
    kept_half_differs("the kept half differs from the half formed afresh", sibling, i);
  if (!same_bits(plain_out, s.check_out.data(), x1.size()) ||
      !same_bits(plain_scale, s.check_scale.data(), s1.size()))
    kept_half_differs("the product with a formed half differs from the plain product", sibling, i);
  // What reading the kept half must give, compared after the read.
  s.check_out = plain_out;
  s.check_scale = plain_scale;
}

// The slot holds the half of `sibling`'s present block for this branch
// length and these matrix inputs, formed during this proposal.
inline bool half_is_kept(const sibling_half& slot, const nodelet* sibling, std::uint64_t length_bits, double key,
                         const sibling_halves& h) {
  return slot.node == sibling && slot.node_version == sibling->block_version && slot.length_bits == length_bits &&
         slot.model_key == key && slot.epoch == h.epoch;
}

// Records what the half just formed into the slot's values was formed from.
inline void keep_half(sibling_half& slot, const nodelet* sibling, std::uint64_t length_bits, double key,
                      sibling_halves& h) {
  slot.node = sibling;
  slot.node_version = sibling->block_version;
  slot.length_bits = length_bits;
  slot.model_key = key;
  slot.epoch = h.epoch;
  ++h.formed;
}

// pseudonu_tn93 with x2 the block of `sibling`, through its kept half.
void pseudonu_tn93_sibling(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                           const std::vector<double>& x1, const std::vector<double>& s1, const nodelet* sibling,
                           double t1, double t2, long i, sibling_half& slot, sibling_halves& h) {
  const size_t si = static_cast<size_t>(i);
  const std::vector<double>& x2 = sibling->x[si];
  const std::vector<double>& s2 = sibling->scale[si];
  scratch& s = work();
  grow(s.PT1, tn93_matrix_count(m));
  grow(s.PT2, tn93_matrix_count(m));
  const tn93_model_key in = tn93_inputs_of(m, i);
  const size_t cells = static_cast<size_t>(sublocus_columns(m) * categories(m) * 4);
  // Inputs known only by their values (no forming number), or a block of
  // another layout: the plain way.
  if (in.nkey != 1 || slot.values.size() != cells || x2.size() != cells || x1.size() != cells ||
      out.size() != cells) {
    pseudonu_tn93(m, out, out_s, x1, s1, x2, s2, t1, t2, i);
    return;
  }
  const std::uint64_t length_bits = std::bit_cast<std::uint64_t>(t2);
  const double key = *in.key;
  if (half_is_kept(slot, sibling, length_bits, key, h)) {
    const bool check = likelihood_verify_sibling_halves;
    if (check) check_kept_half(m, x1, s1, x2, s2, t1, t2, i, slot, sibling);
    const double* PT1 = tn93_transposed_cached(m, in, t1, s.PT1.data(), nullptr);
    tn93_half_by_sitecat(m, x1.data(), s1.data(), x2.data(), s2.data(), PT1, PT1, out.data(), out_s.data(),
                         slot.values.data(), true);
    if (check && (!same_bits(s.check_out, out.data(), cells) || !same_bits(s.check_scale, out_s.data(), s1.size())))
      kept_half_differs("the product with the kept half differs from the plain product", sibling, i);
    ++h.reads;
    return;
  }
  const double* PT1 = tn93_transposed_cached(m, in, t1, s.PT1.data(), nullptr);
  const double* PT2 = tn93_transposed_cached(m, in, t2, s.PT2.data(), PT1);
  tn93_half_by_sitecat(m, x1.data(), s1.data(), x2.data(), s2.data(), PT1, PT2, out.data(), out_s.data(),
                       slot.values.data(), false);
  keep_half(slot, sibling, length_bits, key, h);
}

// pseudonu_tn93_sibling for a one-category sublocus (tn93_one_category): the
// same tests and checks of the kept half and the same kernel calls on the
// whole block; false, doing nothing, where the general form must decide
// (inputs known only by their values, a block of another layout).
bool pseudonu_tn93_sibling_one(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                               const std::vector<double>& x1, const std::vector<double>& s1,
                               const nodelet* sibling, double t1, double t2, sibling_half& slot,
                               sibling_halves& h) {
  const std::vector<double>& x2 = sibling->x[0];
  const tn93_model_key in = tn93_inputs_of(m, 0);
  const long ncols = sublocus_columns(m);
  const size_t cells = static_cast<size_t>(ncols * 4);
  if (in.nkey != 1 || slot.values.size() != cells || x2.size() != cells || x1.size() != cells ||
      out.size() != cells)
    return false;
  scratch& s = work();
  const double* s2 = sibling->scale[0].data();
  const bool rescale = m.rescale != 0;
  const std::uint64_t length_bits = std::bit_cast<std::uint64_t>(t2);
  const double key = *in.key;
  const double* PT1 = tn93_transposed_cached(m, in, t1, s.one_PT, nullptr);
  if (half_is_kept(slot, sibling, length_bits, key, h)) {
    const bool check = likelihood_verify_sibling_halves;
    if (check) check_kept_half(m, x1, s1, x2, sibling->scale[0], t1, t2, 0, slot, sibling);
    kernel_tn93_simd_use(x1.data(), s1.data(), slot.values.data(), s2, PT1, ncols, 1, out.data(), out_s.data(),
                         false, rescale);
    if (check && (!same_bits(s.check_out, out.data(), cells) || !same_bits(s.check_scale, out_s.data(), s1.size())))
      kept_half_differs("the product with the kept half differs from the plain product", sibling, 0);
    ++h.reads;
    return true;
  }
  const double* PT2 = tn93_transposed_cached(m, in, t2, s.one_PT, PT1);
  kernel_tn93_simd_keep(x1.data(), s1.data(), x2.data(), s2, PT1, PT2, ncols, 1, out.data(), out_s.data(), false,
                        rescale, slot.values.data());
  keep_half(slot, sibling, length_bits, key, h);
  return true;
}

// ----------------------------------------------------- general sequence glue

// Factors of every (site category, rate category) pair for one branch, and
// the pair of every column.
void f84_prepare(const mutationmodel& m, double l1, double l2, bool* shortcut) {
  scratch& s = work();
  const long ncat = categories(m);
  const long nsc = std::max(1L, m.numsitecats);
  *shortcut = (m.numcategs | m.numsitecats) == 1 || m.numcategs == 0;
  const long pairs = *shortcut ? ncat : ncat * nsc;
  if (static_cast<long>(s.f1.size()) < pairs) {
    s.f1.resize(static_cast<size_t>(pairs));
    s.f2.resize(static_cast<size_t>(pairs));
  }
  auto entry = [&m](long k, long c, int which) {
    if (k < static_cast<long>(m.ratetable.size()) && c < static_cast<long>(m.ratetable[static_cast<size_t>(k)].size()))
      return m.ratetable[static_cast<size_t>(k)][static_cast<size_t>(c)][static_cast<size_t>(which)];
    // No rate table yet: rate 1 shared as the record's xi and xv.
    return which == 1 ? m.xi : m.xv;
  };
  for (long c = 0; c < (*shortcut ? 1 : nsc); ++c)
    for (long k = 0; k < ncat; ++k) {
      const long kk = *shortcut ? 0 : k;
      s.f1[static_cast<size_t>(c * ncat + k)] =
          f84_child_factors(entry(kk, c, 1), entry(kk, c, 2), l1, m.fracchange_inv);
      s.f2[static_cast<size_t>(c * ncat + k)] =
          f84_child_factors(entry(kk, c, 1), entry(kk, c, 2), l2, m.fracchange_inv);
    }
  const long ncols = sublocus_columns(m);
  if (static_cast<long>(s.pair_of.size()) < ncols) s.pair_of.resize(static_cast<size_t>(ncols));
  for (long j = 0; j < ncols; ++j) {
    long c = 0;
    if (!*shortcut && j < static_cast<long>(m.alias.size())) {
      const long site = m.alias[static_cast<size_t>(j)] - 1;
      if (site >= 0 && site < static_cast<long>(m.category.size())) c = m.category[static_cast<size_t>(site)] - 1;
    }
    s.pair_of[static_cast<size_t>(j)] = std::clamp(c, 0L, nsc - 1);
  }
}

void f84_freq(const mutationmodel& m, double* freq) {
  const freqset f = model_freqs(m);
  for (int s = 0; s < 4; ++s) {
    freq[s] = f.pi[s];
    freq[4 + s] = f.ratio[s];
  }
}

template <bool RESCALE>
void nuview_sequence_any(const mutationmodel& m, long i, nodelet* p) {
  node_arrays n = node_and_children(p, m, i);
  const size_t si = static_cast<size_t>(i);
  bool shortcut = false;
  f84_prepare(m, n.c1->v, n.c2->v, &shortcut);
  double freq[8];
  f84_freq(m, freq);
  scratch& s = work();
  kernel_f84(n.c1->x[si].data(), n.c1->scale[si].data(), n.c2->x[si].data(), n.c2->scale[si].data(),
             s.f1.data(), s.f2.data(), shortcut ? nullptr : s.pair_of.data(), sublocus_columns(m),
             categories(m), freq, n.top->x[si].data(), n.top->scale[si].data(), RESCALE);
}

template <bool RESCALE>
void pseudonu_seq_any(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                      const std::vector<double>& x1, const std::vector<double>& s1,
                      const std::vector<double>& x2, const std::vector<double>& s2, double t1,
                      double t2, long) {
  bool shortcut = false;
  f84_prepare(m, t1, t2, &shortcut);
  double freq[8];
  f84_freq(m, freq);
  scratch& s = work();
  kernel_f84(x1.data(), s1.data(), x2.data(), s2.data(), s.f1.data(), s.f2.data(),
             shortcut ? nullptr : s.pair_of.data(), sublocus_columns(m), categories(m), freq,
             out.data(), out_s.data(), RESCALE);
}

// --------------------------------------------------------------- allele glue

double allele_frequency(const mutationmodel& m) {
  return m.allele_freq > 0.0 ? m.allele_freq : 1.0 / static_cast<double>(std::max(1L, m.numallelestates));
}

void nuview_allele(const mutationmodel& m, long i, nodelet* p) {
  node_arrays n = node_and_children(p, m, i);
  const size_t si = static_cast<size_t>(i);
  n.top->scale[si][0] = kernel_allele(n.c1->x[si].data(), n.c1->scale[si][0], n.c2->x[si].data(),
                                      n.c2->scale[si][0], n.c1->v, n.c2->v, m.numallelestates,
                                      allele_frequency(m), n.top->x[si].data());
}

void pseudonu_allele(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                     const std::vector<double>& x1, const std::vector<double>& s1,
                     const std::vector<double>& x2, const std::vector<double>& s2, double t1,
                     double t2, long) {
  out_s[0] = kernel_allele(x1.data(), s1[0], x2.data(), s2[0], t1, t2, m.numallelestates,
                           allele_frequency(m), out.data());
}

// ------------------------------------------------------------- Brownian glue

void nuview_brownian(const mutationmodel& m, long i, nodelet* p) {
  node_arrays n = node_and_children(p, m, i);
  const size_t si = static_cast<size_t>(i);
  kernel_brownian(n.c1->x[si].data(), n.c2->x[si].data(), n.c1->v, n.c2->v, n.top->x[si].data());
}

void pseudonu_brownian(const mutationmodel&, std::vector<double>& out, std::vector<double>& out_s,
                       const std::vector<double>& x1, const std::vector<double>& s1,
                       const std::vector<double>& x2, const std::vector<double>&, double t1,
                       double t2, long) {
  kernel_brownian(x1.data(), x2.data(), t1, t2, out.data());
  // The unused scale goes along as it is, as a copy of the block would take it.
  if (out_s.data() != s1.data()) std::copy(s1.begin(), s1.end(), out_s.begin());
}

// ------------------------------------------------------- microsatellite glue

// log(j!) + log((d+j)!) for d, j < T, from the record when it has the table.
const std::vector<std::vector<double>>& micro_log_steps(const mutationmodel& m) {
  const long T = m.micro_threshold;
  if (static_cast<long>(m.micro_steps.size()) >= T &&
      (T == 0 || static_cast<long>(m.micro_steps[0].size()) >= T))
    return m.micro_steps;
  auto& table = work().log_steps;
  if (static_cast<long>(table.size()) != T) {
    table.assign(static_cast<size_t>(T), std::vector<double>(static_cast<size_t>(T)));
    for (long d = 0; d < T; ++d)
      for (long j = 0; j < T; ++j)
        table[static_cast<size_t>(d)][static_cast<size_t>(j)] =
            std::lgamma(static_cast<double>(j) + 1.0) + std::lgamma(static_cast<double>(d + j) + 1.0);
  }
  return table;
}

double prob_micro_singlestep(long d, const mutationmodel& m, const double*, double t) {
  return micro_singlestep(d, m.micro_threshold, micro_log_steps(m), t);
}

double prob_micro_watkins(long d, const mutationmodel&, const double* params, double t) {
  return micro_multistep(d, params[0], params[1], t);
}

// Probabilities of the changes -(T-1) .. T-1 over a branch of length t,
// P[T - 1 + e] for a change of e repeats.
void micro_probabilities(const mutationmodel& m, long i, double t, double* P) {
  prob_micro_fn f = static_cast<size_t>(i) < prob_micro.size() && prob_micro[static_cast<size_t>(i)]
                        ? prob_micro[static_cast<size_t>(i)]
                        : nullptr;
  const long T = m.micro_threshold;
  if (f == prob_micro_watkins) {
    micro_multistep_table(micro_params[0], micro_params[1], t, T, P);
    return;
  }
  for (long d = 0; d < T; ++d)
    P[T - 1 + d] = P[T - 1 - d] = f != nullptr ? f(d, m, micro_params, t)
                                               : micro_singlestep(d, T, micro_log_steps(m), t);
}

void micro_update(const mutationmodel& m, long i, const double* x1, double s1, const double* x2,
                  double s2, double t1, double t2, double* out, double* out_scale) {
  scratch& s = work();
  const long T = std::max(1L, m.micro_threshold);
  const size_t width = static_cast<size_t>(2 * T - 1);
  grow(s.micro1, width);
  grow(s.micro2, width);
  grow(s.tmp, static_cast<size_t>(std::max(1L, m.numallelestates)));
  std::fill(s.micro1.begin(), s.micro1.begin() + static_cast<long>(width), 0.0);
  std::fill(s.micro2.begin(), s.micro2.begin() + static_cast<long>(width), 0.0);
  if (m.micro_threshold > 0) {
    micro_probabilities(m, i, t1, s.micro1.data());
    micro_probabilities(m, i, t2, s.micro2.data());
  }
  *out_scale = kernel_micro(x1, s1, x2, s2, s.micro1.data(), s.micro2.data(), m.numallelestates,
                            m.micro_threshold, out, s.tmp.data());
}

void nuview_micro(const mutationmodel& m, long i, nodelet* p) {
  node_arrays n = node_and_children(p, m, i);
  const size_t si = static_cast<size_t>(i);
  micro_update(m, i, n.c1->x[si].data(), n.c1->scale[si][0], n.c2->x[si].data(), n.c2->scale[si][0],
               n.c1->v, n.c2->v, n.top->x[si].data(), &n.top->scale[si][0]);
}

void pseudonu_micro(const mutationmodel& m, std::vector<double>& out, std::vector<double>& out_s,
                    const std::vector<double>& x1, const std::vector<double>& s1,
                    const std::vector<double>& x2, const std::vector<double>& s2, double t1,
                    double t2, long i) {
  micro_update(m, i, x1.data(), s1[0], x2.data(), s2[0], t1, t2, out.data(), &out_s[0]);
}

// ------------------------------------------------------------ root terms

inline double cell_likelihood(const double* cell, const double* pi) {
  return pi[0] * cell[0] + pi[1] * cell[1] + pi[2] * cell[2] + pi[3] * cell[3];
}

// Sum of the rate-category probabilities (1 when they are not positive).
double probability_sum(const mutationmodel& m) {
  double psum = 0.0;
  for (long k = 0; k < categories(m); ++k) psum += category_prob(m, k);
  return psum > 0.0 ? psum : 1.0;
}

double weight_of(const mutationmodel& m, long j) {
  return j < static_cast<long>(m.aliasweight.size()) ? m.aliasweight[static_cast<size_t>(j)] : 1.0;
}

double treelike_seq(const mutationmodel& m, const std::vector<double>& x, const std::vector<double>& sc) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  double acc = 0.0;
  constexpr long kChunk = 64;
  if (likelihood_speedups && likelihood_one_category_path && ncat == 1) {
    // The sums of the loop below for one category, in its order, without
    // its tests per pattern.
    double site[kChunk];
    const double p0 = f.pi[0], p1 = f.pi[1], p2 = f.pi[2], p3 = f.pi[3];
    const double* cells = x.data();
    const double* scales = sc.data();
    const long weighted = static_cast<long>(m.aliasweight.size());
    for (long j0 = 0; j0 < m.numpatterns; j0 += kChunk) {
      const long n = std::min(kChunk, m.numpatterns - j0);
      const double* c = cells + j0 * 4;
      for (long i = 0; i < n; ++i)
        site[i] = p0 * c[4 * i] + p1 * c[4 * i + 1] + p2 * c[4 * i + 2] + p3 * c[4 * i + 3];
      log_values(site, site, n);
      const long nw = std::max(0L, std::min(n, weighted - j0));
      for (long i = 0; i < nw; ++i) acc += m.aliasweight[static_cast<size_t>(j0 + i)] * (site[i] + scales[j0 + i]);
      for (long i = nw; i < n; ++i) acc += 1.0 * (site[i] + scales[j0 + i]);
    }
    return acc;
  }
  if (likelihood_speedups) {
    // The sites' logs go through the vector log a chunk at a time; the sum
    // keeps its order.
    double site[kChunk];
    const double psum = ncat == 1 ? 1.0 : probability_sum(m);
    for (long j0 = 0; j0 < m.numpatterns; j0 += kChunk) {
      const long n = std::min(kChunk, m.numpatterns - j0);
      for (long i = 0; i < n; ++i) {
        const long j = j0 + i;
        if (ncat == 1) {
          site[i] = cell_likelihood(&x[static_cast<size_t>(j * 4)], f.pi);
        } else {
          double l = 0.0;
          for (long k = 0; k < ncat; ++k)
            l += category_prob(m, k) * cell_likelihood(&x[static_cast<size_t>((j * ncat + k) * 4)], f.pi);
          site[i] = l / psum;
        }
      }
      log_values(site, site, n);
      for (long i = 0; i < n; ++i) {
        const long j = j0 + i;
        if (ncat == 1)
          acc += weight_of(m, j) * (site[i] + sc[static_cast<size_t>(j)]);
        else
          acc += (sc[static_cast<size_t>(j)] + site[i]) * weight_of(m, j);
      }
    }
    return acc;
  }
  if (ncat == 1) {
    for (long j = 0; j < m.numpatterns; ++j)
      acc += weight_of(m, j) * (std::log(cell_likelihood(&x[static_cast<size_t>(j * 4)], f.pi)) + sc[static_cast<size_t>(j)]);
    return acc;
  }
  // The category probabilities are mixture weights: a site's likelihood is
  // their weighted mean, whatever their sum.
  const double psum = probability_sum(m);
  for (long j = 0; j < m.numpatterns; ++j) {
    double l = 0.0;
    for (long k = 0; k < ncat; ++k)
      l += category_prob(m, k) * cell_likelihood(&x[static_cast<size_t>((j * ncat + k) * 4)], f.pi);
    acc += (sc[static_cast<size_t>(j)] + std::log(l / psum)) * weight_of(m, j);
  }
  return acc;
}

double treelike_ancestral(const mutationmodel& m, const std::vector<double>& x, const std::vector<double>& sc) {
  // One row of four per pattern (category 0); the column scales are added
  // back because the sequence kernels rescale columns.
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  double acc = 0.0;
  for (long j = 0; j < m.numpatterns; ++j)
    acc += weight_of(m, j) *
           (std::log(cell_likelihood(&x[static_cast<size_t>(j * ncat * 4)], f.pi)) + sc[static_cast<size_t>(j)]);
  return acc;
}

long invariant_base(const mutationmodel& m) {
  return m.datatype == 'u' ? 5 * m.numpatterns : m.numpatterns;
}

double treelike_snp(const mutationmodel& m, const std::vector<double>& x, const std::vector<double>& sc) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  std::vector<double>& V = work().tmp;
  grow(V, static_cast<size_t>(ncat));
  snp_invariants(m, x, sc, V.data());
  for (long k = 0; k < ncat; ++k)
    if (!(V[static_cast<size_t>(k)] > 0.0)) return -DBL_MAX;
  double acc = 0.0;
  if (ncat == 1) {
    for (long j = 0; j < m.numpatterns; ++j)
      acc += weight_of(m, j) *
             (std::log(cell_likelihood(&x[static_cast<size_t>(j * 4)], f.pi) / V[0]) + sc[static_cast<size_t>(j)]);
    return acc;
  }
  const double psum = probability_sum(m);
  for (long j = 0; j < m.numpatterns; ++j) {
    double l = 0.0;
    for (long k = 0; k < ncat; ++k)
      l += category_prob(m, k) * cell_likelihood(&x[static_cast<size_t>((j * ncat + k) * 4)], f.pi) /
           V[static_cast<size_t>(k)];
    acc += weight_of(m, j) * (sc[static_cast<size_t>(j)] + std::log(l / psum));
  }
  return acc;
}

double treelike_snp_unlinked(const mutationmodel& m, const std::vector<double>& x,
                             const std::vector<double>& sc) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  std::vector<double>& V = work().tmp;
  grow(V, static_cast<size_t>(ncat));
  snp_invariants(m, x, sc, V.data());
  if (!(V[0] > 0.0)) return -DBL_MAX;
  const double logV0 = std::log(V[0]);
  auto column = [&](long c) { return cell_likelihood(&x[static_cast<size_t>(c * ncat * 4)], f.pi); };
  double acc = 0.0;
  for (long g = 0; g < m.numpatterns; ++g) {
    // P(data, site variable) = P(data) - sum over the bases of P(data, site
    // invariant in that base), each term with its column's scale.
    const double L = column(5 * g);
    if (!(L > 0.0)) return -DBL_MAX;
    const double lv = std::log(L) + sc[static_cast<size_t>(5 * g)];
    double ratio = 0.0;
    for (long c = 5 * g + 1; c <= 5 * g + 4; ++c) {
      const double Lc = column(c);
      if (Lc > 0.0) ratio += std::exp(std::log(Lc) + sc[static_cast<size_t>(c)] - lv);
    }
    acc += weight_of(m, g) * (lv + std::log1p(-ratio) - logV0);
  }
  return acc;
}

}  // namespace

// --------------------------------------------------------------- layout

bool is_sequence_type(char datatype) { return datatype != 0 && std::strchr("snufh", datatype) != nullptr; }

long sublocus_columns(const mutationmodel& m) {
  switch (m.datatype) {
    case 's':
    case 'f':
      return m.numpatterns;
    case 'n':
    case 'h':
      return m.numpatterns + 4;
    case 'u':
      return 5 * m.numpatterns + 4;
    default:
      return 0;
  }
}

void likelihood_block_sizes(const mutationmodel& m, long* xlen, long* scalelen) {
  if (is_sequence_type(m.datatype)) {
    *xlen = sublocus_columns(m) * categories(m) * 4;
    *scalelen = sublocus_columns(m);
  } else if (m.datatype == 'b') {
    *xlen = 3;
    *scalelen = 1;
  } else {
    *xlen = std::max(1L, m.numallelestates);
    *scalelen = 1;
  }
}

void allocate_likelihood_blocks(xarray& x, xarray& scale, const mutationmodel* models, long count) {
  x.resize(static_cast<size_t>(count));
  scale.resize(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i) {
    long xl = 0, sl = 0;
    likelihood_block_sizes(models[i], &xl, &sl);
    x[static_cast<size_t>(i)].assign(static_cast<size_t>(xl), 0.0);
    scale[static_cast<size_t>(i)].assign(static_cast<size_t>(sl), 0.0);
  }
}

long allocate_xseq(std::vector<double>& block, long count, long categs) {
  block.assign(static_cast<size_t>(count * categs * 4), 0.0);
  return count;
}

// ------------------------------------------------------------ tip vectors

void set_nucleotide(double* cell, char letter, const double* errors) {
  const double eA = errors[0], eC = errors[1], eG = errors[2], eT = errors[3];
  cell[0] = eA;
  cell[1] = eC;
  cell[2] = eG;
  cell[3] = eT;
  bool allowed[4] = {false, false, false, false};
  switch (letter) {
    case 'A': allowed[0] = true; break;
    case 'C': allowed[1] = true; break;
    case 'G': allowed[2] = true; break;
    case 'T':
    case 'U': allowed[3] = true; break;
    case 'R': allowed[0] = allowed[2] = true; break;
    case 'Y': allowed[1] = allowed[3] = true; break;
    case 'M': allowed[0] = allowed[1] = true; break;
    case 'K': allowed[2] = allowed[3] = true; break;
    case 'S': allowed[1] = allowed[2] = true; break;
    case 'W': allowed[0] = allowed[3] = true; break;
    case 'B': allowed[1] = allowed[2] = allowed[3] = true; break;
    case 'D': allowed[0] = allowed[2] = allowed[3] = true; break;
    case 'H': allowed[0] = allowed[1] = allowed[3] = true; break;
    case 'V': allowed[0] = allowed[1] = allowed[2] = true; break;
    case '-':
    case '?':
    case 'N':
    case 'O':
    case 'X':
      cell[0] = cell[1] = cell[2] = cell[3] = 1.0;
      return;
    default:
      return;
  }
  double others = 0.0;
  for (int s = 0; s < 4; ++s)
    if (!allowed[s]) others += errors[s];
  for (int s = 0; s < 4; ++s)
    if (allowed[s]) cell[s] = 1.0 - others;
}

void write_sequence_tip(const mutationmodel& m, double* x, const char* pattern_bases,
                        const double* pattern_errors, const double* invariant_errors) {
  // Codes of this block are rebuilt at their next use.
  scratch& s = work();
  if (auto it = s.tips.find(x); it != s.tips.end()) it->second.stale = true;
  const long ncat = categories(m);
  auto set_column = [&](long j, char letter, const double* e) {
    for (long k = 0; k < ncat; ++k) set_nucleotide(&x[(j * ncat + k) * 4], letter, e);
  };
  static const char kBases[4] = {'A', 'C', 'G', 'T'};
  if (m.datatype == 'u') {
    // Companion b of a SNP: the tip's vector kept only in base b, so that
    // its likelihood is that of the data at a site invariant in b.
    for (long g = 0; g < m.numpatterns; ++g) {
      set_column(5 * g, pattern_bases[g], pattern_errors);
      for (int b = 0; b < 4; ++b) {
        set_column(5 * g + 1 + b, pattern_bases[g], pattern_errors);
        for (long k = 0; k < ncat; ++k)
          for (int s = 0; s < 4; ++s)
            if (s != b) x[((5 * g + 1 + b) * ncat + k) * 4 + s] = 0.0;
      }
    }
    for (int b = 0; b < 4; ++b) set_column(5 * m.numpatterns + b, kBases[b], invariant_errors);
    return;
  }
  for (long j = 0; j < m.numpatterns; ++j) set_column(j, pattern_bases[j], pattern_errors);
  if (m.datatype == 'n' || m.datatype == 'h')
    for (int b = 0; b < 4; ++b) set_column(m.numpatterns + b, kBases[b], invariant_errors);
}

void fill_sequence_tip(const mutationmodel& m, std::vector<double>& x, std::vector<double>& scale,
                       const char* pattern_bases) {
  long xl = 0, sl = 0;
  likelihood_block_sizes(m, &xl, &sl);
  x.assign(static_cast<size_t>(xl), 0.0);
  scale.assign(static_cast<size_t>(sl), 0.0);
  const double none[4] = {0.0, 0.0, 0.0, 0.0};
  write_sequence_tip(m, x.data(), pattern_bases, none, m.seqerror.data());
}

void prob_tn93(double* matrix, const mutationmodel& m, double t, double p1, double p2, double p3) {
  const freqset f = model_freqs(m);
  tn93_matrix(matrix, f.pi, t, p1, p2, p3);
}

// ------------------------------------------------------- routine tables

void force_basefreqs(std::vector<double>& freqs, double a, double c, double g) {
  if (freqs.empty()) freqs.assign(basefreqs_count, 0.0);
  if (freqs.size() < static_cast<size_t>(basefreqs_count)) freqs.resize(basefreqs_count, 0.0);
  const double t = 1.0 - a - c - g;
  freqs[freqa] = a;
  freqs[freqc] = c;
  freqs[freqg] = g;
  freqs[freqt] = t;
  freqs[freqr] = a + g;
  freqs[freqy] = c + t;
  freqs[freqar] = a / (a + g);
  freqs[freqcy] = c / (c + t);
  freqs[freqgr] = g / (a + g);
  freqs[freqty] = t / (c + t);
}

void apply_model_overrides(mutationmodel& m) {
  if (!is_sequence_type(m.datatype)) return;
  if (m.model == 0 || m.model == 1) force_basefreqs(m.freqs, 0.25, 0.25, 0.25);
  if (m.model == 0 || m.model == 2) m.params[0] = m.params[1] = m.params[2] = 1.0;
}

void choose_likelihood_routines(mutationmodel* models, long count, int fast_likelihood,
                                int micro_submodel, double tune, double upchance,
                                char run_datatype) {
  nuview.resize(static_cast<size_t>(count), nullptr);
  pseudonuv.resize(static_cast<size_t>(count), nullptr);
  prob_micro.resize(static_cast<size_t>(count), nullptr);
  micro_params[0] = tune;
  micro_params[1] = upchance;
  for (long i = 0; i < count; ++i) {
    mutationmodel& m = models[i];
    const size_t si = static_cast<size_t>(i);
    if (m.datatype == 0) m.datatype = run_datatype;
    switch (m.datatype) {
      case 'a':
        nuview[si] = nuview_allele;
        pseudonuv[si] = pseudonu_allele;
        break;
      case 'b':
        nuview[si] = nuview_brownian;
        pseudonuv[si] = pseudonu_brownian;
        break;
      case 'm':
        nuview[si] = nuview_micro;
        pseudonuv[si] = pseudonu_micro;
        prob_micro[si] = micro_submodel == 2 ? prob_micro_watkins : prob_micro_singlestep;
        break;
      case 's':
      case 'n':
      case 'u':
      case 'h':
      case 'f':
        if (m.model >= 0 && m.model <= 5) {
          apply_model_overrides(m);
          nuview[si] = nuview_tn93;
          pseudonuv[si] = pseudonu_tn93;
        } else if (fast_likelihood) {
          nuview[si] = nuview_sequence_any<false>;
          pseudonuv[si] = pseudonu_seq_any<false>;
        } else {
          nuview[si] = nuview_sequence_any<true>;
          pseudonuv[si] = pseudonu_seq_any<true>;
        }
        break;
      default:
        lik_usererror_no_kernel(m.datatype, i);
    }
  }
}

// ---------------------------------------------------------- dirty update

void set_dirty(nodelet* p) { p->dirty = 1; }

void set_all_dirty(nodelet* root, nodelet* p) {
  if (p == nullptr) return;
  switch (p->type) {
    case 'i':
      set_all_dirty(root, crawlback(p->next));
      set_all_dirty(root, crawlback(p->next->next));
      p->dirty = 1;
      break;
    case 'm':
    case 'd':
      tree_error("MIGRATION/SPECIATION NODE IN SMOOTH FOUND, PLEASE REPORT!!!!\n");
    default:
      break;
  }
}

void set_tree_all_dirty(nodelet* root) { set_all_dirty(root, crawlback(root->next)); }

void smooth(const mutationmodel* models, long count, nodelet* p) {
  if (p == nullptr || !p->dirty) return;
  switch (p->type) {
    case 'm':
    case 'd':
      tree_error("MIGRATION/SPECIATION NODE IN SMOOTH FOUND, PLEASE REPORT!!!!\n");
    case 'i':
      smooth(models, count, crawlback(p->next));
      smooth(models, count, crawlback(p->next->next));
      for (long i = 0; i < count; ++i) nuview[static_cast<size_t>(i)](models[i], i, p);
      showtop(p)->block_version = ++block_recomputations;
      p->dirty = 0;
      break;
    case 't':
      p->dirty = 0;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------- likelihoods

void snp_invariants(const mutationmodel& m, const std::vector<double>& x,
                    const std::vector<double>& scale, double* V) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  const long base = invariant_base(m);
  // 1 minus the probability that the site is invariant, the invariant
  // columns' scales applied (an underflowing term counts as 0).
  for (long k = 0; k < ncat; ++k) {
    double invariant = 0.0;
    for (long b = 0; b < 4; ++b) {
      const long c = base + b;
      invariant += cell_likelihood(&x[static_cast<size_t>((c * ncat + k) * 4)], f.pi) *
                   std::exp(scale[static_cast<size_t>(c)]);
    }
    V[k] = 1.0 - invariant;
  }
}

double sublocus_root_term(const mutationmodel& m, const std::vector<double>& x,
                          const std::vector<double>& scale) {
  switch (m.datatype) {
    case 'a': {
      const long K = m.numallelestates;
      double L = 0.0;
      if (K >= 2) {
        double sum = 0.0;
        for (long a = 0; a + 1 < K; ++a) sum += x[static_cast<size_t>(a)];
        L = m.allele_freq * sum + m.allele_freq_last * x[static_cast<size_t>(K - 1)];
      } else {
        L = m.allele_freq_last * x[0];
      }
      return L > 0.0 ? std::log(L) + scale[0] : -DBL_MAX;
    }
    case 'b':
      return x[2];
    case 'm': {
      const long K = m.numallelestates;
      double L = 0.0;
      for (long a = 0; a < K; ++a) L += x[static_cast<size_t>(a)];
      return (K > 0 && L > 0.0) ? std::log(L) + scale[0] : -DBL_MAX;
    }
    case 's':
      return treelike_seq(m, x, scale);
    case 'f':
      return treelike_ancestral(m, x, scale);
    case 'n':
    case 'h':
      return treelike_snp(m, x, scale);
    case 'u':
      return treelike_snp_unlinked(m, x, scale);
    default:
      tree_warning("no datatype found for treelikelihood() calculation!");
      return -DBL_MAX;
  }
}

double finite_or_impossible(double loglike) { return std::isfinite(loglike) ? loglike : -DBL_MAX; }

namespace {

// The root's other nodelets take its branch, time and length.
void sync_root_nodelets(nodelet* root) {
  root->next->v = root->next->next->v = root->v;
  root->next->tyme = root->next->next->tyme = root->tyme;
  root->next->length = root->next->next->length = root->length;
}

// Brings the dirty nodes up to date (the MRCA always) and returns the MRCA.
nodelet* smooth_to_mrca(const mutationmodel* models, long count, nodelet* root) {
  nodelet* p = crawlback(root->next);
  p->dirty = 1;
  smooth(models, count, p);
  sync_root_nodelets(root);
  return p;
}

double root_sums(const mutationmodel* models, long count, const nodelet* mrca) {
  double sum = 0.0;
  for (long i = 0; i < count; ++i)
    sum += sublocus_root_term(models[i], mrca->x[static_cast<size_t>(i)], mrca->scale[static_cast<size_t>(i)]);
  return finite_or_impossible(sum);
}

bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && same_bits(a, b.data(), b.size());
}

// True when every value sublocus_root_term reads is the same, bit for bit,
// in the two blocks: then the root sums are the same too. (The Brownian
// root term reads no scale, and its proposal carries a scale its nodes do
// not write.)
bool same_root_inputs(const mutationmodel* models, long count, const nodelet* mrca, const xarray& x,
                      const xarray& scale) {
  if (static_cast<long>(x.size()) < count || static_cast<long>(scale.size()) < count ||
      static_cast<long>(mrca->x.size()) < count || static_cast<long>(mrca->scale.size()) < count)
    return false;
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    if (!same_values(mrca->x[si], x[si])) return false;
    if (models[i].datatype != 'b' && !same_values(mrca->scale[si], scale[si])) return false;
  }
  return true;
}

}  // namespace

double treelikelihood_models(const mutationmodel* models, long count, nodelet* root) {
  return root_sums(models, count, smooth_to_mrca(models, count, root));
}

double treelikelihood_models_adopted(nodelet* root, double known) {
  sync_root_nodelets(root);
  return known;
}

namespace {

// True when no category of any column sums to zero (values are never
// negative; a NaN counts as zero, as in the kernels' test).
bool without_zero_category(const std::vector<double>& x) {
  bool fine = true;
  for (size_t c = 0; c + 3 < x.size(); c += 4) {
    const double m01 = x[c] > x[c + 1] ? x[c] : x[c + 1];
    const double m23 = x[c + 2] > x[c + 3] ? x[c + 2] : x[c + 3];
    fine &= (m01 > m23 ? m01 : m23) > 0.0;
  }
  return fine;
}

}  // namespace

bool without_zero_category(long count, const xarray& x) {
  if (static_cast<long>(x.size()) < count) return false;
  for (long i = 0; i < count; ++i)
    if (!without_zero_category(x[static_cast<size_t>(i)])) return false;
  return true;
}

bool adopt_node_block(long count, nodelet* top, xarray& x, xarray& scale, bool zero_free) {
  if (static_cast<long>(x.size()) < count || static_cast<long>(scale.size()) < count ||
      static_cast<long>(top->x.size()) < count || static_cast<long>(top->scale.size()) < count ||
      static_cast<long>(nuview.size()) < count || static_cast<long>(pseudonuv.size()) < count)
    return false;
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    if (nuview[si] != nuview_tn93 || pseudonuv[si] != pseudonu_tn93 || top->x[si].size() != x[si].size() ||
        top->scale[si].size() != scale[si].size() || (!zero_free && !without_zero_category(x[si])))
      return false;
  }
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    top->x[si].swap(x[si]);
    top->scale[si].swap(scale[si]);
  }
  top->block_version = ++block_recomputations;
  top->dirty = 0;
  return true;
}

double treelikelihood_models_known(const mutationmodel* models, long count, nodelet* root, const xarray& x,
                                   const xarray& scale, double known, bool* reused) {
  const nodelet* mrca = smooth_to_mrca(models, count, root);
  // The node kernels floor a category that sums to zero, the proposal's do
  // not, so the blocks can differ; they are compared, not assumed equal.
  *reused = same_root_inputs(models, count, mrca, x, scale);
  return *reused ? known : root_sums(models, count, mrca);
}

double pseudotreelikelihood_models(const mutationmodel* models, long count, const xarray& x,
                                   const xarray& scale) {
  double sum = 0.0;
  for (long i = 0; i < count; ++i)
    sum += sublocus_root_term(models[i], x[static_cast<size_t>(i)], scale[static_cast<size_t>(i)]);
  return finite_or_impossible(sum);
}

namespace {

// ln v from above without a log: v = m 2^e with m in [1, 2), e ln 2 plus a
// polynomial bound of ln m (log_mantissa_bound). The bits give e and m.
// Bound of treelike_seq: the same sums with each log replaced by its bound,
// and the terms' magnitudes summed for the margin that covers the rounding
// of both sums and of the exact logs. False for a value that is not a
// positive normal number (the exact sum then decides). The plain form; with
// the likelihood speedups on, seq_root_bound_simd sums four patterns at a
// time.
bool treelike_seq_bound(const mutationmodel& m, const std::vector<double>& x, const std::vector<double>& sc,
                        double* sum, double* magnitude) {
  const freqset f = model_freqs(m);
  const long ncat = categories(m);
  const double psum = ncat == 1 ? 1.0 : probability_sum(m);
  const double* weights = m.aliasweight.data();
  const long weighted = static_cast<long>(m.aliasweight.size());
  if (likelihood_speedups && (ncat == 1 || static_cast<long>(m.probcat.size()) >= ncat)) {
    // A copy of the frequencies goes out, so that the frequency ratios, which
    // the bound does not read, are never formed (four divisions).
    const double pi[4] = {f.pi[0], f.pi[1], f.pi[2], f.pi[3]};
    return seq_root_bound_simd(x.data(), sc.data(), weights, weighted, m.numpatterns, ncat, m.probcat.data(),
                               psum, pi, sum, magnitude);
  }
  double s = 0.0, mag = 0.0;
  bool normal = true;
  for (long j = 0; j < m.numpatterns; ++j) {
    double l = 0.0;
    if (ncat == 1) {
      l = cell_likelihood(&x[static_cast<size_t>(j * 4)], f.pi);
    } else {
      for (long k = 0; k < ncat; ++k)
        l += category_prob(m, k) * cell_likelihood(&x[static_cast<size_t>((j * ncat + k) * 4)], f.pi);
      l /= psum;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(l);
    const uint64_t biased = bits >> 52;  // with the sign bit: negatives land above 2047
    normal = normal && biased - 1 < 2046;
    const double mant = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const double lb =
        static_cast<double>(static_cast<int64_t>(biased) - 1023) * log_bound::kLn2 + log_mantissa_bound(mant);
    const double w = j < weighted ? weights[j] : 1.0;
    const double scale = sc[static_cast<size_t>(j)];
    s += w * (lb + scale);
    mag += w * (std::fabs(lb) + std::fabs(scale) + 1.0);
    normal = normal && w >= 0.0;
  }
  *sum += s;
  *magnitude += mag;
  return normal;
}

}  // namespace

double pseudotreelikelihood_bound_models(const mutationmodel* models, long count, const xarray& x,
                                         const xarray& scale) {
  double sum = 0.0, magnitude = 0.0;
  for (long i = 0; i < count; ++i) {
    const mutationmodel& m = models[i];
    if (m.datatype != 's') return HUGE_VAL;
    if (!treelike_seq_bound(m, x[static_cast<size_t>(i)], scale[static_cast<size_t>(i)], &sum, &magnitude))
      return HUGE_VAL;
  }
  // Both sums round at about 1e-16 of their magnitude per term; 1e-9 of it
  // keeps the bound above the exact sum's computed value.
  return sum + 1e-9 * magnitude + 1e-300;
}

void pseudonuview_models(const mutationmodel* models, long count, xarray& A, xarray& As,
                         const xarray& B, const xarray& Bs, double a, double b) {
  // One TN93-family sublocus, the common case: a direct call the compiler
  // can take in line.
  if (count == 1 && pseudonuv[0] == pseudonu_tn93) {
    pseudonu_tn93(models[0], A[0], As[0], A[0], As[0], B[0], Bs[0], a, b, 0);
    return;
  }
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    pseudonuv[si](models[i], A[si], As[si], A[si], As[si], B[si], Bs[si], a, b, i);
  }
}

void pseudonuview_models_into(const mutationmodel* models, long count, xarray& Out, xarray& Outs,
                              const xarray& In, const xarray& Ins, const xarray& B, const xarray& Bs,
                              double a, double b) {
  if (count == 1 && pseudonuv[0] == pseudonu_tn93) {  // as in pseudonuview_models
    pseudonu_tn93(models[0], Out[0], Outs[0], In[0], Ins[0], B[0], Bs[0], a, b, 0);
    return;
  }
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    pseudonuv[si](models[i], Out[si], Outs[si], In[si], Ins[si], B[si], Bs[si], a, b, i);
  }
}

void size_sibling_halves(sibling_halves& h, const mutationmodel* models, long count, long nodes) {
  // At most this much memory per chain; with more nodes than it holds,
  // nodes share slots (a shared slot only forms its half more often).
  constexpr size_t kBudget = (size_t{64} << 20) / sizeof(double);
  size_t per_node = 0;
  for (long i = 0; i < count; ++i)
    if (is_sequence_type(models[i].datatype))
      per_node += static_cast<size_t>(sublocus_columns(models[i]) * categories(models[i]) * 4);
  long kept = per_node == 0 ? 0 : nodes;
  if (kept > 0 && per_node * static_cast<size_t>(kept) > kBudget)
    kept = std::max(1L, static_cast<long>(kBudget / per_node));
  h.slots.assign(static_cast<size_t>(kept * count), sibling_half{});
  for (long n = 0; n < kept; ++n)
    for (long i = 0; i < count; ++i)
      if (is_sequence_type(models[i].datatype))
        h.slots[static_cast<size_t>(n * count + i)].values.assign(
            static_cast<size_t>(sublocus_columns(models[i]) * categories(models[i]) * 4), 0.0);
  h.nodes = kept;
  h.subloci = count;
}

void pseudonuview_models_sibling(const mutationmodel* models, long count, xarray& Out, xarray& Outs,
                                 const xarray& In, const xarray& Ins, const nodelet* sibling, double a,
                                 double b, sibling_halves& h) {
  const bool keep = likelihood_speedups && likelihood_sibling_halves && sibling->number >= 0 && h.nodes > 0 &&
                    h.subloci == count;
  // One one-category sublocus: its slot without a division (the node
  // numbers nearly always fit the slots), and the direct kernel calls.
  if (keep && count == 1 && pseudonuv[0] == pseudonu_tn93 && tn93_one_category(models[0])) {
    const long n = sibling->number;
    sibling_half& slot = h.slots[static_cast<size_t>(n < h.nodes ? n : n % h.nodes)];
    if (pseudonu_tn93_sibling_one(models[0], Out[0], Outs[0], In[0], Ins[0], sibling, a, b, slot, h)) return;
  }
  for (long i = 0; i < count; ++i) {
    const size_t si = static_cast<size_t>(i);
    if (keep && pseudonuv[si] == pseudonu_tn93) {
      sibling_half& slot = h.slots[static_cast<size_t>((sibling->number % h.nodes) * count + i)];
      pseudonu_tn93_sibling(models[i], Out[si], Outs[si], In[si], Ins[si], sibling, a, b, i, slot, h);
    } else {
      pseudonuv[si](models[i], Out[si], Outs[si], In[si], Ins[si], sibling->x[si], sibling->scale[si], a, b, i);
    }
  }
}

likelihood_models_fixed::likelihood_models_fixed() : outer(work().fixed_span) {
  scratch& s = work();
  s.fixed_span = ++s.fixed_spans;
}

likelihood_models_fixed::~likelihood_models_fixed() { work().fixed_span = outer; }
