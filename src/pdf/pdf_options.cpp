// The "Options" block of the PDF report: the settings the run uses, read back
// from the option record and the cold chain, as labelled lines with
// right-aligned values, followed by the matrices, the parameter order, the
// proposal and prior tables, the chain settings and the file names.
#include "pdf/pdf_options.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "config/options.h"
#include "config/report.h"
#include "config/startparam.h"
#include "data/data.h"
#include "foundation/paramvector.h"
#include "pdf/pretty.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// Lines use the stroke colour and text uses the fill colour, so both are set. pdf_print_options
// calls this on entry and again at the end, so that colours left by the tables in between do not
// carry over.
void set_black() {
  HPDF_Page_SetRGBStroke(pdf.canvas, 0, 0, 0);
  HPDF_Page_SetRGBFill(pdf.canvas, 0, 0, 0);
  HPDF_Page_SetLineWidth(pdf.canvas, 1);
}

// Population number of data population i; a population without its own
// relabel entry keeps its place.
long relabel(const options *o, long i) {
  // The count and the size of the vector are both checked, so a count larger than the list cannot
  // cause a read past its end. An entry of zero or less counts as missing.
  if (i < o->population_relabel_count && static_cast<size_t>(i) < o->population_relabel.size() &&
      o->population_relabel[static_cast<size_t>(i)] > 0)
    return o->population_relabel[static_cast<size_t>(i)];
  // The result is one-based: without an entry, index 2 becomes population 3.
  return i + 1;
}

const char *popname(const data *d, long i) {
  // The pointer belongs to the data record and stays valid only while that name is unchanged. A
  // missing name gives an empty string, which can go straight to a %s.
  return static_cast<size_t>(i) < d->popnames.size() ? d->popnames[static_cast<size_t>(i)].c_str() : "";
}

bool rate_estimated(const world *w) { return w->bayes != nullptr && w->bayes->rate_on; }

// The start-method label (the text labels name the default start too).
std::string start_label(const std::string &text, long) { return text; }

// Square custom-migration string of the chain (the option record's when the
// chain has none).
const std::string &square_matrix(const world *w, const options *o) {
  // Returns a reference and makes no copy, so the result must not outlive the world or the options
  // it came from.
  return w->wopt != nullptr && !w->wopt->custm.empty() ? w->wopt->custm : o->connection_matrix;
}

void print_datatype(float *y, float x0, const options *o) {
  const char *value = nullptr;
  // The buffer is declared outside the switch because value may point into it until the line is
  // printed further down.
  char buffer[256];
  switch (o->datatype) {
  case 'a': value = "Allelic data"; break;
  case 'b': value = "Microsatellite data [Brownian motion]\n"; break;
  case 'm':
    if (o->micro_submodel == 1) {
      value = "Microsatellite data [Singlestep model]\n";
    } else {
      std::snprintf(buffer, sizeof buffer, "Microsatellite data [Multistep model (Tune=%f, P_increase=%f)]\n",
                    o->micro_tune, o->micro_pinc);
      value = buffer;
    }
    break;
  case 'f': value = "Ancestral state method\n"; break;
  case 'g': value = "Genealogy summary of an older run\n"; break;
  case 'h': value = "Single nucleotide polymorphism data(Hapmap formatting)\n"; break;
  case 'n': value = "Single nucleotide polymorphism data\n"; break;
  case 's': value = "DNA sequence data\n"; break;
  case 'u': value = "Single nucleotide polymorphism data (PANEL)\n"; break;
  // An unknown type ends the function before anything is drawn, and value is therefore set
  // whenever the label is printed.
  default: return;
  }
  pdf_printf('L', x0, *y, "Datatype:");
  pdf_printf_right_next(y, x0, "%s", value);
  // The line about missing data appears only for the allelic type and the two microsatellite
  // types.
  if (o->datatype == 'a' || o->datatype == 'b' || o->datatype == 'm') {
    pdf_printf('L', x0, *y, "Missing data:");
    pdf_printf_right_next(y, x0, "%s\n", o->include_unknown ? "included" : "not included");
  }
}

