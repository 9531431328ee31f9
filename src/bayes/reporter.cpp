// End-of-run posterior output: loci combined, the bayesfile, the PDF posterior
// pages and the "Bayesian estimates" table of the text report.
#include "bayes/reporter.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/diagnostics.h"
#include "bayes/histogram.h"
#include "bayes/priors.h"
#include "bayes/tables.h"
#include "bayes/timedep.h"
#include "foundation/buffers.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"
#include "foundation/version.h"
#include "pdf/pdf_posterior.h"
#include "pdf/pretty.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// Ancestral and descendant population of the divergence event that owns
// divergence position `position` (its D, or its S one after).
void divergence_pops(world *world, int64_t position, int64_t *from, int64_t *to) {
  *from = *to = 0;
  // Each event owns two neighbouring positions, and the integer division maps both to the same
  // event. With numpop2 = 4 and no rate, positions 4 and 5 give event 0, and 6 and 7 give event 1.
  // An index past the species list leaves both populations at 0.
  const int64_t k = (position - world->numpop2 - world->bayes->rate_on) / 2;
  if (world->species != nullptr && k >= 0 && k < world->nspecies) {
    *from = world->species[k].from;
    *to = world->species[k].to;
  }
}

// Returns 0 without speciation, so loops over the events need no check of their own.
int64_t divergence_events(const world *world) {
  return world->has_speciation ? world->nspecies : 0;
}

// Mutation rate per year of a locus; the mean over all loci for the
// all-loci record.
double rate_per_year(const world *world, int64_t row) {
  const auto &mu = world->wopt->meanmu;
  // A single-locus run has no all-loci record and takes this branch for its row. A locus without
  // an entry in meanmu counts as rate 1.
  if (row < world->loci || world->loci < 2) {
    return row < static_cast<int64_t>(mu.size()) ? mu[static_cast<size_t>(row)] : 1.0;
  }
  double sum = 0.0;
  for (int64_t l = 0; l < world->loci; ++l)
    sum += l < static_cast<int64_t>(mu.size()) ? mu[static_cast<size_t>(l)] : 1.0;
  double u = sum / static_cast<double>(world->loci);
  // Keeps a vanishing mean from reaching the logarithm and the scaling of the rate row; 1e-7 takes
  // its place.
  if (u < 1e-20) u = 1e-7;
  return u;
}

// Power of ten of the rate row and the factor that scales it.
void rate_scale(double mode, double u, int64_t *e, double *f) {
  // The exponent comes from the mode in absolute units, and the factor turns relative values into
  // multiples of that power. With mode 2 and u = 1e-8, the product 2e-8 gives exponent -8 and
  // factor 1, so the row is labelled 10^-8 and shows 2.
  const double x = mode * u;
  // A rate mode of 0 (no posterior) has no power of ten.
  *e = (x > 0.0 && std::isfinite(x)) ? static_cast<int64_t>(std::floor(std::log10(x))) : 0;
  *f = std::pow(10.0, static_cast<double>(-*e)) * u;
}

