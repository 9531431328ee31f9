// Likelihood of a locus's data on a genealogy and on a proposed genealogy.
//
// Layout of the conditional-likelihood blocks (one contiguous block per
// node and sublocus; a node's `x[i]` and `scale[i]`, and the proposal's
// scratch blocks, all use it; the kernels, the tip builder and the root
// terms rely on it):
//
//   's', 'f'   columns = numpatterns
//   'n', 'h'   columns = numpatterns + 4: the site patterns, then four
//              invariant columns whose tips hold A, C, G, T (under the
//              sublocus's sequencing-error rates)
//   'u'        columns = 5 * numpatterns + 4: per SNP g a group of five
//              columns 5g .. 5g+4, the SNP's own column first and then four
//              companion columns; companion b holds the tip's vector of the
//              SNP kept only in base b (the data at a site invariant in b);
//              after the groups the four invariant columns (A, C, G, T),
//              which give the probability that a site is variable
//     x[i]     columns * numcategs * 4 doubles: column j, rate category k,
//              state s (A, C, G, T) at x[i][(j * numcategs + k) * 4 + s]
//     scale[i] one natural-log scale per column
//
//   'a', 'm'   x[i] numallelestates doubles, one per allele (repeat) state;
//              for 'm' state r is the repeat number minus the smallest one
//     scale[i] 1 double: the node's natural-log scale
//   'b'        x[i] 3 doubles: mean allele length, extra variance, log
//              density accumulated over the subtree; tips hold (length, 0, 0)
//     scale[i] 1 double, unused (kept 0)
//
// The sequence kernels keep a column in range by multiplying it with an
// exact power of two when its largest value falls below 2^-256 (with the
// sublocus's `rescale` set) and adding the logarithm to the column's scale;
// the root terms add the scales back.
//
// Use `likelihood_block_sizes` / `allocate_likelihood_blocks` to size any
// block, and `fill_sequence_tip` to fill the columns of a sequence tip, so
// that every user agrees with the kernels.
//
// An impossible sublocus term is -DBL_MAX; a total that is not finite is
// stored as -DBL_MAX, so a NaN never becomes a chain's likelihood.
#pragma once

#include <cstdint>
#include <vector>

#include "sampler/tree.h"  // nodelet, xarray

struct mutationmodel;
struct proposal;
struct world;

// --------------------------------------------------------------- layout
// Columns (rows of numcategs x 4 doubles) of a sequence-type sublocus; 0 for
// the other data types.
long sublocus_columns(const mutationmodel& m);
// Length of x[i] and of scale[i] for one sublocus.
void likelihood_block_sizes(const mutationmodel& m, long* xlen, long* scalelen);
// Sizes x and scale for `count` subloci starting at `models` (reusing the
// outer tables), and zeroes them.
void allocate_likelihood_blocks(xarray& x, xarray& scale, const mutationmodel* models, long count);
// A zeroed block of `count` rows of categs x 4 doubles; returns count.
long allocate_xseq(std::vector<double>& block, long count, long categs);
bool is_sequence_type(char datatype);  // "snufh"

// ------------------------------------------------------------ tip vectors
// The four conditional likelihoods of one base letter (IUPAC codes) with the
// per-base error terms `errors` (A, C, G, T; all 0 for ordinary tips).
void set_nucleotide(double* cell, char letter, const double* errors);
// Fills a sequence tip's block x (layout above) from one base letter per
// site pattern: every rate category of the pattern columns, and for 'n',
// 'h', 'u' the companion and invariant columns; scale is zeroed.
void fill_sequence_tip(const mutationmodel& m, std::vector<double>& x, std::vector<double>& scale,
                       const char* pattern_bases);
// Writes a sequence tip's block in place (no allocation; x already sized for
// the layout above): the pattern and companion columns with
// `pattern_errors`, the invariant columns with `invariant_errors`. The
// sequencing-error model rebuilds its tips with it.
void write_sequence_tip(const mutationmodel& m, double* x, const char* pattern_bases,
                        const double* pattern_errors, const double* invariant_errors);

