/*
 * Turns the site columns of a locus into weighted patterns and sets up the rates used with them.
 * init_sequences_aliases fills weights and categories, then makeweights sorts the columns, merges
 * equal neighbours and packs the surviving patterns to the front. init_tbl has to run after that,
 * because its scaling reads the packed aliasweight and numpatterns. Site numbers held in alias,
 * ally and location count from 1, while the arrays themselves are indexed from 0. The print
 * functions report weights and base frequencies and change nothing in the world.
 */
#include "data/sequence.h"

#include <algorithm>
#include <cstdio>

#include "config/options.h"
#include "data/data.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "data/sidefiles.h"
#include "data/subset.h"
#include "sampler/world.h"

namespace {

bool rate_table_kind(char t) {
  return t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h';
}

// The individuals compared in a site column, population by population in the
// order of the subset table; each points at its gene copy's sites.
struct column_view {
  std::vector<const sitearray *> copies;
  // Gives '\0' for a site past the end of a copy or for an empty cell, so missing data sorts
  // before any letter and two missing cells compare as equal.
  char at(long copy, long site) const {
    const sitearray &s = *copies[copy];
    if (site - 1 >= (long)s.size() || s[site - 1].empty()) return '\0';
    return s[site - 1][0];
  }
};

// The view holds pointers into d->yy, so it is valid only while those arrays are not resized.
// Taking the individuals from the shuffled table makes the patterns depend on the chosen subset:
// columns that differ only in an individual left out are merged.
column_view make_columns(const data *d, const options *opt, long locus, long sublocus) {
  column_view view;
  for (long p = 0; p < d->numpop; ++p) {
    long n = max_shuffled_individuals(opt, d, p, locus);
    for (long k = 0; k < n; ++k) {
      long i = d->shuffled[p][locus][k];
      if (i < (long)d->yy[p].size()) view.copies.push_back(&d->yy[p][i][sublocus][0]);
    }
  }
  return view;
}

// Does site b belong before site a?
bool belongs_before(const mutationmodel &m, const column_view &view, long b, long a) {
  // Sites with positive weight come first, then lower categories, then the smaller letter in the
  // first copy that differs. Equal columns give false, which stops the inner loop of sitesort2.
  bool wb = m.weight[b - 1] > 0, wa = m.weight[a - 1] > 0;
  if (wb != wa) return wb && !wa;
  if (m.category[b - 1] != m.category[a - 1]) return m.category[b - 1] < m.category[a - 1];
  for (size_t k = 0; k < view.copies.size(); ++k) {
    char cb = view.at(k, b), ca = view.at(k, a);
    if (cb != ca) return (unsigned char)cb < (unsigned char)ca;
  }
  return false;
}

// The category has to match too, since init_tbl looks up one site rate for a whole pattern through
// its first site.
bool same_column(const mutationmodel &m, const column_view &view, long a, long b) {
  for (size_t k = 0; k < view.copies.size(); ++k)
    if (view.at(k, a) != view.at(k, b)) return false;
  return m.category[a - 1] == m.category[b - 1];
}

}  // namespace

void inputoptions(world *w, options *opt, data *d, long locus) {
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    // The defaults are set before the skip below, because makeweights copies the weight and
    // compares the category of every sublocus, including those that read no file.
    std::fill(m.category.begin(), m.category.end(), 1);
    std::fill(m.weight.begin(), m.weight.end(), (int16_t)1);
    if (!m.charsite && !rate_table_kind(m.datatype)) continue;
    if (opt->weights) inputweights(&m, d, m.numsites);
    if (opt->categories > 1) inputcategs(0, m.numsites, &m, opt, d);
  }
}

// Shell sort of the site numbers in alias with gaps sites/2, sites/4 and so on down to 1; 10 sites
// use the gaps 5, 2 and 1. The columns themselves are not moved.
void sitesort2(world *w, data *d, options *opt, long sites, long locus, long sublocus) {
  mutationmodel &m = w->mutationmodels[sublocus];
  column_view view = make_columns(d, opt, locus, sublocus);
  // The first sublocus with a nonempty view sets the tip count; later calls leave it alone.
  if (w->sumtips == 0) w->sumtips = (long)view.copies.size();
  for (long gap = sites / 2; gap > 0; gap /= 2)
    for (long i = gap + 1; i <= sites; ++i)
      for (long j = i - gap; j > 0; j -= gap) {
        long a = m.alias[j - 1], b = m.alias[j + gap - 1];
        if (!belongs_before(m, view, b, a)) break;
        std::swap(m.alias[j - 1], m.alias[j + gap - 1]);
        // The weight must move with its site number, or sitecombine2 would add up weights of other
        // sites.
        std::swap(m.aliasweight[j - 1], m.aliasweight[j + gap - 1]);
      }
}

