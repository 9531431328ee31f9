// Layout of the parameter vector and the maps between positions, population
// pairs and labels.
//
// For n populations (nn = n x n): Theta of population i at i; immigration
// rates from n to nn - 1, grouped by receiving population `to` (positions
// mstart(to) .. mend(to) - 1), sources in increasing order; the rate modifier
// at nn when it is estimated (r = 1, else 0); divergence event k has its mean
// D at nn + r + 2k and its spread S at nn + r + 2k + 1. Populations are
// 0-based here and 1-based in labels.
#pragma once

struct world;
struct bayes;

// First position of the immigration rates into `pop`: n + pop x (n - 1).
inline long mstart(long pop, long n) { return n + pop * (n - 1); }
// One past the last of them.
inline long mend(long pop, long n) { return mstart(pop + 1, n); }
// Position of the rate from `from` into `to`; the Theta of `from` when the
// two are equal.
inline long mm2m(long from, long to, long n) {
  if (from == to) return from;
  return n + to * (n - 1) + from - (from > to ? 1 : 0);
}
// The same without the Theta case (from != to).
inline long m2mmm(long from, long to, long n) { return n + to * (n - 1) + from - (from > to ? 1 : 0); }
// Inverse of mm2m for Theta and immigration positions.
inline void m2mm(long position, long n, long *from, long *to) {
  if (position < n || n == 1) {
    *from = *to = position;
    return;
  }
  long q = position - n;
  *to = q / (n - 1);
  *from = q % (n - 1);
  if (*from >= *to) *from += 1;
}

// Populations of the divergence event at a D or S position; a position below
// nn is the internal error "d2mm called in the wrong context".
void d2mm(long position, world *w, long *from, long *to);
// D position of the first divergence event from `from` to `to`; none is the
// internal error "mm2d called in the wrong context ".
long mm2d(long from, long to, world *w);
// Label of a position ("Theta_1  ", "M_2->1", "xN_1m_2->1", "Rate",
// "D_2->1", "S_2->1") into `buffer` (at least 1024 bytes); returns its length.
long set_paramstr(char *buffer, long position, world *w);
// Whether loops over the parameters skip `position`: 1 with target -1 when
// it is not estimated; else target = its map target and 1 when that is a
// lower position, 0 otherwise. Beyond the map: 0 with target = position.
int shortcut(long position, bayes *b, long *target);
