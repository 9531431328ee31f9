/*
 * Proposes phase changes on a chain's genealogy, tallies the resulting phase strings and turns the
 * tallies into reported frequencies. swap_haplotypes alters tip data in place, recomputes the
 * likelihood, and either keeps the change or undoes it; the record's phase array has to follow
 * every kept change, because the counter is fed from it. insert_hash files strings in a tree of
 * binary-indexed tables that hash_leaves and show_hash later walk. save_haplotypes must take a
 * cold chain's records before reset_haplotypes discards them, since print_haplotypes reads the
 * per-locus store and not the working records. When two chains trade genealogies,
 * swap_haplotype_nodecollection re-pairs records and tips.
 */
#include "data/haplotype.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "data/data.h"
#include "data/individuals.h"
#include "data/likelihood.h"
#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "pdf/pdf_data.h"
#include "sampler/mcmc1.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// Exchanges the data of sublocus j between two tips: the conditional
// likelihoods, their scales and, where the sequencing-error model keeps
// them, the observed letters it rebuilds the tips from.
void exchange_tip_data(nodelet *a, nodelet *b, long j) {
  // The exchange is its own inverse: a second call with the same tips and sublocus restores the
  // first state, which is how swap_haplotypes undoes a rejected proposal. An array that lacks
  // entry j in either tip is left alone.
  const size_t k = static_cast<size_t>(j);
  if (k < a->x.size() && k < b->x.size()) std::swap(a->x[k], b->x[k]);
  if (k < a->scale.size() && k < b->scale.size()) std::swap(a->scale[k], b->scale[k]);
  if (k < a->bases.size() && k < b->bases.size()) std::swap(a->bases[k], b->bases[k]);
}

// The likelihood of the chain's genealogy after the data of the two tips
// changed: only the nodes on their paths to the root are recomputed.
double relikelihood(world *w, nodelet *a, nodelet *b) {
  // Both tips are marked because the exchange changed the data of both; marking one would leave
  // stale conditional likelihoods on the other's path to the root.
  set_tree_down_dirty(a);
  set_tree_down_dirty(b);
  first_smooth(w, w->locus);
  return treelikelihood(w);
}

// Binary value of n digits of s from position at, the first digit most
// significant.
long digits_value(const std::string &s, long at, long n) {
  // Digits "101" give ((1*2)+0)*2+1 = 5. The result lies in 0 to 2^n - 1, so it can index a table
  // of 2^n entries directly, and index order equals the sort order of the strings.
  long v = 0;
  for (long i = 0; i < n; ++i) v = 2 * v + (s[static_cast<size_t>(at + i)] == '1' ? 1 : 0);
  return v;
}

}  // namespace

int accept_phase_swap(double new_like, double old_like, double heat, double log_u) {
  // An improvement is kept whatever log_u is. Otherwise, going from -100 to -102 at heat 0.5 gives
  // -1: a draw of 0.2 (log -1.61) accepts it, a draw of 0.5 (log -0.69) rejects it.
  if (new_like > old_like) return 1;
  return heat * (new_like - old_like) > log_u ? 1 : 0;
}