void print_inheritance(float *y, float x0, const options *o, const data *d) {
  const float w = static_cast<float>(pdf_page_width());
  pdf_advance(y);
  pdf_printf('L', x0, *y, "Inheritance scalers in use for Thetas:");
  pdf_advance(y);
  const std::vector<double> &list = o->inheritance_scalars;
  // The stated count may exceed the values held, so the smaller of the two is used.
  const long given = std::min(o->inheritance_scalars_count, static_cast<long>(list.size()));
  // Loci beyond the list reuse its last value, and an empty list means 1.0 throughout. With the
  // list 1.0, 0.25 and four loci the result is 1.0, 0.25, 0.25, 0.25.
  auto scaler = [&](long locus) {
    if (given <= 0)
      return 1.0;
    return list[static_cast<size_t>(std::min(locus, given - 1))];
  };
  // The values are compared through scaler, so the repeated last value counts too. One sentence
  // then replaces the list when no locus differs from 1.0.
  bool all_one = true;
  for (long l = 0; l < d->loci; ++l)
    if (scaler(l) != 1.0)
      all_one = false;
  // x is handed to the cell printer by address together with y, so that consecutive cells follow
  // one another and can wrap at the right limit.
  float x = x0;
  if (all_one) {
    pdf_printf('L', x0, *y, "All loci use an inheritance scaler of 1.0");
  } else {
    for (long l = 0; l < d->loci; ++l)
      pdf_printf_cell(&x, y, w - 55, "%2.2f", scaler(l));
  }
  pdf_advance(y);
  pdf_printf('L', x0, *y, "[The locus with a scaler of 1.0 used as reference]");
  pdf_advance(y);
}

void print_start_parameters(float *y, float x0, const options *o, const world *w) {
  const float width = static_cast<float>(pdf_page_width());
  const char *method;
  switch (o->seed_method) {
  case 0: method = "with internal timer"; break;
  case 1: method = "from seedfile"; break;
  case 2: method = "from parmfile"; break;
  default: method = "ERROR"; break;
  }
  pdf_printf('L', x0, *y, "Random number seed:");
  // The seed recorded by the run takes precedence; the seed from the options is shown only while
  // that one is still zero.
  pdf_printf_right_next(y, x0, "(%s)%s%20li", method, " ", o->seed_used != 0 ? o->seed_used : o->seed);
  pdf_printf_next(y, x0, "Start parameters:");
  std::string theta_text, mig_text;
  // One call fills both texts; the Theta text is used at once and the migration text further down.
  fill_printvar_startparam(o, theta_text, mig_text);
  pdf_advance(y);
  pdf_printf('L', x0, *y, "Theta values were generated");
  pdf_printf_right_next(y, x0, " %s", start_label(theta_text, o->startparam[GROUP_THETA].method).c_str());
  // Only start values supplied by the user are listed; for other methods the label says how they
  // were generated.
  if (o->startparam[GROUP_THETA].method == STARTPARAM_OWN) {
    pdf_printf('L', x0 + 10, *y, "Theta = ");
    // The list starts right behind its label, so the width of the same text is measured in the
    // current font.
    float x = x0 + 10 + pdf_text_width("Theta = ");
    const long n = std::min(o->theta_own.count, static_cast<long>(o->theta_own.values.size()));
    for (long i = 0; i < n; ++i)
      pdf_printf_cell(&x, y, width - 55, "%.5f", static_cast<double>(o->theta_own.values[static_cast<size_t>(i)]));
  }
  pdf_advance(y);
  pdf_printf('L', x0, *y, o->use_M ? "M values were generated" : "xNm values were generated");
  pdf_printf_right_next(y, x0, " %s", start_label(mig_text, o->startparam[GROUP_MIG].method).c_str());
  // Generated migration values have no matrix to show, so the block ends here for every other
  // method.
  if (o->startparam[GROUP_MIG].method != STARTPARAM_OWN)
    return;
  pdf_printf('L', x0 + 10, *y, o->use_M ? "M-matrix:" : "xNm-matrix:");
  pdf_advance(y);
  const long given = std::min(o->mig_own.count, static_cast<long>(o->mig_own.values.size()));
  float x = x0 + 10;
  // A single value holds for all pairs and is printed once in place of a matrix.
  if (given == 1) {
    pdf_printf_cell(&x, y, width - 55, "%5.2f [all are the same]", static_cast<double>(o->mig_own.values[0]));
    return;
  }
  // One value per off-diagonal cell; a shorter list repeats its last value.
  const long n = w->numpop;
  // k counts off-diagonal cells row by row and does not move on the diagonal. With three
  // populations row 0 takes values 0 and 1, row 1 takes 2 and 3, and row 2 takes 4 and 5.
  long k = 0;
  for (long i = 0; i < n; ++i) {
    for (long j = 0; j < n; ++j) {
      if (i == j) {
        pdf_printf_cell(&x, y, width - 55, "   -   ");
        continue;
      }
      // The index is capped at the last value given. For the list 1, 2 and three populations the
      // first cell shows 1 and the other five show 2; an empty list shows 0.
      const double v = given > 0 ? o->mig_own.values[static_cast<size_t>(std::min(k, given - 1))] : 0.0;
      ++k;
      // The star in the format takes the number of decimals from the argument before the value:
      // one for M, five for xNm.
      pdf_printf_cell(&x, y, width - 55, " %5.*f, ", o->use_M ? 1 : 5, v);
    }
    x = x0;
    pdf_advance(y);
  }
  pdf_advance(y);
}

