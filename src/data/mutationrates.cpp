/*
 * Estimates how fast each locus mutates relative to the others: variable sites are counted, each
 * count becomes a Watterson theta, and the per-site values are divided by their mean. Counts,
 * thetas and rates are left in the options, while the data's skip flags and locus weights change
 * when invariant loci are dropped or pooled. Without a usable mean the rates fall back to 1 and
 * the flags that asked for an estimate are cleared. The remaining functions check rates the user
 * supplied, turn existing rates back into counts, and print the table from vectors handed to them.
 */
#include "data/mutationrates.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "config/options.h"
#include "foundation/errors.h"
#include "data/data.h"
#include "data/data_external.h"
#include "data/datainput.h"
#include "data/mutationmodel.h"
#include "sampler/world.h"

// Segregating sites of one sublocus: sites at which some gene copy of the
// locus differs from the first copy present (any difference counts, the
// missing-data characters included).
static long segregating_in_sublocus(const data *d, long locus, long sublocus, long sites,
                                    bool charsite) {
  // The reference is the first gene copy of the first population that has one at this locus;
  // finding it ends the loop through the loop condition. Without a reference or without sites the
  // count is 0.
  const sitearray *ref = nullptr;
  for (long p = 0; p < d->numpop && ref == nullptr; ++p)
    if (d->numind[p][locus] > 0 && !d->yy[p].empty()) ref = &d->yy[p][0][sublocus][0];
  if (ref == nullptr || sites <= 0) return 0;
  // A site counts once however many copies differ from the reference, so later copies skip the
  // sites already marked.
  std::vector<char> marked(sites, 0);
  long segregating = 0;
  for (long p = 0; p < d->numpop; ++p)
    for (long k = 0; k < d->numind[p][locus] && k < (long)d->yy[p].size(); ++k) {
      const sitearray &other = d->yy[p][k][sublocus][0];
      for (long l = 0; l < sites; ++l) {
        if (marked[l]) continue;
        // A base is one character; an allele or repeat number is its whole text.
        static const std::string none;
        // Positions past the end of a shorter copy read as empty text: two empty entries agree, an
        // empty one against a base or allele differs.
        const std::string &ta = l < (long)ref->size() ? (*ref)[l] : none;
        const std::string &tb = l < (long)other.size() ? other[l] : none;
        const bool differ = charsite ? (ta.empty() ? '\0' : ta[0]) != (tb.empty() ? '\0' : tb[0])
                                     : ta != tb;
        if (differ) {
          marked[l] = 1;
          ++segregating;
        }
      }
    }
  return segregating;
}

void find_rates_fromdata(data *d, options *opt, world *w) {
  // One rate per locus. A locus of the mixed form has several subloci: its
  // segregating sites and its sites are summed over them (a microsatellite
  // or allelic sublocus is one site).
  long n = d->loci;
  opt->segregating_sites.assign(n, 0);
  opt->watterson_thetas.assign(n, 0.0);
  // The rate vector is grown but not shrunk here, so mutation_rates_count, not its size, says how
  // many entries belong to this data.
  if ((long)opt->mutation_rates.size() < n) opt->mutation_rates.resize(n, 1.0);
  opt->mutation_rates_count = n;
  double mean = 0.0;
  for (long i = 0; i < n; ++i) {
    long samples = 0;
    for (long p = 0; p < d->numpop; ++p)
      if (i < (long)d->numind[p].size()) samples += d->numind[p][i];
    long first = i, end = i + 1;
    // Entries i and i + 1 bound a half-open range of subloci; when the table is too short for
    // that, the locus is its own single sublocus.
    if ((long)w->firstsublocus.size() > i + 1) {
      first = w->firstsublocus[i];
      end = w->firstsublocus[i + 1];
    }
    long sites = 0, segregating = 0;
    bool sequence_sites = false;
    for (long s = first; s < end && s < (long)w->mutationmodels.size(); ++s) {
      const long ns = w->mutationmodels[s].numsites;
      sites += ns;
      segregating += segregating_in_sublocus(d, i, s, ns, w->mutationmodels[s].charsite != 0);
      if (s < (long)d->seq->sublocus_sites.size() && d->seq->sublocus_sites[s] > 0)
        sequence_sites = true;
    }
    opt->segregating_sites[i] = segregating;
    if (segregating == 0 && i < d->loci) {
      if (opt->analyze_variable_only) {
        d->skiploci[i] = 1;
        d->locus_weights[i] = 0.0;
      } else if (opt->analyze_one_invariant) {
        // -1 means no invariant locus has been met yet. The first one stands for the rest: with
        // three invariant loci it ends at weight 3 and the other two are skipped at weight 0.
        if (opt->first_invariant_locus == -1) {
          opt->first_invariant_locus = i;
          d->locus_weights[i] = 1.0;
        } else {
          d->skiploci[i] = 1;
          d->locus_weights[i] = 0.0;
          d->locus_weights[opt->first_invariant_locus] += 1.0;
        }
      }
    }
    // Fewer than two gene copies leave nothing to estimate from.
    double theta = samples >= 2 ? watterson(segregating, samples) : 0.0;
    // The added 1e-7 keeps a locus that has sites but no variation above rate 0.
    double rate = sites > 0 ? (theta + 1e-7) / sites : 0.0;
    opt->mutation_rates[i] = rate;
    opt->watterson_thetas[i] = (sequence_sites && sites > 0) ? theta / sites : theta;
    // Running mean: rates 0.002 and 0.006 give 0.002, then 0.002 + 0.004 / 2 = 0.004, so the
    // relative rates become 0.5 and 1.5.
    mean += (rate - mean) / (i + 1);
  }
  if (n > 0 && mean > 0.0) {
    for (long i = 0; i < n; ++i) opt->mutation_rates[i] /= mean;
  } else {
    opt->mutation_own = 0;
    opt->mutation_data = 0;
    data_warning("Relative mutation rates estimation from data was requested but attempt failed "
                 "--> reset to all-equal rates");
    for (long i = 0; i < n; ++i) opt->mutation_rates[i] = 1.0;
  }
}

