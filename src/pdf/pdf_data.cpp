// PDF sections that describe the data set: the data summary, the data
// listing, the relative mutation rates, the subsample and the allele
// frequency spectra. They show the figures of the text report's data
// summaries in their own layout.
#include "pdf/pdf_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "config/options.h"
#include "data/data.h"
#include "data/datafile.h"
#include "data/mutationmodel.h"
#include "data/subset.h"
#include "foundation/errors.h"
#include "pdf/pretty.h"
#include "sampler/world.h"

namespace {

// Type letters handled as sequence data. They get the sites-per-locus table in the summary and are
// counted by individuals rather than by copies minus missing in gene_copies. The mixed type '@'
// belongs here too, although pdf_print_data does not list it.
bool sequence_like_type(char t) { return t == '@' || t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h'; }

// Turns the population index p, counted from 0, into the number to print, counted from 1. An entry
// of the relabel list is used only if it lies within both the stated count and the vector and is
// above zero; otherwise the number is p + 1.
long population_number(const options *o, long p) {
  if (p < o->population_relabel_count && static_cast<size_t>(p) < o->population_relabel.size() &&
      o->population_relabel[static_cast<size_t>(p)] > 0)
    return o->population_relabel[static_cast<size_t>(p)];
  return p + 1;
}

// The pointer refers to text inside d->popnames, so it holds only while that vector stays
// unchanged. An index past the end gives an empty name.
const char *popname(const data *d, long p) {
  return static_cast<size_t>(p) < d->popnames.size() ? d->popnames[static_cast<size_t>(p)].c_str() : "";
}

// Zero for an index out of range lets callers loop over the result without checks of their own.
long individuals_of(const data *d, long p, long l) {
  if (static_cast<size_t>(p) >= d->numind.size() || static_cast<size_t>(l) >= d->numind[static_cast<size_t>(p)].size())
    return 0;
  return d->numind[static_cast<size_t>(p)][static_cast<size_t>(l)];
}

// Entry k of the subsample order of population p at locus l (k itself when
// the data were not shuffled).
long shuffled_entry(const data *d, long p, long l, long k) {
  if (static_cast<size_t>(p) < d->shuffled.size() && static_cast<size_t>(l) < d->shuffled[static_cast<size_t>(p)].size() &&
      static_cast<size_t>(k) < d->shuffled[static_cast<size_t>(p)][static_cast<size_t>(l)].size())
    return d->shuffled[static_cast<size_t>(p)][static_cast<size_t>(l)][static_cast<size_t>(k)];
  return k;
}

// Name of individual i of population p at locus l; its name at the first
// locus when that is empty.
std::string individual_name(const data *d, long p, long i, long l) {
  // The name is looked up per locus first because the same individual can carry separate name
  // entries at each locus; an unknown population or individual gives an empty string.
  if (static_cast<size_t>(p) >= d->indnames.size() || static_cast<size_t>(i) >= d->indnames[static_cast<size_t>(p)].size())
    return "";
  const auto &names = d->indnames[static_cast<size_t>(p)][static_cast<size_t>(i)];
  if (static_cast<size_t>(l) < names.size() && !names[static_cast<size_t>(l)].empty())
    return names[static_cast<size_t>(l)];
  return names.empty() ? std::string() : names[0];
}

std::string strip_trailing_blanks(std::string s) {
  // The empty test must come first, since back() on an empty string is undefined. A name made of
  // blanks alone ends up empty.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.pop_back();
  return s;
}

// Site text s of one gene copy (empty when absent).
const std::string &site_text(const data *d, long p, long i, long sublocus, int copy, long s) {
  // The function returns a reference, so the empty text needs static storage; a local string would
  // be gone before the caller reads it.
  static const std::string none;
  if (static_cast<size_t>(p) >= d->yy.size())
    return none;
  const auto &pop = d->yy[static_cast<size_t>(p)];
  if (static_cast<size_t>(i) >= pop.size() || static_cast<size_t>(sublocus) >= pop[static_cast<size_t>(i)].size())
    return none;
  // Population, individual, sublocus and site are range-checked, but copy is not: callers must
  // pass an index that exists. The callers here use 0 and 1 for allele pairs and 0 for sequences.
  const sitearray &sites = pop[static_cast<size_t>(i)][static_cast<size_t>(sublocus)][static_cast<size_t>(copy)];
  return static_cast<size_t>(s) < sites.size() ? sites[static_cast<size_t>(s)] : none;
}

// Subloci are stored in one flat list, and firstsublocus gives the position where each locus
// starts. Without an entry, locus l is taken to be the single sublocus l.
long first_sublocus(const world *w, long l) {
  return static_cast<size_t>(l) < w->firstsublocus.size() ? w->firstsublocus[static_cast<size_t>(l)] : l;
}
// The end is exclusive and comes from the start of the next locus. With firstsublocus {0, 2, 5},
// locus 0 covers subloci 0 and 1 and locus 1 covers 2 to 4; the closing entry 5 is what gives the
// last locus its end.
long end_sublocus(const world *w, long l) {
  return static_cast<size_t>(l + 1) < w->firstsublocus.size() ? w->firstsublocus[static_cast<size_t>(l + 1)] : l + 1;
}

void sites_per_locus(float *y, float x0, world *w, const data *d) {
  const float width = static_cast<float>(pdf_page_width());
  pdf_advance(y);
  pdf_printf('L', x0, *y, "Sites per locus");
  pdf_advance(y);
  const long nsub = static_cast<long>(w->mutationmodels.size());
  // Up to 500 loci get a row each. Above that, only the smallest and largest number of sites are
  // printed, so that the summary doesn't run over many pages.
  if (d->loci <= 500) {
    pdf_printf('L', x0, *y, "Locus");
    pdf_printf('L', x0 + 100, *y, "Sites\n");
    for (long l = 0; l < d->loci; ++l) {
      pdf_advance(y);
      pdf_printf('L', x0, *y, "%6li", l + 1);
      long u = 0;
      for (long s = first_sublocus(w, l); s < end_sublocus(w, l) && s < nsub; ++s) {
        // Subloci sit side by side in steps of 50 and continue on a new line once the next
        // position passes the page width. With x0 = 55 and a page 612 wide, u = 9 gives 605 and
        // stays, while u = 10 gives 655 and starts again at u = 0.
        if (x0 + 100 + 50.0f * static_cast<float>(u) > width) {
          pdf_advance(y);
          u = 0;
        }
        pdf_printf_ralign(x0 + 100 + 50.0f * static_cast<float>(u), *y, "%li", w->mutationmodels[static_cast<size_t>(s)].numsites);
        ++u;
      }
    }
    pdf_advance(y);
  } else {
    long smallest = 0, largest = 0;
    // The flag makes the first model set both limits. Without it the starting zero would remain
    // the minimum for any positive number of sites.
    bool first = true;
    for (const mutationmodel &m : w->mutationmodels) {
      if (first || m.numsites < smallest)
        smallest = m.numsites;
      if (first || m.numsites > largest)
        largest = m.numsites;
      first = false;
    }
    pdf_printf('L', x0, *y, "%li loci with minimal %li and maximal %li subloci\n", d->loci, smallest, largest);
  }
  bool variation = false;
  for (const mutationmodel &m : w->mutationmodels)
    if (m.numcategs > 1)
      variation = true;
  // The rate table is worth printing only if at least one model has more than one rate category.
  if (!variation)
    return;
  pdf_advance(y);
  // The first locus also prints the table heading (kinds 'A' and 'C'), and later loci add only
  // rows ('F' and 'G'). Above 500 loci the compressed pair 'C' and 'G' is used, which leaves out
  // subloci with the same rates as the one before.
  const bool compressed = d->loci > 500;
  for (long l = 0; l < d->loci; ++l)
    pdf_print_ratetbl(y, w, l, l == 0 ? (compressed ? 'C' : 'A') : (compressed ? 'G' : 'F'));
}

// Prints one row per population and locus, then the totals per locus over all populations.
// Sequence data show the number of individuals; other data show the copies present, with the
// missing ones in parentheses.
void gene_copies(float *y, float x0, const options *o, const data *d) {
  const bool seq = sequence_like_type(o->datatype);
  pdf_advance(y);
  pdf_printf('L', x0, *y, "Population");
  pdf_printf('L', x0 + 300, *y, "Locus");
  pdf_printf('L', x0 + 400, *y, "Gene copies");
  pdf_advance(y);
  if (!seq) {
    pdf_printf('L', x0 + 400, *y, "data");
    pdf_printf_right_next(y, x0, "(missing)");
  }
  const long loci = d->loci;
  // The size is held at zero or above, because a negative count cast to size_t would ask for an
  // enormous vector.
  std::vector<long> total(static_cast<size_t>(std::max(0L, loci)), 0);
  std::vector<long> total_missing(static_cast<size_t>(std::max(0L, loci)), 0);
  for (long p = 0; p < d->numpop; ++p) {
    for (long l = 0; l < loci; ++l) {
      // The population name appears only beside its first locus; the rows below it carry the locus
      // number alone.
      if (l == 0) {
        pdf_printf('L', x0, *y, "%li %s", population_number(o, p), popname(d, p));
        pdf_printf_ralign(x0 + 320, *y, "1");
      } else {
        pdf_printf_ralign(x0 + 320, *y, "%li", l + 1);
      }
      if (seq) {
        const long count = individuals_of(d, p, l);
        pdf_printf_ralign(x0 + 400, *y, "%li", count);
        total[static_cast<size_t>(l)] += count;
        // Only this branch advances explicitly: in the other one, pdf_printf_right_next ends the
        // line after the missing count.
        pdf_advance(y);
      } else {
        const long copies = static_cast<size_t>(p) < d->numcopies.size() && static_cast<size_t>(l) < d->numcopies[static_cast<size_t>(p)].size()
                                ? d->numcopies[static_cast<size_t>(p)][static_cast<size_t>(l)]
                                : 0;
        const long missing = find_missing(d, p, l);
        // With 40 copies of which 6 are missing, the row reads 34 and (6), and the two totals grow
        // by 34 and 6.
        pdf_printf_ralign(x0 + 400, *y, "%li", copies - missing);
        pdf_printf_right_next(y, x0 + 10, "(%li)", missing);
        total[static_cast<size_t>(l)] += copies - missing;
        total_missing[static_cast<size_t>(l)] += missing;
      }
    }
  }
  // The total row reads total[0] straight away, so there must be at least one locus.
  if (loci <= 0)
    return;
  pdf_printf('L', x0, *y, "Total of all populations");
  pdf_printf_ralign(x0 + 320, *y, "1");
  pdf_printf_ralign(x0 + 400, *y, "%li", total[0]);
  if (seq) {
    pdf_advance(y);
    for (long l = 1; l < loci; ++l) {
      pdf_printf_ralign(x0 + 320, *y, "%li", l + 1);
      pdf_printf_ralign(x0 + 400, *y, "%li", total[static_cast<size_t>(l)]);
      pdf_advance(y);
    }
  } else {
    pdf_printf_right_next(y, x0 + 10, "(%li)", total_missing[0]);
    for (long l = 1; l < loci; ++l) {
      pdf_printf_ralign(x0 + 320, *y, "%li", l + 1);
      pdf_printf_ralign(x0 + 400, *y, "%li", total[static_cast<size_t>(l)]);
      pdf_printf_right_next(y, x0 + 10, "(%li)", total_missing[static_cast<size_t>(l)]);
    }
  }
}

}  // namespace

// ---- data summary ----------------------------------------------------------

void pdf_print_data_summary(world *w, options *o, data *d, float *page_height, float *left_margin) {
  // Works on a local copy of the vertical position and hands it back through page_height at the
  // end, so the caller can continue below the summary. The helpers called on the way all move this
  // same y.
  float page_width = 0;
  float y = *page_height;
  const float x0 = *left_margin;
  pdf_print_section_title(&page_width, &y, "Data summary");
  std::string type;
  set_datatype_string(o->datatype, type);
  if (o->nodata) {
    const char *bang = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
    pdf_printf_next(&y, x0, "%s", bang);
    pdf_printf_next(&y, x0, "Program is using NO DATA -- running WITHOUT DATA\n");
    pdf_printf_next(&y, x0, "Option: NODATA=yes is set, to run real data remove this option\n");
    pdf_printf_next(&y, x0, "%s", bang);
  }
  pdf_printf('L', x0, y, "Data file:");
  pdf_printf_right_next(&y, x0, "%s", o->infile_name.c_str());
  pdf_printf('L', x0, y, "Datatype:");
  pdf_printf_right_next(&y, x0, "%s", type.c_str());
  // The test looks at the descriptive text, not at the datatype letter. Rewording the strings from
  // set_datatype_string can therefore change which data types get the note about repeats.
  if (!type.empty() && type[0] == 'M')
    pdf_printf_right_next(&y, x0, "%s",
                          d->repeat_data ? "[Data was used as repeat-length information]\n"
                                         : "[Fragment length is translated to repeats]");
  if (o->tipdate_file) {
    pdf_printf('L', x0, y, "Sample dates:");
    pdf_printf_right_next(&y, x0, "%s", o->datefile_name.c_str());
    pdf_printf('L', x0, y, "Generations per year:");
    pdf_printf_right_next(&y, x0, "%f", o->generation_per_year);
    pdf_printf('L', x0, y, "Mutationrate per year:");
    // The stated count may exceed what the vector holds, so the smaller of the two limits the
    // loop.
    const long n = std::min(o->mutationrate_per_year_count, static_cast<long>(o->mutationrate_per_year.size()));
    // The label above leaves its line open and each rate closes one. With no rates to print, this
    // advance keeps the next label from being drawn over it.
    if (n <= 0)
      pdf_advance(&y);
    for (long i = 0; i < n; ++i)
      pdf_printf_right_next(&y, x0, "%f", o->mutationrate_per_year[static_cast<size_t>(i)]);
  }
  pdf_printf('L', x0, y, "Number of loci:");
  pdf_printf_right_next(&y, x0, "%li", d->loci);

  pdf_advance(&y);
  pdf_printf('L', x0, y, "Mutationmodel:");
  pdf_advance(&y);
  pdf_printf('L', x0, y, "Locus");
  pdf_printf('L', x0 + 30, y, "Sublocus");
  pdf_printf('L', x0 + 90, y, "Mutationmodel");
  pdf_printf('L', x0 + 200, y, "Mutationmodel parameters");
  pdf_advance(&y);
  const long nsub = static_cast<long>(w->mutationmodels.size());
  for (long l = 0; l < d->loci; ++l)
    for (long s = first_sublocus(w, l); s < end_sublocus(w, l) && s < nsub; ++s) {
      std::string name, params;
      get_mutationmodel_nameparam(name, params, &w->mutationmodels[static_cast<size_t>(s)]);
      pdf_advance(&y);
      // Sublocus numbers restart at 1 in every locus: for a locus covering entries 2 to 4 of the
      // flat list, the rows show 1, 2 and 3.
      pdf_printf('L', x0, y, "%6li     %8li           %-15.15s          %s\n", l + 1, s - first_sublocus(w, l) + 1,
                 name.c_str(), params.c_str());
    }
  pdf_advance(&y);
  if (o->random_subset > 0) {
    pdf_advance(&y);
    pdf_printf('L', x0, y, "Data set was subsampled: used a random sample of size: ");
    pdf_printf_right_next(&y, x0, "%li", o->random_subset);
  }
  pdf_advance(&y);
  if (sequence_like_type(o->datatype))
    sites_per_locus(&y, x0, w, d);
  gene_copies(&y, x0, o, d);
  *page_height = y;
  *left_margin = x0;
}

// Prints the rate categories of one locus, one row per category and sublocus. Kinds 'A' and 'C'
// put the heading first, so they belong to the first call of a table; 'G' skips repeated subloci,
// and other kinds print rows only. The left edge comes from pdf.left_margin, not from the caller.
void pdf_print_ratetbl(float *y, world *w, long locus, char kind) {
  const float x0 = pdf.left_margin;
  if (kind == 'A' || kind == 'C') {
    pdf_printf('L', x0, *y, "Site rate variation and probabilities:");
    pdf_advance(y);
    pdf_printf('L', x0, *y, "Locus Sublocus Region type     Rate of change    Probability  Patch size");
    pdf_advance(y);
    pdf_rule(*y);
    if (kind == 'C') {
      pdf_advance(y);
      pdf_printf('L', x0, *y, "[compressed - only loci that are different than the one before are shown]");
    }
  }
  const long first = first_sublocus(w, locus);
  const long end = std::min(end_sublocus(w, locus), static_cast<long>(w->mutationmodels.size()));
  for (long s = first; s < end; ++s) {
    const mutationmodel &m = w->mutationmodels[static_cast<size_t>(s)];
    // The sublocus before may belong to the previous locus, since the list is flat; that is how
    // equal loci are left out. Entry 0 has no predecessor and is always printed.
    if (kind == 'G' && s > 0) {
      const mutationmodel &before = w->mutationmodels[static_cast<size_t>(s - 1)];
      bool differ = false;
      for (long c = 0; c < m.numcategs && static_cast<size_t>(c) < m.rates.size(); ++c) {
        // NAN stands in where the sublocus before has fewer categories. A model with three rates
        // after one with two therefore always differs, at its third category.
        const double b = static_cast<size_t>(c) < before.rates.size() ? before.rates[static_cast<size_t>(c)] : NAN;
        // NaN compares unequal and counts as a difference
        if (!(m.rates[static_cast<size_t>(c)] == b))
          differ = true;
      }
      if (!differ)
        continue;
    }
    for (long c = 0; c < m.numcategs && static_cast<size_t>(c) < m.rates.size(); ++c) {
      pdf_advance(y);
      // The patch size is the reciprocal of lambda, so a lambda of 0.1 prints as 10.000. A
      // category without a stored probability shows 0.
      pdf_printf('L', x0, *y, "%4ld     %8ld       %9ld          %16.3f    %17.3f  %13.3f", locus + 1, s - first + 1,
                 c + 1, m.rates[static_cast<size_t>(c)],
                 static_cast<size_t>(c) < m.probcat.size() ? m.probcat[static_cast<size_t>(c)] : 0.0, 1.0 / m.lambda);
    }
    if (m.numcategs > 1)
      pdf_advance(y);
  }
}

// Prints one row per locus and a final row of means. An empty watterson vector selects the layout
// with the number of alleles; otherwise the counts are shown as segregating sites beside the
// per-site estimate.
void pdf_print_mutationrate_weights(const std::vector<double> &rates, const std::vector<long> &counts,
                                    const std::vector<double> &watterson, long loci) {
  float page_width = 0;
  float y = pdf.page_height;
  pdf_print_section_title(&page_width, &y, "Relative mutation rate among loci estimated from the data");
  const bool with_watterson = !watterson.empty();
  // Reads a missing entry as zero, so vectors shorter than loci are allowed. The result keeps the
  // element type of the vector: double for rates, long for counts.
  auto at = [](const auto &v, long i) { return static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0; };
  pdf_printf_ralign(110, y, "Locus");
  pdf_printf_ralign(195, y, "Relative");
  if (with_watterson) {
    pdf_printf_ralign(328, y, "Watterson's");
    symbol_Theta(11, -1, 335, y);
    pdf_printf_ralign(445, y, "Segregating");
  } else {
    pdf_printf_ralign(335, y, "Number of alleles");
  }
  pdf_advance(&y);
  pdf_printf_ralign(205, y, "mutation rate");
  if (with_watterson) {
    pdf_printf_ralign(335, y, "(per site)");
    pdf_printf_ralign(435, y, "sites");
  }
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);
  float mrate = 0.0f, mtheta = 0.0f, mcount = 0.0f;
  pdf_set_font("Helvetica", 10);
  for (long i = 0; i < loci; ++i) {
    const double r = at(rates, i);
    const double t = with_watterson ? at(watterson, i) : 0.0;
    const long c = at(counts, i);
    pdf_printf_ralign(110, y, "%5li", i + 1);
    pdf_printf_ralign(205, y, "%*.*f", 5, 5, r);
    if (with_watterson) {
      pdf_printf_ralign(335, y, "%*.*f", 2, 8, t);
      pdf_printf_ralign(435, y, "%6li", c);
    } else {
      pdf_printf_ralign(335, y, "%6li", c);
    }
    pdf_advance(&y);
    // Running means: each value moves the mean by its distance divided by the number seen so far.
    // Rates 1, 2 and 3 give 1, 1.5 and 2. No division by loci is needed, so zero loci leave the
    // means at 0.
    const float k = static_cast<float>(i + 1);
    mrate += (static_cast<float>(r) - mrate) / k;
    mtheta += (static_cast<float>(t) - mtheta) / k;
    mcount += (static_cast<float>(c) - mcount) / k;
  }
  pdf_printf_ralign(110, y, "%6s", "All");
  pdf_printf_ralign(205, y, "%*.*f", 5, 5, static_cast<double>(mrate));
  if (with_watterson) {
    pdf_printf_ralign(335, y, "%*.*f", 2, 8, static_cast<double>(mtheta));
    pdf_printf_ralign(435, y, "%*.*f", 5, 1, static_cast<double>(mcount));
  } else {
    pdf_printf_ralign(335, y, "%*.*f", 5, 1, static_cast<double>(mcount));
  }
  // The section keeps its own running position; later sections start with
  // their own section titles.
}