// Prints the table rows of one histogram record in a fixed order: the parameters that shortcut
// lets through, then the mutation rate, then the time-dependent parameters. The same code serves a
// single locus and the all-loci record.
void print_group_rows(FILE *file, world *world, int64_t row) {
  bayes *b = world->bayes;
  const bayeshistogram &h = b->histograms[row];
  const int64_t numpop = world->numpop;
  const int64_t numpop2 = world->numpop2;
  // The all-loci record sits at index loci, behind the loci themselves; it is labelled as such
  // only when there is more than one locus.
  const bool all = world->loci > 1 && row == world->loci;
  char label[32];
  if (all)
    std::snprintf(label, sizeof label, "  All ");
  else
    std::snprintf(label, sizeof label, "%5li ", static_cast<long>(row + 1));

  for (int64_t i = 0; i < b->numparams; ++i) {
    int64_t t;
    // A position skipped here gets no row. For the others, the name comes from position i and the
    // numbers from t, the position that holds the posterior.
    if (shortcut(i, b, &t)) continue;
    const std::string name = param_label(world, i);
    if (t < numpop) {
      // Theta names are padded to nine characters, then six blanks.
      std::fprintf(file, "%5s %-9s      ", label, name.c_str());
      print_values(file, h, t, 5, 1.0);
      continue;
    }
    if (b->rate_on && t == numpop2) continue;  // its own row below
    const double mode = bayes_value_available(h, i) ? h.mode[static_cast<size_t>(i)] : 0.0;
    // The size of the mode decides the decimals of the whole row: up to two digits give 5
    // decimals, three give 4 and more give 2, which helps large values fit the eight-character
    // columns.
    const int64_t digits = finddigits(static_cast<long>(mode));
    const int decimals = digits <= 2 ? 5 : (digits == 3 ? 4 : 2);
    std::fprintf(file, "%5s %-15.15s", label, name.c_str());
    print_values(file, h, t, decimals, 1.0);
  }

  if (b->rate_on) {
    const int64_t t = numpop2;
    const auto kt = static_cast<size_t>(t);
    // These defaults stand when the rate has no posterior; print_values then writes n/a and does
    // not use the factor.
    int64_t e = 0;
    double f = 1.0;
    if (bayes_value_available(h, t)) rate_scale(h.mode[kt], rate_per_year(world, row), &e, &f);
    std::fprintf(file, "%5.5s  mu [10^%li]     ", label, static_cast<long>(e));
    print_values(file, h, t, 5, f);
  }
  print_timeparam_rows(file, world, static_cast<long>(row), label);
}

}  // namespace

// The seven numbers of a row, or "n/a" where the posterior has no mass.
void print_values(FILE *file, const bayeshistogram &h, int64_t t, int decimals, double factor) {
  const auto k = static_cast<size_t>(t);
  // The check comes before the arrays are read. Seven n/a fields of the normal width keep the
  // columns aligned.
  if (!bayes_value_available(h, t)) {
    for (int c = 0; c < 7; ++c) std::fprintf(file, c < 6 ? "%8s " : "%8s\n", "n/a");
    return;
  }
  // This order has to match the heading in print_bayes_estimates: 2.5%, 25%, mode, 75%, 97.5%,
  // median, mean.
  const double v[7] = {h.hpd95_low[k], h.hpd50_low[k], h.mode[k],     h.hpd50_high[k],
                       h.hpd95_high[k], h.median[k],   h.post_mean[k]};
  for (int c = 0; c < 7; ++c)
    std::fprintf(file, c < 6 ? "%8.*f " : "%8.*f\n", decimals, v[c] * factor);
}

