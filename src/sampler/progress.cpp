/*
 * Turns the run's counters and the clock into text for whoever watches a run: headings, burn-in
 * notes, forecasts, a status line redrawn in place on a terminal, and FST tables for the output
 * file. A forecast goes from work done and elapsed time to a fraction, then to seconds left, then
 * to a duration and an end time; its notion of "now" comes from one replaceable clock, while
 * printed time stamps read the system time directly. The status line ends without a newline and
 * its state is shared by the whole file, so ordinary output to stdout has to clear it first or it
 * lands on the same line.
 */
#include "sampler/progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <unistd.h>

#include "config/options.h"
#include "data/data.h"

// Gives an empty string when the time can't be had, and also when the result doesn't fit the
// buffer, because strftime then returns 0.
std::string time_text(const char *format)
{
    char buf[1024];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr)
        return std::string();
    size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

// Locus and replicate count from 0 and are printed from 1. Only stdout shares its line with the
// status line, so other streams skip the clearing.
void print_menu_locus(FILE *stream, world *w, long locus)
{
    char line[255];
    if (stream == stdout)
        progress_status_clear();
    const std::string now = time_text("%H:%M:%S");
    if (w->wopt->replicate)
        std::snprintf(line, sizeof line, "%s   Locus %li: Replicate %li\n", now.c_str(), locus + 1,
                      w->curreplicate + 1);
    else
        std::snprintf(line, sizeof line, "%s   Locus %li:\n", now.c_str(), locus + 1);
    std::fputs(line, stream);
}

void print_menu_equilib(world *w)
{
    worldoptions *wopt = w->wopt;
    if (!(wopt->progress || wopt->writelog) || !w->cold)
        return;
    const std::string now = time_text("%H:%M:%S");
    // With burn_in 1000 and increment 20 this reports 20000 steps.
    const long n = wopt->burn_in * w->increment;
    // burn-in is counted in recorded samples: say how that becomes steps.
    const char *format =
        "%s   Burn-in: %li steps are not used (burn-in=%li samples x long-inc=%li steps; trees and parameters)\n";
    if (wopt->progress) {
        progress_status_clear();
        std::printf(format, now.c_str(), n, wopt->burn_in, w->increment);
    }
    if (wopt->writelog && wopt->logfile)
        std::fprintf(wopt->logfile, format, now.c_str(), n, wopt->burn_in, w->increment);
}

// The caller's buffer needs room for 255 bytes. It is left untouched when neither progress nor log
// output is on, so it should hold valid text beforehand.
void prognose_time(char *text, world *w)
{
    if (!(w->wopt->progress || w->wopt->writelog))
        return;
    std::snprintf(text, 255, "%s", run_forecast_text(w).c_str());
}

namespace {

double system_clock_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Null selects the system clock.
progress_clock_fn clock_in_use = nullptr;

// -1: decide from standard output on first use.
int status_terminal = -1;
// True while an unfinished status line stands on the terminal.
bool status_open = false;
// Far enough in the past that the next status line passes the one-second limit at once.
double status_last = -1.0e300;

// The terminal test runs once and its answer is kept, unless set_progress_status_terminal has
// already decided.
bool status_shown()
{
    if (status_terminal < 0)
        status_terminal = isatty(fileno(stdout)) ? 1 : 0;
    return status_terminal == 1;
}

} // namespace

void set_progress_clock(progress_clock_fn clock)
{
    clock_in_use = clock;
}

double progress_clock()
{
    return clock_in_use != nullptr ? clock_in_use() : system_clock_seconds();
}

// Stays within 0 to 1. A total of zero or less is caught first, so the division never sees it.
double done_fraction(long done, long total)
{
    if (total <= 0 || done <= 0)
        return 0.0;
    if (done >= total)
        return 1.0;
    return static_cast<double>(done) / static_cast<double>(total);
}

// Assumes the pace so far continues: 30 s at fraction 0.25 leaves 30 x 0.75 / 0.25 = 90 s. The
// result -1 means unknown, which callers test for as a negative value.
double seconds_left(double fraction, double elapsed)
{
    if (fraction <= 0.0)
        return -1.0;
    if (fraction >= 1.0)
        return 0.0;
    return std::max(0.0, elapsed) * (1.0 - fraction) / fraction;
}

// Treats the chains as burning in one after another at equal cost, with step and elapsed belonging
// to the first. Step 50 of 200 after 10 s gives f = 0.25 and 40 s per chain, so three chains leave
// 40 x 2.75 = 110 s.
double burnin_seconds_left(long step, long total, long chains, double elapsed)
{
    if (step <= 0 || total <= 0)
        return -1.0;
    const double f = std::min(1.0, static_cast<double>(step) / static_cast<double>(total));
    const double per_chain = std::max(0.0, elapsed) / f;
    const long n = chains > 1 ? chains : 1;
    return per_chain * (static_cast<double>(n) - f);
}