// ---- subsample and spectra ---------------------------------------------------

void pdf_print_random_subset(data *d, options *opt) {
  // Lists the individuals that were drawn, by locus and population. It moves pdf.page_height
  // directly, so the next section continues below the table. Without a subset size or an open
  // document it does nothing.
  const long s = opt->random_subset;
  if (s <= 0 || pdf.doc == nullptr)
    return;
  float page_width = 0;
  pdf_print_section_title(&page_width, &pdf.page_height, "Subsampled dataset");
  pdf_advance(&pdf.page_height);
  pdf_printf('L', 55, pdf.page_height, "Data set was subsampled randomly per population: %li samples taken", s);
  pdf_advance(&pdf.page_height);

  std::vector<std::vector<std::string>> rows;
  const size_t nmlength = static_cast<size_t>(std::max(0L, opt->nmlength));
  for (long l = 0; l < d->loci; ++l)
    for (long p = 0; p < d->numpop; ++p) {
      char cell[64];
      if (p == 0)
        std::snprintf(cell, sizeof cell, "%5li ", l + 1);
      else
        std::snprintf(cell, sizeof cell, " ");
      std::vector<std::string> row{cell};
      std::snprintf(cell, sizeof cell, "%-10.10s ", popname(d, p));
      row.emplace_back(cell);
      std::string individuals;
      // A population smaller than the requested sample is used whole: with a subset of 10 and 7
      // individuals, 7 names are listed.
      const long used = std::min(s, individuals_of(d, p, l));
      for (long k = 0; k < used; ++k) {
        // The sample is the first part of the shuffled order, so names must be looked up through
        // shuffled_entry and not by k itself.
        const long i = shuffled_entry(d, p, l, k);
        std::string name = individual_name(d, p, i, l);
        name = strip_trailing_blanks(name.substr(0, std::min(name.size(), nmlength)));
        // Breaks the name list before it passes 71 characters. With 66 characters collected, a
        // name of 6 makes 72 and goes to a new row, whose locus and population cells are blank;
        // with 65 collected it still fits.
        if (individuals.size() + name.size() > 71) {
          individuals += "\n";
          row.push_back(individuals);
          rows.push_back(row);
          row = {" ", " "};
          individuals.clear();
        }
        individuals += name + " ";
      }
      // The last row is added even if no names were collected, so a population without individuals
      // still appears in the table.
      row.push_back(individuals);
      rows.push_back(row);
    }
  pdf_table2(&pdf.page_height, {"Locus", "Population", "Individuals"}, nullptr, rows, 55, 10, 2);
}

