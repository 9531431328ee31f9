/*
 * Creates, empties and searches the data record.
 */
#include "data/data.h"

data *create_data(data **out) {
  *out = new data();
  return *out;
}

void destroy_data(data *d) {
  if (d == nullptr) return;
  // Every array is an owning container; resetting releases them all at once.
  FILE *keep[] = {d->infile, d->utreefile, d->weightfile, d->catfile,
                  d->sumfile, d->distfile, d->geofile, d->datefile};
  *d = data();
  // The reset nulled the handles, so they are put back for the code that closes them.
  d->infile = keep[0];
  d->utreefile = keep[1];
  d->weightfile = keep[2];
  d->catfile = keep[3];
  d->sumfile = keep[4];
  d->distfile = keep[5];
  d->geofile = keep[6];
  d->datefile = keep[7];
}

long findAllele(const data *d, const std::string &name, long sublocus) {
  if (sublocus < 0 || sublocus >= (long)d->allele_names.size()) return 0;
  const auto &list = d->allele_names[sublocus];
  // An empty slot ends the list: with "a", "b", "" an unknown name gives 2, the next free
  // position. An invalid sublocus gives 0.
  long i = 0;
  for (; i < (long)list.size(); ++i) {
    if (list[i].empty()) break;
    if (!name.empty() && list[i] == name) return i;
  }
  return i;
}
