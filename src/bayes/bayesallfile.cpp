// The bayesallfile: header, model block, recovery check and reading the
// samples back into the per-locus histograms.
#include "foundation/buffers.h"
#include "bayes/bayesallfile.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/histogram.h"
#include "bayes/reporter.h"
#include "bayes/timedep.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/paramvector.h"
#include "foundation/version.h"
#include "foundation/znzlib.h"
#include "sampler/bayesfactor.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

constexpr const char *TRACER_WEB_ADDRESS = "http://tree.bio.ed.ac.uk/software/tracer/";
constexpr const char *MODEL_RULE =
    "#$ ------------------------------------------------------------------ \n";

// A recovered file already carries its header; the run writes none again.
const znzfile *header_already_written = nullptr;

// Number of per-chain marginal-likelihood columns. The header writer and the resume code both take
// it from here, so the columns written and the columns looked up agree. Without heating it is 1;
// with heating it is at least 1 and is capped at bfchains when that is positive, because the
// stored means have bfchains slots per locus.
long chains_of_marginal(const world *w, const options *o) {
  if (o == nullptr || !o->heating) return 1;
  long n = o->heated_chains < 1 ? 1 : o->heated_chains;
  if (w->bfchains > 0 && n > w->bfchains) n = w->bfchains;
  return n;
}

// Blank lines, '#' comments and the column-name line, which starts with "Steps", are not samples.
bool is_sample_line(const std::string &line) {
  return !line.empty() && line[0] != '#' && line[0] != 'S';
}

// Tab-separated fields of one line (pointers into the line, which is cut at
// every tab).
void split_fields(std::string &line, std::vector<char *> &fields) {
  fields.clear();
  char *p = line.data();
  fields.push_back(p);
  for (char *q = p; *q != '\0'; ++q)
    if (*q == '\t') {
      *q = '\0';
      // Empty fields are kept, so "a\t\tb" gives three fields and later columns hold their index.
      // The pointers stay valid as long as the caller leaves the string alone; reading the next
      // line into it ends their life.
      fields.push_back(q + 1);
    }
  // A line written on Windows may end in CR.
  if (!fields.empty()) {
    char *last = fields.back();
    const size_t len = std::strlen(last);
    if (len > 0 && last[len - 1] == '\r') last[len - 1] = '\0';
  }
}

void strip_line_end(std::string &text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

int compressed_name(const std::string &name) {
  const size_t dot = name.find_last_of('.');
  return dot != std::string::npos && name.compare(dot, 3, ".gz") == 0 ? 1 : 0;
}

// The option forces compression; otherwise the file name decides. Reading, checking and rewriting
// the file go through this one function, so they agree on the format.
int file_compression(const options *o) {
  return o->bayesallfile_gz ? 1 : compressed_name(o->bayesallfile_name);
}

// Per-locus accumulators while the samples are read back.
struct locus_reader {
  // Turns true at the locus's first accepted sample line, which is also when the two vectors get
  // their size; until then they are empty and must not be indexed.
  bool present = false;
  std::vector<long> count;    // samples per value position
  std::vector<long> counted;  // of those, in the histogram
};

// One value x of value position t of a locus: count, running mean and bin.
void take_value(bayes *b, bayeshistogram &h, locus_reader &r, const std::vector<int64_t> &offset,
                long t, double x) {
  const auto k = static_cast<size_t>(t);
  // Infinite and NaN values are dropped before anything is counted; one of them would turn the
  // running mean into a non-number for good.
  if (!std::isfinite(x)) return;
  ess_add(&h.trace, t, x, nullptr, nullptr);
  r.count[k] += 1;
  // Incremental mean, which needs the count already raised: values 2 and 4 give 2, then 2 + (4 -
  // 2) / 2 = 3.
  h.post_mean[k] += (x - h.post_mean[k]) / static_cast<double>(r.count[k]);
  // A value beyond the upper bound has already entered the trace, the count and the mean; it is
  // left out of the bins. That is why counted can be smaller than count, and why the density is
  // scaled by counted. The 1e-6 allows for rounding in the printed number.
  if (x > b->max[t] + 1e-6) {
    warning("above upper bound: %f\n", x);
    return;
  }
  h.minima[k] = b->min[t];
  h.maxima[k] = b->max[t];
  const int64_t bins = h.bins[k];
  if (bins <= 0) return;
  // With min 0, width 0.5 and 10 bins, x = 1.3 gives q = 2.6 and bin 2, while x = 5.0 gives q = 10
  // and is put into the last bin, 9. Values at or below min go to bin 0. The comparison is done in
  // double before the cast, so a huge q is not converted to an integer.
  const double q = (x - b->min[t]) / b->binwidth[t];
  int64_t bin = 0;
  if (q > 0.0) bin = q >= static_cast<double>(bins) ? bins - 1 : static_cast<int64_t>(q);
  // The bins hold plain counts at this stage; read_bayes_fromfile divides them into a density once
  // the files are read.
  h.density[static_cast<size_t>(offset[k] + bin)] += 1.0f;
  r.counted[k] += 1;
}

}  // namespace

// Returns 1 for a line ended by a newline, 2 for text that stops at the end of the file without
// one, and 0 when nothing is left. Callers use 2 to recognise a line cut off in the middle of
// writing. The newline is not stored, but a CR before it is.
int read_allfile_line(znzfile *file, std::string &line) {
  line.clear();
  for (;;) {
    const int c = znzgetc(file);
    if (c < 0) return line.empty() ? 0 : 2;
    if (c == '\n') return 1;
    line.push_back(static_cast<char>(c));
  }
}

// Each line stands for interval samples: 25 lines at interval 10 count as 250. An interval of zero
// or less counts as 1.
long allfile_samples_of_lines(long lines, long interval) {
  return lines * (interval > 0 ? interval : 1);
}

// An explicit replicate number wins; otherwise each long chain counts as a replicate. The result
// is at least 1, also without worker options, so it can be used as a size.
long number_replicates(world *w) {
  const worldoptions *wo = w->wopt;
  if (wo == nullptr || !wo->replicate) return 1;
  if (wo->replicatenum > 0) return wo->replicatenum;
  return wo->lchains > 0 ? wo->lchains : 1;
}

// Same rule as number_replicates, but from the options. After a file header has been read into the
// options this yields the header's count, which then sizes the per-replicate tables.
long number_replicates2(options *o) {
  if (!o->replicate) return 1;
  if (o->replicate_count > 0) return o->replicate_count;
  return o->long_chains > 0 ? o->long_chains : 1;
}

