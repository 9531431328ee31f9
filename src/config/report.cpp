// Start-up banner, report title and the options echo.
#include "config/report.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/buffers.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"
#include "foundation/random.h"
#include "foundation/version.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

// Rows are picked by the number is_priortype returns, so their order has to match the count slots
// in its switch. Row 7, the dash, stands for an unknown kind or for no record at all; is_priortype
// does not return row 0.
const char prior_kind_labels[8][20] = {"All",   "Multiplier", "Exponential",      "Exp window",
                                       "Gamma", "Uniform",    "Truncated Normal", "-"};

namespace {

// The label follows the use_M switch and is put behind the migration rows of both the proposal
// table and the prior table in print_options.
const char *migration_label(const options *o) { return o->use_M ? "(M)" : "(xNm)"; }

// A prior value for the echo's 10-character columns: "%f " as the column
// has always shown it, unless the cut to 10 characters would lose the value
// (an integer part wider than the column, or a small value that "%f" shows
// as zero); then the shortest "%g" form that fits.
std::string echo_value(double v) {
  // Large enough for "%f" of the biggest double: 309 digits, sign, point, six decimals, blank and
  // terminator make 319 characters.
  char text[400];
  std::snprintf(text, sizeof text, "%f ", v);
  const char *dot = std::strchr(text, '.');
  // A minus sign counts as part of the integer part. Text without a point, such as "inf ", is
  // measured whole and stays as it is, because it is short.
  const size_t integer_part = dot != nullptr ? static_cast<size_t>(dot - text) : std::strlen(text);
  // Reading the text back tells whether the six decimals kept anything: 0.0000001 prints as
  // "0.000000 ", reads back as 0 and goes on to become "1e-07 ". A true zero is excluded and keeps
  // its "%f" form.
  const bool shown_as_zero = v != 0.0 && std::strtod(text, nullptr) == 0.0;
  if (integer_part <= 10 && !shown_as_zero)
    return text;
  // The limit of 10 includes the trailing blank. 12345678901.5 needs 12 characters at six digits
  // and 11 at five, and fits at four as "1.235e+10 ". One digit fits for finite values, even with
  // a sign and a three-digit exponent, so the loop ends with a text the column will not cut.
  for (int precision = 6; precision >= 1; --precision) {
    std::snprintf(text, sizeof text, "%.*g ", precision, v);
    if (std::strlen(text) <= 10)
      break;
  }
  return text;
}

// Ancestral and descendant population of divergence entry k of the chain.
bool divergence_pair(const world *w, long k, long *from, long *to) {
  // On false, from and to are left untouched, so a caller may use them only after a true result;
  // print_options drops the row otherwise.
  if (w->species == nullptr || k >= w->nspecies)
    return false;
  *from = w->species[k].from;
  *to = w->species[k].to;
  return true;
}

// Writes no line end, so callers supply their own line breaks and indent. A width of zero or less
// writes nothing.
void rule(FILE *f, long width) {
  for (long i = 0; i < width; ++i)
    std::fputc('=', f);
}

}  // namespace

// Any value other than 1 is reported as Metropolis. The result is a string literal, so callers
// must not free or change it.
const char *is_proposaltype(int kind) { return kind == 1 ? "Slice sampling" : "Metropolis sampling"; }