// Draws one table per locus with allele frequencies by population, then the average heterozygosity
// over loci. allele_table is indexed by population, locus and allele, samples by population and
// locus. Skipped in terse mode or without a document.
void pdf_print_spectra(world *w, data *d, options *opt,
                       const std::vector<std::vector<std::vector<double>>> &allele_table,
                       const std::vector<std::vector<double>> &samples,
                       const std::vector<double> &sample_totals, double sumhet,
                       const std::vector<double> &pop_het, const std::vector<long> &allele_slots) {
  if (opt->pdf_terse || pdf.doc == nullptr)
    return;
  const long npop = d->numpop;
  const long loci = d->loci;
  float page_width = 0;
  // This is a reference, so every advance below also moves the shared page position.
  float &y = pdf.page_height;
  pdf_print_section_title(&page_width, &y, "Allele frequency spectra");
  pdf_advance(&y);
  std::vector<std::string> header{"Allele"};
  char cell[128];
  for (long p = 0; p < npop; ++p) {
    std::snprintf(cell, sizeof cell, "Pop%-3li", population_number(opt, p));
    header.emplace_back(cell);
  }
  header.emplace_back("All");

  // Missing entries count as zero, which the table shows as a dash, so the vectors may have
  // different lengths per locus.
  auto count = [&](long q, long l, long a) {
    if (static_cast<size_t>(q) < allele_table.size() && static_cast<size_t>(l) < allele_table[static_cast<size_t>(q)].size() &&
        static_cast<size_t>(a) < allele_table[static_cast<size_t>(q)][static_cast<size_t>(l)].size())
      return allele_table[static_cast<size_t>(q)][static_cast<size_t>(l)][static_cast<size_t>(a)];
    return 0.0;
  };
  auto sample = [&](long q, long l) {
    if (static_cast<size_t>(q) < samples.size() && static_cast<size_t>(l) < samples[static_cast<size_t>(q)].size())
      return samples[static_cast<size_t>(q)][static_cast<size_t>(l)];
    return 0.0;
  };
  // Population column p shows the counts of population number relabel[p].
  auto column_pop = [&](long p) {
    const long t = population_number(opt, p);
    return t >= 1 && t <= npop ? t - 1 : p;
  };

  for (long l = 0; l < loci; ++l) {
    pdf_printf('L', 55, y, "Locus %li", l + 1);
    pdf_advance(&y);
    // The first sublocus of the locus supplies both the number of alleles and their names.
    const long s = first_sublocus(w, l);
    const long alleles = static_cast<size_t>(s) < w->mutationmodels.size() ? w->mutationmodels[static_cast<size_t>(s)].numstates : 0;
    // The number of table entries that enter the heterozygosity of each population; it may differ
    // from the number of alleles listed and falls back to that number.
    const long slots = static_cast<size_t>(l) < allele_slots.size() ? allele_slots[static_cast<size_t>(l)] : alleles;
    const double total = static_cast<size_t>(l) < sample_totals.size() ? sample_totals[static_cast<size_t>(l)] : 0.0;
    const std::vector<std::string> *names =
        static_cast<size_t>(s) < d->allele_names.size() ? &d->allele_names[static_cast<size_t>(s)] : nullptr;
    std::vector<std::vector<std::string>> rows;
    std::vector<long> present(static_cast<size_t>(npop), 0);
    float homozygosity = 0.0f;
    for (long a = 0; a < alleles; ++a) {
      std::vector<std::string> row;
      std::snprintf(cell, sizeof cell, "%s ",
                    names != nullptr && static_cast<size_t>(a) < names->size() ? (*names)[static_cast<size_t>(a)].c_str() : "");
      row.emplace_back(cell);
      double sum = 0.0;
      for (long p = 0; p < npop; ++p) {
        const long q = column_pop(p);
        const double c = count(q, l, a);
        if (c > 0.0) {
          const double n = sample(q, l);
          std::snprintf(cell, sizeof cell, "%1.3f", n > 0.0 ? c / n : 0.0);
          present[static_cast<size_t>(p)] += 1;
        } else {
          std::snprintf(cell, sizeof cell, "  -  ");
        }
        row.emplace_back(cell);
      }
      // The sum runs over the populations themselves and not over the columns, so two columns with
      // the same label do not count one population twice.
      for (long q = 0; q < npop; ++q)
        sum += count(q, l, a);
      const double f = total > 0.0 ? sum / total : 0.0;
      // Adds up the squared overall frequencies. Two alleles at 0.6 and 0.4 give 0.36 + 0.16 =
      // 0.52, and the "All" column of the last row then shows 1 - 0.52 = 0.480.
      homozygosity += static_cast<float>(f * f);
      std::snprintf(cell, sizeof cell, "%1.3f", f);
      row.emplace_back(cell);
      rows.push_back(row);
    }
    std::vector<std::string> row{"Alleles"};
    for (long p = 0; p < npop; ++p) {
      std::snprintf(cell, sizeof cell, "%li", present[static_cast<size_t>(p)]);
      row.emplace_back(cell);
    }
    // The last column holds the number of alleles listed for the locus, not the sum of the
    // columns, because one allele can occur in several populations.
    std::snprintf(cell, sizeof cell, "%li", alleles);
    row.emplace_back(cell);
    rows.push_back(row);
    row = {"Samplesize"};
    for (long p = 0; p < npop; ++p) {
      std::snprintf(cell, sizeof cell, "%li", static_cast<long>(sample(p, l)));
      row.emplace_back(cell);
    }
    std::snprintf(cell, sizeof cell, "%li", static_cast<long>(total));
    row.emplace_back(cell);
    rows.push_back(row);
    row = {"_H_exp"};
    for (long p = 0; p < npop; ++p) {
      const long q = column_pop(p);
      const double n = sample(q, l);
      // Expected heterozygosity is one minus the sum of squared frequencies within the population;
      // the division by n is reached only when there are samples.
      float sum = 0.0f;
      if (n > 0.0)
        for (long a = 0; a < slots; ++a) {
          const float x = static_cast<float>(count(q, l, a) / n);
          sum += x * x;
        }
      // a population without samples has no heterozygosity to show
      std::snprintf(cell, sizeof cell, "%5.3f", n > 0.0 ? 1.0 - static_cast<double>(sum) : 0.0);
      row.emplace_back(cell);
    }
    std::snprintf(cell, sizeof cell, " %5.3f", 1.0 - static_cast<double>(homozygosity));
    row.emplace_back(cell);
    rows.push_back(row);
    pdf_table2(&y, header, nullptr, rows, 55, 10, 2);
    pdf_advance(&y);
  }

  pdf_printf('L', 55, y, "Average expected heterozygosity");
  pdf_advance(&y);
  std::vector<std::string> average_header{" "};
  // Reuses the population headings and "All" but drops the first entry, "Allele", since these rows
  // do not stand for alleles.
  average_header.insert(average_header.end(), header.begin() + 1, header.end());
  std::vector<std::string> row{"_H_exp"};
  // pop_het and sumhet arrive as sums over loci and are divided here to give averages. Using 1 for
  // an empty data set avoids a division by zero.
  const double n = loci > 0 ? static_cast<double>(loci) : 1.0;
  for (long p = 0; p < npop; ++p) {
    std::snprintf(cell, sizeof cell, "%5.3f ", static_cast<size_t>(p) < pop_het.size() ? pop_het[static_cast<size_t>(p)] / n : 0.0);
    row.emplace_back(cell);
  }
  std::snprintf(cell, sizeof cell, "%5.3f", sumhet / n);
  row.emplace_back(cell);
  pdf_table2(&y, average_header, nullptr, {row}, 55, 10, 2);
}

