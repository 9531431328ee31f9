/*
 * Turns the raw words and sites of a locus into genealogy tips. makevalues walks populations,
 * individuals and gene copies, gets a node for the current index from tip_for, and lets a filler
 * chosen by datatype write one likelihood slot per sublocus. A filler that returns 1 asks for the
 * copy to be dropped, and the index j then stays put so that the next copy overwrites the same
 * node. Storage must therefore be allocated before filling, and the tips beyond the last kept one
 * are freed only after the loops.
 */
#include "sampler/tipdata.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "data/assignment.h"
#include "data/likelihood.h"
#include "data/individuals.h"
#include "data/mutationmodel.h"
#include "data/seqerror.h"
#include "data/sidefiles.h"
#include "data/subset.h"
#include "sampler/genealogy_support.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// The sublocus's own datatype wins, then the world's, then 's' when there are no world options.
char sublocus_type(const world* w, long s) {
  char c = w->mutationmodels[s].datatype;
  return c != '\0' ? c : (w->wopt != nullptr ? w->wopt->datatype : 's');
}

// A whole decimal number, or false.
bool parse_repeat(const std::string& s, long* value) {
  // The whole word must be a number: "12" passes, while "" and "12a" fail. strtol reports overflow
  // only through errno, which it never clears, hence the reset before the call. On false *value is
  // left unset, so callers must test the result first.
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || end == s.c_str() || *end != '\0') return false;
  *value = v;
  return true;
}

// Relabels count from 1 and the result from 0. With population_relabel {1, 1, 2} the data
// populations 0 and 1 both become 0, and 2 becomes 1. An entry of 0 or less, or one beyond the
// vector, leaves k as it is.
long model_pop(const options* opt, long k) {
  if (opt != nullptr && k < static_cast<long>(opt->population_relabel.size()) &&
      opt->population_relabel[k] > 0)
    return opt->population_relabel[k] - 1;
  return k;
}

// Returns a reference into d, or to the static "?", so it holds only while d->yy is unchanged.
// Population, individual and sublocus are range-checked but copy is not: the caller must ask only
// for copies that exist.
const std::string& copy_word(const data* d, long k, long i, long s, int copy) {
  static const std::string missing = "?";
  if (k >= static_cast<long>(d->yy.size()) || i >= static_cast<long>(d->yy[k].size()) ||
      s >= static_cast<long>(d->yy[k][i].size()))
    return missing;
  const sitearray& sites = d->yy[k][i][s][copy];
  return sites.empty() ? missing : sites[0];
}

// A fresh or re-initialised tip for gene copy of individual i of data
// population k.
nodelet* tip_for(world* w, options* opt, data* d, long j, long k, long i, long locus) {
  long pop = model_pop(opt, k);
  std::string name;
  if (k < static_cast<long>(d->indnames.size()) && i < static_cast<long>(d->indnames[k].size())) {
    const std::vector<std::string>& names = d->indnames[k][i];
    std::string here = locus < static_cast<long>(names.size()) ? names[locus] : std::string();
    std::string first = names.empty() ? std::string() : names[0];
    // An empty name at this locus falls back to the one of the first locus. Inner blanks become
    // '_' and trailing ones go, so "ind 1  " becomes "ind_1".
    name = tip_display_name(here, first, true, true);
  }
  nodelet* tip = w->nodep[j];
  if (tip == nullptr) {
    tip = allocate_tip_node(j, pop, w->numpop, name);
    w->nodep[j] = tip;
  } else {
    // A tip index reused after a dropped allele takes the new gene copy.
    tip->pop = tip->actualpop = tip->sampledpop = pop;
    tip->name = name;
    tip->indname = name;
    // The same start as allocate_tip_node gives: cost 0 for the tip's own population and the
    // largest double for the others. Without the reset the population of the previous gene copy
    // would keep its 0.
    tip->sancost.assign(w->numpop, 1.7976931348623157e308);
    if (pop < w->numpop) tip->sancost[pop] = 0.0;
  }
  // The date is looked up with the data population k, not the relabelled pop.
  tip->tyme = (w->wopt != nullptr && w->wopt->has_datefile) ? find_tipdate(name, k, w, d, locus)
                                                            : 0.0;
  alloc_seqx(w, tip, locus);
  return tip;
}

}  // namespace

