// Transition matrices remembered by branch length and model inputs.
#include "data/matrix_cache.h"

#include <bit>
#include <cstddef>

void init_matrix_cache(matrix_cache& c, long slots) {
  // Doubling from 1 turns 5 slots into 8 and zero or fewer into 1; only a power of two makes n - 1
  // a mask that reaches every slot.
  size_t n = 1;
  while (n < static_cast<size_t>(slots > 1 ? slots : 1)) n <<= 1;
  c.slots.assign(n, matrix_cache_slot{});
  c.mask = n - 1;
  c.hits = c.misses = 0;
}

void matrix_cache_store_inputs(matrix_cache_slot& s, const double* inputs, long ninputs, long nvalues) {
  if (ninputs > 1) s.inputs.assign(inputs, inputs + ninputs);
  if (s.values.size() != static_cast<size_t>(nvalues)) s.values.resize(static_cast<size_t>(nvalues));
}
