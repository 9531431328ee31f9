/*
 * Allocates a chain's mutation-model records, resets a record from one word of the sites line, and
 * turns model codes into text for summaries and menus. Two passes set the shape:
 * init_mutationmodel_first sizes the arrays from header_loci, and init_mutationmodel_second, once
 * the subloci per locus are known, turns those counts into running offsets into the flat record
 * array. A record's column count depends on both its type and its sites, so the word is parsed
 * before the per-column arrays are allocated.
 */
#include "data/mutationmodel.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/data.h"
#include "sampler/world.h"

// The four are added before the multiplication, so 100 sites of type 'u' need (100 + 4) * 5 = 520
// columns, and 100 of type 'n' need 104.
long mutationmodel_columns(char datatype, long numsites) {
  long columns = numsites;
  if (datatype == 'n' || datatype == 'u' || datatype == 'h') columns += 4;
  if (datatype == 'u') columns *= 5;
  return columns;
}

void init_mutationmodel_first(world *w, const data *d) {
  w->mutationmodels.assign(d->header_loci, mutationmodel());
  w->firstsublocus.assign(d->header_loci + 1, 0);
  w->sublocicount.assign(d->header_loci, 0);
  w->maxpatterns.assign(d->header_loci, 0);
}

void read_sites_word(const char *word, char type, long *startsite, long *numsites,
                     char *datatype) {
  // "10s200" gives start 10, 200 sites and type 's'; "s200" gives start 0, because atol finds no
  // digits before the letter; "200" alone is a site count with the run's type. 'f' is not among
  // the letters and comes only through type.
  const char *letter = std::strpbrk(word, "abmsnuh");
  if (letter != nullptr) {
    *startsite = std::atol(word);
    *numsites = std::atol(letter + 1);
    *datatype = *letter;
  } else {
    *numsites = std::atol(word);
    *startsite = 0;
    *datatype = type;
  }
  // Counts become array sizes, where a negative value would convert to a huge unsigned one.
  if (*numsites < 0) *numsites = 0;
  if (*startsite < 0) *startsite = 0;
}

void init_mutationmodel_readsites(mutationmodel *record, char type, const char *word) {
  read_sites_word(word, type, &record->startsite, &record->numsites, &record->datatype);
  record->from_datafile = 0;
  record->params_final = 0;
  record->numpatterns = 0;
  record->numstates = 0;
  // Ancestral-state sequences ('f') are sequences too: one character per site.
  record->charsite =
      (type == 's' || type == 'n' || type == 'u' || type == 'h' || type == 'f') ? 1 : 0;
  record->rescale = 1;
  switch (record->datatype) {
    case 's': case 'n': case 'u': case 'f': case 'h':
      record->model = 0;
      break;
    default:
      record->model = type == 'a' ? 10 : type == 'm' ? 7 : type == 'b' ? 9 : -1;
  }
  record->params.fill(0.0);
  record->lambda = 1.0;
  record->ttratio = 2.0;
  record->freqs.clear();
  record->catlike.clear();
  char t = record->datatype;
  record->numinvariants = (t == 'n' || t == 'u' || t == 'h') ? 4 : 0;
  long columns = mutationmodel_columns(t, record->numsites);
  record->alias.assign(columns, 0);
  record->ally.assign(columns, 0);
  record->weight.assign(columns, 0);
  record->aliasweight.assign(columns, 0.0);
  record->location.assign(columns, 0);
  record->category.assign(columns, 0);
}

void init_mutationmodel_second(world *w, const data *d) {
  long needed = d->loci + 1;
  if ((long)w->firstsublocus.size() < needed) w->firstsublocus.resize(needed, 0);
  if ((long)w->sublocicount.size() < d->loci) w->sublocicount.resize(d->loci, 0);
  if ((long)w->maxpatterns.size() < d->loci) w->maxpatterns.resize(d->loci, 0);
  w->firstsublocus[0] = 0;
  for (long L = 0; L < d->loci; ++L) {
    // Counts of 2, 1 and 3 give offsets 0, 2, 3, 6: locus L owns the records from firstsublocus[L]
    // up to but not including firstsublocus[L + 1]. A locus without a count gets an empty range.
    long s = L < (long)d->subloci.size() ? d->subloci[L] : 0;
    w->sublocicount[L] = s;
    w->firstsublocus[L + 1] = w->firstsublocus[L] + s;
  }
}

