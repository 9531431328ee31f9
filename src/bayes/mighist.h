// Event-time histograms of the cold chain: for every sampled genealogy the
// ages of its coalescences (at the Theta of their population), migrations (at
// the immigration rate of the pair) and divergences (at the divergence time)
// are counted in time bins of one width; the most recent common ancestor is
// counted a second time in its own column. After the run the counts become
// shares, go to the mighistfile, the text report and the PDF report. The same
// records carry the skyline bins (bayes/skyline.h).
//
// One record per locus and one more (index = loci) for all loci together.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct world;
struct options;
struct timelist;

// One time bin of the event histogram: counts while sampling, shares of the
// position's events (and MRCA events) after preparation.
struct mighist_bin {
  float events = 0.0f;  // events whose age falls in the bin
  float mrca = 0.0f;    // samples whose most recent common ancestor falls in the bin here
};

// One time bin of the skyline (see bayes/skyline.h for the meaning after
// preparation).
struct skyline_bin {
  float expected = 0.0f;       // weighted running mean of the expected values
  float weight = 0.0f;         // running mean of the weights; later the bin's share
  float sumsq = 0.0f;          // weighted sum of squared deviations; later the standard error
  float weight_sumsq = 0.0f;   // squared deviations of the weights; later their spread
  float count = 0.0f;          // values taken
  float lagsum = 0.0f;         // weighted lag-one cross products; later the autocorrelation
  float last_expected = 0.0f;  // previous value
  float last_weight = 0.0f;    // its weight
  float last_mean = 0.0f;      // mean after the previous update
};

// Event-time histograms of one locus (or of all loci). Bin b covers ages
// [b x binwidth, (b + 1) x binwidth). Each bin array is kept exactly as long
// as its count says.
// Most time bins of one position's event histogram (and skyline): a bin
// width far below the ages would otherwise grow them without bound. Older
// events are counted in the last bin.
constexpr int64_t MIGHIST_MAX_BINS = 10000;

struct mighist {
  std::vector<std::vector<mighist_bin>> eventbins;  // per parameter position
  std::vector<int64_t> eventbincount;               // per position: bins in use
  std::vector<std::vector<skyline_bin>> skybins;    // per position (skyline on)
  std::vector<int64_t> skybincount;                 // per position: bins allocated, later shown
  double binwidth = 0.0;                            // bin width in mutation-scaled time
  bool capped = false;                              // an event fell beyond MIGHIST_MAX_BINS (warned)
};

// Allocates loci + 1 records into the cold chain when event recording is on;
// each locus record gets the bin width and one zeroed bin per position.
void setup_mighist(world *w, options *o);
// Releases the records (the skyline bins with them).
void destroy_mighist(world *w);

// Records the events of the chain's current genealogy (its time list) for the
// current locus; called after every recorded sample. Allocates only when an
// event is older than every earlier one.
void store_events(world *w, timelist *list);

// Counts one event of kind `type` ('i', 'm', 'd', ...) between populations
// from and to at `age`, ending an interval of length `interval`; `mrca` marks
// the most recent common ancestor.
void calculate_event_values(std::vector<std::vector<mighist_bin>> &eventbins,
                            std::vector<int64_t> &eventbincount, char type, long from, long to,
                            double width, double interval, double age, long numpop, int mrca,
                            world *w);

// The end-of-run event output (preparation, the mighistfile or reading it
// back in a summary run, the text tables and the PDF pages).
void print_event_values(world *w);

// Internal steps, reachable for tests.
// Turns every locus's counts into shares and builds the all-loci record;
// totals and mrca_totals (loci x positions) receive the per-locus sums.
void prepare_event_values(world *w, std::vector<double> &totals, std::vector<double> &mrca_totals);
void print_event_values_tofile(world *w);
void read_event_values_fromfile(world *w);
// The per-bin list of record `locus` (the all-loci record at index loci).
void print_event_values_list(FILE *file, world *w, long locus);
// One summary table (kind 0 events, 1 MRCA) from the per-locus totals; the
// mean, median, std and share arrays (columns x positions) are filled for the
// PDF table.
void print_mighist_output(FILE *file, world *w, const std::vector<double> &totals, int kind,
                          std::vector<float> &mean, std::vector<float> &median,
                          std::vector<float> &stdev, std::vector<float> &share);

// Shared helpers of the event and skyline output.
// Number of parameter positions of the chain.
long mighist_positions(const world *w);
// Whether `position` is the spread of a divergence event / the rate modifier.
bool is_spread_position(const world *w, long position);
bool is_rate_position(const world *w, long position);
// Map target of a position (-999 when fixed; the position itself beyond the map).
long mighist_target(const world *w, long position);
// Whether locus l is marked as skipped.
bool mighist_locus_skipped(const world *w, long locus);
// The heading of one parameter in the per-bin lists ("M" whatever use-M
// says); locus is the record index.
void print_mighist_list_heading(FILE *file, world *w, long locus, long position);
// Populations (0-based) that label a position.
void mighist_position_pops(world *w, long position, long *from, long *to);
// The parameter list of the file headers ("# %6li    %s_..." lines).
void print_mighist_param_list(FILE *file, world *w);
// The head of the mighistfile and the skylinefile up to the rule above their
// column names; `histogram` names the record ("events", "skyline").
void print_mighist_file_head(FILE *file, world *w, const char *histogram);
// Parameter position of an event of kind `type` between populations from and
// to: Theta for a coalescence, the divergence pair, else the migration route.
long mighist_event_position(char type, long from, long to, long numpop, world *w);
// Splits a data line of the two files at tabs into at most `max` fields;
// returns their number.
int mighist_split_tabs(char *line, char **fields, int max);
// Reads the data lines of either file from its start: a line is split into
// at most `max` fields; locus 0 is an error; a line of loci 1 to last_locus
// with all `max` fields and a position and bin of this run goes to `take`
// (locus and bin counted from 1, position from 0).
void read_mighist_lines(world *w, FILE *file, int max, long last_locus,
                        void (*take)(world *w, long locus, long position, long bin, char **fields));
// The bin (counted from 1) of a position read back from a file: the record
// grows to n positions, the position to `bin` bins, and its count becomes
// bin.
template <class Bin>
Bin &read_back_bin(std::vector<std::vector<Bin>> &bins, std::vector<int64_t> &counts, long n,
                   long position, long bin) {
  if (bins.size() < static_cast<size_t>(n)) {
    bins.resize(static_cast<size_t>(n), std::vector<Bin>(1));
    counts.resize(static_cast<size_t>(n), 1);
  }
  auto &row = bins[static_cast<size_t>(position)];
  if (row.size() < static_cast<size_t>(bin)) row.resize(static_cast<size_t>(bin));
  counts[static_cast<size_t>(position)] = bin;
  return row[static_cast<size_t>(bin - 1)];
}