// Merges runs of equal neighbours, so it depends on the order made by sitesort2. If sites 2, 5 and
// 7 are equal with weight 1 each, their weights become 3, 0, 0 and ally of 5 and 7 names site 2.
void sitecombine2(world *w, data *d, options *opt, long sites, long locus, long sublocus) {
  mutationmodel &m = w->mutationmodels[sublocus];
  column_view view = make_columns(d, opt, locus, sublocus);
  long i = 1;
  while (i < sites) {
    long j = i + 1;
    while (j <= sites) {
      // A column without weight must not join a weighted one, as its site would then point to a
      // pattern it does not count in.
      bool pi = m.aliasweight[i - 1] > 0, pj = m.aliasweight[j - 1] > 0;
      if (pi != pj || !same_column(m, view, m.alias[i - 1], m.alias[j - 1])) break;
      m.aliasweight[i - 1] += m.aliasweight[j - 1];
      m.aliasweight[j - 1] = 0;
      m.ally[m.alias[j - 1] - 1] = m.alias[i - 1];
      ++j;
    }
    i = j;
  }
}

void makeweights(world *w, data *d, options *opt, long locus) {
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    set_subloci_basedefaults(&m, w, opt, d, s);
    // With no sites, or with all weights 0, numpatterns keeps the value 1 set below, so later
    // arrays are not empty.
    long S = std::min<long>(m.numsites, (long)m.alias.size());
    m.numpatterns = 1;
    for (long k = 1; k <= S; ++k) {
      m.alias[k - 1] = k;
      m.ally[k - 1] = 0;
      m.aliasweight[k - 1] = m.weight[k - 1];
      m.location[k - 1] = 0;
    }
    if (S > 0) {
      sitesort2(w, d, opt, S, locus, s);
      sitecombine2(w, d, opt, S, locus, s);
      // Moves the entries with weight to the front and keeps their order: 3, 0, 0, 2 becomes 3, 2,
      // 0, 0. Site numbers are swapped along with the weights.
      for (long i = 1; i < S; ++i) {
        if (m.aliasweight[i - 1] > 0) continue;
        long j = i + 1;
        while (j <= S && m.aliasweight[j - 1] <= 0) ++j;
        if (j > S) break;
        std::swap(m.alias[i - 1], m.alias[j - 1]);
        double moved = (double)(long)m.aliasweight[j - 1];
        m.aliasweight[j - 1] = m.aliasweight[i - 1];
        m.aliasweight[i - 1] = moved;
      }
      // After packing, the last entry with positive weight gives the number of patterns.
      for (long p = S; p >= 1; --p)
        if (m.aliasweight[p - 1] > 0) {
          m.numpatterns = p;
          break;
        }
      for (long p = 1; p <= m.numpatterns; ++p) {
          long site = m.alias[p - 1];
          // Only the site that represents a pattern gets a location; other sites keep 0. A merged
          // site finds its pattern through ally, which names the representative, and then through
          // that site's location.
          m.location[site - 1] = p;
          m.ally[site - 1] = site;
        }
    }
    // The size depends on the final pattern count, so this has to wait until the packing is done.
    m.catlike.assign(m.numpatterns + 4, {});
    set_siterates(s, w, opt);
  }
}

void init_sequences_aliases(world *w, options *opt, data *d, long locus) {
  inputoptions(w, opt, d, locus);
  makeweights(w, d, opt, locus);
}