void pdf_print_haplotype_title() {
  if (pdf.doc == nullptr)
    return;
  float page_width = 0;
  pdf_print_section_title(&page_width, &pdf.page_height, "Haplotype states and probabilities");
}

// Writes prepared text character by character from the shared page position. A newline returns to
// the margin and a tab jumps to a fixed indent. Reading stops at length or at a terminating zero,
// whichever comes first.
void pdf_print_haplotypes2(const char *text, long length) {
  if (pdf.doc == nullptr || text == nullptr)
    return;
  const float margin = 55;
  const float right = static_cast<float>(pdf_page_width()) - 55;
  const float indent = pdf_text_width("0123456789  ");
  float x = margin;
  float &y = pdf.page_height;
  for (long i = 0; i < length && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '\n') {
      pdf_advance(&y);
      x = margin;
      // A line that begins with a tab starts at the indent; the tab is consumed here together with
      // the newline.
      if (i + 1 < length && text[i + 1] == '\t') {
        x = margin + indent;
        ++i;
      }
    } else if (c == '\t') {
      x = margin + indent;
    } else {
      // x and y are passed by address so that the position carries over to the next character. The
      // cast keeps bytes above 127 from turning negative where char is signed.
      pdf_putc(&x, &y, static_cast<unsigned char>(c), margin, right);
    }
  }
}