void destroy_mutationmodel(world *w) {
  w->mutationmodels.clear();
  w->mutationmodels.shrink_to_fit();
  w->firstsublocus.clear();
  w->sublocicount.clear();
  w->maxpatterns.clear();
}

// ---- Model codes ----

int get_mutationmodel(char letter) {
  // Indexed by the distance from 'B': 'H' is entry 6 and gives 4, the HKY code. Lower case falls
  // outside the range and gives -1.
  static const int table[19] = {9, -1, 2, -1, 3, -1, 4, -1, 0, 1, -1, 8, -1, -1, -1, -1, -1, 7, 5};
  if (letter < 'B' || letter > 'T') return -1;
  return table[letter - 'B'];
}

const char *mutationmodel_name(int model) {
  switch (model) {
    case 0: return "Jukes-Cantor";
    case 1: return "Kimura";
    case 2: return "Felsenstein 81";
    case 3: return "Felsenstein 84";
    case 4: return "HKY";
    case 5: return "Tamura-Nei";
    case 6: return "GTR";
    case 7: return "Stepwise Model";
    case 8: return "Multistep Model";
    case 9: return "Brownian Motion";
    case 10: return "Infinite Allele";
    default: return "UNKNOWN";
  }
}

const char *mutationmodel_menu_name(int model) {
  static const char *names[7] = {"         Jukes Cantor", "   Kimura 2-parameter",
                                 "       Felsenstein 81", "       Felsenstein 84",
                                 "Hasegawa-Kishino-Yano", "           Tamura-Nei",
                                 "      Not implemented"};
  if (model < 0 || model > 6) return names[6];
  return names[model];
}

void get_mutationmodel_nameparam(std::string &name, std::string &paramtext,
                                 const mutationmodel *record) {
  double a = 0.25, c = 0.25, g = 0.25;
  if (record->freqs.size() >= 3) {
    a = record->freqs[freqa];
    c = record->freqs[freqc];
    g = record->freqs[freqg];
  }
  // The fourth is the remainder, so the four sum to 1 before they are rounded for printing.
  double t = 1.0 - a - c - g;
  char buffer[256];
  name = mutationmodel_name(record->model);
  switch (record->model) {
    case 0:
      paramtext = "[Basefreq: =0.25]";
      return;
    case 1:
      std::snprintf(buffer, sizeof buffer, "[Basefreq: =0.25, kappa=%.4f]", record->ttratio);
      break;
    case 2:
      std::snprintf(buffer, sizeof buffer, "[Basefreq:%.2f %.2f %.2f %.2f]", a, c, g, t);
      break;
    case 3:
      std::snprintf(buffer, sizeof buffer, "[Bf:%.2f %.2f %.2f %.2f, t/t ratio=%.3f]", a, c, g, t,
                    record->ttratio);
      break;
    case 4:
      std::snprintf(buffer, sizeof buffer, "[Bf:%.2f %.2f %.2f %.2f, kappa=%.3f]", a, c, g, t,
                    record->ttratio);
      break;
    case 5:
      std::snprintf(buffer, sizeof buffer, "[Bf:%.2f %.2f %.2f %.2f, k1=%.3f, k2=%.3f]", a, c, g,
                    t, record->params[0], record->params[2]);
      break;
    case 6:
      paramtext = "[not implemented]";
      return;
    case 8:
      std::snprintf(buffer, sizeof buffer, "[tune=%.3f, upchance=%.3f]", record->params[0],
                    record->params[2]);
      break;
    default:
      paramtext = "[none]";
      return;
  }
  // Only cases that filled buffer arrive here; the fixed texts return earlier. A new case must do
  // one or the other, as buffer starts uninitialized.
  paramtext = buffer;
}