// The TN93-family transition matrix of a sublocus (16 doubles, row = parent
// state) for a branch of length t already multiplied by the category rate.
void prob_tn93(double* matrix, const mutationmodel& m, double t, double p1, double p2, double p3);

// ------------------------------------------------------- routine tables
// Node update: computes the conditional likelihoods of the node at p (any
// nodelet of an interior ring) for sublocus index i from its two children.
using nuview_fn = void (*)(const mutationmodel& m, long i, nodelet* p);
// Proposal update: x1 (one sublocus's block, scale s1) over t1 combined with
// x2 over t2, written into out; out_s receives s1 + s2 and the new log
// scale. out may be x1 itself (with out_s s1), so a proposal climbs in its
// own block, or a block of the same layout, so that its first step reads a
// node's block without copying it.
using pseudonuv_fn = void (*)(const mutationmodel& m, std::vector<double>& out,
                              std::vector<double>& out_s, const std::vector<double>& x1,
                              const std::vector<double>& s1, const std::vector<double>& x2,
                              const std::vector<double>& s2, double t1, double t2, long i);
// Microsatellite step probability P(d steps in time t).
using prob_micro_fn = double (*)(long d, const mutationmodel& m, const double* params, double t);

// Process-wide, one entry per sublocus of the locus set up last.
extern std::vector<nuview_fn> nuview;
extern std::vector<pseudonuv_fn> pseudonuv;
extern std::vector<prob_micro_fn> prob_micro;
extern double micro_params[2];  // multistep tune and upchance
// The TN93-family updates use the matrix cache, the matrices from three
// exponentials and the vector kernel (true, the default) or form every
// matrix afresh the plain way and use the scalar kernel. The values agree
// to rounding (the matrices' few ulps; the kernels agree bit for bit);
// benchmarks and tests compare the two.
extern bool likelihood_speedups;
// With the speedups on and two or more rate categories, a tip child goes
// through the tip forms of the kernel (true, the default) or the generic
// vector form; the same values bit for bit, for benchmarks and tests to
// compare.
extern bool likelihood_tip_forms;
// With the speedups on, a TN93-family sublocus of one rate category and no
// site categories calls the vector kernel on its whole block directly, and a
// sequence sublocus of one rate category sums its root terms without the
// per-pattern tests (true, the default), or both go through the general
// per-category code; the same operations, so the same values bit for bit,
// for benchmarks and tests to compare.
extern bool likelihood_one_category_path;

// Chooses the routines of every sublocus of the world's current locus and
// applies the JC/K2P/F81 overrides. A sublocus whose type has no kernel is
// refused with a user error.
void which_nuview(world* w, int fast_likelihood, int micro_submodel);
// The same for `count` subloci starting at `models` (tune and upchance of
// the multistep model given).
// An unset data type takes `run_datatype`.
void choose_likelihood_routines(mutationmodel* models, long count, int fast_likelihood,
                                int micro_submodel, double tune, double upchance,
                                char run_datatype);
// JC and K2P use frequencies of 0.25, JC and F81 rate parameters of 1; run
// after the empirical frequencies are set.
void apply_model_overrides(mutationmodel& m);
// Sets a base-frequency record (created when empty) to A, C, G, 1-A-C-G
// with its sums and ratios.
void force_basefreqs(std::vector<double>& freqs, double a, double c, double g);

// ---------------------------------------------------- models held fixed
// A span of code that writes no field of any mutation model (a genealogy
// proposal, from its climb to the update of the accepted genealogy, only
// reads them). Inside it the TN93-family updates check the model fields
// their matrix inputs were formed from once per sublocus and model, not at
// every update; outside, at every update. Open one where such a span
// starts; it closes when it goes out of scope. Spans nest; each opening is
// a new span, so nothing found in one is trusted in the next.
struct likelihood_models_fixed {
  likelihood_models_fixed();
  ~likelihood_models_fixed();
  likelihood_models_fixed(const likelihood_models_fixed&) = delete;
  likelihood_models_fixed& operator=(const likelihood_models_fixed&) = delete;

