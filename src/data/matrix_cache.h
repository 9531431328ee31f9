// Transition matrices remembered by branch length and model: a branch whose
// length and model did not change since its matrices were last formed gets
// them back without a single exponential. A slot is chosen from the
// length's bits and holds the length, the model's inputs (frequencies, rate
// parameters, category rates) and the matrices; a hit needs the length and
// every input to be equal, so a hit returns exactly what recomputing would.
// Slots are sized once; storing reuses their capacity.
#pragma once

#include <cstdint>
#include <vector>

struct matrix_cache_slot {
  double length = 0.0;
  double first = 0.0;          // inputs[0], kept in the slot: most keys are one number
  long ninputs = -1;           // -1 while the slot holds nothing
  std::vector<double> inputs;  // the model's inputs the matrices were formed from
  std::vector<double> values;  // the matrices
};

struct matrix_cache {
  std::vector<matrix_cache_slot> slots;  // a power of two of them
  long hits = 0, misses = 0;             // for tests and benchmarks
};

// A cache of `slots` slots (rounded up to a power of two).
void init_matrix_cache(matrix_cache& c, long slots);
// The matrices stored for this length and these inputs, or null.
const double* matrix_cache_find(matrix_cache& c, double length, const double* inputs, long ninputs);
// The storage of the slot this length goes to (null while it holds none):
// a caller holding matrices found earlier compares it with them to know
// whether storing this length would overwrite them.
const double* matrix_cache_slot_storage(const matrix_cache& c, double length);
// The slot for this length takes the inputs; returns room for `nvalues`
// doubles that the caller fills with the matrices.
double* matrix_cache_store(matrix_cache& c, double length, const double* inputs, long ninputs,
                           long nvalues);
