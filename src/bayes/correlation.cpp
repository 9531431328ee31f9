// Online autocorrelation and effective sample size, acceptance totals and
// the report table.
#include "bayes/correlation.h"

#include <cfloat>
#include <string>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "sampler/world.h"

namespace {

// One estimator for the whole process, reset by every burn-in and sampling
// phase before it is fed.
ess_estimator g_estimator;
bool g_created = false;
long g_collected = 1;  // replicates collected so far, plus one

// Slots already fed in the current sample (a target shared by several
// positions is fed once).
std::vector<char> g_fed;

double current_value(world *chain, long t) {
  bayes *b = chain->bayes;
  if (b->rate_on && t == b->numpop2) return chain->wopt->mu_rates[chain->locus];
  return chain->param0[t];
}

double latest_loglike(world *chain) {
  if (chain->G >= 0 && chain->G < (long)chain->likelihood.size()) return chain->likelihood[chain->G];
  if (chain->numlike > 0 && chain->numlike <= (long)chain->likelihood.size())
    return chain->likelihood[chain->numlike - 1];
  return 0.0;
}

template <typename... Args>
void append(std::string *text, const char *format, Args... args) {
  char line[1024];
  std::snprintf(line, sizeof line, format, args...);
  *text += line;
}

}  // namespace

void ess_reset(ess_estimator *e, long slots) {
  e->slots = slots;
  e->n = 0;
  e->mean.assign(slots, 0.0);
  e->sum.assign(slots, 0.0);
  e->lag.assign(slots, 0.0);
  e->prev.assign(slots, 0.0);
  e->first.assign(slots, 0.0);
}

long ess_begin_sample(ess_estimator *e) { return ++e->n; }

void ess_add(ess_estimator *e, long s, double x, double *rho, double *ess) {
  if (e->n <= 1) {
    e->mean[s] = x;
    e->sum[s] = 0.0;
    e->lag[s] = 0.0;
    e->first[s] = x;
    e->prev[s] = x;
    return;
  }
  const double np = (double)e->n;
  const double mean = e->mean[s];
  const double d = x - mean;
  const double mean2 = mean + d / np;
  e->sum[s] += (x - mean2) * d;
  e->lag[s] += (np * mean - e->first[s] - e->prev[s]) * mean + x * e->prev[s] -
               ((np + 1.0) * mean2 - e->first[s] - x) * mean2;
  e->prev[s] = x;
  e->mean[s] = mean2;
  const double r = e->sum[s] > 0.0 ? e->lag[s] / e->sum[s] : 1.0;
  if (rho) *rho = r;
  if (ess) *ess = (1.0 - r) * np / (1.0 + r);
}

double single_chain_var(world *chain, long step, double *out, double *autocorrelations,
                        double *ess) {
  if (!g_created) {
    const long T = (chain && chain->bayes) ? chain->bayes->numparams + 1 : 0;
    ess_reset(&g_estimator, T);
    g_created = true;
  }
  if (chain == nullptr) {
    ess_reset(&g_estimator, g_estimator.slots);
    return 0.0;
  }
  if (step == 0) return 0.0;
  bayes *b = chain->bayes;
  // A state made before any chain was seen (or for another layout) is
  // sized again from this chain.
  if (b != nullptr && g_estimator.slots != b->numparams + 1) ess_reset(&g_estimator, b->numparams + 1);
  const long T = g_estimator.slots;
  if (T == 0 || b == nullptr) return 0.0;
  const long n = ess_begin_sample(&g_estimator);
  g_fed.assign(T, 0);
  double total = 0.0;
  for (long p = 0; p < T - 1 && p < b->numparams; p++) {
    const long t = b->map[p].target;
    if (t == BAYES_FIXED || t < 0 || t >= T - 1 || g_fed[t]) continue;
    g_fed[t] = 1;
    ess_add(&g_estimator, t, current_value(chain, t), autocorrelations ? &autocorrelations[t] : nullptr,
            ess ? &ess[t] : nullptr);
    total += g_estimator.sum[t];
  }
  ess_add(&g_estimator, T - 1, latest_loglike(chain),
          autocorrelations ? &autocorrelations[T - 1] : nullptr, ess ? &ess[T - 1] : nullptr);
  total += g_estimator.sum[T - 1];
  const double v = n > 1 ? total / (double)n : 0.0;
  if (out) *out = v;
  return v;
}

