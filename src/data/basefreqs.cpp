// Base frequencies, Felsenstein 84 constants and rate categories.
#include <cmath>
#include <cstdio>
#include <string>

#include "config/options.h"
#include "data/data.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "data/subset.h"
#include "sampler/world.h"

namespace {

bool base_freq_kind(char t) {
  return t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h';
}

// Grows the vector only when it is too short, so values already stored survive. numstates must be
// set before this call, because the size depends on it.
void ensure_basefreqs(mutationmodel *record) {
  long size = std::max<long>(record->numstates + 7, basefreqs_count);
  if ((long)record->freqs.size() < size) record->freqs.resize(size, 0.0);
}

}  // namespace

// Counts bases over the individuals in use, taken in shuffled order, and divides by the number of
// readable sites. An ambiguity code is split evenly among its bases. The sites A, R, T and '-'
// give a total of 3 with A 1.5, G 0.5 and T 1, so A becomes 0.5.
void calc_seq_basefreq(mutationmodel *record, options *opt, data *d, long locus, long sublocus) {
  ensure_basefreqs(record);
  double a = 0, c = 0, g = 0, t = 0, total = 0;
  for (long p = 0; p < d->numpop; ++p) {
    long used = max_shuffled_individuals(opt, d, p, locus);
    for (long k = 0; k < used; ++k) {
      long i = d->shuffled[p][locus][k];
      if (i >= (long)d->yy[p].size()) continue;
      const sitearray &sites = d->yy[p][i][sublocus][0];
      for (long s = 0; s < record->numsites && s < (long)sites.size(); ++s) {
        char b = sites[s].empty() ? '?' : sites[s][0];
        total += 1.0;
        switch (b) {
          case 'A': a += 1; break;
          case 'C': c += 1; break;
          case 'G': g += 1; break;
          case 'T': case 'U': t += 1; break;
          case 'R': a += 0.5; g += 0.5; break;
          case 'Y': c += 0.5; t += 0.5; break;
          case 'K': g += 0.5; t += 0.5; break;
          case 'M': a += 0.5; c += 0.5; break;
          case 'S': c += 0.5; g += 0.5; break;
          case 'W': a += 0.5; t += 0.5; break;
          case 'B': c += 1.0 / 3; g += 1.0 / 3; t += 1.0 / 3; break;
          case 'D': a += 1.0 / 3; g += 1.0 / 3; t += 1.0 / 3; break;
          case 'H': a += 1.0 / 3; c += 1.0 / 3; t += 1.0 / 3; break;
          case 'V': a += 1.0 / 3; c += 1.0 / 3; g += 1.0 / 3; break;
          case 'N': case 'X': a += 0.25; c += 0.25; g += 0.25; t += 0.25; break;
          // The site was added to total before the switch, so a missing one is taken off again.
          case '-': case '0': case '?': case 'O': total -= 1.0; break;
          default:
            data_warning("Wrong Base detected=%c pop=%li, sublocus=%li, total=%f", b, p, sublocus,
                         total);
            data_sig_error("Abort", "src/data/basefreqs.cpp", __LINE__);
        }
      }
    }
  }
  double *f = record->freqs.data();
  // Without a readable site the division below would be by zero.
  if (total <= 0.0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Locus %li, sublocus %li: all sites are missing, base frequencies set to 0.25",
                  locus + 1, sublocus + 1);
    data_record_warning(text);
    f[freqa] = f[freqc] = f[freqg] = f[freqt] = 0.25;
    return;
  }
  double v[4] = {a / total, c / total, g / total, t / total};
  double sum = 0.0;
  // A base that never occurs gets a small positive frequency, so the sums used later as divisors
  // cannot be zero; dividing by sum brings the total back to 1.
  for (double &x : v) {
    if (x < 1e-6) x = 1e-6;
    sum += x;
  }
  for (int i = 0; i < 4; ++i) f[i] = v[i] / sum;
}

// One frequency of exactly zero replaces all four: 0.4, 0.3, 0.3, 0 becomes 0.25 each. The options
// are changed in place, so later subloci see the new values too.
void check_basefreq(options *opt) {
  for (int i = 0; i < 4; ++i)
    if (opt->base_freqs[i] == 0.0) {
      for (int k = 0; k < 4; ++k) opt->base_freqs[k] = 0.25;
      return;
    }
}

