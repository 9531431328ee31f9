// Event-time histograms: recording per sample, preparation at the end of the
// run, the mighistfile (written, or read back in a summary run), the per-bin
// lists and the summary tables of the text report.
#include "bayes/mighist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bayes/bayes.h"
#include "bayes/mighist_records.h"
#include "bayes/reporter.h"
#include "bayes/skyline.h"
#include "config/options.h"
#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "foundation/lines.h"
#include "foundation/paramvector.h"
#include "foundation/version.h"
#include "pdf/pdf_events.h"
#include "sampler/tree.h"
#include "sampler/world.h"

// ---------------------------------------------------------------- helpers

long mighist_positions(const world *w) {
  // A parameter count on the chain wins over the sum below. Without one, two positions are added
  // per divergence event, for its time and its spread: with numpop2 = 9 and two events that gives
  // 13.
  if (w->bayes != nullptr && w->bayes->numparams > 0) return w->bayes->numparams;
  const long events = (w->has_speciation && w->species != nullptr) ? w->nspecies : 0;
  return w->numpop2 + 2 * events;
}

// Returned as 0 or 1 so that it can be added to numpop2 as an offset: with the rate modifier on,
// the divergence positions start one place later.
static long rate_slot(const world *w) { return (w->bayes != nullptr && w->bayes->rate_on) ? 1 : 0; }

// The rate modifier, when present, takes the first position after the numpop2 Theta and migration
// positions. When it is off, that same number belongs to a divergence event, hence the first test.
bool is_rate_position(const world *w, long position) {
  return rate_slot(w) == 1 && position == w->numpop2;
}

// Divergence positions come in pairs of time and spread, so an odd distance from the first one
// marks a spread. With numpop2 = 4 and the rate on, 4 is the rate, 5 a time and 6 its spread.
bool is_spread_position(const world *w, long position) {
  const long first = w->numpop2 + rate_slot(w);
  return position >= first && (position - first) % 2 == 1;
}

long mighist_target(const world *w, long position) {
  // Without a map, or outside its range, the position stands for itself, so shown_position does
  // not take an ordinary position there for a fixed one.
  if (w->bayes == nullptr || position < 0 || position >= static_cast<long>(w->bayes->map.size()))
    return position;
  return w->bayes->map[static_cast<size_t>(position)].target;
}

bool mighist_locus_skipped(const world *w, long locus) {
  if (w->wdata == nullptr) return false;
  const auto &flags = w->wdata->skiploci;
  // A locus outside the flag array counts as not skipped, so a flag array shorter than the number
  // of loci is allowed.
  return locus >= 0 && locus < static_cast<long>(flags.size()) && flags[static_cast<size_t>(locus)] != 0;
}

// Populations (0-based) that label a position: Theta twice, the pair of an
// immigration rate, the two populations of a divergence event.
void mighist_position_pops(world *w, long position, long *from, long *to) {
  // The second branch takes whatever lies at or above numpop2, the rate modifier included. The
  // output functions therefore filter with shown_position before they ask for a label.
  if (position < w->numpop2)
    m2mm(position, w->numpop, from, to);
  else
    d2mm(position, w, from, to);
}

// Positions the lists, files and tables show: estimated, no spread and no
// rate modifier.
static bool shown_position(const world *w, long position) {
  return mighist_target(w, position) != BAYES_FIXED && !is_spread_position(w, position) &&
         !is_rate_position(w, position);
}

void print_mighist_param_list(FILE *file, world *w) {
  const long n = mighist_positions(w);
  // Hidden positions are passed over without renumbering, so the printed numbers may have gaps.
  // They stay equal to position + 1, the number that the reader of the data lines turns back into
  // a position.
  for (long p = 0; p < n; ++p) {
    if (!shown_position(w, p)) continue;
    if (p < w->numpop) {
      std::fprintf(file, "# %6li    %s_%li\n", p + 1, "Theta", p + 1);
      continue;
    }
    long from, to;
    mighist_position_pops(w, p, &from, &to);
    const char *label = p < w->numpop2 ? (w->wopt->usem ? "M" : "xNm") : "D";
    std::fprintf(file, "# %6li    %s_(%li,%li)\n", p + 1, label, from + 1, to + 1);
  }
}

