// Sequencing errors in sequence data: per-base error rates (A, C, G, T) in
// the tip vectors, and, when the rates are estimated, their update, their
// per-locus samples and their report.
//
// A chain's state lives in its world (world.h): per locus an array of
// samples, each one value (one common rate) or four (A, C, G, T); the last
// sample of a locus is the chain's current state. The cold chain keeps every
// recorded sample; a heated chain keeps only its current state.
#pragma once

#include <cstdio>

struct mutationmodel;
struct options;
struct world;

// Number of doubles of one sample: 1 with one common rate, else 4.
long seqerror_width(const world *w);

// Per-locus sample arrays of a chain with the start rates of the options as
// their first sample; counters zero.
void fill_world_seqerror(world *w, options *o);

// The chain's current rates of `locus` as four values A, C, G, T.
void seqerror_current(const world *w, long locus, double *rates);

// Rates the tip builder gives a sequence sublocus of `locus`: the chain's
// current rates while they are estimated, else the sublocus's own (fixed)
// rates. False when all four are 0, so that the plain tips stand.
bool seqerror_tip_rates(const world *w, long locus, const mutationmodel &m, double *rates);

// Proposal of new rates from the current ones: one common rate drawn anew,
// or the rate of one base drawn at random replaced by a new draw.
void seqerror_propose(const double *current, int one_rate, double *proposed);

// True when no tip vector would hold a negative value: for every base the
// summed rates of the other three bases stay below 1.
bool seqerror_rates_valid(const double *rates);

// Rewrites the tip vectors of every sequence sublocus of the chain's current
// locus from the tips' kept base letters with `rates`, marks the genealogy
// dirty and recomputes its conditional likelihoods. The chain's stored log
// likelihood is left as it was. Allocates nothing.
void seqerror_set_tips(world *w, const double *rates);

// Stores the current rates after an update of the current locus: during
// burn-in over the last sample; afterwards the cold chain appends a sample
// at every increment-th update, a heated chain keeps sample 0, and between
// recordings the last sample follows the chain.
void seqerror_record(world *w, const double *rates);

// One sequencing-error update of the chain's current locus; a genealogy
// update under the proposed rates decides whether they are kept.
void change_freq(world *w);

// Two chains that exchange their genealogies exchange the current rates of
// the current locus with them, since the tip vectors travel with the
// genealogy.
void swap_seqerror_state(world *a, world *b);

// The table of means and standard deviations into `out` and the raw samples
// into `raw` (either may be null).
void print_seqerror_table(FILE *out, FILE *raw, const world *w);

// The table into the cold chain's text report and the raw samples into the
// file `name`. A file that cannot be created is skipped with a stored
// warning naming it and the reason; a failed write or close of the file ends
// the run through write_failed.
void seqerror_report(world *w, const char *name);

// Called after the run; there is nothing to collect.
void get_seqerror(world *w, options *o);