// The cases are tested in order and the first that fits ends the function: gamma distributed,
// estimated, given per locus, and constant as the remainder.
void print_mutation_rate(float *y, float x0, const options *o, const world *w) {
  const long loci = w->loci;
  if (o->mutation_gamma) {
    pdf_printf('L', x0, *y, "Mutation rate among loci:");
    pdf_printf_right_next(y, x0, "from a Gamma distribution\n");
    pdf_printf_right_next(y, x0, "Initial scale parameter alpha = %f\n", o->mutation_alpha);
    const std::string &m = square_matrix(w, o);
    // The place directly behind the square matrix belongs to the rate parameter. With three
    // populations the square fills indices 0 to 8 and the rate sits at 9.
    const size_t place = static_cast<size_t>(w->numpop * w->numpop);
    // The length is tested first, since the string may end with the square matrix.
    if (place < m.size() && m[place] == 'c')
      pdf_printf_next(y, x0 + 300, "and is constant [will not be estimated]\n");
    return;
  }
  if (rate_estimated(w)) {
    pdf_printf_right_next(y, x0, "Mutation rate is estimated %s", loci > 1 ? "for all loci" : "");
    return;
  }
  pdf_printf('L', x0, *y, "Mutation rate among loci:");
  // Rates relative to other loci need at least two loci; a single locus falls through to the
  // constant case.
  if (o->mutation_own && loci >= 2) {
    pdf_printf_right_next(y, x0, "%s",
                          o->mutation_data ? "Varying ([crudely] estimated from data)" : "Varying (user input)");
    pdf_printf('L', x0 + 10, *y, "Rates per locus: ");
    const std::vector<double> &rates = o->mutation_rates;
    // As with the inheritance scalers, a short list repeats its last rate and an empty one stands
    // for 1.0.
    auto rate = [&rates](long l) {
      if (rates.empty())
        return 1.0;
      return rates[static_cast<size_t>(std::min<long>(l, static_cast<long>(rates.size()) - 1))];
    };
    long c = 0;
    for (long i = 0; i < loci; ++i) {
      // A new line starts before loci with index 5, 11, 17 and so on, so the first line holds five
      // rates and the following ones up to six.
      if (i % 6 == 5) {
        pdf_advance(y);
        c = 0;
      }
      // Columns are 60 points apart, so the sixth entry of a full line begins at x0 + 400.
      const float x = x0 + 100 + 60.0f * static_cast<float>(c);
      // Only the last rate is printed with the call that also moves y on, so the next text starts
      // on a fresh line.
      if (i < loci - 1)
        pdf_printf('L', x, *y, "%.5f, ", rate(i));
      else
        pdf_printf_next(y, x, "%.5f", rate(i));
      ++c;
    }
    return;
  }
  pdf_printf_right_next(y, x0, "Mutation rate is constant %s", loci > 1 ? "for all loci" : "");
}