void print_mighist_file_head(FILE *file, world *w, const char *histogram) {
  std::fprintf(file, "# Raw record of the %s histogram for all parameters and all loci\n", histogram);
  std::fprintf(file, "# The time interval is set to %f\n", static_cast<double>(w->wopt->eventbinsize));
  std::fprintf(file, "# produced by the program %s %s (%s)\n", "tolvary", TOLVARY_VERSION,
               TOLVARY_WEB_ADDRESS);
  std::fprintf(file, "# version date %s\n", TOLVARY_VERSION_DATE);
  std::fprintf(file, "# questions and bug reports: %s\n", TOLVARY_WEB_ADDRESS);
  std::fprintf(file, "#\n# Order of the parameters:\n# Parameter-number Parameter\n");
  print_mighist_param_list(file, w);
  std::fprintf(file, "#\n#----------------------------------------------------------------------------\n");
}

long mighist_event_position(char type, long from, long to, long numpop, world *w) {
  // Equal populations are tested first, so the type matters only for a pair that differs. The
  // population index can serve as the result because the Thetas fill the first numpop positions.
  if (from == to) return from;
  if (type == 'd' || type == 'D') return mm2d(from, to, w);
  return mm2m(from, to, numpop);
}

// Works in place: tabs are overwritten with terminators and the fields point into the line, so
// they last only as long as its buffer. Two tabs in a row give an empty field. Text after the
// field number max is dropped: "a, b, c" separated by tabs with max = 2 gives "a" and "b".
int mighist_split_tabs(char *line, char **fields, int max) {
  int count = 0;
  char *p = line;
  while (count < max) {
    fields[count++] = p;
    char *tab = std::strchr(p, '\t');
    if (tab == nullptr) break;
    *tab = '\0';
    p = tab + 1;
  }
  return count;
}

// ---------------------------------------------------------------- set-up

void setup_mighist(world *w, options *o) {
  (void)o;
  if (w->wopt == nullptr || !w->wopt->mighistogram) return;
  // Releases records of an earlier set-up first, so that calling this again does not leak them. On
  // a chain without records the delete acts on a null pointer and does nothing.
  destroy_mighist(w);
  const long n = mighist_positions(w);
  w->mighist = new mighist[static_cast<size_t>(w->loci + 1)];
  // The loop stops before the extra record at index loci. That one gets its width and bins in
  // prepare_event_values, once the longest histogram is known.
  for (long l = 0; l < w->loci; ++l) {
    mighist &h = w->mighist[l];
    h.binwidth = static_cast<double>(w->wopt->eventbinsize);
    // Array length and count both start at 1 and must change together, because later loops trust
    // the count as the bound of the array.
    h.eventbins.assign(static_cast<size_t>(n), std::vector<mighist_bin>(1));
    h.eventbincount.assign(static_cast<size_t>(n), 1);
  }
}

void destroy_mighist(world *w) {
  // The skyline bins live inside the records, so they are released while the records still exist.
  // The pointer is cleared last, since other functions take null to mean that nothing is recorded.
  destroy_expected_events(w);
  delete[] w->mighist;
  w->mighist = nullptr;
}

// ---------------------------------------------------------------- recording