// The first loop covers sizes, migration and the rate; divergence parameters follow in a loop of
// their own. Printed numbers are positions plus one, so positions that shortcut skips leave gaps
// in the numbering.
void print_param_order(std::string &buffer, world *world, int64_t n) {
  bayes *b = world->bayes;
  const int64_t numpop = world->numpop;
  const int64_t numpop2 = world->numpop2;
  // A missing matrix behaves like an empty one, and positions beyond its end count as '*', an
  // unconstrained parameter.
  const char *matrix = b->matrix_ordered != nullptr ? b->matrix_ordered : "";
  const auto matrix_len = static_cast<int64_t>(std::strlen(matrix));
  const int usem = world->wopt->usem;
  buffer += "# Order of the parameters:\n";
  buffer += "# Parameter-number Parameter\n";
  for (int64_t i = 0; i < n && i < numpop2 + b->rate_on; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    const char c = i < matrix_len ? matrix[i] : '*';
    const long p = static_cast<long>(i + 1);
    if (i < numpop) {
      // A parameter that stands for itself is printed by name alone. If position 1 takes its value
      // from position 0 under the mark 'm', the line reads Theta_2 = Theta_1 with [m] behind it.
      if (t == i && c == '*')
        appendf(buffer, "#@ %6li    %s_%li\n", p, "Theta", p);
      else
        appendf(buffer, "#@ %6li    %s_%li = %s_%li   [%c]\n", p, "Theta", p, "Theta",
                static_cast<long>(t + 1), c);
    } else if (i == numpop2) {
      // Reached only with the rate on, because the loop otherwise stops before numpop2.
      appendf(buffer, "#@ %6li    %s\n", p, "Rate");
    } else {
      int64_t from, to, tfrom, tto;
      // Turns the linear position into a pair of populations, once for the parameter itself and
      // once for the one it takes its value from.
      m2mm(i, numpop, &from, &to);
      m2mm(t, numpop, &tfrom, &tto);
      const long f1 = static_cast<long>(from + 1), t1 = static_cast<long>(to + 1);
      const long f2 = static_cast<long>(tfrom + 1), t2 = static_cast<long>(tto + 1);
      if (t == i && c == '*') {
        // Migration is named M when usem is set; otherwise it is named xNm and spelled out as M
        // times the Theta of the receiving population.
        if (usem)
          appendf(buffer, "#@ %6li    %s_(%li,%li)\n", p, "M", f1, t1);
        else
          appendf(buffer, "#@ %6li    %s_(%li,%li) = %s_(%li,%li)*%s_%li\n", p, "xNm", f1, t1,
                  "M", f1, t1, "Theta", t1);
      } else if (usem) {
        appendf(buffer, "#@ %6li    %s_(%li,%li) =  %s_(%li,%li) [%c]\n", p, "M", f1, t1, "M",
                f2, t2, c);
      } else {
        appendf(buffer,
                "#@ %6li    %s_(%li,%li) = %s_(%li,%li)*%s_%li  = %s_(%li,%li) = "
                "%s_(%li,%li)*%s_%li [%c]\n",
                p, "xNm", f1, t1, "M", f1, t1, "Theta", t1, "xNm", f2, t2, "M", f2, t2, "Theta",
                t2, c);
      }
    }
  }
  // Divergence parameters are numbered on from the block before them. With numpop2 = 4 and no
  // rate, the first event gets 5 for its D and 6 for its S.
  long number = static_cast<long>(numpop2 + b->rate_on + 1);
  for (int64_t k = 0; k < divergence_events(world); ++k) {
    int64_t from, to;
    // Passes the position of the event's D, which divergence_pops turns back into event k.
    divergence_pops(world, numpop2 + b->rate_on + 2 * k, &from, &to);
    appendf(buffer, "#@ %6li    %s_(%li,%li)\n", number++, "D", static_cast<long>(from + 1),
            static_cast<long>(to + 1));
    appendf(buffer, "#@ %6li    %s_(%li,%li)\n", number++, "S", static_cast<long>(from + 1),
            static_cast<long>(to + 1));
  }
}

// Lines start with a hash mark so that a reader can tell them from the bin lines. The parameter
// order is built as a text first, because print_param_order appends to a string and not to a file.
void print_locus_histogram_header(FILE *file, const double *binwidth, const char *matrix_ordered,
                                  int64_t n, int rate_on, world *world) {
  std::fprintf(file,
               "# Raw data for the histogram of the posterior probabilities for all parameters "
               "and loci\n");
  std::fprintf(file, "# produced by the program %s %s (%s)\n", "tolvary", TOLVARY_VERSION,
               TOLVARY_WEB_ADDRESS);
  std::fprintf(file, "# written by the posterior report of Tolvary\n");
  std::fprintf(file, "#\n");
  std::fprintf(file,
               "# The HPC values are indicators whether the parametervalue is in the "
               "highest-posterior credibility set,\n");
  std::fprintf(file,
               "# a 0 means it is outside and a 1 means the value is inside the credibility "
               "set.\n");
  std::fprintf(file, "#\n");
  std::string order;
  print_param_order(order, world, n);
  std::fprintf(file, "#%s\n", order.c_str());

  const char *matrix = matrix_ordered != nullptr ? matrix_ordered : "";
  const auto matrix_len = static_cast<int64_t>(std::strlen(matrix));
  auto delta = [&](int64_t i) {
    // A position marked '0' in the matrix is written as -99, so its place in the list is kept and
    // the later widths stay in step.
    const bool closed = i < matrix_len && matrix[i] == '0';
    std::fprintf(file, "%f ", closed ? -99.0 : binwidth[i]);
  };
  std::fprintf(file, "# Delta for Theta and M ");
  for (int64_t i = 0; i < n - 1; ++i) delta(i);
  if (!rate_on && n > 0) delta(n - 1);
  std::fprintf(file, "\n");
  std::fprintf(file, "# %s\n", std::string(89, '-').c_str());
  std::fprintf(file,
               "# Locus Parameter 50%%HPC  95%%HPC parameter-value count frequency "
               "cummulative_freq priorfreq\n");
  std::fprintf(file, "# %s\n", std::string(91, '-').c_str());
}