void print_proposals_priors(float *y, float x0, const options *o, const world *w) {
  // Each offset array needs one entry per %s in the formats used with it: two for the proposals
  // and seven for the priors. Adding a column means changing both.
  static const float proposal_offsets[2] = {0, 240};
  static const float prior_offsets[7] = {0, 100, 160, 240, 320, 400, 480};
  pdf_advance(y);
  pdf_printf('L', x0, *y, "Proposal distributions for parameter");
  pdf_advance(y);
  pdf_print_tableline(y, proposal_offsets, "%s %s", "Parameter", "Proposal");
  pdf_advance(y);
  pdf_print_tableline(y, proposal_offsets, "%s %s", "Theta", is_proposaltype(o->slice_sampling[0]));
  pdf_advance(y);
  pdf_print_tableline(y, proposal_offsets, "%s %s", o->use_M ? "M" : "xNm", is_proposaltype(o->slice_sampling[1]));
  pdf_advance(y);
  // The row for the rate follows the same condition as the mutation rate text, so it is absent
  // when the rate is not estimated.
  if (rate_estimated(w)) {
    pdf_print_tableline(y, proposal_offsets, "%s %s", "Rate", is_proposaltype(o->slice_sampling[2]));
    pdf_advance(y);
  }

  pdf_advance(y);
  pdf_printf('L', x0, *y, "Prior distribution for parameter");
  pdf_advance(y);
  pdf_print_tableline(y, prior_offsets, "%s %s %s %s %s %s %s", "Parameter", "Prior", "Minimum", "Mean*",
                      "Maximum", "Delta", "Bins");
  pdf_advance(y);
  // The priors form a linked list, and the rows appear in list order.
  for (const prior *p = option_priors(o); p != nullptr; p = p->next) {
    const char *name;
    switch (p->paramtype) {
    case THETAPRIOR: name = "Theta"; break;
    case MIGPRIOR: name = o->use_M ? "M" : "xNm"; break;
    case RATEPRIOR: name = "Rate modif."; break;
    case SPLITPRIOR: name = "Splittime mean"; break;
    case SPLITSTDPRIOR: name = "Splittime std"; break;
    // An unknown kind still gets its row, with the first column empty.
    default: name = ""; break;
    }
    // Five separate buffers are needed because all five texts are arguments of one call; with a
    // shared buffer the last one written would replace the others before printing.
    char minimum[128], mean[128], maximum[128], delta[128], bins[128];
    pdf_print_tableline(y, prior_offsets, "%s %s %s %s %s %s %s", name,
                        prior_kind_labels[is_priortype(p, p->paramtype)],
                        show_priormin(minimum, sizeof minimum, p), show_priormean(mean, sizeof mean, p),
                        show_priormax(maximum, sizeof maximum, p), show_priordelta(delta, sizeof delta, p),
                        show_priorbins(bins, sizeof bins, p));
    pdf_advance(y);
  }
}