 private:
  std::uint64_t outer;  // the span open before this one (0: none)
};
// Tests: inside a span the fields are checked anyway, and a field written
// in the span ends the process at once.
extern bool likelihood_verify_fixed_models;

// ---------------------------------------------------------- dirty update
void set_dirty(nodelet* p);
// Marks p's node and every interior node below it dirty.
void set_all_dirty(nodelet* root, nodelet* p);
// Brings every dirty node of the world's genealogy up to date.
void first_smooth(world* w, long locus);
// Post-order update of the dirty nodes below p (reached from its parent).
void smooth(const mutationmodel* models, long count, nodelet* p);
// Marks every interior node of the genealogy below the root dirty (a change
// of the mutation-rate modifier rescales every branch).
void set_tree_all_dirty(nodelet* root);

// ---------------------------------------------------------- likelihoods
double treelikelihood(world* w);
// treelikelihood(w) after an accepted genealogy proposal `prop`: the value
// the proposal computed from its MRCA block is taken (likelihood speedups
// on) when it knows the exact value and the new genealogy's MRCA block is
// that block bit for bit.
double accepted_treelikelihood(world* w, proposal* prop);
// Before that, after the proposal's rewiring: the dirty nodes whose new block
// the proposal's climb computed take it (likelihood_adopt_blocks).
void adopt_path_blocks(world* w, proposal* prop);
double pseudotreelikelihood(world* w, proposal* prop);
// A number never below pseudotreelikelihood(w, prop), found without a log
// per pattern: a proposal it shows to be rejected needs no exact value.
// +inf where no bound is known (other data types, no data).
double pseudotreelikelihood_bound(world* w, proposal* prop);
// For every sublocus of the current locus: A (scale As) over a combined with
// B (scale Bs) over b, written into A. Returns 0.
double pseudonuview(proposal* prop, xarray& A, xarray& As, const xarray& B, const xarray& Bs,
                    double a, double b);
// The same with A read from In (scales Ins), left unchanged: Out, laid out
// like In, receives the result; the values are those of copying In into
// Out and combining there.
void pseudonuview_into(proposal* prop, xarray& Out, xarray& Outs, const xarray& In, const xarray& Ins,
                       const xarray& B, const xarray& Bs, double a, double b);