// ---- data listing ------------------------------------------------------------

void pdf_print_data(world *w, options *o, data *d, float *y, float *x) {
  // Chooses the listing by data type. The left edge is passed on by value, so *x is left as it
  // was, while y moves down with the listing.
  if (!o->print_data_flag)
    return;
  switch (o->datatype) {
  case 'f':
  case 'h':
  case 'n':
  case 's':
  case 'u': pdf_print_seqdata(y, w, d, o, *x); break;
  case 'a':
  case 'b':
  case 'm': pdf_print_alleledata(y, w, d, o, *x); break;
  case '@': warning("PDF-printing of mixed data is not implemented ,yet\n"); break;
  default: break;
  }
}

// Used at the start of each population and again after a page break. Only the first call of a
// listing prints the section title; later ones separate themselves with a rule and repeat the
// population name.
void pdf_print_dataheader(bool first, const char *title, float *y, const std::vector<float> &columns, long pop,
                          world *w, options *o, data *d) {
  if (first) {
    float page_width = 0;
    pdf_print_section_title(&page_width, y, title);
  } else {
    pdf_advance(y);
    pdf_rule(*y);
    pdf_advance(y);
  }
  pdf_printf_next(y, 55, "\n%-s", popname(d, pop));
  pdf_rule(*y);
  pdf_advance(y);
  // Allele listings need the locus numbers above their columns. Sequence listings do without,
  // because each of their rows prints its own locus number.
  if (o->datatype == 'a' || o->datatype == 'b' || o->datatype == 'm')
    pdf_print_allelelegend(columns, y, w->loci > 0 ? std::min(w->loci, d->loci) : d->loci);
  pdf_advance(y);
  pdf_rule(*y);
  pdf_advance(y);
}