void print_chain_settings(float *y, float x0, const options *o) {
  const float w = static_cast<float>(pdf_page_width());
  pdf_printf('L', x0, *y, "Markov chain settings:");
  pdf_printf_right_next(y, x0, "Long chain");
  pdf_printf('L', x0, *y, "Number of chains");
  pdf_printf_right_next(y, x0 + 10, "%20li", o->long_chains);
  // With replicates on and no count the long chains are the replicates.
  long replicates = 1;
  // Without replicates the count is 1. With replicates on, a count of zero and no long chains, the
  // maximum still gives 1, so the product of visited values below does not become zero through
  // this factor.
  if (o->replicate)
    replicates = o->replicate_count > 0 ? o->replicate_count : std::max(1L, o->long_chains);
  pdf_printf('L', x0 + 10, *y, "Recorded steps [a]");
  pdf_printf_right_next(y, x0 + 10, "%20li", o->long_sample);
  pdf_printf('L', x0 + 10, *y, "Increment (record every x step [b]");
  pdf_printf_right_next(y, x0 + 10, "%20li", o->long_inc);
  pdf_printf('L', x0 + 10, *y, "Number of concurrent chains (replicates) [c]");
  pdf_printf_right_next(y, x0 + 10, "%20li", replicates);
  pdf_printf('L', x0 + 10, *y, "Visited (sampled) parameter values [a*b*c]");
  // For example, an increment of 100, 5000 recorded steps and 2 replicates give 1000000 visited
  // values.
  pdf_printf_right_next(y, x0 + 10, "%20li", o->long_inc * o->long_sample * replicates);
  if (o->burn_in > 0) {
    // The burn-in is printed as its kind character directly followed by the number.
    pdf_printf('L', x0 + 10, *y, "Number of discard trees per chain (burn-in)");
    pdf_printf_right_next(y, x0 + 10, "%c%li", o->burn_in_kind, o->burn_in);
  }
  if (o->moving_steps) {
    pdf_printf('L', x0 + 10, *y, "Forcing percentage of new genealogies");
    pdf_printf_right_next(y, x0 + 10, "%5.2f", o->moving_steps_freq);
  }
  // An epsilon of 1e101 or more counts as not in use and gets no line.
  if (o->long_chain_epsilon < 1e101) {
    pdf_printf('L', x0 + 10, *y, "Forcing parameter-likelihood improvement");
    pdf_printf_right_next(y, x0 + 10, "%20.5f", o->long_chain_epsilon);
  }
  pdf_advance(y);
  if (o->heating > 0) {
    pdf_printf_next(y, x0, "Multiple Markov chains:");
    const char *scheme = o->heating_kind == 0 ? "Static" : o->heating_kind == 1 ? "Adaptive_standard" : "Bounded_adaptive";
    pdf_printf('L', x0 + 10, *y, "%s heating scheme", scheme);
    pdf_printf_right_next(y, x0 + 10, "%li chains with %s temperatures", o->heated_chains,
                          o->heating_kind == 0 ? "" : "start values");
    // The number of chains is held between 0 and MAXHEAT before it is used to index the
    // temperatures.
    const long chains = std::min<long>(std::max(0L, o->heated_chains), MAXHEAT);
    // Temperatures run from right to left: the first ends 55 points from the page edge, and each
    // further one 50 points more to the left, so the third ends at w - 155.
    for (long k = 0; k < chains; ++k)
      pdf_printf_right(w - 55 - 50.0f * static_cast<float>(k), *y, "%5.2f ", o->heat[k]);
    // The temperatures are placed without moving y, so the line is closed here once for all of
    // them.
    pdf_advance(y);
    pdf_printf_right_next(y, x0 + 10, "Swapping interval is %li\n", o->heating_interval);
  }
}

void print_files(float *y, float x0, const options *o) {
  pdf_advance(y);
  pdf_printf_next(y, x0, "Print options:\n");
  pdf_printf('L', x0 + 10, *y, "Data file:");
  pdf_printf_right_next(y, x0, "%s", o->infile_name.c_str());
  // A run on a stored genealogy summary names only its data and output files; the remaining
  // settings are left out.
  if (o->datatype == 'g') {
    pdf_printf('L', x0 + 10, *y, "Output file:");
    pdf_printf_right_next(y, x0, "%s", o->outfile_name.c_str());
    return;
  }
  // The report setting matters only when haplotyping is on, so that flag is tested first.
  const char *haplo = !o->haplotyping ? "NO"
                      : o->haplotyping_report ? "YES: report of haplotype probabilities"
                                              : "YES: NO report of haplotype probabilities";
  pdf_printf('L', x0 + 10, *y, "Haplotyping is turned on:");
  pdf_printf_right_next(y, x0, "%s", haplo);
  pdf_printf('L', x0 + 10, *y, "Output file:");
  pdf_printf_right_next(y, x0, "%s", o->outfile_name.c_str());
  if (o->write_summary) {
    pdf_printf('L', x0 + 10, *y, "Summary of genealogies for further run:");
    pdf_printf_right_next(y, x0, "%s", o->sumfile_name.c_str());
  }
  if (o->log_to_file) {
    pdf_printf('L', x0 + 10, *y, "Log file:");
    pdf_printf_right_next(y, x0, "%s", o->logfile_name.c_str());
  }
  // Only files the run writes and keeps are named.
  if (o->bayes_file) {
    pdf_printf('L', x0 + 10, *y, "Posterior distribution raw histogram file:");
    pdf_printf_right_next(y, x0, "%s\n", o->bayesfile_name.c_str());
  }
  // A raw data file marked as temporary is left out even though it is written.
  if (o->bayes_allfile && !o->bayesallfile_temp) {
    pdf_printf('L', x0 + 10, *y, "Raw data from the MCMC run:");
    pdf_printf_right_next(y, x0, "%s\n", o->bayesallfile_name.c_str());
  }
  pdf_printf('L', x0 + 10, *y, "Print data:");
  // The format pads the answer to exactly 45 characters, with the word at the right end.
  pdf_printf_right_next(y, x0, "%45.45s", o->print_data_flag ? "Yes" : "No");
  pdf_printf('L', x0 + 10, *y, "Print genealogies [only some for some data type]:");
  const char *trees = nullptr;
  switch (o->print_tree_mode) {
  case 0: trees = "None"; break;
  case 1: trees = "Yes, all"; break;
  case 2: trees = "Yes, only the best"; break;
  case 3: trees = "Yes, only those in last chain"; break;
  default: break;
  }
  if (trees != nullptr)
    pdf_printf_right_next(y, x0, "%s", trees);
  if (o->mig_histogram) {
    pdf_printf('L', x0 + 10, *y, "Histogram of the frequency of migration events");
    pdf_printf_right_next(y, x0, "%s", o->mighistfile_name.c_str());
  }
}

}  // namespace

