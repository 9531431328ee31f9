// Transition matrices remembered by branch length and model: a branch whose
// length and model did not change since its matrices were last formed gets
// them back without a single exponential. A slot is chosen from the
// length's bits and holds the length, the model's inputs (frequencies, rate
// parameters, category rates) and the matrices; a hit needs the length and
// every input to be equal, so a hit returns exactly what recomputing would.
// Slots are sized once; storing reuses their capacity.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

struct matrix_cache_slot {
  double length = 0.0;
  double first = 0.0;          // inputs[0], kept in the slot: most keys are one number
  long ninputs = -1;           // -1 while the slot holds nothing
  std::vector<double> inputs;  // the model's inputs the matrices were formed from (keys of two or more)
  std::vector<double> values;  // the matrices
};

struct matrix_cache {
  std::vector<matrix_cache_slot> slots;  // a power of two of them
  size_t mask = 0;                       // slots.size() - 1
  long hits = 0, misses = 0;             // for tests and benchmarks
};

// The slot a length goes to. Fibonacci hashing: the high bits of the
// product mix every bit of the length.
inline size_t matrix_cache_slot_of(const matrix_cache& c, double length) {
  const uint64_t h = std::bit_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 32) & c.mask;
}

// A cache of `slots` slots (rounded up to a power of two).
void init_matrix_cache(matrix_cache& c, long slots);
// The matrices stored for this length and these inputs, or null. In line:
// it runs for every branch of every update.
inline const double* matrix_cache_find(matrix_cache& c, double length, const double* inputs, long ninputs) {
  if (c.slots.empty()) return nullptr;
  const matrix_cache_slot& s = c.slots[matrix_cache_slot_of(c, length)];
  // The slot's own fields decide a one-number key without reading the
  // inputs' storage elsewhere in memory.
  if (s.ninputs == ninputs && std::bit_cast<uint64_t>(s.length) == std::bit_cast<uint64_t>(length) &&
      (ninputs == 0 || std::bit_cast<uint64_t>(s.first) == std::bit_cast<uint64_t>(inputs[0]))) {
    // Compared in line: the keys are short (often one number), a call to
    // memcmp would cost more than the comparison.
    const double* kept = s.inputs.data();
    long i = 1;
    while (i < ninputs && std::bit_cast<uint64_t>(kept[i]) == std::bit_cast<uint64_t>(inputs[i])) ++i;
    if (i >= ninputs) {
      ++c.hits;
      return s.values.data();
    }
  }
  ++c.misses;
  return nullptr;
}
// The storage of the slot this length goes to (null while it holds none):
// a caller holding matrices found earlier compares it with them to know
// whether storing this length would overwrite them.
inline const double* matrix_cache_slot_storage(const matrix_cache& c, double length) {
  if (c.slots.empty()) return nullptr;
  const matrix_cache_slot& s = c.slots[matrix_cache_slot_of(c, length)];
  return s.values.empty() ? nullptr : s.values.data();
}
// The slot for this length takes the inputs; returns room for `nvalues`
// doubles that the caller fills with the matrices. In line: it runs for
// every matrix formed, and a slot nearly always has its size already.
void matrix_cache_store_inputs(matrix_cache_slot& s, const double* inputs, long ninputs, long nvalues);
inline double* matrix_cache_store(matrix_cache& c, double length, const double* inputs, long ninputs,
                                  long nvalues) {
  matrix_cache_slot& s = c.slots[matrix_cache_slot_of(c, length)];
  s.length = length;
  s.ninputs = ninputs;
  s.first = ninputs > 0 ? inputs[0] : 0.0;
  // A key of one number lives in `first` alone: find reads `inputs` only for
  // keys of two numbers or more.
  if (ninputs > 1 || s.values.size() != static_cast<size_t>(nvalues))
    matrix_cache_store_inputs(s, inputs, ninputs, nvalues);
  return s.values.data();
}