// Builds the products of category rate and site rate, then divides them by their weighted mean.
// With rates 1 and 3 of probability 0.5 each and no site categories, the mean is 2 and the scaled
// rates are 0.5 and 1.5.
void init_tbl(world *w, long locus) {
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    mutationmodel &m = w->mutationmodels[s];
    if (!rate_table_kind(m.datatype)) continue;
    long C = m.numcategs;
    long K = m.numsitecats > 0 ? m.numsitecats : 1;
    m.ratetable.assign(C, std::vector<std::array<double, ratetable_width>>(K));
    for (long c = 0; c < C; ++c)
      for (long k = 0; k < K; ++k) {
        double site_rate = m.numsitecats > 0 ? m.sitecat_rates[k] : 1.0;
        double r = m.rates[c] * site_rate;
        auto &e = m.ratetable[c][k];
        e.fill(0.0);
        e[0] = r;
        e[1] = r * m.xi;
        e[2] = r * m.xv;
      }
    // The mean rate over the sites, each site counted by its weight and each
    // rate category by its probability, becomes 1.
    double mean = 0.0, weight = 0.0;
    for (long p = 1; p <= m.numpatterns && p <= (long)m.alias.size(); ++p) {
      long k = 0;
      if (m.numsitecats > 0) {
        k = m.category[m.alias[p - 1] - 1] - 1;
        // A category outside the table falls back to the first site rate instead of indexing past
        // the row.
        if (k < 0 || k >= K) k = 0;
      }
      for (long c = 0; c < C; ++c) {
        mean += m.probcat[c] * m.aliasweight[p - 1] * m.ratetable[c][k][0];
        weight += m.probcat[c] * m.aliasweight[p - 1];
      }
    }
    if (weight > 0.0) mean /= weight;
    // A sublocus without weighted sites keeps its unscaled rates.
    if (mean <= 0.0) continue;
    for (auto &row : m.ratetable)
      for (auto &e : row) {
        // The three filled slots share one divisor, so their ratios stay as they were; the other
        // slots remain 0.
        e[0] /= mean;
        e[1] /= mean;
        e[2] /= mean;
      }
  }
}

void printweights(FILE *file, options *opt, long offset, long count, const short *weights,
                  const char *label) {
  (void)offset;
  std::fprintf(file, "\n    %s are weighted as follows:\n", label);
  for (long i = 0; i < count; ++i) {
    // Starts a new indented line every 60 weights and puts a blank between groups of 10.
    if (i % 60 == 0) std::fprintf(file, "\n%*s", (int)(opt->nmlength + 3), "");
    else if (i % 10 == 0) std::fprintf(file, " ");
    std::fprintf(file, "%hd", weights[i]);
  }
  std::fprintf(file, "\n\n");
}

void print_weights(FILE *file, world *w, options *opt, long locus) {
  if (file == nullptr || !opt->weights) return;
  if (!(opt->print_data_flag || (opt->progress && file == stdout))) return;
  // The weights of all subloci are joined into one list, so the groups of 10 and 60 run on across
  // sublocus borders.
  std::vector<short> all;
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    const mutationmodel &m = w->mutationmodels[s];
    for (long i = 0; i < m.numsites && i < (long)m.weight.size(); ++i) all.push_back(m.weight[i]);
  }
  printweights(file, opt, 0, (long)all.size(), all.data(), "Sites");
}

void print_seqfreqs(FILE *file, world *w, options *opt) {
  if (file == nullptr) return;
  long locus = w->locus;
  if (opt->freqs_from_data) std::fprintf(file, "\nEmpirical ");
  std::fprintf(file, "Base Frequencies\n");
  std::fprintf(file, "------------------------------------------------------------\n");
  std::fprintf(file, "Locus     Sublocus  Nucleotide                        Model parameters/\n");
  std::fprintf(file, "                    ------------------------------ \n");
  std::fprintf(file, "                    A       C       G       T(U)\n");
  std::fprintf(file, "----------------------------------------------------------------------\n");
  long first = 0, end = (long)w->firstsublocus.size() - 1;
  // Standard output and the log file get the current locus alone; another file gets all loci. The
  // sublocus number printed runs on over the loci and does not restart at 1.
  bool current_only = file == stdout || (opt->logfile_handle != nullptr && file == opt->logfile_handle);
  for (long L = 0; L < end; ++L) {
    if (current_only && L != locus) continue;
    for (long s = w->firstsublocus[L]; s < w->firstsublocus[L + 1]; ++s) {
      const mutationmodel &m = w->mutationmodels[s];
      if (!rate_table_kind(m.datatype) || m.freqs.size() < 4) continue;
      std::fprintf(file, "%4li      %4li      %6.4f  %6.4f  %6.4f  %6.4f\n", L + 1, s + 1,
                   m.freqs[freqa], m.freqs[freqc], m.freqs[freqg], m.freqs[freqt]);
    }
  }
  (void)first;
  if (file == stdout) std::fprintf(file, "\n");
}
