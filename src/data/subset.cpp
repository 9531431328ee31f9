/*
 * Builds an order of individual indices for each population and locus, and tells how many from its
 * front form the subset.
 */
#include "data/subset.h"

#include "config/options.h"
#include "data/data.h"
#include "data/data_external.h"

void shuffle_data(data *d, options *opt) {
  long s = opt->random_subset;
  d->shuffled.assign(d->numpop, std::vector<std::vector<long>>(d->loci));
  for (long p = 0; p < d->numpop; ++p)
    for (long l = 0; l < d->loci; ++l) {
      long n = d->numind[p][l];
      auto &order = d->shuffled[p][l];
      order.resize(n);
      for (long i = 0; i < n; ++i) order[i] = i;
      // With s = 3 and n = 10 the order is jumbled; s = 0 or s >= n keeps 0..n-1, as does seed 0.
      if (s > 0 && s < n) {
        if (opt->random_subset_seed == -1)
          jumble(order.data(), n);
        else if (opt->random_subset_seed != 0)
          jumble_ownseed(order.data(), n);
      }
    }
}

long max_shuffled_individuals(const options *opt, const data *d, long p, long l) {
  long s = opt->random_subset;
  long n = d->numind[p][l];
  if (s <= 0 || n < s) return n;
  return s;
}