std::string duration_text(double seconds)
{
    // Rounding comes before the unit is chosen, so 59.6 s reads "1 min 00 s" and not "60 s".
    const long s = seconds < 0.0 ? 0 : static_cast<long>(std::lround(seconds));
    char text[64];
    if (s < 60)
        std::snprintf(text, sizeof text, "%li s", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "%li min %02li s", s / 60, s % 60);
    else if (s < 86400)
        std::snprintf(text, sizeof text, "%li h %02li min", s / 3600, (s % 3600) / 60);
    else
        std::snprintf(text, sizeof text, "%li d %02li h", s / 86400, (s % 86400) / 3600);
    return text;
}

// Under an hour ahead the clock time with seconds is enough; further off, the date is added and
// the seconds dropped.
std::string end_time_text(double now, double seconds)
{
    const std::time_t end = static_cast<std::time_t>(std::llround(now + std::max(0.0, seconds)));
    std::tm local{};
    if (localtime_r(&end, &local) == nullptr)
        return std::string();
    char text[128];
    const size_t n = std::strftime(text, sizeof text, seconds < 3600.0 ? "%H:%M:%S" : "%H:%M %B %d %Y", &local);
    return std::string(text, n);
}

std::string run_forecast_text(const world *cold)
{
    const double fraction = done_fraction(cold->treesdone, cold->treestotal);
    const double now = progress_clock();
    const double left = seconds_left(fraction, now - static_cast<double>(cold->starttime));
    if (left < 0.0)
        return "indeterminate";
    return end_time_text(now, left) + ", in " + duration_text(left);
}

// Updates finished once this locus and replicate (both from 0) end, taking equal shares. With
// 12000 in total, 3 loci and 2 replicates, each share is 2000, so locus 1, replicate 0 gives 3 x
// 2000 = 6000. The integer division drops a remainder, so the last one may fall slightly short of
// the total.
long updates_through(const world *cold, long locus, long replicate)
{
    const long loci = cold->loci > 0 ? cold->loci : 1;
    const long replicates = cold->replicates > 0 ? cold->replicates : 1;
    const long per_replicate = cold->treestotal / (loci * replicates);
    return std::min(cold->treestotal, (locus * replicates + replicate + 1) * per_replicate);
}

void print_phase_forecast(const char *phase, double seconds)
{
    if (seconds < 0.0)
        return;
    progress_status_clear();
    const double now = progress_clock();
    std::printf("%s   %s will be complete in about %s (at %s)\n", time_text("%H:%M:%S").c_str(), phase,
                duration_text(seconds).c_str(), end_time_text(now, seconds).c_str());
}

void set_progress_status_terminal(int on)
{
    status_terminal = on ? 1 : 0;
    status_open = false;
    status_last = -1.0e300;
}

// `pending` counts updates not yet included in treesdone, so the fraction can advance between
// changes of that counter.
void progress_status(const world *cold, const char *phase, long step, long steps, long pending)
{
    if (!cold->wopt->progress || !status_shown())
        return;
    const double now = progress_clock();
    // Limits redrawing to once a second, so the call can sit in a busy loop.
    if (now - status_last < 1.0)
        return;
    status_last = now;
    const double fraction = done_fraction(cold->treesdone + pending, cold->treestotal);
    const double elapsed = now - static_cast<double>(cold->starttime);
    // The first seconds (the start time has whole seconds) forecast nothing useful.
    const double left = elapsed >= 3.0 ? seconds_left(fraction, elapsed) : -1.0;
    std::string line = "\r   Locus " + std::to_string(cold->locus + 1) + "/" + std::to_string(cold->loci);
    if (cold->replicates > 1)
        line += ", replicate " + std::to_string(cold->curreplicate + 1) + "/" + std::to_string(cold->replicates);
    char text[160];
    std::snprintf(text, sizeof text, ": %s %li/%li, run %.3f done", phase, step, steps, fraction);
    line += text;
    if (left >= 0.0)
        line += ", " + duration_text(left) + " left";
    // Erases the tail of a longer line drawn before.
    line += "\033[K";
    std::fputs(line.c_str(), stdout);
    // Without a newline the text could stay in the buffer, hence the flush.
    std::fflush(stdout);
    status_open = true;
}

// Repeated calls write nothing, since only an open line is erased.
void progress_status_clear()
{
    if (!status_open)
        return;
    std::fputs("\r\033[K", stdout);
    status_open = false;
    // The next status line follows at once after other output.
    status_last = -1.0e300;
}