void check_mutation_rates(const options *opt) {
  if (!opt->mutation_own || opt->mutation_data) return;
  const long n = std::min<long>(opt->mutation_rates_count, (long)opt->mutation_rates.size());
  for (long i = 0; i < n; ++i) {
    const double r = opt->mutation_rates[i];
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(r > 0.0) || !std::isfinite(r))
      usererror("The relative mutation rate of locus %li is %g: every rate must be larger than 0\n",
                i + 1, r);
  }
}

// Works backwards from rates already in the options: each count is rate times mean, rounded to
// nearest, so rate 1.5 and mean 4.2 give 6. A locus without a rate counts as 1.
void find_rates_fromdata_alleles(data *d, options *opt, world *w, double mean) {
  (void)w;
  opt->segregating_sites.assign(d->loci, 0);
  for (long i = 0; i < d->loci; ++i) {
    double rate = i < (long)opt->mutation_rates.size() ? opt->mutation_rates[i] : 1.0;
    opt->segregating_sites[i] = (long)(rate * mean + 0.5);
  }
}

void print_mutationrate_weights(FILE *file, const std::vector<double> &rates,
                                const std::vector<long> &counts,
                                const std::vector<double> &watterson, long loci) {
  if (file == nullptr) return;
  // Vectors shorter than the locus count read as 0, and those zeros enter the means of the "All"
  // row.
  auto at = [](const auto &v, long i) { return i < (long)v.size() ? v[i] : 0; };
  std::fprintf(file, "Relative mutation rate among loci estimated from the data \n");
  std::fprintf(file, "==========================================================\n");
  float mrate = 0.0f, mtheta = 0.0f, mcount = 0.0f;
  // An empty theta vector selects the allele form of the table, in which the same counts are
  // labelled as numbers of alleles.
  if (!watterson.empty()) {
    std::fprintf(file, "Locus       Relative        Watterson's Theta  Segregating\n");
    std::fprintf(file, "            mutation rate   (per site)         sites      \n");
    std::fprintf(file, "--------    -------------   -----------------  -----------\n");
    for (long i = 0; i < loci; ++i) {
      double r = at(rates, i), t = at(watterson, i);
      long c = at(counts, i);
      std::fprintf(file, "%5li          % 5.5f         %2.8f      % 6li\n", i + 1, r, t, c);
      mrate += (float)((r - mrate) / (i + 1));
      mtheta += (float)((t - mtheta) / (i + 1));
      mcount += (float)((c - mcount) / (i + 1));
    }
    std::fprintf(file, "%5s          % 5.5f         %2.8f      % 6.1f\n", "All", mrate, mtheta,
                 mcount);
    std::fprintf(file, "\n\n\n");
  } else {
    std::fprintf(file, "Locus       Relative        Number of alleles\n");
    std::fprintf(file, "            mutation rate    \n");
    std::fprintf(file, "--------    -------------   -----------------\n");
    for (long i = 0; i < loci; ++i) {
      double r = at(rates, i);
      long c = at(counts, i);
      std::fprintf(file, "%5li          % 5.5f         % 6li\n", i + 1, r, c);
      mrate += (float)((r - mrate) / (i + 1));
      mcount += (float)((c - mcount) / (i + 1));
    }
    std::fprintf(file, "%5s          % 5.5f         % 6.1f\n", "All", mrate, mcount);
  }
}