// The blocks lie in slots 0 .. count-1 of the node, counted from the locus's first sublocus.
// Fillers therefore need both numbers: the sublocus for the model and the slot for x and scale.
void alloc_seqx(world* w, nodelet* node, long locus) {
  if (locus >= static_cast<long>(w->firstsublocus.size()) ||
      locus >= static_cast<long>(w->sublocicount.size()))
    return;
  long first = w->firstsublocus[locus];
  long count = w->sublocicount[locus];
  for (long s = first; s < first + count; ++s) {
    mutationmodel& m = w->mutationmodels[s];
    if (m.datatype == 'b' && m.numstates != 3) m.numstates = 3;
  }
  allocate_likelihood_blocks(node->x, node->scale, w->mutationmodels.data() + first, count);
}

double find_tipdate(const std::string& name, long pop, world* w, data* d, long locus) {
  if (pop >= static_cast<long>(d->tipdates.size()) ||
      locus >= static_cast<long>(d->tipdates[pop].size()))
    return 0.0;
  // Whole names only: ind1 must not take the date of ind12.
  const tipdate* found = find_tipdate(d, pop, locus, name);
  if (found != nullptr) {
    const tipdate& rec = *found;
    double rate = 1.0;
    const worldoptions* o = w->wopt;
    if (o != nullptr) {
      // A locus without its own yearly rate takes the mean of those given: rates 1e-6 and 3e-6
      // give 2e-6. With no rates at all the factor stays 1.
      if (locus < static_cast<long>(o->mutationrate_year.size()))
        rate = o->mutationrate_year[locus];
      else if (!o->mutationrate_year.empty()) {
        double sum = 0.0;
        for (double v : o->mutationrate_year) sum += v;
        rate = sum / static_cast<double>(o->mutationrate_year.size());
      }
      double rel = locus < static_cast<long>(o->mu_rates.size()) ? o->mu_rates[locus] : 1.0;
      // Converts the date into the time scale of the genealogy: date 100, generation_year 2, rate
      // 1e-6 and relative rate 1 give an age of 0.0002.
      return rec.date * o->generation_year * rate * rel;
    }
    return rec.date;
  }
  return 0.0;
}

void find_minmax_msat_allele(world* w, data* d, long locus, long* smallest, long* biggest) {
  *smallest = LONG_MAX;
  *biggest = 0;
  if (locus >= static_cast<long>(w->firstsublocus.size())) return;
  long first = w->firstsublocus[locus];
  long count = w->sublocicount[locus];
  char type = w->wopt != nullptr ? w->wopt->datatype : 'm';
  for (long k = 0; k < static_cast<long>(d->yy.size()); ++k) {
    for (long i = 0; i < static_cast<long>(d->yy[k].size()); ++i) {
      for (long s = first; s < first + count; ++s) {
        for (int c = 0; c < (type == '@' ? 1 : 2); ++c) {
          const std::string& word = copy_word(d, k, i, s, c);
          long r;
          // parse_repeat comes last because r has no value until it succeeds.
          if (word.empty() || word[0] == '?' || !parse_repeat(word, &r)) continue;
          if (r < *smallest) *smallest = r;
          if (r > *biggest) *biggest = r;
        }
      }
    }
  }
}

// Known alleles get a single 1 at their index in the allele table. The tip's name is replaced by
// the label, cut to five characters, while indname keeps the individual's name.
int make_alleles(world* w, options* opt, data* d, nodelet* tip, long sublocus, long slot,
                 const std::string& label) {
  std::vector<double>& x = tip->x[slot];
  std::fill(x.begin(), x.end(), 0.0);
  if (label == "?" || label.empty()) {
    if (!opt->include_unknown) return 1;
    tip->name = "A!?";
    // A missing allele fits every state equally well, so all states get likelihood 1.
    std::fill(x.begin(), x.end(), 1.0);
    return 0;
  }
  tip->name = "A!" + label.substr(0, 5);
  long index = findAllele(d, label, sublocus);
  if (index >= 0 && index < static_cast<long>(x.size())) x[index] = 1.0;
  (void)w;
  return 0;
}