void print_result_header(const char *title, world *w)
{
    FILE *out = w->outfile;
    const std::string rule(78, '=');
    std::fprintf(out, "%s\n%s\n%s\n", rule.c_str(), title, rule.c_str());
    if (w->wopt->usem)
        std::fprintf(out, "Population [x] Loc.  Ln(L)   Theta    M [m/mu] [+=receiving population]  \n"
                          "                             [xN mu]   ");
    else
        std::fprintf(out, "Population [x] Loc.  Ln(L)   Theta    xNm [+=receiving population]\n"
                          "                             [xN mu] ");
    // The fifth label brings the count to 73 and the sixth to 80, which wraps to a new line
    // indented by 38 blanks.
    long column = 38;
    for (long i = 1; i <= w->numpop; ++i) {
        column += 7;
        if (column >= 80) {
            std::fprintf(out, "\n%38s", "");
            column = 38;
        }
        std::fprintf(out, "%2li,+    ", i);
    }
    std::fprintf(out, "\n%s\n", "-------------- ---- -------- -------- ----------------------------------------");
}

// Prints one population's row. A value of -1 or below marks something not estimated and appears as
// a dash.
void print_result_param(FILE *out, const double *values, long numpop, long i, int usem)
{
    const double theta = values[i];
    if (theta <= -1.0)
        std::fprintf(out, "     -    ");
    else if (theta > 0.0 && theta < 1e-4)
        std::fprintf(out, "%3.2e ", theta);
    else
        std::fprintf(out, "%8.5f ", theta);
    // `values` holds numpop Thetas, then numpop - 1 rates per population with no slot for itself.
    // With 3 populations, row 1 starts at 3 + 1 x 2 = 5.
    const long first = numpop + i * (numpop - 1);
    long column = 0;
    for (long k = 0; k < numpop - 1; ++k) {
        // The dashes stand for the population itself and use up no entry.
        if (k == i) {
            std::fprintf(out, "------- ");
            ++column;
        }
        if (column > 4) {
            std::fprintf(out, "\n%38s", "");
            column = 0;
        }
        const double entry = values[first + k];
        const double v = usem ? entry : entry * theta;
        // Tests the inputs and not v, because two markers of -1 multiply to a plausible 1.
        if (entry <= -1.0 || theta <= -1.0)
            std::fprintf(out, "    -    ");
        else if (v < 1e-5)
            std::fprintf(out, " 0.0000 ");
        else
            std::fprintf(out, "%7.4f ", v);
        ++column;
    }
    // The loop ends at k = numpop - 2, so the last population never meets its own place there and
    // gets its dashes here.
    if (i == numpop - 1)
        std::fprintf(out, "-------");
    std::fprintf(out, "\n");
}

// fstparam needs an entry for each locus that isn't skipped.
void print_result_fst(long i, world *w, data *d)
{
    FILE *out = w->outfile;
    const std::string name = i < static_cast<long>(d->popnames.size()) ? d->popnames[i] : std::string();
    std::fprintf(out, "%2li: ", i + 1);
    std::fprintf(out, "%14.14s ", name.c_str());
    long used = 0;
    for (long k = 0; k < w->loci; ++k) {
        if (k < static_cast<long>(w->wdata->skiploci.size()) && w->wdata->skiploci[k])
            continue;
        std::fprintf(out, "%s%4li ", k == 0 ? "" : "               ", k + 1);
        std::fprintf(out, "   -    ");
        print_result_param(out, w->fstparam[k].data(), w->numpop, i, w->wopt->usem);
        ++used;
    }
    // The entry after the last locus holds the values over all loci, shown only when at least two
    // loci were printed.
    if (used >= 2 && static_cast<long>(w->fstparam.size()) > w->loci) {
        std::fprintf(out, "                All ");
        std::fprintf(out, "   -    ");
        print_result_param(out, w->fstparam[w->loci].data(), w->numpop, i, w->wopt->usem);
    }
}

void print_fst(world *w, options *o, data *d)
{
    if (w->fstparam.empty() || w->outfile == nullptr)
        return;
    if (w->loci < 40)
        std::fprintf(w->outfile, "\n\f\n");
    if (o->fst_type == 'T')
        print_result_header("FST estimates (Thetas are variable)\n   [Only used as start values for MCMC run!!!!!]", w);
    else
        print_result_header("FST estimates (Migration rates are variable)\n  [Only used as start values for MCMC run!!!]", w);
    for (long i = 0; i < w->numpop; ++i)
        print_result_fst(i, w, d);
    std::fprintf(w->outfile, "\nComments:\n");
    std::fprintf(w->outfile, "(-) can not be estimated\n");
    std::fprintf(w->outfile, "(0/0 or x/0) Divisions by zero\n");
    std::fprintf(w->outfile, "FST start values follow the island-model relation between\n");
    std::fprintf(w->outfile, "FST, Theta and M:\n");
    std::fprintf(w->outfile, "   Hudson, R. R., M. Slatkin and W. P. Maddison 1992,\n");
    std::fprintf(w->outfile, "   Estimation of levels of gene flow from DNA sequence data.\n");
    std::fprintf(w->outfile, "   Genetics 132: 583-589\n");
}
