// Completion of the mutation-model records: model lines, defaults, options,
// frequencies and copies for heated chains.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "data/data_external.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "data/subset.h"
#include "sampler/world.h"

namespace {

bool is_sequence_kind(char t) {
  return t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h';
}
bool is_allelic_kind(char t) { return t == 'a' || t == 'b' || t == 'm'; }

// Runs of blanks count as one separator and no empty word is produced, so callers may read the
// first character of a word. Only spaces and tabs separate.
std::vector<std::string> split_blanks(const std::string &text) {
  std::vector<std::string> words;
  size_t p = 0;
  while (p < text.size()) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p >= text.size()) break;
    size_t e = p;
    while (e < text.size() && text[e] != ' ' && text[e] != '\t') ++e;
    words.push_back(text.substr(p, e - p));
    p = e;
  }
  return words;
}

// Counting stops at the first empty name: "A", "B", "", "C" gives 2. A sublocus outside the list
// has 0.
long allele_count(const data *d, long sublocus) {
  if (sublocus < 0 || sublocus >= (long)d->allele_names.size()) return 0;
  long k = 0;
  for (const auto &name : d->allele_names[sublocus]) {
    if (name.empty()) break;
    ++k;
  }
  return k;
}

// Four states need 4 + 7 = 11 values, the full basefreqs layout, and 10 states need 17. The vector
// only grows, so frequencies already set are kept.
void ensure_freqs(mutationmodel *record) {
  long size = std::max<long>(record->numstates + 7, basefreqs_count);
  if ((long)record->freqs.size() < size) record->freqs.resize(size, 0.0);
}

}  // namespace

// Word 0 is the 1-based sublocus number, word 1 the rescale flag, word 2 the model and the rest
// its parameters. A number outside the records, or text that atol reads as 0, drops the line.
void read_mutationmodel_comments(const std::string &text, data *d, world *w) {
  (void)d;
  std::vector<std::string> words = split_blanks(text);
  if (words.empty()) return;
  long number = std::atol(words[0].c_str());
  if (number < 1 || number > (long)w->mutationmodels.size()) return;
  mutationmodel &m = w->mutationmodels[number - 1];
  m.rescale = words.size() > 1 && !words[1].empty() && words[1][0] == 's' ? 1 : 0;
  // Set before the model word is looked at: a line with just a number and a flag also keeps
  // adjust_mutationmodel from applying the options' model.
  m.from_datafile = 1;
  if (words.size() < 3) return;
  const std::string &model = words[2];
  auto number_at = [&](size_t i, double fallback) {
    return i < words.size() ? std::atof(words[i].c_str()) : fallback;
  };
  switch (model[0]) {
    case 'F':
      // The third character decides: "F81" takes this branch, while "F84" or a bare "F" goes to
      // the next.
      if (model.size() > 2 && model[2] == '1') {
        m.model = 2;
        m.params_final = 1;
        m.params[0] = m.params[1] = m.params[2] = 1.0;
      } else {
        double t = number_at(3, m.ttratio);
        m.model = 3;
        m.params_final = 0;
        m.ttratio = t;
        // A ratio of 2 gives 3, 3, 1; params_final is 0 because these are not yet the values the
        // kernels use.
        m.params[0] = t + 1.0;
        m.params[1] = t + 1.0;
        m.params[2] = 1.0;
      }
      break;
    case 'K': {
      double k = number_at(3, m.ttratio);
      m.model = 1;
      m.params_final = 1;
      m.ttratio = k;
      m.params[0] = k;
      m.params[1] = m.params[2] = 1.0;
      break;
    }
    case 'H': {
      double t = number_at(3, m.ttratio);
      m.model = 4;
      m.params_final = 0;
      m.ttratio = t;
      m.params[0] = m.params[1] = t;
      m.params[2] = 1.0;
      break;
    }
    case 'T':
      m.model = 5;
      m.params_final = 0;
      // Two ratios around a fixed 1: words 3 and 4 fill params[0] and params[2], each 1 when
      // absent.
      m.params[0] = number_at(3, 1.0);
      m.params[1] = 1.0;
      m.params[2] = number_at(4, 1.0);
      break;
    case 'J':
      m.model = 0;
      m.params_final = 1;
      m.params[0] = m.params[1] = m.params[2] = 1.0;
      break;
    case 'S': case 'M': case 'B': case 'I':
      m.model = model[0] == 'S' ? 7 : model[0] == 'M' ? 8 : model[0] == 'B' ? 9 : 10;
      m.params_final = 1;
      m.params[0] = m.params[2] = 0.0;
      if (model[0] == 'M' && words.size() > 3) {
        // The word after M is followed by tune and upchance.
        if (words.size() > 4) {
          double tune = std::atof(words[4].c_str());
          if (tune >= 0.0 && tune <= 1.0) m.params[0] = tune;
        }
        if (words.size() > 5) {
          double up = std::atof(words[5].c_str());
          if (up >= 0.0 && up <= 0.666666) m.params[2] = up;
        }
      }
      break;
    default:
      break;
  }
}

