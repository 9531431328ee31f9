// The record loop the mighistfile and the skylinefile writers share; kept
// apart from bayes/mighist.h because it needs the whole chain record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/mighist.h"
#include "sampler/world.h"

// The data lines of either file: every record (the all-loci one with two
// loci or more) but skipped loci, every estimated position that is not a
// spread, every bin in use with the age of its middle; `line` prints one.
template <class Bin>
void print_mighist_records(FILE *file, world *w, std::vector<std::vector<Bin>> mighist::*bins,
                           std::vector<int64_t> mighist::*counts,
                           void (*line)(FILE *file, long locus, long position, int64_t b, double mid,
                                        const Bin &bin)) {
  const long loci = w->loci;
  const long records = loci >= 2 ? loci + 1 : loci;
  const long n = mighist_positions(w);
  for (long l = 0; l < records; ++l) {
    if (l < loci && mighist_locus_skipped(w, l)) continue;
    const mighist &h = w->mighist[l];
    for (long p = 0; p < n && p < static_cast<long>((h.*bins).size()); ++p) {
      if (mighist_target(w, p) == BAYES_FIXED || is_spread_position(w, p)) continue;
      const auto &row = (h.*bins)[static_cast<size_t>(p)];
      double mid = h.binwidth / 2.0;
      for (int64_t b = 0; b < (h.*counts)[static_cast<size_t>(p)]; ++b) {
        line(file, l, p, b, mid, row[static_cast<size_t>(b)]);
        mid += h.binwidth;
      }
    }
  }
}