// Copies the bounds of all parameters into min and max, which must have room for numparams values,
// and returns the bin total of the first locus, or 0 before the histograms exist.
long get_fullbinsum(double *min, double *max, world *w, options *o) {
  (void)o;
  bayes *b = w->bayes;
  for (long i = 0; i < b->numparams; ++i) {
    min[i] = b->min[i];
    max[i] = b->max[i];
  }
  if (b->histograms.empty()) return 0;
  return static_cast<long>(b->histograms[0].total_bins);
}

// The layout written here is a contract with read_allfile_model: begin line, Model, Mode2, the six
// numbers, one line per population, end line, then the column names. A change to the order or to a
// prefix must be made in both places. Nothing is written for a null file or for a handle whose
// file already has its header.
void print_bayes_mdimfileheader(znzfile *file, long interval, world *w, data *d) {
  if (file == nullptr || file == header_already_written) return;
  bayes *b = w->bayes;
  options *o = b != nullptr ? b->run_options : nullptr;
  const worldoptions *wo = w->wopt;
  const long numpop = w->numpop;
  const long numpop2 = w->numpop2;
  const int usem = wo->usem;
  std::string text;
  text.reserve(4096);
  appendf(text, "# Tolvary %s\n", TOLVARY_VERSION);
  text += "# Raw results from Bayesian inference: these values can be used to generate\n";
  text += "# joint posterior distribution of any parameter combination\n";
  text += "# Writing information on parameters (Thetas, M or xNm)\n";
  appendf(text, "# every %li parameter-steps\n", interval + 1);
  text += "# \n";
  for (const char *name : {"Steps", "Locus", "Replicates", "log(Posterior)", "log(prob(D|G))",
                           "log(prob(G|Model))", "log(prob(Model))", "Sum of time intervals on G",
                           "Total tree length of G"})
    appendf(text, "# --  %s\n", name);
  if (b != nullptr) print_param_order(text, w, b->numparams);
  text += "# \n";
  if (o != nullptr) print_marginal_order(text, w, o);
  text += "# \n";
  text += MODEL_RULE;
  text += "#$ begin  [do not change this content]\n";
  appendf(text, "#$ Model=%s\n", wo->custm.c_str());
  appendf(text, "#$ Mode2=%s\n", wo->custm2.c_str());
  const long replicate_flag = wo->replicate ? 1 : 0;
  // The same six numbers in the same order as the reader's sscanf: loci, populations, populations
  // squared, replicate flag, replicate count and the M flag.
  appendf(text, "#$ %li %li %li %li %li %i\n", w->loci, numpop, numpop2, replicate_flag,
          o != nullptr ? number_replicates2(o) : number_replicates(w), usem);
  for (long p = 0; p < numpop; ++p) {
    std::string name = d != nullptr && p < static_cast<long>(d->popnames.size()) ? d->popnames[p] : "";
    // The reader takes the first word; a population without a name keeps a
    // placeholder so the lines stay one per population.
    if (name.empty()) name = "pop" + std::to_string(p + 1);
    appendf(text, "#$ %s\n", name.c_str());
  }
  text += "#$ end\n";
  text += MODEL_RULE;
  text += "# \n";
  text += "# remove the lines above and including @@@@@, this allows to use\n";
  appendf(text, "# Tracer (%s) to inspect\n", TRACER_WEB_ADDRESS);
  text += "# this file. But be aware that the Tracer program (October 2006)\n";
  text += "# only works with single-locus, single-replicate files\n";
  text += "# scripts/split-bayesallfile in the Tolvary source tree splits this file\n";
  text += "# into single-locus, single-replicate files that Tracer reads\n";
  text += "# @@@@@@@@\n";

  text += "Steps\tLocus\tReplicate\tlnPost\tlnDataL\tlnPrbGParam\tlnPrior\ttreeintervals\ttreelength";
  if (b != nullptr) {
    // Several positions can share one target, and a target gets a single column. If positions 0
    // and 1 both map to 0, Theta_1 is printed once. resume_parameters keeps a similar table to
    // walk the columns in the same order.
    std::vector<char> named(static_cast<size_t>(b->numparams > 0 ? b->numparams : 1), 0);
    for (long i = 0; i < numpop2; ++i) {
      long t;
      if (shortcut(i, b, &t)) continue;
      if (t < 0 || t >= b->numparams || named[static_cast<size_t>(t)]) continue;
      named[static_cast<size_t>(t)] = 1;
      if (t < numpop) {
        appendf(text, "\t%s_%li", "Theta", t + 1);
      } else {
        long from, to;
        m2mm(t, numpop, &from, &to);
        appendf(text, "\t%s_%li_%li", usem ? "M" : "xNm", from + 1, to + 1);
      }
    }
    if (b->rate_on) appendf(text, "\t%s", "murate");
  }
  // Every event gets its D and S column, whether or not the map estimates them separately. Readers
  // therefore step over two columns per event.
  if (w->has_speciation && w->species != nullptr)
    for (long k = 0; k < w->nspecies; ++k) {
      appendf(text, "\t%s_%li_%li", "D", w->species[k].from + 1, w->species[k].to + 1);
      appendf(text, "\t%s_%li_%li", "S", w->species[k].from + 1, w->species[k].to + 1);
    }
  if (b != nullptr) timeparam_header(text, w);
  // The marginal-likelihood block closes the line: one column per chain, the thermodynamic value,
  // then the harmonic mean as the very last column. The resume code finds this block by counting
  // back from the end.
  if (o != nullptr && o->heating) {
    const long n = chains_of_marginal(w, o);
    for (long c = 0; c < n; ++c) appendf(text, "\tmL_%f", c < MAXHEAT ? o->heat[c] : 1.0);
    text += "\tmL_thermo";
  }
  text += "\tmL_harmonic\n";
  // One write: the header is the file's first block, whatever its length.
  znzwrite(text.data(), 1, text.size(), file);
}