void calculate_event_values(std::vector<std::vector<mighist_bin>> &eventbins,
                            std::vector<int64_t> &eventbincount, char type, long from, long to,
                            double width, double interval, double age, long numpop, int mrca,
                            world *w) {
  const double inverse = 1.0 / width;
  // In double first: a tiny width makes the bin number of an old event too
  // large for any integer.
  const double exact = age * inverse;
  // The limit is applied before the cast, since converting a double that is too large for the
  // integer type is undefined. With width 0.5 and age 1.3, exact is 2.6 and the event goes to bin
  // 2.
  int64_t o = static_cast<int64_t>(std::min(exact, static_cast<double>(MIGHIST_MAX_BINS)));
  // Bin in which the interval starts, used only to check the order of the two ends. For age 1.3,
  // interval 0.4 and width 0.5 the start is 0.9, which is bin 1. Rounding can put a start at zero
  // slightly below it, so negative bins become 0.
  int64_t s = static_cast<int64_t>(std::min((age - interval) * inverse, static_cast<double>(MIGHIST_MAX_BINS)));
  if (s < 0) s = 0;
  const long position = mighist_event_position(type, from, to, numpop, w);
  // An event whose populations map to no recorded position is dropped without a message, before
  // the time checks below.
  if (position < 0 || position >= static_cast<long>(eventbins.size())) return;
  const size_t k = static_cast<size_t>(position);
  if (o < 0) sig_error("time difference is negative -- not possible", TOLVARY_HERE);
  if (o >= MIGHIST_MAX_BINS) {
    // Older than the histogram reaches: counted in its last bin.
    o = MIGHIST_MAX_BINS - 1;
    // An interval that starts beyond the limit has s = 10000 while o has just become 9999. Without
    // this line the order check further down would stop the run.
    if (s > o) s = o;
    // The address comparison limits the warning to arrays that belong to the current locus record,
    // because the flag that keeps it to one message per locus lives there. Other arrays are capped
    // without a message.
    mighist *h = w != nullptr && w->mighist != nullptr && w->locus >= 0 ? &w->mighist[w->locus] : nullptr;
    if (h != nullptr && &h->eventbins == &eventbins && !h->capped) {
      h->capped = true;
      record_warnings(w,
                      "Event histogram: events older than %g fall beyond its %lli bins of width %g and are "
                      "counted in its last bin; a larger bin width (mig-histogram) shows them",
                      width * static_cast<double>(MIGHIST_MAX_BINS), static_cast<long long>(MIGHIST_MAX_BINS),
                      width);
    }
  }
  if (o >= eventbincount[k]) {
    // Only an event older than every earlier one makes the array grow.
    eventbins[k].resize(static_cast<size_t>(o + 1));
    eventbincount[k] = o + 1;
  }
  if (o < s) sig_error("time difference is negative -- not possible", TOLVARY_HERE);
  mighist_bin &bin = eventbins[k][static_cast<size_t>(o)];
  bin.events += 1.0f;
  // The common ancestor is counted in both columns, so the MRCA count of a bin filled here cannot
  // exceed its event count.
  if (mrca) bin.mrca += 1.0f;
}

void store_events(world *w, timelist *list) {
  // Earlier chains are left out, so the histogram describes the last chain alone. The check on the
  // record pointer covers a chain for which setup_mighist allocated nothing.
  if (!w->in_last_chain || w->wopt == nullptr || !w->wopt->mighistogram || w->mighist == nullptr ||
      list == nullptr)
    return;
  if (w->locus < 0 || w->locus >= w->loci || mighist_locus_skipped(w, w->locus)) return;
  mighist &h = w->mighist[w->locus];
  const long used = list->used;
  const bool sky = w->wopt->skyline && !h.skybins.empty();
  // The last entry is the root above the most recent common ancestor.
  for (long i = 0; i + 1 < used; ++i) {
    const timelist_entry &e = list->entries[static_cast<size_t>(i)];
    const nodelet *node = e.eventnode;
    // Entries of type 't' are not events to count. Their age still ends an interval, because the
    // next start is read from the preceding list entry whether or not that entry was counted.
    if (node == nullptr || node->type == 't') continue;
    const double start = i > 0 ? list->entries[static_cast<size_t>(i - 1)].age : 0.0;
    const double interval = e.age - start;
    // The entry before the final one is the common ancestor: with used = 5 the loop runs over 0 to
    // 3 and marks 3. A list with a single event, where that index is 0, marks none.
    const int mrca = (i == used - 2 && i != 0) ? 1 : 0;
    calculate_event_values(h.eventbins, h.eventbincount, node->type, e.from, e.to, h.binwidth,
                           interval, e.age, w->numpop, mrca, w);
    // The tag bit restricts the skyline alone; the event histogram above has already taken the
    // event. Both use the same interval, age and bin width, so their bins line up.
    if (sky && (node->tagged & 1))
      calculate_expected_values(h.skybins, h.skybincount, node->type, e.from, e.to, e.lineages,
                                h.binwidth, interval, e.age, w->numpop, w);
  }
}

// ---------------------------------------------------------------- preparation