long swap_haplotypes(world *w) {
  worlddata *wd = w->wdata;
  // haplotyping drops to 0 once a chain has no usable record left, so later updates end here
  // without drawing a random number.
  if (wd == nullptr || !wd->haplotyping || wd->numindividuals <= 0 || wd->individuals == nullptr)
    return -1;
  const long locus = w->locus;
  if (locus < 0 || locus >= static_cast<long>(w->sublocicount.size())) return -1;
  // With one sublocus an exchange only renames the two gene copies.
  if (w->sublocicount[static_cast<size_t>(locus)] < 2) return -1;
  individual &ind = wd->individuals[random_integer(0, wd->numindividuals - 1)];
  // An exchange needs a tip for each of the two gene copies; a record whose tips have not both
  // been linked is passed over.
  if (ind.nodep.size() < 2 || ind.subloci < 2) return -1;
  // The sublocus is drawn among the flagged ones: a haplotyping list may
  // flag fewer subloci than differ between the copies.
  long flagged = 0;
  for (int f : ind.swappable) flagged += f != 0 ? 1 : 0;
  if (flagged == 0) return -1;
  // rank counts down over flagged subloci only. With flags 0,1,1 and rank 1, j=0 is skipped, j=1
  // lowers rank to 0 and j=2 stops the loop, so each flagged sublocus is equally likely.
  long rank = random_integer(0, flagged - 1);
  long j = 0;
  for (; j < static_cast<long>(ind.swappable.size()); ++j)
    if (ind.swappable[static_cast<size_t>(j)] != 0 && rank-- == 0) break;
  nodelet *a = ind.nodep[0];
  nodelet *b = ind.nodep[1];
  exchange_tip_data(a, b, j);
  // The old value is fetched before relikelihood recomputes the tree; afterwards the nodes
  // describe the proposed phase.
  const double old_like = current_loglike(w);
  const double new_like = relikelihood(w, a, b);
  if (new_like == 0.0) SIG_ERROR("likelihood zeroed");
  // Heated chains temper the data likelihood here as in every other update
  // of theirs, so that the swaps between chains keep every chain at its own
  // target.
  const double heat = (w->wopt != nullptr && w->wopt->heating) ? w->heat : 1.0;
  // The uniform draw is made only when the likelihood did not improve, so the number of random
  // numbers used depends on the outcome. Drawing it unconditionally would change the random
  // sequence of a run with a given seed.
  int accepted = new_like > old_like ? 1 : accept_phase_swap(new_like, old_like, heat, std::log(randum()));
  if (accepted) {
    // The stored likelihood is touched on acceptance only, so a rejected proposal needs no repair
    // here.
    if (w->G >= 0 && w->G < static_cast<long>(w->likelihood.size()))
      w->likelihood[static_cast<size_t>(w->G)] = new_like;
    // The first half of phase belongs to gene copy 1, the second half to copy 2. They start as 0
    // and 1 at each sublocus, so swapping the pair keeps the halves complementary and the first
    // half alone describes the state.
    std::swap(ind.phase[static_cast<size_t>(j)], ind.phase[static_cast<size_t>(ind.subloci + j)]);
  } else {
    // Swapping the data back is not enough: the inner nodes still hold values for the proposal, so
    // the likelihood is recomputed a second time to bring them back in line with the tips.
    exchange_tip_data(a, b, j);
    relikelihood(w, a, b);
  }
  // The current phase is counted after rejections too. Counting accepted moves alone would give
  // too little weight to states the chain stays in for long.
  if (wd->haplotyping_report) {
    // One string per chain, reused: this runs at every phase update.
    static std::string phase_string;
    phase_string.resize(static_cast<size_t>(ind.subloci));
    for (long k = 0; k < ind.subloci; ++k)
      phase_string[static_cast<size_t>(k)] = static_cast<char>('0' + ind.phase[static_cast<size_t>(k)]);
    insert_hash(phase_string, ind.subloci, 1, ind.phase_counter, ind.phase_counter_size);
    ind.phase_samples += 1.0f;
  }
  return -1;
}

// ------------------------------------------------------------------ counter

void insert_hash(const std::string &s, long length, long count, std::vector<phase_node> &level,
                 int &level_size) {
  // A string shorter than length is ignored without a message, which keeps digits_value from
  // reading past its end.
  if (length <= 0 || static_cast<long>(s.size()) < length) return;
  std::vector<phase_node> *here = &level;
  int *size = &level_size;
  long at = 0;
  long left = length;
  // Each full table uses up ten digits, and the last one takes the remaining 1 to 10. A string of
  // 12 digits goes through a 1024-entry table and then a 4-entry one; a string of exactly 10 needs
  // a single table. Tables are created when first reached, so memory follows the strings actually
  // seen.
  while (left > 10) {
    if (*size == 0) {
      here->assign(1024, phase_node{});
      *size = 1024;
    }
    phase_node &entry = (*here)[static_cast<size_t>(digits_value(s, at, 10))];
    here = &entry.child;
    size = &entry.child_size;
    at += 10;
    left -= 10;
  }
  if (*size == 0) {
    here->assign(static_cast<size_t>(1L << left), phase_node{});
    *size = static_cast<int>(1L << left);
  }
  const long index = digits_value(s, at, left);
  if (index >= static_cast<long>(here->size())) return;
  phase_node &leaf = (*here)[static_cast<size_t>(index)];
  // A non-empty key is the mark of a used leaf, which hash_leaves and show_hash test for; the full
  // string is stored there because a leaf's index covers just its last digits.
  leaf.count += count;
  if (leaf.key.empty()) leaf.key = s.substr(0, static_cast<size_t>(length));
}