namespace {

// Bounds of a header's model line (a summary of a million locus-replicate
// pairs takes about 2.4 GB).
constexpr long allfile_max_loci = 1000000;
constexpr long allfile_max_replicates = 10000;
constexpr long allfile_max_pairs = 1000000;
constexpr long allfile_max_populations = 1000;

std::string at_line(long n, const std::string &what) { return "line " + std::to_string(n) + ": " + what; }

// Searching backwards from position 0 can match only at the start of the text, so this is a prefix
// test that does not scan the rest.
bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Returns an empty string on success and otherwise a message naming the line and the problem; the
// caller decides whether to stop. m is reset first, and on failure it may be partly filled. On
// success the file stands just behind the column names, at the first sample.
std::string read_allfile_model(znzfile *file, allfile_model &m) {
  m = allfile_model{};
  std::string line;
  // A reference into m, so the line count stays right in the result and in each message without
  // being copied at every return.
  long &n = m.lines;
  int state = 0;
  // Reads one line and strips a trailing CR. At the end of the file state is 0, the line is empty
  // and the count stays put, so messages can tell "cut off" from "wrong content".
  auto next = [&]() {
    state = read_allfile_line(file, line);
    if (state != 0) ++n;
    strip_line_end(line);
    return state;
  };
  const char *lost =
      "the file has no model block (\"#$ begin\" ... \"#$ end\"): it was not written by this program or its "
      "header is lost";
  // Skips the free-text header until the begin line. The ruler lines also start with "#$" but lack
  // the word "begin", so they are passed over. A non-empty line without '#' means the header is
  // over and the block was not found.
  for (;;) {
    if (next() == 0) return n == 0 ? std::string("the file is empty") : std::string(lost);
    if (starts_with(line, "#$") && line.find("begin") != std::string::npos) break;
    if (!line.empty() && line[0] != '#') return at_line(n, std::string(lost) + " (the header ends here)");
  }
  auto cut = [&]() { return "the file ends after line " + std::to_string(n) + ", inside the model block of its header"; };
  if (next() == 0 || !starts_with(line, "#$ Model=")) return state == 0 ? cut() : at_line(n, "\"#$ Model=\" expected");
  // The prefix "#$ Model=" is 9 characters long, as is "#$ Mode2=" below; what follows is taken
  // unchanged, spaces included.
  m.custom = line.substr(9);
  if (next() == 0 || !starts_with(line, "#$ Mode2=")) return state == 0 ? cut() : at_line(n, "\"#$ Mode2=\" expected");
  m.custom2 = line.substr(9);
  if (next() == 0) return cut();
  const std::string model_line = line;
  int used = 0;
  long usem = 0;
  // %n stores how many characters the six numbers took, counted from offset 3, so the search
  // starts right behind the last one. For "#$ 10 2 4 0 1 1" used is 12 and the search starts at
  // 15, the end of the line. A last number of 1.5 would leave ".5" behind and be refused.
  if (!starts_with(line, "#$ ") ||
      std::sscanf(line.c_str() + 3, "%ld %ld %ld %ld %ld %ld%n", &m.loci, &m.numpop, &m.numpop2, &m.replicate,
                  &m.replicatenum, &usem, &used) != 6 ||
      line.find_first_not_of(" \t", 3 + static_cast<size_t>(used)) != std::string::npos)
    return at_line(n, "the model line \"" + model_line +
                          "\" must hold six whole numbers: loci, populations, populations squared, "
                          "replicates 0 or 1, number of replicates, M 0 or 1");
  // The first check that fails supplies the message, and the order matters. The square is computed
  // with overflow detection, so a huge population count cannot wrap to a matching value. Loci
  // times replicates is formed only after both factors have passed their own limits, which keeps
  // the product at or below 1e10.
  std::string wrong;
  long square = 0;
  if (m.loci < 1)
    wrong = "the number of loci must be at least 1";
  else if (m.numpop < 1)
    wrong = "the number of populations must be at least 1";
  else if (__builtin_mul_overflow(m.numpop, m.numpop, &square) || square != m.numpop2)
    wrong = "the third number must be the square of the number of populations";
  else if (m.replicate != 0 && m.replicate != 1)
    wrong = "the replicate flag must be 0 or 1";
  else if (m.replicatenum < 1 || (m.replicate == 0 && m.replicatenum != 1))
    wrong = "the number of replicates must be at least 1, and 1 without replicates";
  else if (usem != 0 && usem != 1)
    wrong = "the last number must be 0 (xNm) or 1 (M)";
  // A summary keeps tables per locus, replicate and parameter: numbers far
  // past any run's would only exhaust the memory.
  else if (m.loci > allfile_max_loci || m.replicatenum > allfile_max_replicates ||
           m.loci * m.replicatenum > allfile_max_pairs || m.numpop > allfile_max_populations)
    wrong = "more loci (at most " + std::to_string(allfile_max_loci) + "), replicates (at most " +
            std::to_string(allfile_max_replicates) + "), loci times replicates (at most " +
            std::to_string(allfile_max_pairs) + ") or populations (at most " +
            std::to_string(allfile_max_populations) + ") than a summary can hold";
  if (!wrong.empty()) return at_line(n, "the model line \"" + model_line + "\" does not fit together: " + wrong);
  m.usem = static_cast<int>(usem);
  // One line per population: the count is bounded by the file itself.
  for (long p = 0; p < m.numpop; ++p) {
    if (next() == 0) return cut();
    // An end line at this place means the block has fewer names than the model line claims. The
    // loop index p is the number of names read so far, which the message reports.
    if (starts_with(line, "#$ end") || !starts_with(line, "#$ "))
      return at_line(n, "the model line names " + std::to_string(m.numpop) + " populations, the block " +
                            std::to_string(p));
    // Only the first word is kept, so "#$ New York" gives "New". Words longer than 1023 characters
    // are cut to that length.
    const std::string rest = line.substr(3);
    std::string word = rest.substr(0, rest.find_first_of(" \t"));
    if (word.size() > 1023) word.resize(1023);
    m.popnames.push_back(word);
  }
  if (next() == 0) return cut();
  if (!starts_with(line, "#$ end"))
    return at_line(n, "\"#$ end\" expected after the " + std::to_string(m.numpop) + " population names");
  // Comments and blank lines may stand between the model block and the column names. A sample
  // before the names is an error, because the column count could not be known for it.
  for (;;) {
    if (next() == 0)
      return "the file ends after line " + std::to_string(n) + ", in its header before the column names (\"Steps ...\")";
    if (starts_with(line, "Steps\t")) break;
    if (!line.empty() && line[0] != '#')
      return at_line(n, "a sample line before the column names (\"Steps ...\")");
  }
  // Column names without a closing newline may have lost columns, so they are refused even if
  // enough fields are left.
  if (state == 2) return at_line(n, "the header is cut short in its column names");
  // Splitting cuts the line at its tabs; that is fine here because only the number of fields is
  // used afterwards.
  std::vector<char *> fields;
  split_fields(line, fields);
  m.columns = static_cast<long>(fields.size());
  // Steps .. tree length, one parameter at least, the harmonic mean.
  if (m.columns < 11) return at_line(n, "the column names miss the parameters");
  return std::string();
}

// Makes the file's header the authority: loci, populations, connection matrices, replicates and
// the M flag in world, options and data are overwritten with it. Tables sized from these numbers
// must be built after this call. A header that cannot be read ends in a user error before anything
// is changed.
void read_from_bayesmdim_minimal_info(znzfile *file, world *w, options *o, data *d, const std::string &name) {
  allfile_model m;
  const std::string problem = read_allfile_model(file, m);
  if (!problem.empty()) usererror("bayesallfile %s, %s\n", name.c_str(), problem.c_str());
  std::printf("%i>>>>>>> read from bayesallfile <<<<<<<<<<<<<<<<<<<<<<\n", 0);
  o->connection_matrix = m.custom;
  std::printf("%i> custom       = %s\n", 0, o->connection_matrix.c_str());
  o->connection_matrix_ordered = m.custom2;
  std::printf("%i> custom2      = %s\n", 0, o->connection_matrix_ordered.c_str());
  w->loci = m.loci;
  w->numpop = m.numpop;
  w->numpop2 = m.numpop2;
  o->replicate_count = m.replicatenum;
  std::printf("%i> loci         = %li\n", 0, m.loci);
  std::printf("%i> numpop       = %li\n", 0, m.numpop);
  std::printf("%i> numpop^2     = %li\n", 0, m.numpop2);
  std::printf("%i> replicate    = %li\n", 0, m.replicate);
  std::printf("%i> replicatenum = %li\n", 0, m.replicatenum);
  std::printf("%i> use_M        = %li\n", 0, static_cast<long>(m.usem));
  d->numpop = m.numpop;
  o->relabelled_numpop = m.numpop;
  o->replicate = static_cast<int>(m.replicate);
  o->use_M = m.usem;
  d->popnames = m.popnames;
  d->loci = m.loci;
  // Rates already given for the first loci are kept and loci beyond them get 1.0; a list longer
  // than the header's locus count is shortened.
  o->mutation_rates.resize(static_cast<size_t>(m.loci), 1.0);
  o->mutation_rates_count = m.loci;
  d->skiploci.assign(static_cast<size_t>(m.loci + 1), 0);
  std::printf("%i>>>>>>> end read from bayesallfile <<<<<<<<<<<<<<<<<<\n", 0);
}

// Counts the recorded samples per locus and replicate into counts, keeps each pair's last whole
// line for resuming, and leaves w->bayesmdimfile open. Returns 1 when some pair still needs
// samples and 0 otherwise. The file is read once for its header, once for the counts and, if the
// run must go on or the last line is torn, once more for a clean copy.
long checking_bayesallfile(world *w, options *o, data *d, std::vector<std::vector<long>> &counts) {
  const std::string name = o->bayesallfile_name;
  const int gz = file_compression(o);
  Xznzclose(&w->bayesmdimfile);
  // The mark compares handles by address, and the old handle has just been closed; a leftover
  // value could match a file opened later.
  header_already_written = nullptr;
  // Cleared so that the message below reports this open and not an earlier failure.
  errno = 0;
  znzfile *in = znzopen(name.c_str(), "r", gz);
  // recover=YES continues from the file; without it there is nothing to do.
  if (in == nullptr)
    usererror("Cannot read the bayesallfile %s (%s): recover=YES continues a run from its bayesallfile\n",
              name.c_str(), errno != 0 ? std::strerror(errno) : "cannot open it");
  read_from_bayesmdim_minimal_info(in, w, o, d, name);
  Xznzclose(&in);

  // Taken after the header was read, so the tables follow the file's numbers and not the run's
  // settings.
  const long loci = w->loci > 0 ? w->loci : 1;
  const long reps = number_replicates2(o);
  std::vector<std::vector<long>> lines(static_cast<size_t>(loci),
                                       std::vector<long>(static_cast<size_t>(reps), 0));
  o->recover_last_lines.assign(static_cast<size_t>(loci),
                               std::vector<std::string>(static_cast<size_t>(reps)));
  // Only whole lines count: the line a killed run was writing when it
  // stopped is cut short, and its last value would be read as a wrong number.
  auto pair_of = [&](std::string &line, long *locus, long *rep) {
    // The number before the first tab is the step, so "100\t2\t1\t..." gives locus 2, replicate 1.
    // Both numbers must be followed by a tab. Numbers in the file start at 1, hence the range test
    // here and the -1 where the tables are indexed.
    const char *p = std::strchr(line.c_str(), '\t');
    if (p == nullptr) return false;
    char *end;
    *locus = std::strtol(p + 1, &end, 10);
    if (*end != '\t') return false;
    *rep = std::strtol(end + 1, &end, 10);
    if (*end != '\t') return false;
    return *locus >= 1 && *locus <= loci && *rep >= 1 && *rep <= reps;
  };
  bool header = false;
  bool torn = false;
  in = znzopen(name.c_str(), "r", gz);
  if (in == nullptr) SIG_ERROR("Could not open zipped bayesallfile");
  std::string line;
  int state;
  while ((state = read_allfile_line(in, line)) != 0) {
    if (state == 2) {
      torn = true;
      break;
    }
    // Remembers that the column names were found as a whole line; this later decides whether the
    // rewritten file counts as having a header.
    if (!line.empty() && line[0] == 'S') header = true;
    if (!is_sample_line(line)) continue;
    long locus, rep;
    if (pair_of(line, &locus, &rep)) {
      lines[static_cast<size_t>(locus - 1)][static_cast<size_t>(rep - 1)] += 1;
      // Each line overwrites the one before, so what remains is the pair's latest whole line, the
      // state resume_parameters starts from.
      o->recover_last_lines[static_cast<size_t>(locus - 1)][static_cast<size_t>(rep - 1)] = line;
    }
  }
  Xznzclose(&in);

  const long interval = o->bayes_allfile_interval > 0 ? o->bayes_allfile_interval : 1;
  const long needed = o->long_sample - 1;
  std::printf("Checking bayesallfile, to find last loci and replicates worked on\n");
  bool unfinished = false;
  counts.assign(static_cast<size_t>(loci), std::vector<long>(static_cast<size_t>(reps), 0));
  for (long l = 0; l < loci; ++l) {
    for (long r = 0; r < reps; ++r) {
      const long n = lines[static_cast<size_t>(l)][static_cast<size_t>(r)];
      std::printf("%5li ", n);
      // With an interval above 1 a finished replicate has only every
      // interval-th sample, so lines are compared as the samples they stand
      // for; the run continues after them.
      long samples = allfile_samples_of_lines(n, interval);
      // With needed = 1004 and interval 10, whole is 100: 100 lines stand for 1000 samples, yet no
      // further line was due, so the count is raised to 1004 and the pair is finished. 40 lines
      // give 400 and leave it unfinished. If the interval exceeds needed, whole is 0, and without
      // the second test a pair with no lines would pass as done.
      const long whole = needed / interval;
      if (n >= whole && whole >= 1) samples = std::max(samples, needed);
      counts[static_cast<size_t>(l)][static_cast<size_t>(r)] = samples;
      if (samples < needed) unfinished = true;
    }
    std::printf("\n");
  }
  std::printf("\n");

  // Nothing has to be added, so the file is opened for reading only and marked as having its
  // header.
  if (!unfinished && !torn) {
    w->bayesmdimfile = znzopen(name.c_str(), "r", gz);
    if (w->bayesmdimfile == nullptr) SIG_ERROR("Could not open zipped bayesallfile");
    header_already_written = w->bayesmdimfile;
    return 0;
  }
  // Rewrite the whole lines into a new file and continue writing there: a
  // gzip stream cut off by a killed run cannot be extended, and a torn last
  // line must not be read back. The old file stays until the copy is whole.
  const std::string fresh = name + ".recovering";
  znzfile *out = znzopen(fresh.c_str(), "w", gz);
  if (out == nullptr) SIG_ERROR("Could not open zipped bayesallfile");
  in = znzopen(name.c_str(), "r", gz);
  if (in == nullptr) SIG_ERROR("Could not open zipped bayesallfile");
  // The copy replaces the old file only when every line of it is on disk: a
  // copy cut short by a full disk would lose the samples the run is resumed
  // for.
  auto copy_failed = [&](const char *reason) {
    const std::string why = reason != nullptr ? reason : "the write did not complete";
    Xznzclose(&in);
    Xznzclose(&out);
    std::remove(fresh.c_str());
    write_failed(fresh, why.c_str(), ("The recovery stops; the bayesallfile " + name + " is left as it was.").c_str());
  };
  // Stops at the end of the file or at a line without a newline, which drops the torn tail. The
  // newline is put back because the line reader removes it, and a write shorter than the line
  // counts as failure.
  while ((state = read_allfile_line(in, line)) == 1) {
    line.push_back('\n');
    if (znzwrite(line.data(), 1, line.size(), out) != static_cast<long>(line.size())) copy_failed(znzerror(out));
  }
  // Buffered data can still fail to reach the disk, so the flush and the error state are checked
  // before the rename gives up the old file.
  if (znzflush(out) != 0 || znzerror(out) != nullptr) copy_failed(znzerror(out));
  Xznzclose(&in);
  if (std::rename(fresh.c_str(), name.c_str()) != 0) {
    // Saved at once, because closing and removing files can change errno before it is reported.
    const int err = errno;
    Xznzclose(&out);
    std::remove(fresh.c_str());
    write_failed(name, err);
  }
  // The copy stays open across the rename, so the run appends behind the copied lines. The world
  // now owns the handle.
  w->bayesmdimfile = out;
  if (header) header_already_written = out;
  // A file with a torn tail but enough samples everywhere still returns 0; it was rewritten just
  // to drop the tail.
  return unfinished ? 1 : 0;
}

// Locus and replicate count from 0 here, unlike in the file. A pair is resumed only if recovery is
// on and at least one sample was recorded; a pair outside the table is treated as new.
bool is_resumed_pair(const options *o, long locus, long replicate) {
  if (!o->recover || locus < 0 || replicate < 0) return false;
  if (locus >= static_cast<long>(o->recover_counts.size())) return false;
  const auto &row = o->recover_counts[static_cast<size_t>(locus)];
  return replicate < static_cast<long>(row.size()) && row[static_cast<size_t>(replicate)] > 0;
}

// Depends on its four arguments alone, so resuming at the same step repeats the same stream, while
// a resume at a later step is given different input to the mixing.
uint32_t resumed_stream_seed(long seed, long locus, long replicate, long step) {
  // splitmix64 steps over the four numbers: neighbouring loci, replicates
  // and steps give unrelated seeds.
  uint64_t x = static_cast<uint64_t>(seed);
  for (const long v : {locus, replicate, step}) {
    x += 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(v);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
  }
  // Folds the upper half into the lower one, so all 64 bits have a say in the 32-bit seed.
  auto derived = static_cast<uint32_t>(x ^ (x >> 32));
  // Never the run's own seed: that stream is the one being replaced.
  if (derived == static_cast<uint32_t>(seed)) derived ^= 0x5DEECE66U;
  return derived;
}

namespace {

// The pair's last recorded line, split into its fields; empty when none.
std::vector<std::string> last_fields(const options *o, long locus, long replicate) {
  std::vector<std::string> out;
  if (!is_resumed_pair(o, locus, replicate)) return out;
  if (locus >= static_cast<long>(o->recover_last_lines.size())) return out;
  const auto &row = o->recover_last_lines[static_cast<size_t>(locus)];
  if (replicate >= static_cast<long>(row.size())) return out;
  std::string line = row[static_cast<size_t>(replicate)];
  std::vector<char *> fields;
  split_fields(line, fields);
  // Copies each field, because the pointers refer to the local line, which is gone after the
  // return.
  for (char *f : fields) out.emplace_back(f);
  return out;
}

// A whole finite number, else false.
bool number_of(const std::string &text, double *value) {
  if (text.empty()) return false;
  char *end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // The whole field must be used up: "1.5x" fails, and so do "nan" and a number too large for a
  // double. The output may have been written even when the result is false, so callers must test
  // the result first.
  return end != text.c_str() && *end == '\0' && std::isfinite(*value);
}

}  // namespace

// Sets the start values of a resumed pair from its last recorded line. With no such line, or with
// nothing behind the nine fixed columns, the existing start values stay. The walk over the columns
// must mirror print_bayes_mdimfileheader, because the values are found by position and not by
// name.
void resume_parameters(world *w, options *o, long locus, long replicate) {
  const std::vector<std::string> fields = last_fields(o, locus, replicate);
  bayes *b = w->bayes;
  if (fields.size() <= 9 || b == nullptr) return;
  const long n = b->numparams;
  const long last = std::min(n, b->numpop2 + b->rate_on);
  double scalar = 1.0;
  if (locus < static_cast<long>(w->wopt->inheritance_scalars.size()))
    scalar = w->wopt->inheritance_scalars[static_cast<size_t>(locus)];
  // The columns follow the writer: one per estimated position, in order.
  std::vector<char> seen(static_cast<size_t>(n > 0 ? n : 1), 0);
  // Columns 0 to 8 are the fixed ones, from the step to the tree length; parameters start at 9.
  size_t k = 9;
  for (long i = 0; i < last && k < fields.size(); ++i) {
    const long t = b->map[static_cast<size_t>(i)].target;
    if (t == BAYES_FIXED || t < 0 || t >= n || seen[static_cast<size_t>(t)]) continue;
    seen[static_cast<size_t>(t)] = 1;
    double value;
    // The column index moves on even when the text is no number, so one bad field does not shift
    // the parameters after it.
    const bool read = number_of(fields[k++], &value);
    // The rate column is the locus's rate, kept by its own start value.
    if (!read || t >= b->numpop2) continue;
    // The recorded value is turned back to the scale of param0 by dividing by the locus's scalar:
    // 0.02 with a scalar of 0.25 becomes 0.08. This comes before the range test because the bounds
    // apply to the unscaled value.
    if (t < w->numpop && scalar > 0.0) value /= scalar;
    // A value that is not positive or lies outside the prior's bounds would be an invalid start,
    // so the existing one is kept.
    if (value <= 0.0 || value < b->min[t] || value > b->max[t]) continue;
    for (long j = 0; j < b->numpop2 && j < static_cast<long>(w->param0.size()); ++j)
      if (b->map[static_cast<size_t>(j)].target == t) w->param0[static_cast<size_t>(j)] = value;
  }
  // The time-dependent multipliers follow the divergence columns; each
  // position that carries a multiplier's value takes it too.
  const timeparam_record &sky = timeparam_columns(w);
  const long events = w->has_speciation ? w->nspecies : 0;
  // Jumps over D and S of each event: with four parameter columns and one event, k is 13 and the
  // multipliers start at 15.
  size_t at = k + 2 * static_cast<size_t>(events);
  // Column and table entry advance together, also when a multiplier is unreadable or out of range;
  // such an entry keeps its present value.
  for (size_t c = 0; c < sky.position.size() && at < fields.size(); ++c, ++at) {
    double m;
    if (!number_of(fields[at], &m) || m < timeparam_min || m > timeparam_max) continue;
    const long f = sky.position[c], e = sky.element[c];
    for (long q = 0; q < b->numpop2 && q < static_cast<long>(w->timeparams.size()); ++q)
      if (q == f || b->map[static_cast<size_t>(q)].target == f)
        w->timeparams[static_cast<size_t>(q)][static_cast<size_t>(e)] = m;
  }
}

// Puts the accumulators of the harmonic mean, and with heating those of the chains, into a state
// that gives back the recorded estimates. If the last column is not a finite number, nothing is
// changed at all.
void resume_marginal_likelihood(world *w, options *o, long locus, long replicate, long samples) {
  const std::vector<std::string> fields = last_fields(o, locus, replicate);
  if (fields.size() <= 9 || w->bf.empty() || locus < 0 || locus >= w->loci) return;
  double harmonic;
  if (!number_of(fields.back(), &harmonic)) return;
  const auto l = static_cast<size_t>(locus);
  // The estimate is M - ln A: M = the estimate and A = 1 reproduce it, and
  // the count weighs the samples to come against those already taken.
  w->hmscale[l] = harmonic;
  w->hm[l] = 1.0;
  w->bfcount[l] = static_cast<double>(samples > 0 ? samples : 1);
  if (!o->heating) return;
  const long chains = chains_of_marginal(w, o);
  // Nine fixed columns, the chains, the thermodynamic value and the harmonic mean must fit; a
  // shorter line comes from a different chain setup and its means are left alone.
  if (static_cast<long>(fields.size()) < 9 + chains + 2) return;
  // Counting from the end avoids having to know the number of parameter columns. With 20 fields
  // and 4 chains, first is 14: fields 14 to 17 are the chains, 18 the thermodynamic value and 19
  // the harmonic mean.
  const size_t first = fields.size() - static_cast<size_t>(chains) - 2;
  for (long c = 0; c < chains && c < w->bfchains; ++c) {
    double mean;
    if (number_of(fields[first + static_cast<size_t>(c)], &mean)) w->bfmeans[locus * w->bfchains + c] = mean;
  }
}

namespace {

// A whole decimal number filling the field.
bool whole_number(const char *field, long *value) {
  char *end = nullptr;
  // strtol signals a number out of range through errno, which must be cleared first because
  // success does not reset it.
  errno = 0;
  *value = std::strtol(field, &end, 10);
  return end != field && *end == '\0' && errno == 0;
}

// Every field from `first` on is a number (inf and nan included: older
// files carry them in the marginal-likelihood columns).
bool numbers_from(const std::vector<char *> &fields, size_t first) {
  for (size_t i = first; i < fields.size(); ++i) {
    char *end = nullptr;
    // Only the end pointer matters: an empty field or trailing characters make the line unusable.
    // Having passed here, the fields can later be converted with atof, which reports no errors.
    std::strtod(fields[i], &end);
    if (end == fields[i] || *end != '\0') return false;
  }
  return true;
}

// Warnings about damaged lines: each kind is said for its first line and
// counted after that, so a damaged file does not flood the terminal. Each
// goes into the report's stored warnings too.
struct damage_notes {
  long said = 0;
  // The implicit object is argument 1, so the format string is argument 3 in the attribute. The
  // count runs over all kinds of damage together: five lines are printed, a closing notice follows
  // the fifth, and later calls just count. Text beyond the buffer is cut.
  void note(world *w, const char *format, ...) __attribute__((format(printf, 3, 4))) {
    if (++said > 5) return;
    char text[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    warning("%s\n", text);
    record_warnings(w, "%s", text);
    if (said == 5) warning("further damaged lines of this file are left out without a word\n");
  }
};

// Samples per locus and replicate against the header: a pair with fewer
// than the others (a run that was stopped) or none is named, with what it
// means for the tables. A summary of a file without any sample is an error.
void check_sample_counts(world *w, const char *name, const std::vector<std::vector<long>> &counts,
                         std::pair<long, long> cut_in, bool summary) {
  // The fullest pair serves as the yardstick: with counts 100, 100 and 40, the third is reported
  // as short. If all pairs are equally short, none stands out and no warning is given.
  long most = 0, total = 0;
  for (const auto &row : counts)
    for (long c : row) {
      most = std::max(most, c);
      total += c;
    }
  if (total == 0) {
    if (summary) usererror("bayesallfile %s holds no samples: there is nothing to summarise\n", name);
    return;
  }
  const long reps = counts.empty() ? 0 : static_cast<long>(counts[0].size());
  long short_pairs = 0, empty_pairs = 0;
  for (size_t l = 0; l < counts.size(); ++l)
    for (size_t r = 0; r < counts[l].size(); ++r) {
      const long c = counts[l][r];
      // cut_in uses the file's numbering from 1, so its initial {0, 0} matches no pair. A cut pair
      // is reported even if it has as many samples as the fullest one.
      const bool cut = cut_in.first == static_cast<long>(l) + 1 && cut_in.second == static_cast<long>(r) + 1;
      if (c == most && !cut) continue;
      // The first few are named; the rest are counted below.
      ++(c == 0 ? empty_pairs : short_pairs);
      // After ten named pairs the rest are left to the closing total, but the pair in which the
      // file was cut is still named.
      if (short_pairs + empty_pairs > 10 && !cut) continue;
      char text[1200];
      // The replicate is mentioned only if there is more than one.
      const std::string pair = reps > 1 ? ", replicate " + std::to_string(r + 1) : std::string();
      if (c == most)
        std::snprintf(text, sizeof text,
                      "bayesallfile %s: the file is cut inside the samples of locus %zu%s (%li kept); its results "
                      "and those over all loci use only these samples",
                      name, l + 1, pair.c_str(), c);
      else if (c == 0)
        std::snprintf(text, sizeof text,
                      "bayesallfile %s: locus %zu%s has no samples (the header names %zu loci); the results "
                      "over all loci leave it out",
                      name, l + 1, pair.c_str(), counts.size());
      else
        std::snprintf(text, sizeof text,
                      "bayesallfile %s: locus %zu%s has %li samples, others have %li: the run that wrote the file "
                      "did not finish it; its results and those over all loci use only these samples",
                      name, l + 1, pair.c_str(), c, most);
      warning("%s\n", text);
      record_warnings(w, "%s", text);
    }
  if (short_pairs + empty_pairs > 10) {
    char text[600];
    std::snprintf(text, sizeof text,
                  "bayesallfile %s: in all, %li loci or replicates have no samples and %li fewer than the others",
                  name, empty_pairs, short_pairs);
    warning("%s\n", text);
    record_warnings(w, "%s", text);
  }
}

}  // namespace

void read_bayes_fromfile(znzfile *file, world *w, options *o, std::vector<std::string> &names,
                         long count) {
  (void)file;
  // The samples come from the files in names, not from the handle passed in, so an empty list is a
  // programming error.
  if (names.empty() || count < 1) SIG_ERROR("Filelist should be filled\n");
  bayes *b = w->bayes;
  // Must come before the bounds and offsets below, which read the first locus's histogram.
  if (b->histograms.empty()) bayes_init_histogram(w, o);
  const long n = b->numparams;
  const long numpop2 = b->numpop2;
  const long loci = w->loci > 0 ? w->loci : 1;
  const bool summary = o->datatype == 'g';
  std::vector<double> lower(static_cast<size_t>(n > 0 ? n : 1)), upper(lower.size());
  get_fullbinsum(lower.data(), upper.data(), w, o);

  // Bin offset of every value position, laid out as the histogram summary
  // walks them.
  std::vector<int64_t> offset(static_cast<size_t>(n > 0 ? n : 1), 0);
  {
    // Positions with 100 and 50 bins get offsets 0 and 100. Skipped positions take no room. The
    // offsets are computed from the first locus and used for each one, so the loci must share one
    // bin layout.
    int64_t next = 0;
    for (long i = 0; i < n; ++i) {
      long t;
      if (shortcut(i, b, &t)) continue;
      offset[static_cast<size_t>(t)] = next;
      next += b->histograms[0].bins[static_cast<size_t>(t)];
    }
  }
  std::vector<locus_reader> readers(static_cast<size_t>(loci));
  const long events = w->has_speciation ? w->nspecies : 0;
  const long divstart = numpop2 + b->rate_on;
  std::vector<char *> fields;
  std::string line;
  long laststep = 0;
  long columns = 0;
  const long reps = number_replicates2(o);
  std::vector<std::vector<long>> pair_counts(static_cast<size_t>(loci),
                                             std::vector<long>(static_cast<size_t>(reps), 0));
  damage_notes damage;
  // The pair of the last whole sample line, and the pair a cut file ends in.
  std::pair<long, long> last_pair{0, 0}, cut_in{0, 0};
  // Columns of the time-dependent multipliers ("Sky_..."), where the
  // header has them: files written without them read as before.
  size_t sky_first = 0, sky_count = 0;
  std::vector<double> sky_values;

  for (long f = 0; f < count && f < static_cast<long>(names.size()); ++f) {
    const std::string &name = names[static_cast<size_t>(f)];
    znzfile *in = znzopen(name.c_str(), "r", file_compression(o));
    if (in == nullptr) {
      std::printf("errno = %s (%d).\n", std::strerror(errno), errno);
      std::exit(1);
    }
    long number = 0;
    int state;
    while ((state = read_allfile_line(in, line)) != 0) {
      ++number;
      // The column names set the number of fields that the samples of this file must have. The
      // multiplier columns are located in the first file only, so further files must have the same
      // layout. They are remembered as a start and a count, which relies on them standing side by
      // side.
      if (starts_with(line, "Steps\t")) {
        split_fields(line, fields);
        columns = static_cast<long>(fields.size());
        if (f == 0) {
          std::vector<std::string> header(fields.begin(), fields.end());
          sky_count = 0;
          for (size_t c = 0; c < header.size(); ++c)
            if (starts_with(header[c], "Sky_")) {
              if (sky_count == 0) sky_first = c;
              ++sky_count;
            }
          timeparam_reader_columns(w, header);
          sky_values.assign(sky_count, 0.0);
        }
        continue;
      }
      if (!is_sample_line(line)) continue;
      // A last line without newline may end in the middle of a number and still look complete, so
      // it is dropped. The cut is charged to the pair of the last whole line, because the torn
      // line's own numbers cannot be relied on.
      if (state == 2) {
        damage.note(w, "bayesallfile %s, line %li: the file ends inside this line; it is not used", name.c_str(), number);
        cut_in = last_pair;
        break;
      }
      split_fields(line, fields);
      // A file without column names leaves columns at 0 when it is the first one, and then this
      // test is skipped.
      if (columns > 0 && static_cast<long>(fields.size()) != columns) {
        damage.note(w, "bayesallfile %s, line %li: %li columns where the column names give %li; the line is not used",
                    name.c_str(), number, static_cast<long>(fields.size()), columns);
        continue;
      }
      long locus = 0, rep = 0;
      if (fields.size() < 9 || !whole_number(fields[1], &locus) || !whole_number(fields[2], &rep) ||
          !numbers_from(fields, 3)) {
        damage.note(w, "bayesallfile %s, line %li: not a sample line of numbers; it is not used", name.c_str(), number);
        continue;
      }
      laststep = std::atol(fields[0]);
      if (locus < 1 || locus > loci || rep < 1 || rep > reps) {
        damage.note(w, "bayesallfile %s, line %li: locus %li, replicate %li is outside the %li loci and %li replicates of the header; the line is not used",
                    name.c_str(), number, locus, rep, loci, reps);
        continue;
      }
      // Counted only after each check above has passed, so the totals in check_sample_counts match
      // the samples that enter the histograms.
      ++pair_counts[static_cast<size_t>(locus - 1)][static_cast<size_t>(rep - 1)];
      last_pair = {locus, rep};
      const size_t l = static_cast<size_t>(locus - 1);
      bayeshistogram &h = b->histograms[l];
      locus_reader &r = readers[l];
      // The first accepted line of a locus clears whatever its histogram held, so old counts do
      // not mix with the file's. A locus without any sample in the files is left untouched.
      if (!r.present) {
        r.present = true;
        r.count.assign(static_cast<size_t>(n > 0 ? n : 1), 0);
        r.counted.assign(r.count.size(), 0);
        h.density.assign(static_cast<size_t>(std::max<int64_t>(h.total_bins, 0)), 0.0f);
        h.raw_density.clear();
        h.hpd50_set.assign(h.density.size(), '0');
        h.hpd95_set.assign(h.density.size(), '0');
        std::fill(h.post_mean.begin(), h.post_mean.end(), 0.0);
        ess_reset(&h.trace, n);
      }
      // Called once per line, before any of its values are added to the trace.
      ess_begin_sample(&h.trace);
      size_t k = 9;
      for (long j = 0; j < numpop2 && k < fields.size(); ++j) {
        // A skipped position has no column here, so k stays where it is; the divergence loop below
        // differs in that it reads first and skips afterwards.
        long t;
        if (shortcut(j, b, &t)) continue;
        take_value(b, h, r, offset, t, std::atof(fields[k++]));
      }
      if (b->rate_on && k < fields.size()) take_value(b, h, r, offset, numpop2, std::atof(fields[k++]));
      // Every event writes its mean and spread; a position that is not
      // estimated on its own is read past so the columns stay aligned.
      for (long j = divstart; j < divstart + 2 * events && j < n && k < fields.size(); ++j) {
        const double x = std::atof(fields[k++]);
        long t;
        if (shortcut(j, b, &t)) continue;
        take_value(b, h, r, offset, t, x);
      }
      if (sky_count > 0 && sky_first + sky_count <= fields.size()) {
        for (size_t c = 0; c < sky_count; ++c) sky_values[c] = std::atof(fields[sky_first + c]);
        timeparam_add_sample(w, locus - 1, sky_values.data());
        // Moves past the multiplier block, so that k points at the first marginal-likelihood
        // column.
        k = std::max(k, sky_first + sky_count);
      }
      // Each line overwrites the last, so a locus ends with the estimates of its final accepted
      // line, whichever replicate that belongs to. Of the remaining columns the last two are the
      // thermodynamic value and the harmonic mean: 6 left means 4 chains, cut to bfchains so the
      // locus's row is not overrun.
      if (summary && !w->bf.empty() && k < fields.size()) {
        const long rest = static_cast<long>(fields.size() - k);
        if (o->heating && rest >= 3) {
          const long chains = std::min<long>(rest - 2, w->bfchains);
          for (long c = 0; c < chains; ++c)
            w->bfmeans[l * w->bfchains + c] = std::atof(fields[k + static_cast<size_t>(c)]);
        }
        // The harmonic-mean estimate is the last column; as M - ln A with
        // A = 1 it reads back unchanged.
        w->hmscale[l] = std::atof(fields.back());
        w->hm[l] = 1.0;
        w->bfcount[l] = 1.0;
      }
    }
    Xznzclose(&in);
    // Temporary files are deleted as soon as they are read, so they cannot be read a second time.
    if (o->bayesallfile_temp) std::remove(name.c_str());
  }
  (void)laststep;
  check_sample_counts(w, names[0].c_str(), pair_counts, cut_in, summary);

  // The bins hold a density, as when the histograms are built in memory.
  for (long l = 0; l < loci; ++l) {
    locus_reader &r = readers[static_cast<size_t>(l)];
    if (!r.present) continue;
    bayeshistogram &h = b->histograms[static_cast<size_t>(l)];
    for (long i = 0; i < n; ++i) {
      long t;
      if (shortcut(i, b, &t)) continue;
      const long c = r.counted[static_cast<size_t>(t)];
      if (h.samples.size() < static_cast<size_t>(n)) h.samples.resize(static_cast<size_t>(n), 0);
      h.samples[static_cast<size_t>(t)] = c;
      const int64_t bins = h.bins[static_cast<size_t>(t)];
      // Without binned samples the scale would be 0; the bins are left at zero instead of being
      // divided.
      if (c <= 0 || bins <= 0) continue;
      // Dividing by samples times width makes the area 1: with 200 samples and width 0.5, a bin
      // holding 20 becomes 20 / 100 = 0.2.
      const float scale = static_cast<float>(c) * static_cast<float>(b->binwidth[t]);
      float *bin = h.density.data() + offset[static_cast<size_t>(t)];
      for (int64_t q = 0; q < bins; ++q) bin[q] /= scale;
    }
  }
  if (summary) {
    std::fill(w->auto_archive.begin(), w->auto_archive.end(), 0.0);
    std::fill(w->ess_archive.begin(), w->ess_archive.end(), 0.0);
  }
}