void prepare_event_values(world *w, std::vector<double> &totals, std::vector<double> &mrca_totals) {
  const long n = mighist_positions(w);
  const long loci = w->loci;
  // Flat tables with one row of n positions per locus, indexed l * n + p. Skipped loci keep their
  // zeros. print_mighist_output relies on this layout.
  totals.assign(static_cast<size_t>(loci * n), 0.0);
  mrca_totals.assign(static_cast<size_t>(loci * n), 0.0);
  int64_t longest = 0;
  for (long l = 0; l < loci; ++l) {
    if (mighist_locus_skipped(w, l)) continue;
    mighist &h = w->mighist[l];
    for (long p = 0; p < n && p < static_cast<long>(h.eventbins.size()); ++p) {
      auto &bins = h.eventbins[static_cast<size_t>(p)];
      const int64_t count = h.eventbincount[static_cast<size_t>(p)];
      double total = 0.0, mrca_total = 0.0;
      // The sum has to be complete before any bin is divided, hence two passes. Counts of 3, 0 and
      // 1 give a total of 4 and shares of 0.75, 0 and 0.25. The tests for values above 0 also
      // prevent a division by zero and leave out negative entries.
      for (int64_t b = 0; b < count; ++b) {
        const mighist_bin &bin = bins[static_cast<size_t>(b)];
        if (bin.events > 0.0f) {
          total += bin.events;
          if (bin.mrca > 0.0f) mrca_total += bin.mrca;
        }
      }
      for (int64_t b = 0; b < count; ++b) {
        mighist_bin &bin = bins[static_cast<size_t>(b)];
        if (bin.events > 0.0f) {
          bin.events = static_cast<float>(bin.events / total);
          if (bin.mrca > 0.0f) bin.mrca = static_cast<float>(bin.mrca / mrca_total);
        }
      }
      // The raw sums are kept because the shares no longer tell how many events a position had;
      // the frequency column of the summary tables is computed from these sums.
      totals[static_cast<size_t>(l * n + p)] = total;
      mrca_totals[static_cast<size_t>(l * n + p)] = mrca_total;
      if (count > longest) longest = count;
    }
  }
  // In the all-loci record each position gets the length of the longest histogram, so that adding
  // any locus below stays inside the array.
  mighist &all = w->mighist[loci];
  // setup_mighist gives the loci one common width, so the first locus can stand for them. Bins of
  // equal number then cover equal ages and can be added.
  all.binwidth = loci > 0 ? w->mighist[0].binwidth : static_cast<double>(w->wopt->eventbinsize);
  all.eventbins.assign(static_cast<size_t>(n), std::vector<mighist_bin>(static_cast<size_t>(longest)));
  all.eventbincount.assign(static_cast<size_t>(n), longest);
  const float divisor = static_cast<float>(loci);
  for (long l = 0; l < loci; ++l) {
    if (mighist_locus_skipped(w, l)) continue;
    const mighist &h = w->mighist[l];
    for (long p = 0; p < n && p < static_cast<long>(h.eventbins.size()); ++p) {
      const auto &bins = h.eventbins[static_cast<size_t>(p)];
      auto &sum = all.eventbins[static_cast<size_t>(p)];
      const int64_t count = h.eventbincount[static_cast<size_t>(p)];
      for (int64_t b = 0; b < count; ++b) {
        const mighist_bin &bin = bins[static_cast<size_t>(b)];
        // Dividing before adding makes the sum an average: shares of 0.75 and 0.25 in the same bin
        // of two loci give 0.5.
        if (bin.events > 0.0f) sum[static_cast<size_t>(b)].events += bin.events / divisor;
        if (bin.mrca > 0.0f) sum[static_cast<size_t>(b)].mrca += bin.mrca / divisor;
      }
    }
  }
}

// ---------------------------------------------------------------- the file

static void print_event_line(FILE *file, long locus, long position, int64_t b, double mid,
                             const mighist_bin &bin) {
  // The field order is a contract with take_event_line, which expects six fields and takes the
  // shares from the last two. Locus, position and bin are written counting from 1.
  std::fprintf(file, "%li\t%li\t%li\t%10.10f\t%10.10f\t%10.10f\n", locus + 1, position + 1,
               static_cast<long>(b + 1), mid, static_cast<double>(bin.events), static_cast<double>(bin.mrca));
}

void print_event_values_tofile(world *w) {
  FILE *file = w->mighistfile;
  if (file == nullptr) return;
  const long loci = w->loci;
  // Head and column lines start with '#', which read_mighist_lines skips, so a written file can be
  // read back unchanged.
  print_mighist_file_head(file, w, "events");
  std::fprintf(file, "# Locus Parameter-number Bin Age Events-frequency(*) MRCA-frequency(*)\n");
  std::fprintf(file, "#----------------------------------------------------------------------------\n");
  std::fprintf(file, "# (*) values with -1 were NEVER visited\n");
  std::fprintf(file, "# @@@@@Locus param bin age freq mrcafreq\n");
  if (loci >= 2)
    std::fprintf(file, "# Locus %li is sum over all loci, when there are more than 1 locus\n", loci + 1);
  // The two member pointers select the event arrays of a record, and print_event_line supplies the
  // format of a data line.
  print_mighist_records(file, w, &mighist::eventbins, &mighist::eventbincount, print_event_line);
  std::fflush(file);
}