void pdf_print_options(world *w, options *o, data *d, float *page_height, float *left_margin) {
  const float width = static_cast<float>(pdf_page_width());
  const float x0 = *left_margin;
  // The helpers below all move this local y, and the caller's position is updated only once, at
  // the end.
  float y = *page_height;

  set_black();
  // The font has to be set before the title is measured, because the text width used for centring
  // depends on it.
  pdf_set_font("Helvetica-Oblique", 18);
  pdf_printf('L', (width - pdf_text_width("Options")) / 2, y, "Options");
  y -= 20;
  pdf_rule(y);
  y -= 20;
  pdf_set_font("Helvetica", 10);

  print_datatype(&y, x0, o);
  print_inheritance(&y, x0, o, d);
  if (o->random_subset > 0) {
    pdf_advance(&y);
    pdf_printf('L', x0, y, "Data set was subsampled: used a random sample of size:");
    pdf_advance(&y);
    // The seed is mentioned only if one was set; zero means that there is none to report.
    if (o->random_subset_seed != 0)
      pdf_printf_right_next(&y, x0, "%5li and seed %8li", o->random_subset, o->random_subset_seed);
    else
      pdf_printf_right_next(&y, x0, "%5li", o->random_subset);
  }
  // Start parameters, like the chain settings further down, do not apply to a run that reads a
  // genealogy summary.
  if (o->datatype != 'g')
    print_start_parameters(&y, x0, o, w);

  // These three tables use their own fixed left positions of 55 and 60 and do not receive the
  // margin x0.
  pdf_print_connection_table(&y, w, o, d);
  pdf_print_distance_table(&y, o, d);
  pdf_print_param_order(&y, w);

  print_mutation_rate(&y, x0, o, w);
  pdf_advance(&y);
  pdf_printf('L', x0, y, "Analysis strategy:");
  pdf_printf_right_next(&y, x0, "Bayesian inference");
  print_proposals_priors(&y, x0, o, w);
  pdf_advance(&y);
  if (o->datatype != 'g')
    print_chain_settings(&y, x0, o);
  print_files(&y, x0, o);

  set_black();
  pdf_set_font("Helvetica", 10);
  *page_height = y;
  *left_margin = x0;
}