// Works in a fixed order: the four base frequencies, then the purine and pyrimidine sums with the
// shares within them, and last the constants that need both. Data types without base frequencies
// return untouched.
void set_subloci_basefrequencies_seq(mutationmodel *record, options *opt, data *d, long locus,
                                     long sublocus) {
  char type = record->datatype;
  if (!base_freq_kind(type)) return;
  ensure_basefreqs(record);
  if (opt->freqs_from_data) {
    calc_seq_basefreq(record, opt, d, locus, sublocus);
  } else {
    check_basefreq(opt);
    for (int i = 0; i < 4; ++i) record->freqs[i] = opt->base_freqs[i];
  }
  double *f = record->freqs.data();
  double A = f[freqa], C = f[freqc], G = f[freqg], T = f[freqt];
  if (type == 'n' || type == 'u' || type == 'h') {
    double v[4] = {A, C, G, T};
    double sum = 0.0;
    for (double &x : v) {
      // For these types a very rare base is raised to 0.001. This can push the sum above 1, and
      // then all four are scaled down and stored again.
      if (x <= 1e-6) x = 0.001;
      sum += x;
    }
    if (sum > 1.0) {
      for (double &x : v) x /= sum;
      for (int i = 0; i < 4; ++i) f[i] = v[i];
    }
    A = v[0];
    C = v[1];
    G = v[2];
    T = v[3];
  }
  f[freqr] = A + G;
  f[freqy] = C + T;
  f[freqar] = A / f[freqr];
  f[freqcy] = C / f[freqy];
  f[freqgr] = G / f[freqr];
  f[freqty] = T / f[freqy];
  // The parameters are multiplied in place, so params_final must stop a second call from scaling
  // them again.
  if (record->model == 3 && record->params_final == 0) {
    record->params[2] = 1.0;
    record->params[0] *= f[freqy];
    record->params[1] *= f[freqr];
    record->params_final = 1;
  } else if (record->model == 4 || record->model == 5) {
    record->params_final = 1;
  }
  // Splits the changes into a share xi within purines or pyrimidines and a share xv for the rest,
  // to match the ratio k. With all frequencies 0.25 and k = 2, aa is 0.375 and bb 0.25, so xi is
  // 0.6, xv 0.4, and fracchange_inv is 1 / (0.3 + 0.3), about 1.667.
  double k = record->ttratio;
  double aa = k * f[freqr] * f[freqy] - A * G - C * T;
  double bb = A * f[freqgr] + C * f[freqty];
  record->xi = aa / (aa + bb);
  record->xv = 1.0 - record->xi;
  // A ratio too small for these frequencies would give a negative share. It is raised to the value
  // at which aa is zero, 0.5 for equal frequencies.
  if (record->xi <= 0.0) {
    record->xi = 0.00001;
    record->xv = 0.99999;
    record->ttratio = (C * T + A * G) / (f[freqr] * f[freqy]);
  }
  record->fracchange_inv =
      1.0 / ((1.0 - A * A - C * C - G * G - T * T) * record->xv +
             (2.0 * A * f[freqgr] + 2.0 * C * f[freqty]) * record->xi);
}

void set_subloci_frequencies(world *w, options *opt, data *d, long locus) {
  warning_world_scope warnings(w);
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    char t = m.datatype;
    if (t == 'a' || t == 'b' || t == 'm') {
      long k = 0;
      if (s < (long)d->allele_names.size())
        for (const auto &name : d->allele_names[s]) {
          // The names end at the first empty one, so later slots are not counted as states.
          if (name.empty()) break;
          ++k;
        }
      m.numstates = k;
    } else {
      m.numstates = 4;
    }
    set_subloci_basefrequencies_seq(&m, opt, d, locus, s);
  }
}

// Fills in defaults first and then lets the options overwrite them. With three categories but only
// the rates 0.5 and 2 given, the third keeps rate 1.0, and without given probabilities each has
// 1/3.
void set_siterates(long sublocus, world *w, options *opt) {
  mutationmodel &m = w->mutationmodels[sublocus];
  if (m.numcategs == 0) {
    m.numcategs = opt->rates_count > 0 ? opt->rates_count : 1;
    m.rates.assign(m.numcategs, 1.0);
    m.probcat.assign(m.numcategs, 1.0 / m.numcategs);
  }
  if ((long)m.rates.size() < m.numcategs) m.rates.resize(m.numcategs, 1.0);
  // Categories added to an existing list get probability 0 and so carry no weight unless the
  // options supply one.
  if ((long)m.probcat.size() < m.numcategs) m.probcat.resize(m.numcategs, 0.0);
  for (long c = 0; c < m.numcategs; ++c) {
    if (c < (long)opt->rates.size()) m.rates[c] = opt->rates[c];
    if (c < (long)opt->prob_rates.size()) m.probcat[c] = opt->prob_rates[c];
  }
}
