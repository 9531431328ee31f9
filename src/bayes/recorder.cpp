// Recording of posterior samples and the progress table of the sampling phase.
#include "foundation/buffers.h"
#include "bayes/recorder.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/convergence.h"
#include "bayes/timedep.h"
#include "config/options.h"
#include "foundation/files.h"
#include "foundation/numfmt.h"
#include "foundation/znzlib.h"
#include "sampler/bayesfactor.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

// Number of rows by which bayes_save extends the in-memory sample store each time it fills up.
constexpr long SAMPLE_GROWTH = 1000;

}  // namespace

// Chooses fewer decimals for larger values by their power of ten, cut towards zero. For 0.05 the
// logarithm is -1.3, the decade -1 and the result 5; for 250 it is 2.4, giving decade 2 and 2
// decimals. Zero and negative values end in the non-finite case.
int bayesallfile_decimals(double value) {
  // Infinity and NaN have no decade (casting theirs to long is undefined);
  // they get the widest form, as the tiniest values do.
  const double decade = std::trunc(std::log10(value));
  if (!std::isfinite(decade)) return 20;
  const long d = static_cast<long>(decade);
  if (d < -8) return 20;
  if (d <= -5) return 10;
  if (d <= -3) return 8;
  if (d <= -1) return 5;
  if (d <= 1) return 4;
  if (d == 2) return 2;
  if (d == 3) return 1;
  if (d <= 8) return 0;
  return 5;
}

// Fills one stored row from the chain's present state, then either sends it to the file or leaves
// it in memory. The row must already lie within b->samples, since nothing is resized here.
void bayes_save_parameter(world *chain, long row, long step) {
  bayes *b = chain->bayes;
  const long n = b->numparams;
  // Each row takes n + 2 doubles: with 4 parameters, row 2 starts at element 12.
  double *r = b->samples.data() + row * (n + 2);
  r[SAMPLE_LN_POST] = b->lnpgparam;
  r[SAMPLE_LN_DATA_LIKE] = current_loglike(chain);
  double *v = r + SAMPLE_VALUES;
  for (long i = 0; i < n; i++) v[i] = i < (long)chain->param0.size() ? chain->param0[i] : 0.0;
  const worldoptions *wo = chain->wopt;
  // The inheritance scalar multiplies only the first numpop values, and only in the stored row;
  // chain->param0 keeps its unscaled values.
  if (chain->locus < (long)wo->inheritance_scalars.size()) {
    const double s = wo->inheritance_scalars[chain->locus];
    if (s != 1.0)
      for (long i = 0; i < chain->numpop; i++) v[i] *= s;
  }
  // Replaces whatever was copied from param0 at the rate position, so it has to come after the
  // copy loop.
  if (b->rate_on) v[b->numpop2] = locus_rate(chain);
  if (wo->has_bayesmdimfile) {
    // No rows stay in memory: the convergence check keeps running values.
    convergence_sample(chain, v);
    print_bayes_tofile(chain->bayesmdimfile, r, b, chain, b->allfile_interval, chain->locus, chain->rep, step);
  } else {
    // A run with the file reads its multipliers back from it.
    timeparam_record_sample(chain);
  }
}

// With a bayesallfile, row 0 is a scratch row that each sample overwrites, and samples_used stays
// as it is. Without one, the sample goes to the next unused row.
void bayes_save(world *chain, long step) {
  bayes *b = chain->bayes;
  const long n = b->numparams;
  if (chain->wopt->has_bayesmdimfile) {
    bayes_save_parameter(chain, 0, step);
    return;
  }
  const long k = b->samples_used;
  bayes_save_parameter(chain, k, step);
  // Growing after the write keeps one unused row ready for the next call, which writes before it
  // checks. With 1000 rows allocated, storing row 999 extends the store to 2000. The first call
  // therefore relies on a row being there already, and pointers into samples do not outlive the
  // resize.
  if (k + 1 >= b->samples_allocated) {
    b->samples_allocated += SAMPLE_GROWTH;
    b->samples.resize(b->samples_allocated * (n + 2), 0.0);
  }
  b->samples_used = k + 1;
}

