// Progress lines of the sampler, the forecast of the end of the run, the
// finishing lines and the table of FST start estimates.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "sampler/world.h"

struct options;
struct data;

// The current local time formatted with strftime; empty when the clock
// cannot be read.
std::string time_text(const char *format);

// "%s   Locus %li: Replicate %li\n" or "%s   Locus %li:\n".
void print_menu_locus(FILE *stream, world *w, long locus);
// The burn-in line, on standard output and in the log file.
void print_menu_equilib(world *w);
// The forecast end of the run into a text of 255 bytes.
void prognose_time(char *text, world *w);

// ---- timing of the run: the clock, the done fraction and the forecasts

// Wall-clock seconds (with fractions) of the progress lines; tests put in a
// clock of their own, null restores the system clock.
using progress_clock_fn = double (*)();
void set_progress_clock(progress_clock_fn clock);
double progress_clock();

// Share of the planned updates that are done, within 0..1.
double done_fraction(long done, long total);
// Seconds still to go when `fraction` of the work took `elapsed` seconds at
// a steady pace; negative while nothing is done yet.
double seconds_left(double fraction, double elapsed);
// Seconds until the burn-in of every chain is over, when the cold chain,
// whose burn-in runs first, has done `step` of its `total` steps in
// `elapsed` seconds and `chains` burn-ins of the same length run one
// after the other.
double burnin_seconds_left(long step, long total, long chains, double elapsed);
// A duration for people: "45 s", "3 min 05 s", "2 h 07 min", "3 d 04 h".
std::string duration_text(double seconds);
// Clock time `seconds` from `now`: "HH:MM:SS" within the next hour, with
// the date for later ends.
std::string end_time_text(double now, double seconds);
// "14:03:22, in 3 min 05 s" or "indeterminate" for the run of the cold
// chain, whose counts and start time it reads.
std::string run_forecast_text(const world *cold);
// The count of the run's updates up to the end of replicate `replicate` of
// locus `locus`: replicates cut short (a burn-in stopped at convergence, a
// recovered replicate, a skipped locus) still count in full.
long updates_through(const world *cold, long locus, long replicate);

// The forecast line after the first part of a burn-in or of the sampling
// of a replicate: "<time>   Burn-in will be complete in about 40 s (at
// 14:03:22)\n" on standard output.
void print_phase_forecast(const char *phase, double seconds);

// On a terminal, one line that rewrites itself: locus, replicate, phase,
// step, done fraction of the whole run and time left. At most one update a
// second; nothing when standard output is not a terminal (log files keep
// the plain lines).
// `pending` counts updates of the current phase not yet in the chain's
// count of done updates.
void progress_status(const world *cold, const char *phase, long step, long steps, long pending = 0);
// Clears the status line, so the next plain line starts at the margin.
void progress_status_clear();
// Whether the status line is shown (tests set it; by default when
// standard output is a terminal).
void set_progress_status_terminal(int on);

void print_fst(world *w, options *o, data *d);
void print_result_header(const char *title, world *w);
void print_result_fst(long pop, world *w, data *d);
void print_result_param(FILE *stream, const double *values, long numpop, long pop, int usem);