// States are offsets from the smallest repeat number: with smallest 10, label "13" sets x[3].
int make_microsatellites(world* w, options* opt, data* /*d*/, nodelet* tip, long sublocus,
                         long slot, const std::string& label, long smallest) {
  std::vector<double>& x = tip->x[slot];
  std::fill(x.begin(), x.end(), 0.0);
  long r;
  // The order of the tests matters: r is set only once parse_repeat succeeds, and a smallest of
  // LONG_MAX must be ruled out before it is subtracted.
  bool known = label != "?" && parse_repeat(label, &r) && smallest != LONG_MAX &&
               r - smallest >= 0 && r - smallest < static_cast<long>(x.size());
  // Repeat numbers outside the sublocus's range, or no numbers, are missing.
  if (!known) {
    if (!opt->include_unknown) return 1;
    tip->name = "A!?";
    std::fill(x.begin(), x.end(), 1.0);
    return 0;
  }
  x[r - smallest] = 1.0;
  tip->name = "A!" + label;
  (void)w;
  (void)sublocus;
  return 0;
}

// x[0] holds the continuous value itself, not a likelihood per state. Unlike parse_repeat, a
// leading number is enough here: "12.5x" is read as 12.5.
int make_brownian(world* w, options* opt, nodelet* tip, long sublocus, long slot,
                  const std::string& label) {
  std::vector<double>& x = tip->x[slot];
  std::fill(x.begin(), x.end(), 0.0);
  char* end = nullptr;
  double v = label.empty() ? 0.0 : std::strtod(label.c_str(), &end);
  if (label == "?" || label.empty() || end == label.c_str()) {
    if (!opt->include_unknown) return 1;
    // Ones in every state would mean nothing for a continuous value, so a missing one starts at
    // the model's mean.
    x[0] = w->mutationmodels[sublocus].brownian_mean;
    tip->name = "A!?";
    return 0;
  }
  x[0] = v;
  tip->name = "A!" + label;
  return 0;
}