void pdf_print_allelelegend(const std::vector<float> &columns, float *y, long loci) {
  if (columns.empty())
    return;
  pdf_printf('L', columns[0], *y, "Indiv.");
  // Locus l starts at columns[l + 1], and the entry after it is read to detect a line change. The
  // vector therefore needs loci + 2 entries for all numbers to appear.
  for (long l = 0; l < loci && static_cast<size_t>(l + 2) < columns.size(); ++l) {
    pdf_printf('L', columns[static_cast<size_t>(l + 1)], *y, "%li", l + 1);
    // A next column that lies further left means the row was wrapped. The data rows in
    // pdf_print_alleledata use the same test, so the two must change together or the numbers no
    // longer match the columns.
    if (l + 1 < loci && columns[static_cast<size_t>(l + 2)] < columns[static_cast<size_t>(l + 1)])
      pdf_advance(y);
  }
}

namespace {

// Entry 0 is the left edge, entry 1 that plus the width of the first
// individual's name padded to the name length.
std::vector<float> name_columns(size_t count, const data *d, const options *o, float x0, float *name_width) {
  std::vector<float> columns(count, x0);
  // The name field is at least one character wide. This also protects pdf_print_alleledata, which
  // divides the measured width by the same number.
  const int nm = static_cast<int>(std::max(1L, o->nmlength));
  const std::string first = individual_name(d, 0, 0, 0);
  char text[1024];
  // The format pads short names and cuts long ones to nm, so the measured width is that of a full
  // name field.
  std::snprintf(text, sizeof text, "%-*.*s", nm, nm, first.c_str());
  *name_width = pdf_text_width(text);
  if (count > 1)
    columns[1] = x0 + *name_width;
  return columns;
}

}  // namespace

