// The bayesallfile: every recorded parameter sample of a run as one
// tab-separated line behind a header that names the columns and describes the
// model. Written while the run samples, read back into the per-locus
// posterior histograms after the run, summarised again by a read-summary run
// and counted (and cleaned of a torn last line) by a recovery run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct world;
struct options;
struct data;
struct znzfile;

// Writes the header (comments, model block, column names) in one write.
void print_bayes_mdimfileheader(znzfile *file, long interval, world *w, data *d);

// Replicates per locus as the file records them: 1 when replicates are off,
// else the replicate count, or the number of long chains when it is 0.
long number_replicates(world *w);
long number_replicates2(options *o);

// What the header of a bayesallfile says about the run that wrote it.
struct allfile_model {
  std::string custom;   // "#$ Model=" line
  std::string custom2;  // "#$ Mode2=" line
  long loci = 0, numpop = 0, numpop2 = 0, replicate = 0, replicatenum = 0;
  int usem = 1;
  std::vector<std::string> popnames;
  long columns = 0;  // fields of the column-names line ("Steps\t...")
  long lines = 0;    // lines of the header, the column-names line included
};
// Reads the header of a bayesallfile, from its first line to its
// column-names line, into `model`. Returns an empty text when the header is
// whole and consistent, else what is wrong with it, naming the line: an
// empty file, no model block, a model block or header cut short, a model
// line whose numbers do not fit together. Reads nothing else and ends
// nothing, so a damaged file can be fed to it in any form.
std::string read_allfile_model(znzfile *file, allfile_model &model);

// Reads the model block ("#$ begin" ... "#$ end") into the chain, the
// options and the data record. A header that read_allfile_model rejects is
// a user error naming the file (`name`) and the line.
void read_from_bayesmdim_minimal_info(znzfile *file, world *w, options *o, data *d,
                                      const std::string &name);

// Recovery check of an interrupted run: counts the lines per locus and
// replicate into `counts`, returns 1 when some pair is unfinished (then the
// chain's bayesallfile is open for writing behind the kept lines), else 0
// (then it is open for reading).
long checking_bayesallfile(world *w, options *o, data *d, std::vector<std::vector<long>> &counts);

// A resumed locus-replicate pair of a recovery run (a pair whose lines the
// recovery check counted): true when `o` holds a count above 0 for it.
bool is_resumed_pair(const options *o, long locus, long replicate);
// Seed of the random stream of a resumed pair, derived from the run's seed,
// the locus, the replicate and the first step it samples, so the resumed
// chain draws anew instead of replaying the interrupted run's draws.
uint32_t resumed_stream_seed(long seed, long locus, long replicate, long step);
// Puts the parameter values of the pair's last recorded line into the
// chain's start values, and its time-dependent multipliers into the chain's
// (a value outside its prior or not finite keeps the start value), so the
// resumed chain starts where the interrupted one was.
void resume_parameters(world *w, options *o, long locus, long replicate);
// Restores the running marginal-likelihood estimates of the locus from the
// pair's last line (the heated chains' means and the harmonic mean, as
// `samples` samples), so the first resumed line continues them.
void resume_marginal_likelihood(world *w, options *o, long locus, long replicate, long samples);

// Reads the sample lines of the files in `names` into the per-locus
// histograms and means (`file` is not used; each name is opened here).
// Lines that cannot be samples (cut short, the wrong number of columns, a
// locus outside the header's) are left out with a warning naming the line,
// and loci or replicates with fewer samples than the others, or none, are
// named in a warning that also goes into the report's stored warnings.
void read_bayes_fromfile(znzfile *file, world *w, options *o, std::vector<std::string> &names,
                         long count);

// Prior bounds of every parameter position into `min` and `max` (numparams
// entries each); returns the number of histogram bins over all positions.
long get_fullbinsum(double *min, double *max, world *w, options *o);

// One line of a znzfile of any length, without its newline. Returns 1 for a
// line ended by a newline, 2 for characters cut off by the end of the
// stream (a torn last line), 0 at the end of the stream.
int read_allfile_line(znzfile *file, std::string &line);

// Samples that `lines` lines of one locus-replicate pair stand for: each line
// is every interval-th sample, so the recovery run can compare them with the
// sampling steps of a replicate and continue after them.
long allfile_samples_of_lines(long lines, long interval);