void makevalues(world* w, options* opt, data* d, long locus) {
  long first = w->firstsublocus[locus];
  long count = w->sublocicount[locus];
  long j = 0;
  // Slots that are not 'm' keep LONG_MAX. The range is taken over the whole locus, so its 'm'
  // slots share one smallest value.
  std::vector<long> smallest(count, LONG_MAX);
  for (long m = 0; m < count; ++m) {
    if (sublocus_type(w, first + m) != 'm') continue;
    long lo, hi;
    find_minmax_msat_allele(w, d, locus, &lo, &hi);
    smallest[m] = lo;
  }
  const long copies = number_genomes(w->wopt != nullptr ? w->wopt->datatype : opt->datatype);
  for (long k = 0; k < d->numpop; ++k) {
    long produced = 0;
    long n = (k < static_cast<long>(d->numind.size()) &&
              locus < static_cast<long>(d->numind[k].size()))
                 ? d->numind[k][locus]
                 : 0;
    n = max_shuffled_individuals(opt, d, k, locus);
    // ii is the rank in the shuffled order and i the individual it stands for: with order {4, 0,
    // 2} and n = 2, individuals 4 and 0 are used.
    for (long ii = 0; ii < n; ++ii) {
      long i = ii;
      if (k < static_cast<long>(d->shuffled.size()) &&
          locus < static_cast<long>(d->shuffled[k].size()) &&
          ii < static_cast<long>(d->shuffled[k][locus].size()))
        i = d->shuffled[k][locus][ii];
      long ncopy = (copies == 2 && !d->mixed_form) ? 2 : 1;
      for (int c = 0; c < ncopy; ++c) {
        // Growing by doubling keeps the resizes few, and the new slots are null, which makes
        // tip_for allocate a node there.
        if (j >= static_cast<long>(w->nodep.size())) w->nodep.resize(2 * (j + 1));
        nodelet* tip = tip_for(w, opt, d, j, k, i, locus);
        if (w->has_unassigned) set_unassigned(tip, w);
        int dropped = 0;
        for (long m = 0; m < count; ++m) {
          long s = first + m;
          const mutationmodel& mm = w->mutationmodels[s];
          switch (sublocus_type(w, s)) {
            case 's':
            case 'f':
            case 'n':
            case 'h':
            case 'u': {
              std::string bases(mm.numpatterns, '?');
              const sitearray& sites = d->yy[k][i][s][0];
              for (long p = 0; p < mm.numpatterns; ++p) {
                // alias counts sites from 1: alias[p] = 7 reads sites[6]. Patterns without a
                // readable site keep the '?' set above.
                long site = p < static_cast<long>(mm.alias.size()) ? mm.alias[p] - 1 : p;
                if (site >= 0 && site < static_cast<long>(sites.size()) && !sites[site].empty())
                  bases[p] = sites[site][0];
              }
              fill_sequence_tip(mm, tip->x[m], tip->scale[m], bases.c_str());
              double error_rates[4];
              // Must follow fill_sequence_tip, since it writes the same x block again with the
              // error rates.
              if (seqerror_tip_rates(w, locus, mm, error_rates))
                write_sequence_tip(mm, tip->x[m].data(), bases.c_str(), error_rates, error_rates);
              if (mm.seqerror_estimate) {
                // the sequencing-error update rebuilds the tip from its letters
                if (static_cast<long>(tip->bases.size()) < count) tip->bases.resize(count);
                tip->bases[m] = bases;
              }
              break;
            }
            case 'a':
              dropped = make_alleles(w, opt, d, tip, s, m, copy_word(d, k, i, s, c));
              break;
            case 'm':
              dropped = make_microsatellites(w, opt, d, tip, s, m, copy_word(d, k, i, s, c),
                                             smallest[m]);
              break;
            case 'b':
              dropped = make_brownian(w, opt, tip, s, m, copy_word(d, k, i, s, c));
              break;
            default:
              GENEALOGY_FAIL("Wrong datatype");
          }
        }
        if (!dropped) {
          // Only a kept tip joins its individual: a dropped one's index
          // takes the next gene copy.
          if (w->wdata != nullptr && w->wdata->haplotyping &&
              k < static_cast<long>(d->indnames.size()) &&
              i < static_cast<long>(d->indnames[k].size()) &&
              locus < static_cast<long>(d->indnames[k][i].size()))
            link_individual_node(d->indnames[k][i][locus], tip, locus, w);
          // j runs on over all populations and produced starts anew in each. If the second of
          // three copies is dropped, tips 0 and 1 hold the first and the third.
          ++j;
          ++produced;
        } else if (w->has_unassigned) {
          remove_node_assigndb(w, tip);  // its index takes the next gene copy
        }
      }
    }
    if (k < static_cast<long>(d->numcopies.size()))
      for (long m = 0; m < count && first + m < static_cast<long>(d->numcopies[k].size()); ++m)
        d->numcopies[k][first + m] = produced;
  }
  // With the total number of SNP sites given, the invariant columns weigh
  // the sites that did not vary, by base frequency.
  if (opt->total_sites > 0) {
    for (long m = 0; m < count; ++m) {
      mutationmodel& mm = w->mutationmodels[first + m];
      char t = sublocus_type(w, first + m);
      if (t != 'n' && t != 'u' && t != 'h') continue;
      // The four invariant columns stand behind the pattern columns: with 20 patterns they are 20
      // to 23, or 100 to 103 for 'u'.
      long at = (t == 'u' ? 5 : 1) * mm.numpatterns;
      double rest = static_cast<double>(opt->total_sites - mm.numpatterns);
      for (long b = 0; b < 4; ++b) {
        if (at + b >= static_cast<long>(mm.aliasweight.size())) mm.aliasweight.resize(at + b + 1);
        // A base without a model frequency counts as 0.25.
        double f = b < static_cast<long>(mm.freqs.size()) ? mm.freqs[b] : 0.25;
        mm.aliasweight[at + b] = f * rest;
      }
      if (w->wopt != nullptr) w->wopt->datatype = 's';
    }
  }
  // Tips made for dropped copies beyond the last kept index are released.
  for (long t = j; t < static_cast<long>(w->nodep.size()); ++t) {
    // Only tips are freed, as nodep may also hold interior nodes. The slot is set to null so that
    // tip_for does not reuse a freed node.
    if (w->nodep[t] != nullptr && w->nodep[t]->type == 't') {
      free_nodelet(w->nodep[t], 1);
      w->nodep[t] = nullptr;
    }
  }
  w->sumtips = j;
  if (j == 0) {
    if (locus < static_cast<long>(d->skiploci.size())) d->skiploci[locus] = 1;
    if (w->wdata != nullptr && locus < static_cast<long>(w->wdata->skiploci.size()))
      w->wdata->skiploci[locus] = 1;
  }
}