// First works out a column start for each locus from the widest allele pair, then prints the
// individuals of each population in rows that may wrap over several lines.
void pdf_print_alleledata(float *y, world *w, data *d, options *o, float x0) {
  const float width = static_cast<float>(pdf_page_width());
  const long loci = d->loci;
  const int nm = static_cast<int>(std::max(1L, o->nmlength));
  float name_width = 0;
  std::vector<float> columns = name_columns(static_cast<size_t>(loci + 2), d, o, x0, &name_width);
  // widest allele pair per locus among the individuals listed
  std::vector<long> chars(static_cast<size_t>(loci), 0);
  for (long l = 0; l < loci; ++l)
    for (long p = 0; p < d->numpop; ++p) {
      const long n = individuals_of(d, p, l);
      const long k = o->random_subset > 0 && o->random_subset < n ? o->random_subset : n;
      for (long e = 0; e < k; ++e) {
        const long i = shuffled_entry(d, p, l, e);
        // The five extra characters leave room for the leading blank, the dot and a gap. Alleles
        // "120" and "124" give 3 + 3 + 5 = 11.
        const long len = static_cast<long>(site_text(d, p, i, l, 0, 0).size() + site_text(d, p, i, l, 1, 0).size()) + 5;
        chars[static_cast<size_t>(l)] = std::max(chars[static_cast<size_t>(l)], len);
      }
    }
  // The average width per character of the name field serves as the scale for turning character
  // counts into page units.
  const float average = name_width / static_cast<float>(nm);
  float start = columns.size() > 1 ? columns[1] : x0;
  for (long l = 0; l < loci; ++l) {
    float next = start + average * static_cast<float>(chars[static_cast<size_t>(l)]);
    // When the end of this column would pass the right margin, the next locus goes back to x0.
    // This step to the left is what the legend and the rows later recognise as a line change.
    if (next > width - 55)
      next = x0;
    columns[static_cast<size_t>(l + 2)] = next;
    start = next;
  }
  for (long p = 0; p < d->numpop; ++p) {
    pdf_print_dataheader(p == 0, "Allelic data", y, columns, p, w, o, d);
    const long n = individuals_of(d, p, 0);
    for (long i = 0; i < n; ++i) {
      pdf_printf('L', columns[0], *y, "%-*.*s", nm, nm, individual_name(d, p, i, 0).c_str());
      for (long l = 0; l < loci; ++l) {
        pdf_printf('L', columns[static_cast<size_t>(l + 1)], *y, " %s.%-s", site_text(d, p, i, l, 0, 0).c_str(),
                   site_text(d, p, i, l, 1, 0).c_str());
        if (l + 1 < loci && columns[static_cast<size_t>(l + 2)] < columns[static_cast<size_t>(l + 1)])
          pdf_advance(y);
      }
      // Vertical positions shrink down the page, so a larger y after the advance means that a new
      // page was begun, and the population heading is repeated there.
      const float before = *y;
      pdf_advance(y);
      if (*y > before)
        pdf_print_dataheader(false, "Allelic data", y, columns, p, w, o, d);
    }
  }
}