namespace {

// Bin lines of histogram record `row`; `pooled` takes the prior densities of
// the combination, a locus evaluates its prior.
void print_histogram_lines(FILE *file, world *world, int64_t row, int64_t n, bool pooled) {
  // Walks the densities of one record, which lie end to end in a single array with one stretch of
  // bins for each position that shortcut lets through.
  bayes *b = world->bayes;
  const bayeshistogram &h = b->histograms[row];
  // Covers a record that was never filled as well as a run without parameters; nothing is written,
  // not even a blank line.
  if (h.density.empty() || n == 0) return;
  // Start of the present parameter's bins within the density array. Skipped positions do not move
  // it, so this loop has to visit and skip positions exactly as the densities were laid out.
  int64_t offset = 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t t;
    if (shortcut(i, b, &t)) continue;
    const auto kt = static_cast<size_t>(t);
    const int64_t bins = h.bins[kt];
    const double width = b->binwidth[t];
    double cumulative = 0.0;
    for (int64_t k = 0; k < bins; ++k) {
      const auto j = static_cast<size_t>(offset + k);
      // The value printed is the middle of the bin: with a minimum of 0 and a width of 0.1, bin 3
      // is shown as 0.35.
      const double mid = h.minima[kt] + (static_cast<double>(k) + 0.5) * width;
      // Density times width is the probability of the bin; adding these up gives the cumulative
      // column, which restarts for each parameter.
      const double mass = width * h.density[j];
      cumulative += mass;
      double prior = 0.0;
      // The pooled prior densities share the index of the posterior bins. For a locus, the log
      // prior is evaluated at the middle of the bin and exponentiated. Where neither is available
      // the column shows 0.
      if (pooled) {
        if (j < b->prior_density.size()) prior = b->prior_density[j];
      } else if (kt < log_prior_1.size() && log_prior_1[kt] != nullptr) {
        prior = std::exp(log_prior_1[kt](world, t, mid));
      }
      std::fprintf(file, "%li %li %c %c %f %f %f %f %f\n", static_cast<long>(row + 1),
                   static_cast<long>(t + 1), h.hpd50_set[j], h.hpd95_set[j], mid,
                   static_cast<double>(h.density[j]), mass, cumulative, prior);
    }
    // The blank line separates the blocks of two parameters.
    std::fprintf(file, "\n");
    offset += bins;
  }
}

}  // namespace

void print_locus_histogram(FILE *file, world *world, int64_t locus, int64_t n) {
  print_histogram_lines(file, world, locus, n, false);
}

// The all-loci record is found at index loci, so the number of loci doubles as the row to print.
void print_loci_histogram(FILE *file, world *world, int64_t loci, int64_t n) {
  print_histogram_lines(file, world, loci, n, true);
}

// Prints one group of rows per locus that was not skipped, the all-loci group when there are
// several loci, and below the closing rule the notes on time elements and mutation rates.
void print_bayes_estimates(FILE *file, world *world) {
  bayes *b = world->bayes;
  const int64_t loci = world->loci;
  std::fprintf(file, "\n\n\nBayesian estimates\n");
  std::fprintf(file, "==================\n\n");
  std::fprintf(file,
               "Locus Parameter        2.5%%      25.0%%    mode     75.0%%   97.5%%     median   "
               "mean\n");
  const std::string rule(83, '-');
  std::fprintf(file, "%s\n", rule.c_str());
  for (int64_t l = 0; l < loci; ++l) {
    if (bayes_locus_skipped(world, l)) continue;
    print_group_rows(file, world, l);
  }
  if (loci > 1) print_group_rows(file, world, loci);
  std::fprintf(file, "%s\n", rule.c_str());
  if (!b->sky.names.empty()) {
    const auto &bounds = world->timeelement_bounds;
    std::fprintf(file,
                 "(Sky) Sky_<parameter>_e<j>: multiplier of the parameter in time element j (element 1, "
                 "the present, is the parameter itself)\n");
    // The note describes elements of equal length and takes that length from bounds[1]; with fewer
    // than three bounds it is left out.
    if (bounds.size() >= 3)
      std::fprintf(file, "(Sky) element j covers the ages %g x (j-1) to %g x j, the last one without end\n",
                   bounds[1], bounds[1]);
    std::fprintf(file, "(Sky) prior of every multiplier: uniform in ln(multiplier) on [%g, %g]\n", timeparam_min,
                 timeparam_max);
  }

  if (b->rate_on) {
    const auto &mu = world->wopt->meanmu;
    double mean = 0.0;
    int64_t count = 0;
    for (int64_t l = 0; l < loci; ++l) {
      if (bayes_locus_skipped(world, l)) continue;
      const double u = l < static_cast<int64_t>(mu.size()) ? mu[static_cast<size_t>(l)] : 1.0;
      std::fprintf(file, "(*) Mutation rate for locus %li was set to %8.5e\n",
                   static_cast<long>(l + 1), u);
      // Running mean over the loci that were not skipped. Rates of 1e-8 and 3e-8 give 1e-8 after
      // the first and 1e-8 + 2e-8 / 2 = 2e-8 after the second.
      ++count;
      mean += (u - mean) / static_cast<double>(count);
    }
    if (loci > 1) std::fprintf(file, "(*) Average mutation rate for all loci is  %8.5e\n", mean);
  }
}

