// Transition matrices remembered by branch length and model inputs.
#include "data/matrix_cache.h"

#include <bit>
#include <cstddef>

void init_matrix_cache(matrix_cache& c, long slots) {
  size_t n = 1;
  while (n < static_cast<size_t>(slots > 1 ? slots : 1)) n <<= 1;
  c.slots.assign(n, matrix_cache_slot{});
  c.mask = n - 1;
  c.hits = c.misses = 0;
}

const double* matrix_cache_slot_storage(const matrix_cache& c, double length) {
  if (c.slots.empty()) return nullptr;
  const matrix_cache_slot& s = c.slots[matrix_cache_slot_of(c, length)];
  return s.values.empty() ? nullptr : s.values.data();
}

double* matrix_cache_store(matrix_cache& c, double length, const double* inputs, long ninputs,
                           long nvalues) {
  matrix_cache_slot& s = c.slots[matrix_cache_slot_of(c, length)];
  s.length = length;
  s.ninputs = ninputs;
  s.first = ninputs > 0 ? inputs[0] : 0.0;
  // A key of one number lives in `first` alone: find reads `inputs` only for
  // keys of two numbers or more.
  if (ninputs > 1) s.inputs.assign(inputs, inputs + ninputs);
  if (s.values.size() != static_cast<size_t>(nvalues)) s.values.resize(static_cast<size_t>(nvalues));
  return s.values.data();
}
