// The progress table of the sampling phase: acceptance, current value,
// window, autocorrelation and effective sample size of every parameter.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "foundation/buffers.h"
#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/correlation.h"
#include "bayes/recorder.h"
#include "sampler/progress.h"
#include "sampler/world.h"

namespace {

}  // namespace

// Collects the progress table in one string, so that the terminal and the log file receive the
// same text and the numbers are computed once. It returns early when neither output is wanted.
// Parameter rows take their values from the position that shortcut hands back, and a last row for
// the genealogies reads the entry one past the parameters.
void bayes_progress(world *chain) {
  bayes *b = chain->bayes;
  const worldoptions *wo = chain->wopt;
  if (!wo->progress && !wo->writelog) return;
  // Runs before the rows are built, because they print chain->autocorrelation and
  // chain->effective_n.
  ess_refresh(chain);
  std::string text;
  text.reserve(b->progress_bufsize > 0 ? b->progress_bufsize : 512);
  char now[1024] = "";
  get_time(now, "%H:%M:%S");
  if (wo->heating)
    appendf(text, "\n%s   [NODE:%i, Locus: %li, Heating:ON (Swaps: %li)] ", now, 0, chain->locus + 1,
           chain->swaps);
  else
    appendf(text, "\n%s   [NODE:%i, Locus: %li] ", now, 0, chain->locus + 1);

  const std::string end = run_forecast_text(chain);
  const double done = done_fraction(chain->treesdone, chain->treestotal);
  appendf(text, "\n           (prognosed end of run is %s [%f done])\n\n", end.c_str(), done);

  const bool tune = wo->autotune != 0;
  if (tune) {
    text += "           Parameter     Acceptance Current      PropWindow AutoCorr ESS\n";
    text += "           ------------  ---------- ------------ ---------- -------- --------\n";
  } else {
    text += "           Parameter     Acceptance Current      AutoCorr ESS\n";
    text += "           ------------  ---------- ------------ -------- --------\n";
  }
  // A vector that does not reach the index yet gives 0, so the table can be printed before these
  // statistics have been filled.
  auto at = [](const std::vector<double> &v, long i) { return i < (long)v.size() ? v[i] : 0.0; };
  const long n = b->numparams;
  for (long i = 0; i < n; i++) {
    long t;
    // Positions for which shortcut returns true get no row; for the others t is the position whose
    // counters and value are shown.
    if (shortcut(i, b, &t)) continue;
    char name[256] = "";
    set_paramstr(name, t, chain);
    // A parameter that has not been tried shows 0 instead of dividing by zero.
    const double acc = b->tried[t] > 0 ? (double)b->accepted[t] / (double)b->tried[t] : 0.0;
    // With the rate on, position numpop2 shows locus_rate of the chain rather than the entry in
    // param0.
    const double value = (b->rate_on && t == b->numpop2) ? locus_rate(chain) : chain->param0[t];
    if (tune)
      appendf(text, "           %-12.12s     % 5.3f    % 10.5f   %8.3f % 8.3f % 8.2f\n", name, acc, value,
             b->window[i], at(chain->autocorrelation, t), at(chain->effective_n, t));
    else
      appendf(text, "           %-12.12s     % 5.3f    % 10.5f   % 8.3f % 8.2f\n", name, acc, value,
             at(chain->autocorrelation, t), at(chain->effective_n, t));
  }
  // Index n, just behind the parameters, holds the genealogy counters, so tried and accepted need
  // n + 1 entries.
  const double gacc = b->tried[n] > 0 ? (double)b->accepted[n] / (double)b->tried[n] : 0.0;
  // Prefers the last recorded likelihood, at numlike - 1. With none recorded, or a count beyond
  // the vector, the current value is asked for instead.
  const double like =
      chain->numlike > 0 && chain->numlike <= (long)chain->likelihood.size() ? chain->likelihood[chain->numlike - 1]
                                                                             : current_loglike(chain);
  if (tune)
    appendf(text, "           Genealogies      % 5.3f % 13.5f      ---   % 8.3f % 8.2f\n", gacc, like,
           at(chain->autocorrelation, n), at(chain->effective_n, n));
  else
    appendf(text, "           Genealogies      % 5.3f % 13.5f % 8.3f % 8.2f\n", gacc, like,
           at(chain->autocorrelation, n), at(chain->effective_n, n));
  if (wo->progress) {
    progress_status_clear();
    std::fputs(text.c_str(), stdout);
  }
  if (wo->writelog && wo->logfile) std::fputs(text.c_str(), wo->logfile);
}
