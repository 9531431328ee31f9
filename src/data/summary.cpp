/*
 * Writes the data part of the text report: options, loci and gene copies, an echo of the raw data,
 * and allele frequency spectra. The mutation models lie in one flat array in world, where locus l
 * owns the entries from firstsublocus[l] up to, but not including, firstsublocus[l + 1].
 * print_data picks the echo by datatype, while print_data_summary calls the subset and rate tables
 * itself and needs the order in d->shuffled when a subset is in use. print_spectra also changes
 * state: it sets state counts and frequencies in the models and can flag loci in d->skiploci.
 */
#include "data/summary.h"
#include "data/sidefiles.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "data/datafile.h"
#include "data/mutationmodel.h"
#include "data/subset.h"
#include "pdf/pdf_data.h"
#include "sampler/world.h"

namespace {

// True selects the site tables and plain gene copy counts; false selects counts with missing data
// and, in print_header, a line of locus numbers.
bool sequence_like(char t) {
  return t == '@' || t == 's' || t == 'n' || t == 'u' || t == 'f' || t == 'h';
}

// Labels start at 1. An entry that is absent or not positive falls back to the position: with
// relabel {1, 1} populations 0, 1 and 2 show as 1, 1 and 3.
long population_label(const options *opt, long p) {
  if (p < (long)opt->population_relabel.size() && opt->population_relabel[p] > 0)
    return opt->population_relabel[p];
  return p + 1;
}

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// One row per rate category, with locus, sublocus and category numbered from 1. The loop ends at
// the shorter of numcategs and rates; a category without an entry in probcat shows probability 0.
// The last column, 1 / lambda, is the same for the whole sublocus.
void ratetbl_rows(FILE *file, const mutationmodel &m, long locus, long sub) {
  for (long k = 0; k < m.numcategs && k < (long)m.rates.size(); ++k)
    std::fprintf(file, "%4ld%8ld%9ld%16.3f%17.3f%17.3f\n", locus + 1, sub + 1, k + 1, m.rates[k],
                 k < (long)m.probcat.size() ? m.probcat[k] : 0.0, 1.0 / m.lambda);
  std::fprintf(file, "\n");
}

// A single category means one rate for all sites, so only a model with two or more makes the rate
// tables worth printing.
bool any_rate_variation(const world *w) {
  for (const auto &m : w->mutationmodels)
    if (m.numcategs > 1) return true;
  return false;
}

// Sequence data count individuals; other data count copies less the missing ones, so 20 copies
// with 3 missing print as "17 (3)". Totals per locus are summed in the same pass. The width is
// passed twice to each format, once to pad short names and once to cut long ones.
void gene_copies_table(FILE *file, const data *d, const options *opt, long width) {
  bool seq = sequence_like(opt->datatype);
  std::fprintf(file, "%-*.*s     Locus   Gene copies    \n", (int)width, (int)width, "Population");
  if (!seq) {
    std::fprintf(file, "%-*.*s             ---------------\n", (int)width, (int)width, " ");
    std::fprintf(file, "%-*.*s             data  (missing)\n", (int)width, (int)width, " ");
  }
  std::string dashes(66, '-');
  std::fprintf(file, "----%-*.*s------------------------\n", (int)width, (int)width,
               dashes.c_str());
  std::vector<long> total(d->loci, 0), missing_total(d->loci, 0);
  for (long p = 0; p < d->numpop; ++p)
    for (long l = 0; l < d->loci; ++l) {
      // The name appears only on the population's first row, but the label is repeated on each
      // row.
      const char *name = l == 0 ? d->popnames[p].c_str() : " ";
      long label = population_label(opt, p);
      if (seq) {
        std::fprintf(file, "%3li %-*.*s %5li    %6li\n", label, (int)width, (int)width, name, l + 1,
                     d->numind[p][l]);
        total[l] += d->numind[p][l];
      } else {
        long missing = find_missing(d, p, l);
        long present = d->numcopies[p][l] - missing;
        std::fprintf(file, "%3li %-*.*s %5li %6li (%li)\n", label, (int)width, (int)width, name,
                     l + 1, present, missing);
        total[l] += present;
        missing_total[l] += missing;
      }
    }
  for (long l = 0; l < d->loci; ++l) {
    const char *text = l == 0 ? "Total of all populations" : " ";
    if (seq)
      std::fprintf(file, "    %-*.*s %5li    %6li\n", (int)width, (int)width, text, l + 1,
                   total[l]);
    else
      std::fprintf(file, "    %-*.*s %5li %6li (%li)\n", (int)width, (int)width, text, l + 1,
                   total[l], missing_total[l]);
  }
}

}  // namespace