// Runs the end-of-run steps in the order their data need: final priors, combination of the loci,
// summaries, then the bayesfile, the PDF pages, the diagnosis and the text table. The printing
// steps read the histograms and do not build them, so they cannot be moved ahead of the
// combination.
void bayes_stat(world *world, data * /*data*/) {
  bayes *b = world->bayes;
  const int64_t n = b->numparams;
  const int64_t loci = world->loci;

  // Hyperpriors leave their running means as the priors of the report.
  if (b->hyper_on) {
    for (int64_t i = 0; i < n && i < static_cast<int64_t>(b->hyperpriors.size()); ++i) {
      const hyperprior &hp = b->hyperpriors[static_cast<size_t>(i)];
      // With one recorded value or none, there is no usable mean and the parameter keeps the prior
      // it had.
      if (hp.alpha_count <= 1) continue;
      b->alpha[i] = hp.alpha_mean;
      b->mean[i] = hp.pmean_mean;
      // Beta is computed from the mean and alpha assigned just above, so those come first; the
      // lognormal terms are then updated from the new set.
      b->beta[i] = find_beta_truncgamma(b->mean[i], b->alpha[i], b->min[i], b->max[i]);
      bayes_update_lognorm(b, i);
      std::printf("new prior parameter: %f %f %f\n", b->mean[i], b->alpha[i], b->beta[i]);
    }
  }

  // A single locus has nothing to combine and only needs its prior curves for plotting.
  if (loci < 2)
    calculate_plotter_priors(world);
  else
    bayes_combine_loci(world);
  timeparam_summarize(world);

  if (world->wopt->has_bayesfile && world->bayesfile != nullptr) {
    print_locus_histogram_header(world->bayesfile, b->binwidth, b->matrix_ordered, n, b->rate_on,
                                 world);
    // The loci come first and the pooled record last, in the same order as in the text table.
    for (int64_t l = 0; l < loci; ++l) {
      if (bayes_locus_skipped(world, l)) continue;
      print_locus_histogram(world->bayesfile, world, l, n);
    }
    if (loci > 1) print_loci_histogram(world->bayesfile, world, loci, n);
    std::fflush(world->bayesfile);
  }

  pdf_print_bayestable(world);
  // Each page routine returns the height it has reached, which is stored so that the next plot
  // starts from there.
  if (world->wopt->allposteriors) {
    for (int64_t l = 0; l < loci; ++l) {
      if (bayes_locus_skipped(world, l)) continue;
      pdf.page_height = pdf_locus_histogram(world, l);
    }
  }
  // With one locus and all posteriors requested, the loop above has already drawn the only
  // histogram, so the summary plot is left out.
  if (!(world->wopt->allposteriors && loci < 2)) pdf.page_height = pdf_loci_histogram(world);

  // Warnings for the POTENTIAL PROBLEMS section, from the same summaries.
  diagnose_run(world);

  if (world->outfile != nullptr) {
    print_bayes_estimates(world->outfile, world);
    std::fflush(world->outfile);
  }

  if (world->wopt->progress) bayes_print_accept(stdout, world);
}