// ------------------------------------------------- kept sibling halves
// A proposal climbs from the changed node to the root, combining its block
// at each node with the sibling's block over the sibling's own branch. Most
// proposals are rejected and leave the genealogy as it was, so the
// sibling's half of that product (P(v) x for every cell of the sibling's
// block) is the same proposal after proposal: the TN93-family subloci keep
// it per node and read it again while nothing it was formed from can have
// changed. A kept half is read only when all of these are those it was
// formed with: the node and its block_version (which every recomputation
// of its block changes), the bits of the branch length, the number of the
// forming of the model's matrix inputs, the layout of the block, and the
// chain's block epoch (world::block_epoch), which moves whenever blocks may
// have been written other than by recomputing nodes (tips built or
// rewritten, data exchanged between tips) or the chain's genealogy
// replaced. Anything else forms the half afresh.
struct sibling_half {
  const nodelet* node = nullptr;  // null: holds nothing
  std::uint64_t node_version = 0; // the node's block_version
  std::uint64_t length_bits = 0;  // the branch length, as bits
  double model_key = 0.0;         // forming number of the matrix inputs
  std::uint64_t epoch = 0;        // the chain's block epoch when formed
  std::vector<double> values;     // P(v) x per cell, laid out like the node's block
};
struct sibling_halves {
  std::vector<sibling_half> slots;  // (node number mod nodes) * subloci + sublocus
  long subloci = 0;
  long nodes = 0;                   // node slots (fewer than nodes when memory is short)
  std::uint64_t epoch = 0;          // the chain's block epoch for the current proposal
  long reads = 0;                   // halves read again (for benchmarks)
  long formed = 0;                  // halves formed and kept
};
// Kept halves are used (true, the default) with likelihood_speedups; the
// same values bit for bit either way, for benchmarks and tests to compare.
extern bool likelihood_sibling_halves;
// After an accepted genealogy proposal the nodes take the blocks the
// proposal's climb computed for them instead of recomputing them (true, with
// likelihood_speedups; false, the default, recomputes them: see
// likelihood.cpp); the same values bit for bit either way.
extern bool likelihood_adopt_blocks;
// The node block of `top` (an interior node's top nodelet) becomes x and
// scale (`count` subloci), swapped in (x and scale receive the node's old storage), as if
// smooth had recomputed it: the block version is stamped and the node is no
// longer dirty. Only where that is what the node kernels give: every
// sublocus of the TN93 family, the blocks of the node's layout, and no
// category of any column summing to zero (the node kernels floor those, the
// proposal's do not; `zero_free`: x is known to have none). Returns false,
// changing nothing, otherwise.
bool adopt_node_block(long count, nodelet* top, xarray& x, xarray& scale, bool zero_free = false);
// True when no category of any column of the `count` subloci of x sums to zero.
bool without_zero_category(long count, const xarray& x);
// Tests: every kept half that is read is also formed afresh and compared,
// with the product, bit for bit; a difference ends the process at once.
extern bool likelihood_verify_sibling_halves;
// Sizes the kept halves for `count` subloci starting at `models` and up to
// `nodes` node numbers (all kept halves forgotten). Memory is allocated
// here only, never in an update.
void size_sibling_halves(sibling_halves& h, const mutationmodel* models, long count, long nodes);
// pseudonuview_models_into with B the block of `sibling` over b: the
// TN93-family subloci read the sibling's kept half where it holds,
// otherwise form it and keep it; the values are those of
// pseudonuview_models_into(..., sibling->x, sibling->scale, a, b).
void pseudonuview_models_sibling(const mutationmodel* models, long count, xarray& Out, xarray& Outs,
                                 const xarray& In, const xarray& Ins, const nodelet* sibling, double a,
                                 double b, sibling_halves& h);

// The same without a world: `count` subloci starting at `models`.
double treelikelihood_models(const mutationmodel* models, long count, nodelet* root);
// treelikelihood_models where `known` is the sum of the root terms of block
// x (scales `scale`), as a proposal computed it: after the dirty nodes are
// brought up to date, `known` is returned (*reused true) when the MRCA's
// block is x bit for bit, otherwise the sums are taken from the MRCA.
double treelikelihood_models_known(const mutationmodel* models, long count, nodelet* root, const xarray& x,
                                   const xarray& scale, double known, bool* reused);
// The same when the MRCA's block is already known to be the one `known` was
// summed from (it was adopted, and every dirty node below it): no node is
// recomputed and `known` is returned.
double treelikelihood_models_adopted(nodelet* root, double known);
double pseudotreelikelihood_models(const mutationmodel* models, long count, const xarray& x,
                                   const xarray& scale);
double pseudotreelikelihood_bound_models(const mutationmodel* models, long count, const xarray& x,
                                         const xarray& scale);
void pseudonuview_models(const mutationmodel* models, long count, xarray& A, xarray& As,
                         const xarray& B, const xarray& Bs, double a, double b);
void pseudonuview_models_into(const mutationmodel* models, long count, xarray& Out, xarray& Outs,
                              const xarray& In, const xarray& Ins, const xarray& B, const xarray& Bs,
                              double a, double b);
// Root term of one sublocus from its block below the root; the current and
// the proposed genealogy use the same formula. -DBL_MAX when impossible.
double sublocus_root_term(const mutationmodel& m, const std::vector<double>& x,
                          const std::vector<double>& scale);
// Probability, per rate category, that a SNP site is variable (invariant
// columns of the block); V receives numcategs values.
void snp_invariants(const mutationmodel& m, const std::vector<double>& x,
                    const std::vector<double>& scale, double* V);
// Stores a non-finite total as -DBL_MAX.
double finite_or_impossible(double loglike);