// Walks the list from the given record to its end, counts the kinds among records of the wanted
// type and returns the most frequent one as a row of prior_kind_labels. Starting from a later
// record therefore leaves the earlier ones out of the count.
int is_priortype(const prior *list, int type) {
  long count[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  long total = 0;
  for (const prior *p = list; p != nullptr; p = p->next) {
    if (p->paramtype != type)
      continue;
    ++total;
    // Translates the kind constants to label rows, so the label table does not depend on the
    // numeric values of the constants. A new kind needs a case here, a label, and a place in the
    // loop below; until then it counts in row 7.
    switch (p->priorkind) {
    case MULTPRIOR: ++count[1]; break;
    case EXPPRIOR: ++count[2]; break;
    case WEXPPRIOR: ++count[3]; break;
    case GAMMAPRIOR: ++count[4]; break;
    case UNIFORMPRIOR: ++count[5]; break;
    case NORMALPRIOR: ++count[6]; break;
    default: ++count[7]; break;
    }
  }
  // An empty list, or one without a record of this type, shows as the dash.
  if (total == 0)
    return 7;
  // The comparisons are strict, so ties go to row 7 first and then to the lower row. With two
  // exponential, two uniform and one unknown record, the search starts at row 7 with 1, moves to
  // row 2 with 2, and row 5 with 2 does not replace it: the label is "Exponential".
  int row = count[1] > count[7] ? 1 : 7;
  for (int r = 2; r <= 6; ++r)
    if (count[r] > count[row])
      row = r;
  if (count[7] > count[row])
    row = 7;
  return row;
}

// Like the other show_prior functions, it fills the caller's buffer and returns that same pointer,
// so the call can stand directly as a printf argument. Two calls in one statement need two
// buffers. Text longer than the buffer is cut, with the terminator kept.
char *show_priormin(char *buffer, size_t size, const prior *p) {
  std::snprintf(buffer, size, "%f ", p->min);
  return buffer;
}
char *show_priormean(char *buffer, size_t size, const prior *p) {
  std::snprintf(buffer, size, "%f ", p->mean);
  return buffer;
}
char *show_priormax(char *buffer, size_t size, const prior *p) {
  std::snprintf(buffer, size, "%f ", p->max);
  return buffer;
}
// For an exponential prior the delta is shown as a dash, without the trailing blank the numbers
// carry; print_options makes the same exception in its table.
char *show_priordelta(char *buffer, size_t size, const prior *p) {
  if (p->priorkind == EXPPRIOR)
    std::snprintf(buffer, size, "-");
  else
    std::snprintf(buffer, size, "%f ", p->delta);
  return buffer;
}
// The bin count is a whole number, unlike the other prior values, and the cast makes the argument
// match "%li".
char *show_priorbins(char *buffer, size_t size, const prior *p) {
  std::snprintf(buffer, size, "%li ", static_cast<long>(p->posteriorbins));
  return buffer;
}

// The screen is cleared in menu runs only, before the banner is written, so that the banner is not
// wiped out with the old screen.
void print_menu_title(FILE *stream, options *o) {
  if (o->menu)
    clearscreen();
  // The menu shows the banner even with progress turned off; a batch run without progress writes
  // nothing.
  if (!o->menu && !o->progress)
    return;
  std::fprintf(stream, " ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n");
  std::fprintf(stream, " +                                                                +\n");
  std::fprintf(stream, " +   POPULATION SIZE, MIGRATION, DIVERGENCE, ASSIGNMENT, HISTORY  +\n");
  std::fprintf(stream, " +   Bayesian inference using the structured coalescent           +\n");
  std::fprintf(stream, " +                                                                +\n");
  std::fprintf(stream, " ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n");
  std::fprintf(stream, "  PDF output enabled [%s]\n", "Letter-size");
  std::fprintf(stream, "  Version %s ", TOLVARY_VERSION);
  std::fprintf(stream, "  [%s]\n", TOLVARY_VERSION_DATE);
  // The buffer starts out empty so that the test below can leave the line out when get_time
  // supplies no text.
  char now[1024] = "";
  get_time(now, "  %c");
  if (now[0] != '\0')
    std::fprintf(stream, "  Program started at %s\n", now);
  std::fprintf(stream, "\n\n");
}

// Writes the report heading and returns the file offset of a line of 51 blanks left under the
// start time, where text of that length can be put later without shifting what follows. The result
// is -1 when nothing was reserved, and also when ftell fails, as on a stream that cannot seek.
long print_title(world *w, options *o) {
  // The chain's own options decide when they exist, and the user's options are asked only without
  // them. In a simulation the file is not touched.
  if (w->wopt != nullptr ? w->wopt->simulation : o->simulation)
    return -1;
  FILE *f = w->outfile;
  const std::string &title = o->title;
  // The rules are at least 45 characters wide and grow with the title: one of 60 characters gives
  // rules of 60.
  const long width = static_cast<long>(title.size()) > 45 ? static_cast<long>(title.size()) : 45;
  std::fprintf(f, "  ");
  rule(f, width);
  // Without a title the second rule is left out too, since two rules would otherwise stand
  // together with nothing between them. The blanks closing the format indent the rule that
  // follows.
  if (!title.empty()) {
    std::fprintf(f, "\n  %-*s\n  ", static_cast<int>(width), title.c_str());
    rule(f, width);
  }
  std::fprintf(f, "\n  MIGRATION RATE AND POPULATION SIZE ESTIMATION\n");
  std::fprintf(f, "  using Markov Chain Monte Carlo simulation\n  ");
  rule(f, width);
  std::fprintf(f, "\n  Version %s\n", TOLVARY_VERSION);
  char now[1024] = "";
  get_time(now, "%c");
  long position = -1;
  if (now[0] != '\0') {
    std::fprintf(f, "\n  Program started at %s\n", now);
    // The offset has to be taken after the start time and before the blanks; on the other side of
    // either print it would point at the wrong text.
    position = std::ftell(f);
    std::fprintf(f, "%51s\n", "");
  }
  std::fprintf(f, "\n\n");
  return position;
}

// Prints one matrix symbol for each pair of data populations, after a key to the symbols. Rows and
// columns follow the data's populations, while the symbols are looked up by relabelled number in a
// matrix sized by the world's population count; the two counts may differ when populations are
// pooled.
void print_arbitrary_migration_table(FILE *file, world *w, options *o, data *d) {
  std::fprintf(file, "Connection matrix:\n");
  std::fprintf(file, "m = average (average over a group of Thetas or M,\n");
  std::fprintf(file, "s = symmetric migration M, S = symmetric 4Nm,\n");
  std::fprintf(file, "0 = zero, and not estimated,\n");
  std::fprintf(file, "* = migration free to vary, Thetas are on diagonal\n");
  std::fprintf(file, "d = row population split off column population\n");
  std::fprintf(file, "D = split and then migration\n");
  // The chain's copy of the matrix is preferred to the one in the options. Both are read as one
  // string, row after row, with one character per entry.
  const std::string &matrix = w->wopt != nullptr ? w->wopt->custm : o->connection_matrix;
  const long n = w->numpop;
  // a population without its own relabel entry keeps its place
  auto relabel = [o](long i) {
    // The stated count and the real vector length are both checked, as either may be the shorter.
    // A label of zero or less also falls back to the population's own number, which keeps the
    // result at 1 or more.
    if (i < o->population_relabel_count && static_cast<size_t>(i) < o->population_relabel.size() &&
        o->population_relabel[static_cast<size_t>(i)] > 0)
      return o->population_relabel[static_cast<size_t>(i)];
    return i + 1;
  };
  for (long i = 0; i < d->numpop; ++i) {
    const char *name = static_cast<size_t>(i) < d->popnames.size() ? d->popnames[static_cast<size_t>(i)].c_str() : "";
    std::fprintf(file, "%4li %-10.10s     ", relabel(i), name);
    for (long j = 0; j < d->numpop; ++j) {
      // Labels start at 1 and the string at 0. With n = 3, a row labelled 2 and a column labelled
      // 3 give (2-1)*3 + (3-1) = 5, the sixth character. Populations sharing a label read the same
      // entries.
      const long at = (relabel(i) - 1) * n + (relabel(j) - 1);
      // A matrix string too short for the position shows as free to vary instead of being read
      // past its end.
      const char c = at >= 0 && static_cast<size_t>(at) < matrix.size() ? matrix[static_cast<size_t>(at)] : '*';
      std::fprintf(file, "%c ", c);
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n\n");
}

// Without geographic distances only the closing line end is written, so the spacing of the report
// stays the same.
void print_distance_table(FILE *file, world *w, options *o, data *d) {
  if (o->geo) {
    std::fprintf(file, "   Geographic distance matrix between locations\n      ");
    for (long i = 0; i < w->numpop; ++i) {
      const char *name = static_cast<size_t>(i) < d->popnames.size() ? d->popnames[static_cast<size_t>(i)].c_str() : "";
      std::fprintf(file, "%-10.10s     ", name);
      for (long j = 0; j < w->numpop; ++j) {
        // The dash field is seven characters wide, as is a distance printed with "%6.3f " below
        // 100, which keeps the columns aligned.
        if (i == j) {
          std::fprintf(file, "   -   ");
        } else {
          // Rows and columns are tested separately because the table may be short or uneven; a
          // pair without an entry prints as 0.000.
          double dist = 0.0;
          if (static_cast<size_t>(i) < d->geodist.size() && static_cast<size_t>(j) < d->geodist[static_cast<size_t>(i)].size())
            dist = d->geodist[static_cast<size_t>(i)][static_cast<size_t>(j)];
          std::fprintf(file, "%6.3f ", dist);
        }
      }
      std::fprintf(file, "\n      ");
    }
    std::fprintf(file, "\n");
  }
  std::fprintf(file, "\n");
}

// Echoes the settings section by section to a stream that the caller has opened and keeps. It
// takes values from the world where the chain has settled them and from the options elsewhere.
// world, options and data must be set, while the world's wopt and bayes may be null.
void print_options(FILE *file, world *w, options *o, data *d) {
  std::fprintf(file, "Options in use:\n");
  std::fprintf(file, "---------------\n\n");
  std::fprintf(file, "Analysis strategy is BAYESIAN INFERENCE\n\n");

  // proposals
  std::fprintf(file, "Proposal distribution:\n");
  std::fprintf(file, "Parameter group          Proposal type\n");
  std::fprintf(file, "-----------------------  -------------------\n");
  std::fprintf(file, "Population size (Theta) %20s\n", is_proposaltype(o->slice_sampling[0]));
  // A single population has no migration, so the row would describe nothing.
  if (w->numpop > 1)
    std::fprintf(file, "Migration rate  %7.7s %20s\n", migration_label(o),
                 is_proposaltype(o->slice_sampling[1]));
  const bool rate_on = w->bayes != nullptr && w->bayes->rate_on;
  if (rate_on)
    std::fprintf(file, "Mutation rate modifier  %20s\n", is_proposaltype(o->slice_sampling[2]));
  std::fprintf(file, "\n\n");

  // priors
  if (w->wopt != nullptr && w->wopt->autotune)
    std::fprintf(file, "Prior distribution (Proposal-delta will be tuned to acceptance frequence %f):\n",
                 w->wopt->autotune_acceptance);
  else
    std::fprintf(file, "Prior distribution:\n");
  std::fprintf(file, "Parameter group            Prior type   Minimum    Mean(*)    Maximum    Delta\n");
  std::fprintf(file, "-------------------------  ------------ ---------- ---------- ---------- ----------\n");
  // The record's place in the list serves as its parameter number, and it advances for dropped
  // rows too. The theta records must therefore come first and the migration records follow in
  // parameter order, or the names will not fit the values.
  long i = 0;
  // Counts only divergence rows that were named. Two rows share one species entry: rows 0 and 1
  // read entry 0, rows 2 and 3 entry 1. The even row is labelled D_time and the odd one S_time
  // whatever the record's type, so the list has to hold the two in turn.
  long divergence_row = 0;
  // Declared outside the loop because a record of an unlisted type reuses the text of the one
  // before it.
  std::string name;
  for (const prior *p = option_priors(o); p != nullptr; p = p->next, ++i) {
    char text[256];
    bool row = true;
    switch (p->paramtype) {
    case THETAPRIOR:
      std::snprintf(text, sizeof text, "Population size (Theta_%li)", i + 1);
      name = text;
      break;
    case MIGPRIOR: {
      // Preset so that m2mm gets the record's own number when there is no bayes record and
      // shortcut is not called.
      long target = i;
      // When shortcut returns true the parameter gets no row; otherwise the row is named after the
      // parameter in target, which may differ from i.
      if (w->bayes != nullptr && shortcut(i, w->bayes, &target)) {
        row = false;
        break;
      }
      long from, to;
      // The populations come back numbered from 0 and are shown from 1.
      m2mm(target, w->numpop, &from, &to);
      std::snprintf(text, sizeof text, "Migration %li to %li %s", from + 1, to + 1, migration_label(o));
      name = text;
      break;
    }
    case RATEPRIOR: name = "Mutation rate modifier"; break;
    case SPLITPRIOR:
    case SPLITSTDPRIOR: {
      long from = 0, to = 0;
      if (!divergence_pair(w, divergence_row / 2, &from, &to)) {
        row = false;
        break;
      }
      std::snprintf(text, sizeof text, "Ancestor %li to %li %s", from + 1, to + 1,
                    divergence_row % 2 == 0 ? "(D_time)" : "(S_time)");
      name = text;
      ++divergence_row;
      break;
    }
    default: break;  // keeps the name of the record before it
    }
    if (!row)
      continue;
    const std::string delta = p->priorkind == EXPPRIOR ? std::string("-") : echo_value(p->delta);
    // The "%10.10s" fields cut at ten characters: 1234.567891 appears as 1234.56789, and
    // echo_value has already dealt with values this would distort. Its temporary strings live
    // until the statement ends, so the c_str() pointers stay valid during the call.
    std::fprintf(file, "%s %12s %10.10s %10.10s %10.10s %10.10s\n", name.c_str(),
                 prior_kind_labels[is_priortype(p, p->paramtype)], echo_value(p->min).c_str(),
                 echo_value(p->mean).c_str(), echo_value(p->max).c_str(), delta.c_str());
  }
  std::fprintf(file, "\n\n\n");

  // data type
  const char *missing = o->include_unknown ? "included" : "not included";
  // The missing-data line belongs to the allele and microsatellite types only. An unlisted letter
  // prints no data type at all.
  switch (o->datatype) {
  case 'a':
    std::fprintf(file, "Datatype: Allelic data\n");
    std::fprintf(file, "Missing data is %s\n", missing);
    break;
  case 'b':
    std::fprintf(file, "Datatype: Microsatellite data [Brownian motion]\n");
    std::fprintf(file, "Missing data is %s\n", missing);
    break;
  case 'm':
    if (o->micro_submodel == 1)
      std::fprintf(file, "Datatype: Microsatellite data [Singlestep model]\n");
    else
      std::fprintf(file, "Datatype: Microsatellite data [Multistep model (Tune=%f, P_increase=%f)]\n",
                   o->micro_tune, o->micro_pinc);
    std::fprintf(file, "Missing data is %s\n", missing);
    break;
  case 'f': std::fprintf(file, "Datatype: Ancestral state method\n"); break;
  case 'g': std::fprintf(file, "Datatype: Genealogy summary of an older run\n"); break;
  case 'h': std::fprintf(file, "Datatype: Hapmap Single nucleotide polymorphism data\n"); break;
  case 'n': std::fprintf(file, "Datatype: Single nucleotide polymorphism data\n"); break;
  case 's': std::fprintf(file, "Datatype: DNA sequence data\n"); break;
  case 'u': std::fprintf(file, "Datatype: Single nucleotide polymorphism data (PANEL)\n"); break;
  default: break;
  }

  // inheritance scalars
  std::fprintf(file, "\nInheritance scalers in use for Thetas (specified scalars=%li)\n",
               o->inheritance_scalars_count);
  const std::vector<double> &scalars = o->inheritance_scalars;
  // Limits the stated count to the values really stored, so the loops below stay inside the
  // vector.
  const long given = std::min(o->inheritance_scalars_count, static_cast<long>(scalars.size()));
  // One value or none does not count as all the same; such runs go to the list of values per
  // locus.
  bool all_same = given >= 2;
  for (long k = 1; k < given && all_same; ++k)
    all_same = scalars[static_cast<size_t>(k)] == scalars[0];
  if (all_same) {
    std::fprintf(file, "All inheritance scalars are the same [1.0]\n");
  } else {
    for (long j = 0; j < d->loci; ++j) {
      // Loci beyond the given values repeat the last one, and with none given each locus shows
      // 1.0. Scalars 1.0 and 0.25 over four loci print 1.00 0.25 0.25 0.25.
      const double s = given == 0 ? 1.0 : scalars[static_cast<size_t>(std::min(j, given - 1))];
      std::fprintf(file, "%2.2f ", s);
      if ((j + 1) % 5 == 0)
        std::fprintf(file, "\n");
    }
  }
  std::fprintf(file, "\n[Each Theta uses the (true) inheritance scalar of the first locus as a reference]\n\n");

  // subsampling
  if (o->random_subset > 0) {
    // A subset seed of zero means that none was given, so it is not printed as a number.
    if (o->random_subset_seed != 0)
      std::fprintf(file, "\nData set was subsampled: used a random sample of size: %li\nwith private random number seed %li\n\n",
                   o->random_subset, o->random_subset_seed);
    else
      std::fprintf(file, "\nData set was subsampled: used a random sample of size: %li\n(no specific random number stream for subset was specified)\n",
                   o->random_subset);
  }
  // A run on a genealogy summary ends its echo here; the seed, start, chain and file sections are
  // left out.
  if (o->datatype == 'g')
    return;

  // seed
  std::fprintf(file, "\n%-80s\n", generator != nullptr ? generator : "");
  const char *method;
  switch (o->seed_method) {
  case 0: method = "with internal timer"; break;
  case 1: method = "from seedfile"; break;
  case 2: method = "from parmfile"; break;
  default: method = "ERROR"; break;
  }
  std::fprintf(file, "Random number seed (%s)%s%20li\n", method, " ", o->seed_used);

  // start
  std::fprintf(file, "\nStart parameters:\n");
  // The order sets the precedence when several flags are on: a user tree wins over a random tree,
  // and that over a distance file. UPGMA is what remains when none is set.
  const char *start = o->useroldtree  ? "user tree"
                      : o->randomtree ? "random tree"
                      : o->distfile   ? "tree from userdistances"
                                      : "UPGMA-tree";
  std::fprintf(file, "   First genealogy was started using a %s\n", start);
  std::fprintf(file, "   Start parameter values were generated\n");

  print_arbitrary_migration_table(file, w, o, d);
  print_distance_table(file, w, o, d);

  // mutation rate among loci
  const long loci = d->loci;
  if (o->mutation_gamma) {
    std::fprintf(file, "Mutation rate among loci is Gamma-distributed\n");
    std::fprintf(file, "Initial scale parameter alpha = %f\n", o->mutation_alpha);
    // The character just behind the numpop*numpop matrix entries belongs to the mutation rate.
    // With three populations that is index 9, the tenth character; a shorter matrix has no such
    // entry and prints nothing more.
    const size_t rate_place = static_cast<size_t>(w->numpop * w->numpop);
    if (rate_place < o->connection_matrix.size() && o->connection_matrix[rate_place] == 'c')
      std::fprintf(file, "and is constant [will not be estimated]\n");
  } else if (o->mutation_own && loci > 1) {
    std::fprintf(file, "Mutations rate among loci is varying with\n");
    std::fprintf(file, "   Rates per locus: ");
    const std::vector<double> &rates = o->mutation_rates;
    // With no rates stored each locus gets 1.0, and loci beyond the stored rates repeat the last
    // one, so a short vector is not read past its end.
    auto rate_of = [&rates](long l) {
      if (rates.empty())
        return 1.0;
      return rates[static_cast<size_t>(std::min<long>(l, static_cast<long>(rates.size()) - 1))];
    };
    // The last locus is printed after the loop, which ends the list without a comma. This needs at
    // least one locus, and the branch is entered only with more than one.
    for (long l = 0; l < loci - 1; ++l) {
      std::fprintf(file, "%.3f, ", rate_of(l));
      if ((l + 1) % 6 == 0)
        std::fprintf(file, "\n%20s", "");
    }
    std::fprintf(file, "%.3f\n", rate_of(loci - 1));
    std::fprintf(file, "%s", o->mutation_data
                                 ? "[Estimated from the data using the Watterson estimator (ignoring migration)]"
                                 : "[User defined]");
  } else {
    std::fprintf(file, "Mutation rate is constant %s\n", loci > 1 ? "for all loci" : "");
  }

  // chains
  std::fprintf(file, "\nMarkov chain settings:\n");
  std::fprintf(file, "   Long chains (long-chains):           %20li\n", o->long_chains);
  // Each recorded sample takes long_inc steps. An increment of 20, 5000 samples and 4 replicates
  // give 400000 steps sampled and 20000 recorded.
  if (o->replicate) {
    std::fprintf(file, "      Steps sampled (inc*samples*rep):  %20li\n",
                 o->long_inc * o->long_sample * o->replicate_count);
    std::fprintf(file, "      Steps recorded (sample*rep):      %20li\n", o->replicate_count * o->long_sample);
  } else {
    std::fprintf(file, "      Steps sampled (long-inc*samples): %20li\n", o->long_inc * o->long_sample);
    std::fprintf(file, "      Steps recorded (long-sample):     %20li\n", o->long_sample);
  }
  if (o->replicate) {
    if (o->replicate_count != 0)
      std::fprintf(file, "   Combining over replicates:           %20li\n", o->replicate_count);
    else
      std::fprintf(file, "   Averaging over long chains\n");
  }

  // heating
  if (o->heating) {
    const char *scheme = o->heating_kind == 0 ? "Static" : o->heating_kind == 1 ? "Adaptive_Standard" : "Bounded_adaptive";
    std::fprintf(file, "   %s heating scheme\n      %li chains with %s temperatures\n      ", scheme,
                 o->heated_chains, o->heating_kind == 0 ? "" : "start");
    // Keeps the subscripts between 0 and MAXHEAT-1. The lower bound of 1 matters because
    // heat[chains - 1] is read after the loop; the count printed above is the unlimited one.
    const long chains = std::min<long>(std::max(1L, o->heated_chains), MAXHEAT);
    for (long k = 0; k < chains - 1; ++k)
      std::fprintf(file, "%5.2f,", o->heat[k]);
    if (o->no_heated_swap)
      std::fprintf(file, "%5.2f\n      No swapping\n", o->heat[chains - 1]);
    else
      std::fprintf(file, "%5.2f\n      Swapping interval is %li\n", o->heat[chains - 1], o->heating_interval);
  }
  if (o->moving_steps)
    std::fprintf(file, "   Forcing at least this percentage of new genealogies:%6.2f\n", o->moving_steps_freq);

  // burn-in
  if (o->burn_in > 0) {
    char text[64];
    // The three tagged kinds show burn_in as it stands. The plain kind shows it in steps: 1000
    // samples at an increment of 20 appear as 20000.
    switch (o->burn_in_kind) {
    case 't': std::snprintf(text, sizeof text, "(acc)%10li", o->burn_in); break;
    case 'e': std::snprintf(text, sizeof text, "(ESS)%10li", o->burn_in); break;
    case 'a': std::snprintf(text, sizeof text, "(var)%10li", o->burn_in); break;
    default: std::snprintf(text, sizeof text, "%10li", o->burn_in * o->long_inc); break;
    }
    std::fprintf(file, "   Burn-in per replicate (samples*inc): %20.20s\n", text);
  }
  if (o->long_chain_epsilon < 1e101)
    std::fprintf(file, "   Parameter-likelihood epsilon:        %20.5f\n", o->long_chain_epsilon);

  // files and outputs
  std::fprintf(file, "\nPrint options:\n");
  // Equal width and precision right-align a short name and cut the end off a long one, so a long
  // path does not widen the report. The file names below follow the same pattern.
  std::fprintf(file, "   Data file: %46.46s\n", o->infile_name.c_str());
  // The report flag counts only while haplotyping itself is on.
  const char *haplo = (o->haplotyping && o->haplotyping_report) ? "YES: report of haplotype probabilities"
                      : o->haplotyping ? "YES: NO report of haplotype probabilities"
                                       : "NO";
  std::fprintf(file, "   Haplotyping is turned on: %31.31s\n", haplo);
  std::fprintf(file, "   Output file (ASCII text): %31.31s\n", o->outfile_name.c_str());
  std::fprintf(file, "   Output file (PDF):        %31.31s\n", o->pdf_outfile_name.c_str());
  // Only files the run writes and keeps are named.
  if (o->bayes_file)
    std::fprintf(file, "   Posterior distribution: %33.33s\n", o->bayesfile_name.c_str());
  if (o->bayes_allfile && !o->bayesallfile_temp)
    std::fprintf(file, "   All values of Post.Dist:%33.33s\n", o->bayesallfile_name.c_str());
  std::fprintf(file, "   Print data: %45.45s\n", o->print_data_flag ? "Yes" : "No");
  switch (o->print_tree_mode) {
  case 1: std::fprintf(file, "   Print genealogies: %38.38s\n", "Yes, all"); break;
  case 2: std::fprintf(file, "   Print genealogies: %38.38s\n", "Yes, only the best"); break;
  case 3:
    std::fprintf(file, "   Print genealogies: %32.32s%li\n", "Yes, only those in last chain, every ",
                 o->print_tree_increment);
    break;
  default: std::fprintf(file, "   Print genealogies: %38.38s\n", "No"); break;
  }
  if (o->mig_histogram) {
    std::fprintf(file, "   Frequency histogram of events  %26.26s\n",
                 o->mig_histogram_all ? "Yes: All events" : "Yes: Migration events");
    std::fprintf(file, "   Time of events are saved in file %24.24s\n", o->mighistfile_name.c_str());
    // Parameters through time are mentioned only along with the event histogram; skyline alone
    // prints nothing here.
    if (o->skyline) {
      char yes[8];
      std::snprintf(yes, sizeof yes, "%3s", "Yes");
      std::fprintf(file, "   Histogram of the parameter values through time %10s\n", yes);
      std::fprintf(file, "   Parameters through time are saved in file %15.15s\n", o->skylinefile_name.c_str());
    }
  }
}

// Progress governs both copies: with it off, the log file gets no options echo either. The log
// copy also needs an open log stream.
void print_menu_options(world *w, options *o, data *d) {
  if (!o->progress)
    return;
  print_options(stdout, w, o, d);
  if (o->log_to_file && o->logfile_handle != nullptr)
    print_options(o->logfile_handle, w, o, d);
}

// Requires w->wopt to be set, as it is read without a test.
void print_menu_accratio(long accepted, long tried, world *w) {
  // nothing tried yet is a ratio of 0, not a division by zero
  const double ratio = tried > 0 ? static_cast<double>(accepted) / static_cast<double>(tried) : 0.0;
  if (w->wopt->progress)
    std::fprintf(stdout, "           Acceptance-ratio = %li/%li (%f)\n\n", accepted, tried, ratio);
  // The log line does not depend on progress, so a quiet run can still record its acceptance
  // ratio.
  if (w->wopt->writelog && w->wopt->logfile != nullptr)
    std::fprintf(w->wopt->logfile, "           Acceptance-ratio = %li/%li (%f)\n\n", accepted, tried, ratio);
}