int max_ess(const double *values, long count, double *minimum, double threshold) {
  *minimum = 3.4028234663852886e38;
  int all = 1;
  for (long i = 0; i < count; i++) {
    if (values[i] < *minimum) *minimum = values[i];
    if (values[i] < threshold) all = 0;
  }
  return all;
}

void collect_ess_values(world *chain) {
  const long T = (long)std::min(chain->autocorrelation.size(), chain->auto_archive.size());
  for (long i = 0; i < T; i++) {
    chain->auto_archive[i] += (chain->autocorrelation[i] - chain->auto_archive[i]) / (double)g_collected;
    chain->ess_archive[i] += chain->effective_n[i];
  }
  g_collected++;
}

void collect_acceptance(world *chain) {
  bayes *b = chain->bayes;
  const long n = b->numparams;
  const long T = std::min((long)chain->accept_total.size(), n + 1);
  // Every parameter position (Thetas, immigration rates, the rate when it
  // is estimated and the divergence positions when there are events exist
  // only then), then the genealogy slot.
  for (long i = 0; i < n && i < T; i++) {
    chain->accept_total[i] += b->accepted[i];
    chain->tried_total[i] += b->tried[i];
  }
  if (n < (long)chain->accept_total.size()) {
    chain->accept_total[n] += b->accepted[n];
    chain->tried_total[n] += b->tried[n];
  }
}

void print_bayes_ess(FILE *file, world *chain, long rows, int width, const double *ac,
                     const double *ess) {
  bayes *b = chain->bayes;
  const long numpop = chain->numpop, numpop2 = chain->numpop2;
  const char *m = chain->wopt->custm2.c_str();
  const long mlen = (long)chain->wopt->custm2.size();
  const bool to_stdout = file == stdout;
  const long T = b->numparams + 1;
  std::string text;
  append(&text, "%*.*sParameter         Autocorrelation%s   Effective Sample size\n", width, width, " ",
         chain->loci > 1 ? "(*)" : "   ");
  append(&text, "%*.*s---------         ---------------      ---------------------\n", width, width, " ");
  for (long D = 0; D < rows; D++) {
    long slot = -1, number = 0;
    if (D == rows - 1) {
      slot = T - 1;
      number = D + 1;
      append(&text, "%*.*s%s         % -5.5f           %10.2f\n", width, width, " ", "Ln[Prob(D|P)]",
             ac[slot], ess[slot]);
    } else if (D < numpop2) {
      const long t = b->map[D].target;
      if (t == BAYES_FIXED) continue;
      const char c = D < mlen ? m[D] : '*';
      const bool own = t == D && c == '*';
      slot = own ? D : t;
      number = slot + 1;
      if (D < numpop) {
        if (own)
          append(&text, "%*.*s%s_%li               % -5.5f           %10.2f\n", width, width, " ", "Theta",
                 D + 1, ac[slot], ess[slot]);
        else
          append(&text, "%*.*s%s_%li=%li [%c]      % -5.5f        %10.2f\n", width, width, " ", "Theta", D + 1,
                 t + 1, c, ac[slot], ess[slot]);
      } else {
        long from, to;
        m2mm(D, numpop, &from, &to);
        if (own)
          append(&text, "%*.*s%s_%li->%li                % -5.5f           %10.2f\n", width, width, " ", "M",
                 from + 1, to + 1, ac[slot], ess[slot]);
        else
          append(&text, "%*.*s%s_(%li,%li) [%c]             % -5.5f           %10.2f\n", width, width, " ",
                 "M", from + 1, to + 1, c, ac[slot], ess[slot]);
      }
    } else if (b->rate_on && D == numpop2) {
      if (b->map[D].target == BAYES_FIXED) continue;
      slot = D;
      number = D + 1;
      append(&text, "%*.*s%s_%-5li            % -5.5f           %10.2f\n", width, width, " ", "Rate",
             chain->locus, ac[slot], ess[slot]);
    } else {
      continue;  // divergence parameters have no row
    }
    if (!to_stdout && ess[slot] < 20.0)
      record_warnings(chain, "Param %li: Effective sample size of run seems too short! ", number);
  }
  if (chain->loci > 1 && !to_stdout) append(&text, "%*.*s(*) averaged over loci.\n", width, width, " ");
  std::fprintf(file, "%s\n", text.c_str());
}