// Only 'A' and 'C' print a heading, so a whole table is one such call for the first locus,
// followed by calls that add rows alone.
void print_ratetbl(FILE *file, world *w, long locus, char mode) {
  if (mode == 'C' || mode == 'A') {
    std::fprintf(file, "\nLocus Sublocus Region type     Rate of change    Probability  Patch size\n");
    std::fprintf(file, "%s\n", std::string(74, '-').c_str());
  }
  if (mode == 'C')
    std::fprintf(file, "[compressed - only loci that are different than the one before are shown]\n");
  for (long s = w->firstsublocus[locus]; s < w->firstsublocus[locus + 1]; ++s) {
    const mutationmodel &m = w->mutationmodels[s];
    // s runs over the subloci of all loci, so the first sublocus of a locus is compared with the
    // last one of the locus before it. Rates are compared exactly, and a missing rate counts as 0.
    if (mode == 'G' && s > 0) {
      const mutationmodel &before = w->mutationmodels[s - 1];
      bool differ = false;
      for (long k = 0; k < m.numcategs; ++k) {
        double a = k < (long)m.rates.size() ? m.rates[k] : 0.0;
        double b = k < (long)before.rates.size() ? before.rates[k] : 0.0;
        if (a != b) differ = true;
      }
      if (!differ) continue;
    }
    ratetbl_rows(file, m, locus, s - w->firstsublocus[locus]);
  }
}

// Lists the individuals in use by walking the front of d->shuffled, so shuffle_data must have run
// first. Without a subset size only two line ends are written.
void print_random_subset(FILE *file, data *d, options *opt) {
  long n = opt->random_subset;
  if (n > 0) {
    std::fprintf(file, "\nData set was subsampled and used a random sample of size: %li\n\n", n);
    std::fprintf(file, "Locus Population Individuals\n");
    std::fprintf(file, "----- ---------- "
                       "---------------------------------------------------------------------\n");
    for (long l = 0; l < d->loci; ++l) {
      std::fprintf(file, "%5li ", l + 1);
      for (long p = 0; p < d->numpop; ++p) {
        std::fprintf(file, "%-10.10s ", d->popnames[p].c_str());
        // The locus and population columns take 17 characters, and the count starts one past them.
        // A name of 10 adds 11 with its blank, so six fit (18 + 55 + 10 = 83) and the seventh (94)
        // starts a new line.
        long counter = 18;
        long used = std::min(n, d->numind[p][l]);
        for (long k = 0; k < used; ++k) {
          long i = d->shuffled[p][l][k];
          // An individual without a name at this locus is shown under its name at the first locus.
          std::string name = d->indnames[p][i][l];
          if (name.empty()) name = d->indnames[p][i][0];
          name = trim_right(name.substr(0, std::min<size_t>(name.size(), opt->nmlength)));
          // The lookup takes the full name, because find_tipdate matches whole names; the printed
          // name was already cut to nmlength and would miss longer ones.
          const tipdate *dated =
              opt->tipdate_file ? find_tipdate(d, p, l, d->indnames[p][i][l].empty()
                                                            ? d->indnames[p][i][0]
                                                            : d->indnames[p][i][l])
                                : nullptr;
          if (dated != nullptr) {
            char date[64];
            std::snprintf(date, sizeof date, " (%f) ", dated->date);
            name += date;
          }
          long len = (long)name.size();
          if (counter + len >= 90) {
            std::fprintf(file, "\n%17s", "");
            counter = len + 18;
          } else {
            counter += len + 1;
          }
          std::fprintf(file, "%s ", name.c_str());
        }
        // Six blanks stand in for the locus column, which is printed once per locus, so the next
        // population name lines up under the last.
        std::fprintf(file, p + 1 < d->numpop ? "\n      " : "\n");
      }
    }
  }
  std::fprintf(file, "\n\n");
}