void set_subloci_basedefaults(mutationmodel *record, world *w, options *opt, data *d,
                              long sublocus) {
  (void)w;
  switch (record->datatype) {
    case 'm': {
      record->micro_threshold = opt->micro_threshold;
      if (record->micro_threshold <= 0)
        data_sig_error("micro_threshold is zero or not initialized",
                       "src/data/mutationmodel_setup.cpp", __LINE__);
      // micro_steps[2][3] becomes log(3!) + log(5!) = log(720). The sum i + j reaches 2n - 2, so
      // logfac must cover arguments up to that.
      long n = record->micro_threshold;
      record->micro_steps.assign(n, std::vector<double>(n, 0.0));
      for (long j = 0; j < n; ++j)
        for (long i = 0; i < n; ++i) record->micro_steps[j][i] = logfac(i) + logfac(i + j);
      break;
    }
    case 'b':
      record->numallelestates = 3;
      break;
    case 'a':
      if (record->numallelestates == 0 && sublocus < (long)d->maxalleles.size())
        record->numallelestates = d->maxalleles[sublocus];
      break;
    default:
      break;
  }
}

void calc_brownian_default(mutationmodel *record, options *opt, data *d, long locus,
                           long sublocus) {
  double sum = 0.0;
  long count = 0;
  for (long p = 0; p < d->numpop; ++p) {
    long used = max_shuffled_individuals(opt, d, p, locus);
    for (long k = 0; k < used; ++k) {
      long i = d->shuffled[p][locus][k];
      if (i >= (long)d->yy[p].size()) continue;
      for (int copy = 0; copy < (d->mixed_form ? 1 : 2); ++copy) {
        const sitearray &sites = d->yy[p][i][sublocus][copy];
        // Missing copies enter neither sum nor count: 10, 12 and "?" give 22 / 2 = 11.
        if (sites.empty() || sites[0] == "?" || sites[0].empty()) continue;
        sum += std::atof(sites[0].c_str());  // the whole text
        ++count;
      }
    }
  }
  // Without any value the mean stays 0 instead of 0/0.
  record->brownian_mean = count > 0 ? sum / count : 0.0;
}

// Both option blocks test from_datafile, so a record set by a model line keeps its model and
// parameters; only lambda is still taken from the options.
void adjust_mutationmodel(mutationmodel *record, options *opt) {
  char t = opt->datatype;
  if (record->from_datafile == 0 && record->datatype == 'm') {
    // The step model the likelihood uses, so that the summaries name it.
    record->model = opt->micro_submodel == 2 ? 8 : 7;
    record->params[0] = record->model == 8 ? opt->micro_tune : 0.0;
    record->params[2] = record->model == 8 ? opt->micro_pinc : 0.0;
  }
  // In mixed data the allelic subloci keep their own models.
  if (record->from_datafile == 0 && (is_sequence_kind(t) || t == '@') &&
      (t != '@' || is_sequence_kind(record->datatype))) {
    record->model = opt->sequence_model;
    // When frequencies come from the data, freqs stay as they are here; finish_mutationmodel calls
    // calc_seq_basefreq after this method.
    if (!opt->freqs_from_data && is_sequence_kind(record->datatype)) {
      ensure_freqs(record);
      for (int i = 0; i < 4; ++i) record->freqs[i] = opt->base_freqs[i];
    }
    // p0 serves both as params[0] and as ttratio, which the model texts print. A p1 of 0 or less
    // counts as 1: options of 2 and 0 yield params 2, 1, 1.
    double p0 = opt->sequence_model_params[0], p1 = opt->sequence_model_params[1];
    record->params[0] = p0;
    record->ttratio = p0;
    record->params[1] = 1.0;
    record->params[2] = p1 > 0.0 ? p1 : 1.0;
  }
  if (record->numcategs >= 2)
    record->lambda = opt->autocorrelation_lambda > 0.0 ? opt->autocorrelation_lambda : 1.0;
}