long hash_leaves(const std::vector<phase_node> &level, int level_size, long counter) {
  // An entry with a child table is an inner node and is descended into; one without is a leaf. All
  // strings in one counter must therefore share a length, or a shorter one could be hidden behind
  // a child table.
  for (int i = 0; i < level_size && i < static_cast<int>(level.size()); ++i) {
    const phase_node &e = level[static_cast<size_t>(i)];
    if (e.child_size > 0)
      counter = hash_leaves(e.child, e.child_size, counter);
    else if (!e.key.empty())
      ++counter;
  }
  return counter;
}

void show_hash(const std::vector<phase_node> &level, int level_size, long length,
               std::vector<std::string> &keys, std::vector<long> &counts, long *position) {
  for (int i = 0; i < level_size && i < static_cast<int>(level.size()); ++i) {
    const phase_node &e = level[static_cast<size_t>(i)];
    if (e.child_size > 0) {
      show_hash(e.child, e.child_size, length, keys, counts, position);
    } else if (!e.key.empty()) {
      // *position is shared through the recursion, so child tables continue numbering where the
      // previous branch stopped. The vectors grow on demand and need not be sized by the caller.
      const size_t at = static_cast<size_t>(*position);
      if (keys.size() <= at) keys.resize(at + 1);
      if (counts.size() <= at) counts.resize(at + 1, 0);
      keys[at] = e.key;
      counts[at] = e.count;
      ++*position;
    }
  }
}

long extract_showkeys(std::vector<std::string> &keys, std::vector<long> &counts, long slots,
                      long length, long i) {
  // With "011" counted 30 times and "100" 10 times, slot "011" returns 40 and slot "100" is
  // emptied. counts[i] itself is not updated, so the caller has to keep the returned sum.
  const std::string &key = keys[static_cast<size_t>(i)];
  std::string complement(key);
  for (long k = 0; k < length && k < static_cast<long>(complement.size()); ++k)
    complement[static_cast<size_t>(k)] = complement[static_cast<size_t>(k)] == '0' ? '1' : '0';
  long value = counts[static_cast<size_t>(i)];
  for (long j = 0; j < slots; ++j) {
    if (j == i || keys[static_cast<size_t>(j)].empty()) continue;
    if (keys[static_cast<size_t>(j)] == complement) {
      value += counts[static_cast<size_t>(j)];
      keys[static_cast<size_t>(j)].clear();
      counts[static_cast<size_t>(j)] = 0;
      break;
    }
  }
  return value;
}

// ---------------------------------------------------------- keeping records

void save_haplotypes(world *w, long locus) {
  if (!w->cold || locus < 0 || w->wdata == nullptr) return;
  if (static_cast<long>(w->haplotype_store.size()) <= locus)
    w->haplotype_store.resize(static_cast<size_t>(locus + 1));
  if (static_cast<long>(w->haplotype_count.size()) <= locus)
    w->haplotype_count.resize(static_cast<size_t>(locus + 1), 0);
  // The count must be read before release_world_individuals, which sets numindividuals to 0. The
  // store can hold more records than this count, because dropped records stay at the end of the
  // array.
  const long count = w->wdata->numindividuals;
  std::vector<individual> &kept = w->haplotype_store[static_cast<size_t>(locus)];
  kept = release_world_individuals(w->wdata);
  // The genealogy goes with the locus; the report needs names and counters only.
  for (individual &rec : kept) {
    rec.nodep.clear();
    rec.nodep_count = 0;
  }
  w->haplotype_count[static_cast<size_t>(locus)] = count;
}

