// Parameter-vector maps that read the chain: divergence positions and labels.
#include <cstdio>

#include "bayes/bayes.h"
#include "foundation/errors.h"
#include "foundation/paramvector.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// 1 when the mutation-rate modifier stands at position numpop2.
long rate_offset(const world *w) { return (w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0; }

}  // namespace

void d2mm(long position, world *w, long *from, long *to) {
  if (position < w->numpop2) SIG_ERROR("d2mm called in the wrong context");
  // Integer division gives the D and the S position of an event the same k: with 2 populations and
  // the rate modifier on, positions 5 and 6 give 0, 7 and 8 give 1.
  long k = (position - w->numpop2 - rate_offset(w)) / 2;
  // A position past the last event has no populations either.
  if (k < 0 || k >= w->nspecies || w->species == nullptr) SIG_ERROR("d2mm called in the wrong context");
  *from = w->species[k].from;
  *to = w->species[k].to;
}

long mm2d(long from, long to, world *w) {
  for (long k = 0; k < w->nspecies; ++k) {
    const species &s = w->species[k];
    // The position follows the event's own ordinal, not its index k in the array.
    if (s.from == from && s.to == to) return w->numpop2 + rate_offset(w) + 2 * s.ordinal;
  }
  SIG_ERROR("mm2d called in the wrong context ");
}

long set_paramstr(char *buffer, long position, world *w) {
  const long n = w->numpop;
  const long nn = w->numpop2;
  const long r = rate_offset(w);
  if (position < n) return sprintf(buffer, "Theta_%-3li", position + 1);
  if (position < nn) {
    long from, to;
    // With 2 populations, position 2 is the rate from population 1 into population 0 and reads
    // "M_2->1" or "xN_1m_2->1".
    m2mm(position, n, &from, &to);
    if (w->wopt != nullptr && w->wopt->usem) return sprintf(buffer, "M_%li->%li", from + 1, to + 1);
    return sprintf(buffer, "xN_%lim_%li->%li", to + 1, from + 1, to + 1);
  }
  // This test must come before d2mm: at position nn the division there, (0 - 1) / 2, truncates to
  // 0 and would yield the first event.
  if (position == nn && r == 1) return sprintf(buffer, "Rate");
  long from, to;
  d2mm(position, w, &from, &to);
  const bool mean = (position - nn - r) % 2 == 0;
  return sprintf(buffer, mean ? "D_%li->%li" : "S_%li->%li", from + 1, to + 1);
}