void read_mighist_lines(world *w, FILE *file, int max, long last_locus,
                        void (*take)(world *w, long locus, long position, long bin, char **fields)) {
  // Starts from the top wherever the file was left. max must be at least 3, since locus, position
  // and bin are read from the first three fields.
  std::rewind(file);
  const long n = mighist_positions(w);
  std::vector<char> line(100000);
  std::vector<char *> fields(static_cast<size_t>(max));
  while (myfgets(line.data(), static_cast<long>(line.size()), file) != LINE_EOF) {
    if (line[0] == '#') continue;
    // Clears the pointers of the previous line, so a short line cannot show fields left over from
    // a longer one.
    std::fill(fields.begin(), fields.end(), nullptr);
    const int count = mighist_split_tabs(line.data(), fields.data(), max);
    const long locus = std::atol(fields[0]);
    // atol returns 0 for text that is not a number, so a blank or garbled line ends up here as
    // well as a literal locus 0.
    if (locus == 0) sig_error("help", TOLVARY_HERE);
    // Also drops the sum over all loci when the caller passes w->loci as the last locus. The field
    // count is checked before fields[1] and fields[2] are used, as these may be null.
    if (locus > last_locus || locus < 0 || count < max) continue;
    const long position = std::atol(fields[1]) - 1;
    const long bin = std::atol(fields[2]);
    // Lines outside this run's parameters or bins are not this run's data.
    if (position < 0 || position >= n || bin < 1) continue;
    take(w, locus, position, bin, fields.data());
  }
}

static void take_event_line(world *w, long locus, long position, long bin, char **fields) {
  mighist &h = w->mighist[locus - 1];
  // The count of the position becomes the bin of the line just read, so the lines of a position
  // have to come in rising bin order for the count to cover them all.
  mighist_bin &b = read_back_bin(h.eventbins, h.eventbincount, mighist_positions(w), position, bin);
  b.events = static_cast<float>(std::atof(fields[4]));
  b.mrca = static_cast<float>(std::atof(fields[5]));
}

void read_event_values_fromfile(world *w) {
  FILE *file = w->mighistfile;
  if (file == nullptr || w->mighist == nullptr) return;
  // The all-loci block is rebuilt from the loci.
  read_mighist_lines(w, file, 6, w->loci, take_event_line);
}

// ---------------------------------------------------------------- text output

void print_mighist_list_heading(FILE *file, world *w, long locus, long position) {
  if (position < w->numpop) {
    std::fprintf(file, "\nLocus: %li   Parameter: %s_%li\n", locus + 1, "Theta", position + 1);
    return;
  }
  long from, to;
  mighist_position_pops(w, position, &from, &to);
  std::fprintf(file, "\nLocus: %li   Parameter: %s_(%li,%li)\n", locus + 1,
               position < w->numpop2 ? "M" : "D", from + 1, to + 1);
}

void print_event_values_list(FILE *file, world *w, long locus) {
  if (file == nullptr) return;
  const mighist &h = w->mighist[locus];
  const long n = mighist_positions(w);
  for (long p = 0; p < n && p < static_cast<long>(h.eventbins.size()); ++p) {
    if (!shown_position(w, p)) continue;
    print_mighist_list_heading(file, w, locus, p);
    std::fprintf(file, "Time        Frequency of visit   Frequency of MRCA\n");
    std::fprintf(file, "--------------------------------------------------\n");
    // Times are bin midpoints: with a width of 0.5 the rows read 0.25, 0.75, 1.25 and so on.
    double mid = h.binwidth / 2.0;
    for (int64_t b = 0; b < h.eventbincount[static_cast<size_t>(p)]; ++b) {
      const mighist_bin &bin = h.eventbins[static_cast<size_t>(p)][static_cast<size_t>(b)];
      std::fprintf(file, "%10.10f  %10.10f     %10.10f\n", mid, static_cast<double>(bin.events),
                   static_cast<double>(bin.mrca));
      mid += h.binwidth;
    }
  }
}