void pdf_print_seqdata(float *y, world *w, data *d, options *o, float x0) {
  const float width = static_cast<float>(pdf_page_width());
  const long loci = d->loci;
  const int nm = static_cast<int>(std::max(1L, o->nmlength));
  float name_width = 0;
  std::vector<float> columns = name_columns(3, d, o, x0, &name_width);
  columns[2] = columns[1] + 10;
  std::vector<std::vector<long>> count(static_cast<size_t>(d->numpop), std::vector<long>(static_cast<size_t>(loci), 0));
  long largest = 0;
  for (long p = 0; p < d->numpop; ++p)
    for (long l = 0; l < loci; ++l) {
      // max_shuffled_individuals is asked only where the population has individuals at this locus;
      // elsewhere the count stays zero and the loops below skip it.
      const long n = individuals_of(d, p, l) > 0 ? max_shuffled_individuals(o, d, p, l) : 0;
      count[static_cast<size_t>(p)][static_cast<size_t>(l)] = n;
      largest = std::max(largest, n);
    }
  const float right = width - 55;
  for (long p = 0; p < d->numpop; ++p) {
    pdf_print_dataheader(p == 0, "Sequence data", y, columns, p, w, o, d);
    // The loop runs to the largest count of any population and locus. Individuals beyond the count
    // of the population at the first locus are skipped, since that locus supplies the name.
    for (long e = 0; e < largest; ++e) {
      if (loci == 0 || e >= count[static_cast<size_t>(p)][0])
        continue;
      pdf_printf('L', columns[0], *y, "%-*.*s", nm, nm, individual_name(d, p, shuffled_entry(d, p, 0, e), 0).c_str());
      for (long l = 0; l < loci; ++l) {
        if (e >= count[static_cast<size_t>(p)][static_cast<size_t>(l)])
          continue;
        pdf_printf('L', columns[1], *y, "%li", l + 1);
        // The sequence starts 10 units right of the locus number. It may take several lines and
        // moves y along, so the advance after it starts from its last line.
        pdf_print_sequence(y, d, l, p, shuffled_entry(d, p, l, e), columns[1] + 10, right);
        pdf_advance(y);
      }
      // Both advances are made before their results are tested. Calling them inside the condition
      // would skip the second one whenever the first had already changed the page.
      const int broke1 = pdf_advance(y);
      const int broke2 = pdf_advance(y);
      if (broke1 || broke2)
        pdf_print_dataheader(false, "Sequence data", y, columns, p, w, o, d);
    }
  }
}

// Draws the sites of the first gene copy in a fixed grid, wrapping at right_limit. It sets its own
// font and goes back to Helvetica 10 at the end, which the surrounding listing relies on.
void pdf_print_sequence(float *y, data *d, long locus, long pop, long ind, float x, float right_limit) {
  pdf_set_font("Courier", 9);
  // Stays zero without sequence information for the locus, and then nothing is drawn.
  long sites = 0;
  if (d->seq != nullptr && static_cast<size_t>(locus) < d->seq->sublocus_sites.size())
    sites = d->seq->sublocus_sites[static_cast<size_t>(locus)];
  float offset = 0;
  for (long s = 0; s < sites; ++s) {
    // A missing site prints as a single blank, so the sites after it keep their place. A Courier
    // character at size 9 is 5.4 units wide and fits the step of 6.
    pdf_printf('L', x + offset, *y, "%1.1s", site_text(d, pop, ind, locus, 0, s).c_str());
    offset += 6;
    // Checks whether the next character would still fit. With x = 100 and a limit of 130, the
    // fifth site stands at 124; after it 100 + 30 + 6 = 136 passes the limit, so each line holds
    // five sites.
    if (x + offset + 6 > right_limit) {
      pdf_advance(y);
      offset = 0;
    }
  }
  pdf_set_font("Helvetica", 10);
}