void reset_haplotypes(world *w, long /*locus*/) {
  if (w->wdata == nullptr) return;
  // The next locus starts from new records; a heated chain's counters are
  // never reported and go here.
  release_world_individuals(w->wdata);
}

void swap_haplotype_nodecollection(world *a, world *b) {
  worlddata *da = a->wdata;
  worlddata *db = b->wdata;
  if (da == nullptr || db == nullptr) return;
  auto partner = [](worlddata *in, long i, const individual &rec) -> individual * {
    // The chains' records come from one list by one procedure: the
    // counterpart usually stands at the same position.
    if (i < in->numindividuals && in->individuals[i].id == rec.id &&
        in->individuals[i].locus == rec.locus)
      return &in->individuals[i];
    // Clean-up moves records about by swapping them with the last one, so positions can differ
    // between chains and the whole list is searched as a fallback.
    for (long k = 0; k < in->numindividuals; ++k)
      if (in->individuals[k].id == rec.id && in->individuals[k].locus == rec.locus)
        return &in->individuals[k];
    return nullptr;
  };
  for (long i = 0; i < da->numindividuals; ++i) {
    individual &ra = da->individuals[i];
    individual *rb = partner(db, i, ra);
    if (rb == nullptr) continue;
    std::swap(ra.nodep, rb->nodep);
    std::swap(ra.nodep_count, rb->nodep_count);
    std::swap(ra.phase, rb->phase);
  }
  // A record without a counterpart still names tips of the other
  // genealogy: it leaves phasing in its chain.
  auto drop_unmatched = [&partner](worlddata *own, worlddata *other) {
    // The dropped record trades places with the last active one and the count shrinks. i stays put
    // so that the record moved in is tested as well.
    long i = 0;
    while (i < own->numindividuals) {
      if (partner(other, i, own->individuals[i]) == nullptr) {
        std::swap(own->individuals[i], own->individuals[own->numindividuals - 1]);
        own->numindividuals--;
        continue;
      }
      ++i;
    }
    if (own->numindividuals == 0) own->haplotyping = 0;
  };
  // Matching is by id and locus, which the drops do not change.
  drop_unmatched(da, db);
  // The second pass sees the list already shortened by the first. That loses no pair, because the
  // first pass removes only records that had no counterpart.
  drop_unmatched(db, da);
}

// ------------------------------------------------------------------- report

void print_haplotypes2(std::string &out, world *w, long locus, long pop, long position) {
  const individual &ind =
      w->haplotype_store[static_cast<size_t>(locus)][static_cast<size_t>(position)];
  const data *d = w->wdata != nullptr ? w->wdata->datasource : nullptr;
  const long numpop = d != nullptr ? d->numpop : w->numpop;
  const int width = numpop < 9 ? 1 : (numpop > 98 ? 3 : 2);
  const size_t start = out.size();
  appendf(out, "%*li:%-10.10s\t ", width, pop + 1, ind.name.c_str());
  const size_t prefix = out.size() - start;
  // An individual whose phase was never updated gets a line with its name alone; there is no total
  // to divide by.
  if (ind.phase_samples == 0.0f) {
    out += "\n";
    return;
  }
  const long slots = hash_leaves(ind.phase_counter, ind.phase_counter_size, 0);
  std::vector<std::string> keys;
  std::vector<long> counts;
  keys.reserve(static_cast<size_t>(slots));
  counts.reserve(static_cast<size_t>(slots));
  long n = 0;
  show_hash(ind.phase_counter, ind.phase_counter_size, ind.subloci, keys, counts, &n);
  std::vector<long> values(static_cast<size_t>(n), 0);
  long total = 0;
  // Slots are visited in ascending order, so of two complementary strings the smaller one is
  // shown. Its partner's slot is emptied before the loop reaches it and is skipped.
  for (long i = 0; i < n; ++i) {
    if (keys[static_cast<size_t>(i)].empty()) continue;
    values[static_cast<size_t>(i)] = extract_showkeys(keys, counts, n, ind.subloci, i);
    total += values[static_cast<size_t>(i)];
  }
  size_t limit = start + 99;
  bool written = false;
  for (long i = 0; i < n; ++i) {
    if (keys[static_cast<size_t>(i)].empty()) continue;
    // An entry takes the string plus 7 characters: a colon, five for a value such as 0.750, and a
    // blank. With 3 subloci and a one-digit population column the prefix is 14 characters, so
    // eight entries of 10 fit before the break at 99.
    if (out.size() + static_cast<size_t>(ind.subloci) + 7 > limit) {
      out += "\n\t ";
      limit += 99 - prefix;
    }
    appendf(out, "%s:%1.3f ", keys[static_cast<size_t>(i)].c_str(),
            static_cast<double>(values[static_cast<size_t>(i)]) / static_cast<double>(total));
    written = true;
  }
  if (written)
    appendf(out, "   (%li)\n", total);
  else
    out += "\n";
}