void print_mighist_output(FILE *file, world *w, const std::vector<double> &totals, int kind,
                          std::vector<float> &mean, std::vector<float> &median,
                          std::vector<float> &stdev, std::vector<float> &share) {
  const long loci = w->loci;
  const long n = mighist_positions(w);
  // A column for all loci is added only when there is more than one locus; with a single one it
  // would repeat the same numbers.
  const long columns = loci > 1 ? loci + 1 : loci;
  const bool all = w->wopt->mighistogram_all != 0;
  const long first = all ? 0 : w->numpop;
  // Kind 1 ends at the last Theta because the common ancestor is a coalescence and is recorded
  // there. Without the "all" option the range starts after the Thetas, which leaves coalescences
  // out of the event table.
  const long last = kind == 0 ? n - 1 : w->numpop - 1;
  const size_t cells = static_cast<size_t>(columns * n);
  mean.assign(cells, 0.0f);
  median.assign(cells, 0.0f);
  stdev.assign(cells, 0.0f);
  share.assign(cells, 0.0f);
  std::vector<float> variance(cells, 0.0f);
  for (long j = 0; j < loci; ++j) {
    const mighist &h = w->mighist[j];
    double range_total = 0.0;
    // Denominator of the frequency column. It covers the selected range only, so the frequencies
    // of a locus add to 1 over that range: totals of 30 and 10 give 0.75 and 0.25.
    for (long k = first; k <= last; ++k) range_total += totals[static_cast<size_t>(j * n + k)];
    for (long k = first; k <= last && k < static_cast<long>(h.eventbins.size()); ++k) {
      const size_t cell = static_cast<size_t>(j * n + k);
      const auto &bins = h.eventbins[static_cast<size_t>(k)];
      const int64_t count = h.eventbincount[static_cast<size_t>(k)];
      const float width = static_cast<float>(h.binwidth);
      float total = 0.0f, sum = 0.0f, sum2 = 0.0f;
      for (int64_t b = 0; b < count; ++b) {
        const float f = kind == 0 ? bins[static_cast<size_t>(b)].events : bins[static_cast<size_t>(b)].mrca;
        // An event counts as lying at the midpoint of its bin. With width 1 and shares of 0.75 in
        // bin 0 and 0.25 in bin 2, the mean is 0.375 + 0.625 = 1, the mean square 1.75 and the
        // variance 0.75.
        const float x = (static_cast<float>(b) + 0.5f) * width;
        total += f;
        sum += x * f;
        sum2 += x * x * f;
      }
      float m = 0.0f, v = 0.0f, med = 0.0f;
      if (total > 0.0f) {
        m = sum / total;
        v = sum2 / total - m * m;
        // The median is the midpoint of the first bin at which the running
        // share reaches one half.
        float running = 0.0f;
        for (int64_t b = 0; b < count; ++b) {
          running += kind == 0 ? bins[static_cast<size_t>(b)].events : bins[static_cast<size_t>(b)].mrca;
          // The threshold is absolute, so the bins must already hold shares that add to 1, as
          // prepare_event_values leaves them. It lies just below one half so that a float sum
          // rounded slightly down still stops here.
          if (running >= 0.499999f) break;
          med = (static_cast<float>(b + 1) + 0.5f) * width;
        }
      }
      mean[cell] = m;
      variance[cell] = v;
      // Subtracting two nearly equal floats can leave a tiny negative variance, for which the
      // square root would not be a number.
      stdev[cell] = std::sqrt(v > 0.0f ? v : 0.0f);
      median[cell] = med;
      share[cell] = range_total > 0.0 ? static_cast<float>(totals[cell] / range_total) : 0.0f;
    }
  }
  if (loci > 1) {
    const float divisor = static_cast<float>(loci);
    for (long k = 0; k < n; ++k) {
      const size_t cell = static_cast<size_t>(loci * n + k);
      float m = 0.0f, med = 0.0f, v = 0.0f, sh = 0.0f;
      for (long j = 0; j < loci; ++j) {
        const size_t c = static_cast<size_t>(j * n + k);
        m += mean[c];
        med += median[c];
        // Variances are averaged and the root is taken afterwards: 1 and 3 give 2 and a deviation
        // of about 1.414. Differences between the means of the loci do not enter.
        v += variance[c];
        sh += share[c];
      }
      mean[cell] = m / divisor;
      median[cell] = med / divisor;
      variance[cell] = v / divisor;
      stdev[cell] = std::sqrt(variance[cell] > 0.0f ? variance[cell] : 0.0f);
      share[cell] = sh / divisor;
    }
  }
  // The arrays are complete at this point, so a run without a text report still has the numbers
  // for the PDF table.
  if (file == nullptr) return;
  const std::string dashes(57, '-');
  if (kind == 0) {
    std::fprintf(file, "\n\nApproximate Summary of %s events\n", all ? "coalescence and migration" : "migration");
    std::fprintf(file, "===============%s================\n\n", all ? "=========================" : "=========");
  } else {
    std::fprintf(file, "\n\nTime and probability of most recent common ancestor\n");
    std::fprintf(file, "===================================================\n\n");
  }
  for (long c = 0; c < columns; ++c) {
    if (c < loci)
      std::fprintf(file, "Locus %li\n", c + 1);
    else
      std::fprintf(file, "Over all loci\n");
    std::fprintf(file, "%s\n", dashes.c_str());
    std::fprintf(file, "Population   Time                             Frequency\n");
    std::fprintf(file, "             -----------------------------\n");
    std::fprintf(file, "From    To   Average    Median     Std\n");
    std::fprintf(file, "%s\n", dashes.c_str());
    for (long k = 0; k < n; ++k) {
      if (!shown_position(w, k)) continue;
      long from, to;
      mighist_position_pops(w, k, &from, &to);
      const size_t cell = static_cast<size_t>(c * n + k);
      // Positions outside the selected range kept a share of 0, so they get the dashed row too, as
      // do those without events.
      if (!(share[cell] > 0.0f))
        std::fprintf(file, "%4li %4li    -------    -------    -------    %3.5f\n", from + 1, to + 1, 0.0);
      else
        std::fprintf(file, "%4li %4li    %3.5f    %3.5f    %3.5f    %3.5f\n", from + 1, to + 1,
                     static_cast<double>(mean[cell]), static_cast<double>(median[cell]),
                     static_cast<double>(stdev[cell]), static_cast<double>(share[cell]));
    }
    std::fprintf(file, "%s\n\n", dashes.c_str());
  }
}