void pdf_print_connection_table(float *y, world *w, options *o, data *d) {
  const float width = static_cast<float>(pdf_page_width());
  // The limit applies to the start of a column. On a page 600 points wide it is 470: sixteen
  // columns fit, from 160 to 460, and the seventeenth would start at 480 and wraps.
  const float limit = width - 130;
  pdf_advance(y);
  pdf_printf_next(y, 55, "Connection matrix:");
  pdf_printf_next(y, 60, "m = average (average over a group of Thetas or M,");
  pdf_printf_next(y, 60, "s = symmetric migration M, S = symmetric 4Nm,");
  pdf_printf_next(y, 60, "0 = zero, and not estimated,");
  pdf_printf_next(y, 60, "* = migration free to vary, Thetas are on diagonal");
  pdf_printf_next(y, 60, "d = row population split off column population, D = split and then migration");
  pdf_advance(y);
  pdf_printf('L', 55, *y, "Population");
  const long numpop = d->numpop;
  float x = 160;
  for (long i = 0; i < numpop; ++i) {
    if (x > limit) {
      pdf_advance(y);
      x = 160;
    }
    pdf_printf('L', x, *y, "%3li", relabel(o, i));
    x += 20;
  }
  const std::string &matrix = square_matrix(w, o);
  // Rows of the matrix are as long as the number of populations in the chain, which can be smaller
  // than the number in the data when several are relabelled to one.
  const long stride = w->numpop > 0 ? w->numpop : numpop;
  for (long i = 0; i < numpop; ++i) {
    pdf_advance(y);
    pdf_printf('L', 55, *y, "%3li %-15.15s", relabel(o, i), popname(d, i));
    x = 165;
    for (long j = 0; j < numpop; ++j) {
      if (x > limit) {
        pdf_advance(y);
        x = 165;
      }
      // Data populations are turned into chain populations before the lookup. With labels 1, 1, 2
      // and a stride of 2, the cell for i = 2 and j = 0 is (2 - 1) * 2 + 0 = 2, and populations 0
      // and 1 show identical rows.
      const long at = (relabel(o, i) - 1) * stride + (relabel(o, j) - 1);
      // A place outside the string is shown as a star, the sign for a parameter that is free to
      // vary.
      const char c = at >= 0 && static_cast<size_t>(at) < matrix.size() ? matrix[static_cast<size_t>(at)] : '*';
      pdf_printf('L', x, *y, " %c", c);
      x += 20;
    }
  }
  pdf_advance(y);
  pdf_advance(y);
}

// Prints nothing and leaves y untouched unless the geo option is on. The layout follows the
// connection table, with columns of 60 points in place of 20.
void pdf_print_distance_table(float *y, options *o, data *d) {
  if (!o->geo)
    return;
  const float width = static_cast<float>(pdf_page_width());
  const float limit = width - 170;
  pdf_advance(y);
  pdf_printf_next(y, 55, "Distance among populations:");
  pdf_advance(y);
  pdf_printf('L', 55, *y, "Population");
  const long numpop = d->numpop;
  float x = 135;
  for (long i = 0; i < numpop; ++i) {
    if (x > limit) {
      pdf_advance(y);
      x = 135;
    }
    pdf_printf('L', x, *y, "%3li", relabel(o, i));
    x += 60;
  }
  for (long i = 0; i < numpop; ++i) {
    pdf_advance(y);
    pdf_printf('L', 55, *y, "%3li %-15.15s", relabel(o, i), popname(d, i));
    x = 135;
    for (long j = 0; j < numpop; ++j) {
      if (x > limit) {
        pdf_advance(y);
        x = 135;
      }
      double v = 0.0;
      // The column population is the first index and the row population the second. Both sizes are
      // checked, and a missing entry is shown as 0.
      if (static_cast<size_t>(j) < d->geodist.size() && static_cast<size_t>(i) < d->geodist[static_cast<size_t>(j)].size())
        v = d->geodist[static_cast<size_t>(j)][static_cast<size_t>(i)];
      pdf_printf('L', x, *y, " %10.4f ", v);
      x += 60;
    }
  }
  pdf_advance(y);
  pdf_advance(y);
}