void bayesallfile_line(std::string &line, const double *row, bayes *b, world *chain, long locus,
                       long replicate, long step) {
  line.clear();
  const double ln_post = row[SAMPLE_LN_POST], ln_data = row[SAMPLE_LN_DATA_LIKE];
  // The number of intervals is one less than the time entries in use; a chain without treetimes
  // reports 0.
  const long intervals = chain->treetimes ? chain->treetimes->used - 1 : 0;
  append_long(line, step);
  line += '\t';
  append_long(line, locus + 1);
  line += '\t';
  append_long(line, replicate + 1);
  // The third number is the posterior entry minus the data likelihood, derived here because the
  // row stores only the first two.
  for (const double x : {ln_post, ln_data, ln_post - ln_data, chain->lnprior}) {
    line += '\t';
    append_fixed(line, x, 6);
  }
  line += '\t';
  append_long(line, intervals);
  line += '\t';
  append_fixed(line, chain_treelength(chain), 6);
  const long n = b->numparams;
  // The loop ends before any position behind the migration block and the rate; with speciation,
  // print_species_record is called for its own part of the line.
  const long last = std::min(n, b->numpop2 + b->rate_on);
  // Positions sharing a value are written once; the marks are the record's,
  // so a line allocates nothing.
  b->allfile_written.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
  const double *v = row + SAMPLE_VALUES;
  for (long k = 0; k < last; k++) {
    const long t = b->map[k].target;
    // Fixed positions leave no column. Of several positions with one target, the first writes the
    // value and marks it, so the number of columns depends on the map and not on the sampled
    // values.
    if (t == BAYES_FIXED || b->allfile_written[t]) continue;
    b->allfile_written[t] = 1;
    // Values below 1e-15, negative ones included, become a bare 0 and never reach the choice of
    // decimals.
    if (v[t] < 1e-15) {
      line += "\t0";
    } else {
      line += '\t';
      append_fixed(line, v[t], bayesallfile_decimals(v[t]));
    }
  }
  if (chain->has_speciation) print_species_record(line, chain);
  timeparam_line_values(line, chain);
  if (b->run_options != nullptr) print_marginal_like(line, chain, b->run_options);
  line += '\n';
}

std::string bayesallfile_line(const double *row, bayes *b, world *chain, long locus, long replicate,
                              long step) {
  std::string line;
  bayesallfile_line(line, row, b, chain, locus, replicate, step);
  return line;
}

void print_bayes_tofile(znzfile *file, double *row, bayes *b, world *chain, long interval, long locus,
                        long replicate, long step) {
  if (locus >= (long)b->allfile_counts.size()) b->allfile_counts.resize(locus + 1, 0);
  // The count is kept per locus and rises for samples that are not written too. With an interval
  // of 10, the 10th, 20th and 30th sample of a locus go out.
  const long count = ++b->allfile_counts[locus];
  // Guards the remainder below against division by zero; an interval of 0 or less writes each
  // sample.
  if (interval <= 0) interval = 1;
  if (count % interval != 0) return;
  // The line is built in the record's buffer and goes out in one write.
  std::string &line = b->allfile_line;
  bayesallfile_line(line, row, b, chain, locus, replicate, step);
  // Done for the first line only: twice its length is kept as the line size.
  if (!b->allfile_started) {
    b->allfile_started = 1;
    b->allfile_linesize = 2 * (long)line.size();
  }
  // A null file skips the write although the line has been built. A short write counts as a
  // failure, and the file name falls back to a fixed word when no options are attached.
  if (file != nullptr && znzwrite(line.data(), 1, line.size(), file) != static_cast<long>(line.size())) {
    const char *reason = znzerror(file);
    write_failed(b->run_options != nullptr ? b->run_options->bayesallfile_name : "bayesallfile",
                 reason != nullptr ? reason : "the write did not complete");
  }
}

