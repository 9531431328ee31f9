// Transition matrices remembered by branch length and model inputs.
#include "data/matrix_cache.h"

#include <bit>
#include <cstddef>

namespace {

size_t slot_of(const matrix_cache& c, double length) {
  const uint64_t bits = std::bit_cast<uint64_t>(length);
  // Fibonacci hashing: the high bits of the product mix every bit of the length.
  const uint64_t h = bits * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 32) & (c.slots.size() - 1);
}

}  // namespace

void init_matrix_cache(matrix_cache& c, long slots) {
  size_t n = 1;
  while (n < static_cast<size_t>(slots > 1 ? slots : 1)) n <<= 1;
  c.slots.assign(n, matrix_cache_slot{});
  c.hits = c.misses = 0;
}

const double* matrix_cache_find(matrix_cache& c, double length, const double* inputs, long ninputs) {
  if (c.slots.empty()) return nullptr;
  const matrix_cache_slot& s = c.slots[slot_of(c, length)];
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

const double* matrix_cache_slot_storage(const matrix_cache& c, double length) {
  if (c.slots.empty()) return nullptr;
  const matrix_cache_slot& s = c.slots[slot_of(c, length)];
  return s.values.empty() ? nullptr : s.values.data();
}

double* matrix_cache_store(matrix_cache& c, double length, const double* inputs, long ninputs,
                           long nvalues) {
  matrix_cache_slot& s = c.slots[slot_of(c, length)];
  s.length = length;
  s.ninputs = ninputs;
  s.first = ninputs > 0 ? inputs[0] : 0.0;
  s.inputs.assign(inputs, inputs + ninputs);
  s.values.resize(static_cast<size_t>(nvalues));
  return s.values.data();
}