void pdf_print_param_order(float *y, world *w) {
  pdf_advance(y);
  pdf_printf_next(y, 60, "Order of parameters:");
  const long numpop = w->numpop;
  const long numpop2 = numpop * numpop;
  const bool rate = rate_estimated(w);
  // Without chain options the parameters are labelled as M.
  const int usem = w->wopt != nullptr ? w->wopt->usem : 1;
  // This named string gives the reference below something to bind to when there are no chain
  // options, so it must live as long as the reference.
  const std::string empty;
  const std::string &ordered = w->wopt != nullptr ? w->wopt->custm2 : empty;
  const bayes *b = w->bayes;
  // n numbers only the lines that are printed; fixed parameters are passed over without using up a
  // number.
  long n = 1;
  auto number_line = [&]() {
    pdf_printf('L', 60, *y, "%4li ", n);
    ++n;
  };
  // The rate, when estimated, takes the one position directly behind the numpop2 Theta and
  // migration positions.
  const long positions = numpop2 + (rate ? 1 : 0);
  for (long i = 0; i < positions; ++i) {
    // A position without a map entry is its own target.
    long t = i;
    if (b != nullptr && static_cast<size_t>(i) < b->map.size())
      t = b->map[static_cast<size_t>(i)].target;
    if (t == BAYES_FIXED)
      continue;
    // ordered is indexed by parameter position, with the Thetas first, unlike the square matrix
    // used for the connection table. A missing character is read as free.
    const char ch = static_cast<size_t>(i) < ordered.size() ? ordered[static_cast<size_t>(i)] : '*';
    number_line();
    if (i >= numpop2) {
      pdf_printf('L', 140, *y, "Rate");
      pdf_printf('L', 290, *y, "<displayed>");
    } else if (i < numpop) {
      symbol_Theta(12, i + 1, 140, *y);
      // A free parameter needs no equation. Otherwise the line names its target: if Thetas 1 and 2
      // are averaged under target 0, both lines read "= Theta 1 [m]", and only the first, its own
      // target, is marked as displayed.
      if (t == i && ch == '*') {
        pdf_printf('L', 290, *y, "<displayed>");
      } else {
        pdf_printf('L', 180, *y, " = ");
        symbol_Theta(12, t + 1, 210, *y);
        pdf_printf('L', 250, *y, "[%c]", ch);
        if (t == i)
          pdf_printf('L', 290, *y, "<displayed>");
      }
    } else {
      long from, to;
      // Turns the position into a pair of zero-based populations; both are raised by 1 for the
      // labels.
      m2mm(i, numpop, &from, &to);
      ++from;
      ++to;
      const bool free = t == i && ch == '*';
      if (free) {
        if (usem) {
          symbol_M(12, from, to, 1, 140, *y);
        } else {
          // The quantity xNm is spelled out as the Theta of the receiving population followed by M
          // for the same pair.
          symbol_M(12, from, to, 0, 140, *y);
          pdf_printf('L', 180, *y, " = ");
          symbol_Theta(12, to, 210, *y);
          symbol_M(12, from, to, 1, 250, *y);
        }
        pdf_printf('L', 290, *y, "<displayed>");
      } else {
        long tf, tt;
        m2mm(t, numpop, &tf, &tt);
        ++tf;
        ++tt;
        if (usem) {
          symbol_M(12, from, to, 1, 140, *y);
          pdf_printf('L', 180, *y, " = ");
          // A target below numpop is a Theta, so its label is built from t itself and not from the
          // population pair.
          if (t < numpop)
            symbol_Theta(12, t + 1, 210, *y);
          else
            symbol_M(12, tf, tt, 1, 210, *y);
          pdf_printf('L', 250, *y, "[%c]", ch);
          if (t == i)
            pdf_printf('L', 290, *y, "<displayed>");
        } else {
          symbol_M(12, from, to, 0, 140, *y);
          pdf_printf('L', 180, *y, " = ");
          symbol_Theta(12, to, 210, *y);
          symbol_M(12, from, to, 1, 250, *y);
          // The line continues with the target in the same three parts, which is why the character
          // and the displayed mark stand further right than in the M case.
          pdf_printf('L', 300, *y, " = ");
          symbol_M(12, tf, tt, 0, 350, *y);
          pdf_printf('L', 390, *y, " = ");
          symbol_Theta(12, tt, 410, *y);
          symbol_M(12, tf, tt, 1, 450, *y);
          pdf_printf('L', 490, *y, "[%c]", ch);
          if (t == i)
            pdf_printf('L', 520, *y, "<displayed>");
        }
      }
    }
    pdf_advance(y);
  }
  if (w->has_speciation && w->species != nullptr) {
    // Each entry takes two numbers, one for symbol_D and one for symbol_S, continuing the count
    // from above. With two populations, four free parameters and no rate, the first entry gets 5
    // and 6.
    for (long k = 0; k < w->nspecies; ++k) {
      const long from = w->species[k].from + 1;
      const long to = w->species[k].to + 1;
      number_line();
      symbol_D(12, from, to, 140, *y);
      pdf_printf('L', 290, *y, "<displayed>");
      pdf_advance(y);
      number_line();
      symbol_S(12, from, to, 140, *y);
      pdf_printf('L', 290, *y, "<displayed>");
      pdf_advance(y);
    }
  }
  pdf_advance(y);
  pdf_advance(y);
}