// A null file is ignored. Otherwise the models and firstsublocus must be set up, since the model
// table, the site counts and the rate tables all read them.
void print_data_summary(FILE *file, world *w, options *opt, data *d) {
  if (file == nullptr) return;
  std::fprintf(file, "\nSummary of data:\n");
  if (opt->nodata) {
    std::string bang(62, '!');
    std::fprintf(file, "%s\n", bang.c_str());
    std::fprintf(file, "Program is using NO DATA -- running WITHOUT DATA\n");
    std::fprintf(file, "option: NODATA=yes is set, to run real data remove this option\n");
    std::fprintf(file, "%s\n", bang.c_str());
  }
  std::string type;
  set_datatype_string(opt->datatype, type);
  // The datatype letter alone does not tell the submodels apart, so the multistep name replaces
  // the general one. It also starts with 'M', which the test for the repeat-length line below
  // relies on.
  if (opt->datatype == 'm' && opt->micro_submodel == 2) type = "Microsatellite data [Multistep]";
  std::fprintf(file, "Title:%54.54s\n", opt->title.c_str());
  std::fprintf(file, "Data file:  %48.48s\n", opt->infile_name.c_str());
  std::fprintf(file, "Datatype:   %48.48s\n", type.c_str());
  if (type[0] == 'M')
    std::fprintf(file, d->repeat_data ? "  [Data was used as repeat-length information]\n"
                                      : "  [Fragment length is translated to repeats]\n");
  if (opt->tipdate_file) {
    std::fprintf(file, "Sample dates:%46.46s\n", opt->datefile_name.c_str());
    std::fprintf(file, "Generations per year:                        %13.8f\n",
                 opt->generation_per_year);
    const auto &rates = opt->mutationrate_per_year;
    std::fprintf(file, "Mutationrate per year: %.10g", rates.empty() ? 0.0 : rates[0]);
    for (size_t i = 1; i < rates.size() && (long)i < opt->mutationrate_per_year_count; ++i) {
      if (i % 4 == 0) std::fprintf(file, "%22s", "");
      std::fprintf(file, ", %f", rates[i]);
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "Number of loci:                         %20li\nMutationmodel:\n", d->loci);
  std::fprintf(file, " Locus  Sublocus  Mutationmodel   Mutationmodel parameter\n");
  std::fprintf(file, "%s\n", std::string(65, '-').c_str());
  for (long l = 0; l < d->loci; ++l)
    for (long s = w->firstsublocus[l]; s < w->firstsublocus[l + 1]; ++s) {
      std::string name, params;
      get_mutationmodel_nameparam(name, params, &w->mutationmodels[s]);
      std::fprintf(file, "%6li  %8li %-15.15s %s\n", l + 1, s - w->firstsublocus[l] + 1,
                   name.c_str(), params.c_str());
    }
  print_random_subset(file, d, opt);
  // The PDF page is left out when the summary goes to the screen, so printing to both screen and
  // file does not add the subset twice.
  if (file != stdout) pdf_print_random_subset(d, opt);
  long width = 0;
  for (const auto &n : d->popnames) width = std::max<long>(width, (long)n.size());
  // The name column follows the longest name but stays within 24 to 40: longest names of 10, 30
  // and 60 give widths of 24, 30 and 40.
  width = std::min<long>(std::max<long>(width, 24), 40);
  if (sequence_like(opt->datatype)) {
    std::fprintf(file, "Sites per locus\n");
    std::fprintf(file, "---------------\n");
    bool variation = any_rate_variation(w);
    // Up to 500 loci each get their own line and a gene copies table. Above that only the extremes
    // and a compressed rate table are printed, and the gene copies table is left out.
    if (d->loci <= 500) {
      std::fprintf(file, "Locus    Sites\n");
      for (long l = 0; l < d->loci; ++l) {
        std::fprintf(file, "%6li    ", l + 1);
        for (long s = w->firstsublocus[l]; s < w->firstsublocus[l + 1]; ++s)
          std::fprintf(file, " %li", w->mutationmodels[s].numsites);
        std::fprintf(file, "\n");
      }
      if (variation) {
        std::fprintf(file, "\n");
        std::fprintf(file, "Site Rate variation per locus\n");
        std::fprintf(file, "-----------------------------\n");
        // The first locus goes through print_ratetbl to get the heading; later loci call
        // ratetbl_rows directly so that it is not repeated.
        print_ratetbl(file, w, 0, 'A');
        for (long l = 1; l < d->loci; ++l) {
          for (long s = w->firstsublocus[l]; s < w->firstsublocus[l + 1]; ++s)
            if (w->mutationmodels[s].numcategs > 0)
              ratetbl_rows(file, w->mutationmodels[s], l, s - w->firstsublocus[l]);
          std::fprintf(file, "\n");
        }
      }
      std::fprintf(file, "\n");
      gene_copies_table(file, d, opt, width);
    } else {
      long smallest = 10000000, largest = 0;
      // firstsublocus[d->loci] is one past the last sublocus of the last locus, so this covers the
      // models of all loci in one run.
      for (long s = 0; s < w->firstsublocus[d->loci]; ++s) {
        smallest = std::min(smallest, w->mutationmodels[s].numsites);
        largest = std::max(largest, w->mutationmodels[s].numsites);
      }
      std::fprintf(file, "%li loci with minimal %li and maximal %li subloci\n", d->loci, smallest,
                   largest);
      if (variation) {
        std::fprintf(file, "\n");
        std::fprintf(file, "Site Rate variation per locus\n");
        std::fprintf(file, "-----------------------------\n");
        print_ratetbl(file, w, 0, 'C');
        // Mode 'G' drops subloci whose rates repeat those before them, which keeps the table short
        // for many loci.
        for (long l = 1; l < d->loci; ++l) print_ratetbl(file, w, l, 'G');
      }
      std::fprintf(file, "\n");
    }
  } else {
    gene_copies_table(file, d, opt, width);
  }
  std::fprintf(file, "\n");
  std::fflush(file);
}

// ---------------------------------------------------------------- echo

void print_header(FILE *file, long pop, world *w, options *opt, data *d) {
  (void)w;
  // Dashes fill the name up to 80 columns, 70 of them after a name of 10. A name of 80 or more
  // skips the fill, since the unsigned difference would wrap to a huge length. Sequence data stop
  // here, because their locus labels come from print_seqdata.
  const std::string &name = d->popnames[pop];
  std::fprintf(file, "\n%-s", name.c_str());
  if (name.size() <= 79) std::fprintf(file, "%s", std::string(80 - name.size(), '-').c_str());
  std::fprintf(file, "\n\n");
  if (sequence_like(opt->datatype)) return;
  std::fprintf(file, "%-s  ", d->loci == 1 ? "locus" : "loci ");
  // Pads the heading for names wider than 6; without the test a smaller nmlength would give a
  // negative count, turned into a huge string length.
  if (opt->nmlength > 6) std::fprintf(file, "%s", std::string(opt->nmlength - 6, ' ').c_str());
  long limit = 80;
  for (long i = 0; i < d->loci; ++i) {
    // Each locus number takes 4 columns, and the position keeps counting across lines, so the
    // limit grows by 80 at each break. With nmlength 10 the breaks come before loci 19 (82 > 80)
    // and 39 (162 > 160).
    if (opt->nmlength + 4 * i > limit) {
      std::fprintf(file, "\n%s", std::string(opt->nmlength, ' ').c_str());
      limit += 80;
    }
    std::fprintf(file, "  %2li", i + 1);
  }
  std::fprintf(file, "\n%-*.*s\n", (int)opt->nmlength, (int)opt->nmlength, "indiv.");
}

// One row per individual with its two alleles per locus joined by a dot. The individual count is
// taken from the first locus and is also bounded by the rows stored in yy.
void print_microdata(world *w, data *d, options *opt) {
  FILE *file = w->outfile;
  int width = (int)opt->nmlength;
  for (long p = 0; p < d->numpop; ++p) {
    print_header(file, p, w, opt, d);
    for (long i = 0; i < d->numind[p][0] && i < (long)d->yy[p].size(); ++i) {
      std::fprintf(file, "%-*.*s ", width, width, d->indnames[p][i][0].c_str());
      long counter = opt->nmlength;
      for (long l = 0; l < d->loci; ++l) {
        // The two entries are the individual's gene copies, and element 0 of each is the allele
        // text. A copy without entries prints as nothing, but the dot remains.
        const auto &copies = d->yy[p][i][l];
        std::string a1 = copies[0].empty() ? "" : copies[0][0];
        std::string a2 = copies[1].empty() ? "" : copies[1][0];
        counter += (long)a1.size() + (long)a2.size() + 1;
        if (counter >= 80) {
          std::fprintf(file, "\n%s", std::string(opt->nmlength, ' ').c_str());
          counter = 0;
        }
        std::fprintf(file, " %s.%-s", a1.c_str(), a2.c_str());
      }
      std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n\n");
  std::fflush(file);
}

// Prints one sequence in rows of 60 sites with a blank before each further block of ten, so 130
// sites give rows of 60, 60 and 10. The first site is written before the loop, as it follows the
// name and not a line break.
void print_seq_ind(long locus, long pop, long copy, world *w, options *opt, data *d) {
  FILE *file = w->outfile;
  int width = (int)opt->nmlength;
  const sitearray &sites = d->yy[pop][copy][locus][0];
  // The site count comes from d->seq, not from the stored vector, so a position past its end or
  // without text shows as a blank.
  auto site = [&](long i) { return i < (long)sites.size() && !sites[i].empty() ? sites[i][0] : ' '; };
  std::fprintf(file, "%-*.*s", width, width, d->indnames[pop][copy][0].c_str());
  std::fprintf(file, " %c", site(0));
  for (long i = 1; i < d->seq->sublocus_sites[locus]; ++i) {
    // Multiples of 60 are multiples of 10 too, so the line break has to be tested first. The name
    // column is filled with blanks to keep sites aligned with the row above.
    if (i % 60 == 0) {
      std::fprintf(file, "\n%-*.*s %c", width, width, " ", site(i));
    } else {
      if (i % 10 == 0) std::fprintf(file, " ");
      std::fprintf(file, "%c", site(i));
    }
  }
  std::fprintf(file, "\n");
}

void print_seqdata(world *w, options *opt, data *d) {
  FILE *file = w->outfile;
  int width = (int)opt->nmlength;
  for (long p = 0; p < d->numpop; ++p) {
    print_header(file, p, w, opt, d);
    for (long l = 0; l < d->loci; ++l) {
      char label[64];
      std::snprintf(label, sizeof label, "Locus %li", l);
      // Each ruler block is ten characters plus a blank, matching the blocks that print_seq_ind
      // writes below it.
      std::fprintf(file, "%-*.*s --------10 --------20 --------30", width, width, label);
      std::fprintf(file, " --------40 --------50 --------60\n");
      for (long k = 0; k < d->numcopies[p][l] && k < (long)d->yy[p].size(); ++k)
        print_seq_ind(l, p, k, w, opt, d);
    }
  }
  std::fflush(file);
}

// The echo functions write to w->outfile without testing it, so the null test here protects them.
void print_data(world *w, options *opt, data *d) {
  if (!opt->print_data_flag || w->outfile == nullptr) return;
  switch (opt->datatype) {
    case '@':
      std::printf("not implemented yet");
      break;
    case 's': case 'n': case 'u': case 'f': case 'h':
      print_seqdata(w, opt, d);
      break;
    case 'a': case 'b': case 'm':
      print_microdata(w, d, opt);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------- spectra

void print_spectra(world *w, options *opt, data *d) {
  // These types leave before any model is changed. Of the rest, 'a', 'b' and 'm' carry two alleles
  // per individual and others one.
  char type = opt->datatype;
  if (type == '@' || type == 's' || type == 'f') return;
  FILE *file = w->outfile;
  long loci = d->loci, npop = d->numpop;
  bool two = type == 'a' || type == 'b' || type == 'm';
  // allele_slots is how many alleles enter sample sizes and heterozygosity; slots is the length of
  // a table row, at least one longer. Only the first sublocus of each locus is used here.
  std::vector<long> allele_slots(loci, 0), slots(loci, 1);
  for (long l = 0; l < loci; ++l) {
    mutationmodel &m = w->mutationmodels[w->firstsublocus[l]];
    long s = w->firstsublocus[l];
    if (two) {
      long k = 0;
      // The list ends at its first empty name: {"12", "14", ""} gives k = 2, hence 3 allele states
      // and a starting frequency of 1/3. A list without names takes the count from get_states
      // instead.
      for (const auto &name : d->allele_names[s]) {
        if (name.empty()) break;
        ++k;
      }
      if (k == 0) k = get_states(&m, d, s);
      m.numstates = k;
      m.numallelestates = k + 1;
      m.allele_freq = 1.0 / (double)(k + 1);
      allele_slots[l] = k;
    } else if (type == 'h' || type == 'n' || type == 'u') {
      allele_slots[l] = m.numallelestates;
      m.numstates = get_states(&m, d, s);
    } else {
      m.numstates = get_states(&m, d, s);
    }
    // Frequencies already present are kept; only an empty vector is sized and set to zero.
    if (m.freqs.empty()) m.freqs.assign(m.numstates + 7, 0.0);
    // Room for every listed allele and the "not in list" slot.
    slots[l] = std::max<long>({m.numstates, allele_slots[l], (long)d->allele_names[s].size()}) + 1;
  }
  std::vector<std::vector<std::vector<double>>> table(npop, std::vector<std::vector<double>>(loci));
  for (long p = 0; p < npop; ++p)
    for (long l = 0; l < loci; ++l) table[p][l].assign(slots[l], 0.0);
  for (long p = 0; p < npop; ++p)
    for (long l = 0; l < loci && l < d->header_loci; ++l) {
      long s = w->firstsublocus[l];
      for (long i = 0; i < d->numind[p][l] && i < (long)d->yy[p].size(); ++i) {
        const auto &copies = d->yy[p][i][s];
        std::string a1 = copies[0].empty() ? "" : copies[0][0];
        // The index is capped at the last slot, so an allele outside the list cannot write past
        // the row. That slot lies beyond allele_slots and therefore stays out of the sample sizes.
        long k1 = std::min<long>(findAllele(d, a1, s), slots[l] - 1);
        bool miss1 = a1.find('?') != std::string::npos;
        if (two) {
          std::string a2 = copies[1].empty() ? "" : copies[1][0];
          long k2 = std::min<long>(findAllele(d, a2, s), slots[l] - 1);
          bool miss2 = a2.find('?') != std::string::npos;
          // Equal alleles share one missing test and count twice in one slot. "12" with "14" adds
          // 1 to each, while "12" with "?" adds 1 for "12" alone, since a '?' anywhere in the text
          // marks a missing allele.
          if (a1 == a2) {
            if (!miss1) table[p][l][k1] += 2;
          } else {
            if (!miss1) table[p][l][k1] += 1;
            if (!miss2) table[p][l][k2] += 1;
          }
        } else if (!miss1) {
          table[p][l][k1] += 1;
        }
      }
    }
  for (long p = 0; p < npop; ++p) {
    long t = population_label(opt, p);
    if (t == p + 1 || t < 1 || t > npop) continue;
    for (long l = 0; l < loci; ++l) {
      const mutationmodel &m = w->mutationmodels[w->firstsublocus[l]];
      for (long a = 0; a < m.numstates && a < slots[l]; ++a) table[t - 1][l][a] += table[p][l][a];
      for (long a = 0; a < allele_slots[l] && a < slots[l]; ++a) table[p][l][a] = table[t - 1][l][a];
    }
  }
  std::vector<std::vector<double>> samples(npop, std::vector<double>(loci, 0.0));
  std::vector<double> totals(loci, 0.0);
  for (long l = 0; l < loci; ++l)
    for (long p = 0; p < npop; ++p) {
      // Stops at allele_slots, so counts in the catch-all slot do not enlarge the denominators
      // used below.
      for (long a = 0; a < allele_slots[l] && a < slots[l]; ++a)
        samples[p][l] += (double)(long)table[p][l][a];
      totals[l] += samples[p][l];
    }
  std::vector<double> pop_het(npop, 0.0);
  double sumhet = 0.0;
  std::fprintf(file, "Allele frequency spectra\n");
  std::fprintf(file, "========================\n\n");
  for (long l = 0; l < loci; ++l) {
    long s = w->firstsublocus[l];
    mutationmodel &m = w->mutationmodels[s];
    std::vector<long> present(npop, 0);
    std::fprintf(file, "Locus %li\n", l + 1);
    std::fprintf(file, "Allele  ");
    for (long p = 0; p < npop; ++p) std::fprintf(file, "Pop%-2li  ", population_label(opt, p));
    std::fprintf(file, "All\n-------");
    for (long p = 0; p <= npop; ++p) std::fprintf(file, "-------");
    std::fprintf(file, "\n");
    double homozygosity = 0.0;
    for (long a = 0; a < m.numstates; ++a) {
      const auto &names = d->allele_names[s];
      std::fprintf(file, "%6s ", a < (long)names.size() ? names[a].c_str() : "");
      double rowsum = 0.0;
      for (long p = 0; p < npop; ++p) {
        long t = population_label(opt, p);
        // Counts are read from the row of the shown label; a label outside 1..npop has no row, so
        // the population's own is used.
        long q = (t >= 1 && t <= npop) ? t - 1 : p;
        double c = a < slots[l] ? table[q][l][a] : 0.0;
        if (c > 0.0) {
          std::fprintf(file, " %1.3f ", samples[q][l] > 0 ? c / samples[q][l] : 0.0);
          present[q] += 1;
          rowsum += c;
        } else {
          std::fprintf(file, "   -   ");
        }
      }
      double f = totals[l] > 0.0 ? rowsum / totals[l] : 0.0;
      std::fprintf(file, " %1.3f\n", f);
      // Only the two-allele types store the overall frequency back in the model; for others this
      // is a print-out only.
      if (two && a < (long)m.freqs.size()) m.freqs[a] = f;
      homozygosity += f * f;
    }
    std::fprintf(file, "Alleles");
    for (long p = 0; p < npop; ++p) std::fprintf(file, "%5li  ", present[p]);
    std::fprintf(file, "%5li\n", m.numstates);
    std::fprintf(file, "Samples");
    for (long p = 0; p < npop; ++p) std::fprintf(file, "%5li  ", (long)samples[p][l]);
    std::fprintf(file, "%5li\n", (long)totals[l]);
    // With at most one allele state the locus holds no variation, and it is flagged for skipping.
    if (allele_slots[l] <= 1 && (type == 'n' || type == 'u' || type == 'h')) d->skiploci[l] = 1;
    std::fprintf(file, "H_exp  ");
    for (long p = 0; p < npop; ++p) {
      long t = population_label(opt, p);
      long q = (t >= 1 && t <= npop) ? t - 1 : p;
      // Expected heterozygosity is one minus the sum of squared frequencies: counts of 3 and 1
      // give 0.75 and 0.25, so 1 - (0.5625 + 0.0625) = 0.375.
      double sum = 0.0;
      if (samples[q][l] > 0.0)
        for (long a = 0; a < allele_slots[l] && a < slots[l]; ++a) {
          double x = table[q][l][a] / samples[q][l];
          sum += x * x;
        }
      // A population without samples has no heterozygosity to show.
      double h = samples[q][l] > 0.0 ? 1.0 - sum : 0.0;
      std::fprintf(file, " %5.3f ", h);
      pop_het[p] += h;
    }
    std::fprintf(file, " %5.3f\n\n", 1.0 - homozygosity);
    sumhet += 1.0 - homozygosity;
  }
  std::fprintf(file, "Average expected heterozygosity\n");
  for (long p = 0; p < npop; ++p) std::fprintf(file, "Pop%-2li  ", population_label(opt, p));
  std::fprintf(file, "All\n");
  for (long p = 0; p <= npop; ++p) std::fprintf(file, "-------");
  std::fprintf(file, "\n");
  // The divisor is the number of loci, so a locus where a population has no samples adds 0 and
  // still counts in its average.
  for (long p = 0; p < npop; ++p) std::fprintf(file, "%5.3f  ", loci > 0 ? pop_het[p] / loci : 0.0);
  std::fprintf(file, "%5.3f\n\n", loci > 0 ? sumhet / loci : 0.0);
  // The PDF gets the finished tables, so both reports show the same counts.
  pdf_print_spectra(w, d, opt, table, samples, totals, sumhet, pop_het, allele_slots);
  std::fflush(file);
}