void set_subloci_frequencies_alleles(world *w, options *opt, data *d, long locus) {
  warning_world_scope warnings(w);
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    if (m.datatype == 'b') {
      calc_brownian_default(&m, opt, d, locus, s);
    } else if (m.datatype == 'n' || m.datatype == 's') {
      m.numstates = 4;
      ensure_freqs(&m);
      calc_seq_basefreq(&m, opt, d, locus, s);
    }
  }
}

long get_states(const mutationmodel *record, const data *d, long sublocus) {
  if (is_allelic_kind(record->datatype)) return allele_count(d, sublocus);
  return 4;
}

void finish_mutationmodel(world *w, data *d, options *opt, long locus) {
  warning_world_scope warnings(w);
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    // Fixed rates enter the tip vectors as well as estimated ones (their
    // start values).
    m.seqerror_estimate = opt->seqerror_estimate;
    for (int i = 0; i < 4; ++i) m.seqerror[i] = opt->seqerror_rates[i];
    // Ends as the largest pattern count among the locus's subloci; it is never lowered here, so an
    // earlier larger value stays.
    if (w->maxpatterns[locus] < m.numpatterns) w->maxpatterns[locus] = m.numpatterns;
    // The steps below branch on datatype, so the type stored in the data replaces the record's own
    // before states, options and frequencies are handled.
    if (d->one_type && s < (long)d->sublocus_type.size()) m.datatype = d->sublocus_type[s];
    m.numstates = get_states(&m, d, s);
    adjust_mutationmodel(&m, opt);
    if (m.datatype == 'b') {
      calc_brownian_default(&m, opt, d, locus, s);
    } else if (is_sequence_kind(m.datatype)) {
      m.numstates = 4;
      ensure_freqs(&m);
      calc_seq_basefreq(&m, opt, d, locus, s);
    }
    if (m.numcategs == 0) set_siterates(s, w, opt);
    if ((long)m.freqs.size() < m.numstates + 7) m.freqs.resize(m.numstates + 7, 0.0);
    if (d->mixed_form && is_allelic_kind(m.datatype) && m.datatype != 'b') {
      // The spectra skip the mixed form; give its allelic subloci their
      // states and uniform root weights here.
      long k = d->maxalleles[s];
      // A sublocus without alleles gets one state, which keeps 1 / k finite; four alleles get 0.25
      // each.
      if (k < 1) k = 1;
      m.numallelestates = k;
      m.allele_freq = 1.0 / (double)k;
      if ((long)m.freqs.size() < k + 7) m.freqs.resize(k + 7, 0.0);
      for (long a = 0; a < k; ++a) m.freqs[a] = 1.0 / (double)k;
    }
  }
}

void copy_micro_steps(mutationmodel *target, const mutationmodel *source) {
  long n = source->micro_threshold;
  // The copy has one row and column more than the threshold: 10 gives 11 by 11. Entries the source
  // lacks stay 0, and the double bounds in the loops allow for a source table of another size.
  target->micro_steps.assign(n + 1, std::vector<double>(n + 1, 0.0));
  for (long j = 0; j < (long)source->micro_steps.size() && j <= n; ++j)
    for (long i = 0; i < (long)source->micro_steps[j].size() && i <= n; ++i)
      target->micro_steps[j][i] = source->micro_steps[j][i];
}

// Only the given locus's records are copied, while the index arrays are copied whole, since their
// offsets count the subloci of all loci. Records of other loci keep what the target had.
void klone_mutationmodel(world *target, const world *source, const data *d, long locus) {
  if (target->mutationmodels.empty()) init_mutationmodel_first(target, d);
  target->firstsublocus = source->firstsublocus;
  target->sublocicount = source->sublocicount;
  target->maxpatterns = source->maxpatterns;
  if (target->mutationmodels.size() < source->mutationmodels.size())
    target->mutationmodels.resize(source->mutationmodels.size());
  for (long s = source->firstsublocus[locus]; s < source->firstsublocus[locus + 1]; ++s) {
    const mutationmodel &from = source->mutationmodels[s];
    mutationmodel &to = target->mutationmodels[s];
    // Everything but the rate table, which each chain builds for itself.
    auto ratetable = std::move(to.ratetable);
    // The assignment copies every field, so the target's own table was moved out first and is put
    // back after it.
    to = from;
    to.ratetable = std::move(ratetable);
    // The copied contents give way to zeroed rows, one per pattern plus the invariant ones: 50
    // patterns of type 'n' get 54.
    to.catlike.assign(from.numpatterns + from.numinvariants, {});
    if (is_sequence_kind(from.datatype))
      to.micro_steps.clear();
    else
      copy_micro_steps(&to, &from);
  }
}
