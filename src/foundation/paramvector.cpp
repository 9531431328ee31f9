// Parameter-vector maps that need the Bayesian record.
#include "foundation/paramvector.h"

#include <cstddef>

#include "bayes/bayes.h"

int shortcut(long position, bayes *b, long *target) {
  *target = -1;
  if (position < 0 || position >= static_cast<long>(b->map.size())) {
    *target = position;
    return 0;
  }
  long mapped = b->map[static_cast<size_t>(position)].target;
  if (mapped == BAYES_FIXED) return 1;
  *target = mapped;
  // Parameters sharing a target are visited once, at the target itself: if positions 0 and 1 both
  // map to 0, only 1 is skipped.
  return mapped < position ? 1 : 0;
}