void print_haplotypes(std::string &out, world *w, data *d) {
  out += "Haplotype states and probabilities\n----------------------------------\n";
  pdf_print_haplotype_title();
  // out may already hold text, so the offset marks where this report's body begins; the PDF gets
  // that part without the heading, which it prints itself.
  const size_t body = out.size();
  for (long locus = 0; locus < d->loci; ++locus) {
    appendf(out, "Locus: %li\n", locus + 1);
    if (locus >= static_cast<long>(w->haplotype_store.size())) continue;
    const std::vector<individual> &store = w->haplotype_store[static_cast<size_t>(locus)];
    long count = locus < static_cast<long>(w->haplotype_count.size())
                     ? w->haplotype_count[static_cast<size_t>(locus)]
                     : 0;
    // The count bounds the search to records that stayed active, and is itself capped by the store
    // size.
    if (count > static_cast<long>(store.size())) count = static_cast<long>(store.size());
    std::string last;
    bool have_last = false;
    for (long pop = 0; pop < d->numpop; ++pop) {
      if (pop >= static_cast<long>(d->numind.size()) ||
          locus >= static_cast<long>(d->numind[static_cast<size_t>(pop)].size()))
        continue;
      const long lines = d->numind[static_cast<size_t>(pop)][static_cast<size_t>(locus)];
      for (long i = 0; i < lines; ++i) {
        if (pop >= static_cast<long>(d->indnames.size()) ||
            i >= static_cast<long>(d->indnames[static_cast<size_t>(pop)].size()) ||
            locus >= static_cast<long>(d->indnames[static_cast<size_t>(pop)][static_cast<size_t>(i)].size()))
          continue;
        const std::string &full =
            d->indnames[static_cast<size_t>(pop)][static_cast<size_t>(i)][static_cast<size_t>(locus)];
        const std::string name = full.substr(0, full.find(':'));
        // The second line of an individual repeats the name before ':'.
        if (have_last && individual_names_match(last, name)) continue;
        last = name;
        have_last = true;
        for (long k = 0; k < count; ++k) {
          const individual &rec = store[static_cast<size_t>(k)];
          if (rec.locus == locus && individual_names_match(rec.name, name)) {
            print_haplotypes2(out, w, locus, pop, k);
            break;
          }
        }
      }
    }
  }
  pdf_print_haplotypes2(out.c_str() + body, static_cast<long>(out.size() - body));
}

void print_haplotype_stat(world *w, data *d) {
  if (w == nullptr || w->wdata == nullptr || !w->wdata->haplotyping_report) return;
  std::string text;
  text.reserve(1024);
  print_haplotypes(text, w, d);
  if (w->outfile != nullptr) std::fprintf(w->outfile, "%s\n", text.c_str());
  if (w->wopt != nullptr && w->wopt->progress) std::printf("%s\n", text.c_str());
}

void get_haplotypes(world *, options *) {}