void print_event_values(world *w) {
  if (w->wopt == nullptr || !w->wopt->mighistogram || w->mighist == nullptr) return;
  const long loci = w->loci;
  std::vector<double> totals, mrca_totals;
  // In a summary run the bins must come from the file before they are prepared; preparing shares
  // again changes them little, but it also builds the totals and the all-loci record. Otherwise
  // preparation comes first, so that the file receives shares and not counts.
  if (w->wopt->datatype == 'g') {
    read_event_values_fromfile(w);
    prepare_event_values(w, totals, mrca_totals);
  } else {
    prepare_event_values(w, totals, mrca_totals);
    print_event_values_tofile(w);
  }
  FILE *out = w->outfile;
  const char *title = "\n\nEvents over time\n";
  const char *rule = "--------------------\n\n";
  if (w->wopt->progress) std::printf("%s%s", title, rule);
  if (out) std::fprintf(out, "%s%s", title, rule);
  if (w->wopt->verbose) {
    pdf_print_eventtime_table(w);
    const long records = loci > 1 ? loci + 1 : loci;
    for (long l = 0; l < records; ++l) {
      // The test on l keeps the all-loci record, at index loci, from being looked up among the
      // skip flags.
      if (l < loci && mighist_locus_skipped(w, l)) continue;
      print_event_values_list(stdout, w, l);
      // out may be null here; the list function returns at once in that case.
      print_event_values_list(out, w, l);
    }
  }
  pdf_event_histogram(loci, mighist_positions(w), w);
  std::vector<float> mean, median, stdev, share;
  print_mighist_output(out, w, totals, 0, mean, median, stdev, share);
  // Has to run before the next print_mighist_output, which resets and refills the same four arrays
  // for the MRCA table.
  pdf_print_time_table(w, mean.data(), median.data(), stdev.data(), share.data(), 0);
  print_mighist_output(out, w, mrca_totals, 1, mean, median, stdev, share);
  pdf_print_time_table(w, mean.data(), median.data(), stdev.data(), share.data(), 1);
  if (out) std::fflush(out);
}
