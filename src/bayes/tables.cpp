// The acceptance-ratio and hyperprior tables of the text report.
#include <cstdio>
#include <string>

#include "bayes/bayes.h"
#include "bayes/bayes_deps.h"
#include "bayes/hyperprior.h"
#include "bayes/tables.h"
#include "sampler/world.h"

namespace {

// Positions count from zero while the labels count from one, so every printed index gets 1 added.
// With s = 0 and r = 1 the label is "M_1->2" when usem is set and "xN_2m_1->2" otherwise.
std::string mig_label(const world *chain, long pos) {
  long s, r;
  m2mm(pos, chain->numpop, &s, &r);
  char text[96];
  if (chain->wopt->usem)
    std::snprintf(text, sizeof text, "M_%li->%li", s + 1, r + 1);
  else
    std::snprintf(text, sizeof text, "xN_%lim_%li->%li", r + 1, s + 1, r + 1);
  return text;
}

// 0/0 shows as 0 rather than as not-a-number.
double ratio(long accepted, long tried) { return tried > 0 ? (double)accepted / (double)tried : 0.0; }

// A position past the end of custm2 reads as '*'. The tables skip rows on '0', 'c' or 'd', so a
// string that is too short keeps a row rather than hiding it.
char letter(const world *chain, long pos) {
  const std::string &m = chain->wopt->custm2;
  return pos < (long)m.size() ? m[pos] : '*';
}

}  // namespace

// The counters lie in one row of slots: Theta values first, then migration up to numpop2, then the
// rate if it is on, then two slots for each species pair. The genealogy's own counters sit at
// index numparams.
void bayes_print_accept(FILE *file, world *chain) {
  bayes *b = chain->bayes;
  std::fprintf(file, "\n\n\nAcceptance ratios for all parameters and the genealogies\n");
  std::fprintf(file, "---------------------------------------------------------------------\n\n");
  if (chain->wopt->datatype == 'g') {
    std::fprintf(file, "\n\n\nnot available with datatype=Genealogy\n\n\n");
    return;
  }
  const long n = b->numparams;
  // Both lookups give 0 past the end of their vector, so a parameter without counters looks like
  // one that was never tried.
  auto acc = [&](long i) { return i < (long)chain->accept_total.size() ? chain->accept_total[i] : 0L; };
  auto tri = [&](long i) { return i < (long)chain->tried_total.size() ? chain->tried_total[i] : 0L; };
  std::fprintf(file, "Parameter           Accepted changes               Ratio\n");
  for (long i = 0; i < chain->numpop; i++) {
    const char c = letter(chain, i);
    if (c == '0' || c == 'c' || tri(i) < 1) continue;
    std::fprintf(file, "Theta_%-3li             %8li/%-8li         %8.5f\n", i + 1, acc(i), tri(i),
                 ratio(acc(i), tri(i)));
  }
  for (long i = chain->numpop; i < chain->numpop2; i++) {
    const char c = letter(chain, i);
    // The letter 'd' drops a migration row here but has no such effect on the Theta rows above.
    // The format below cuts longer labels at twelve characters to hold the columns.
    if (c == '0' || c == 'c' || c == 'd' || tri(i) < 1) continue;
    std::fprintf(file, "%-12.12s          %8li/%-8li         %8.5f\n", mig_label(chain, i).c_str(), acc(i), tri(i),
                 ratio(acc(i), tri(i)));
  }
  // This row has no test on the number of trials. An untried rate still prints, as 0/0 with ratio
  // 0.
  if (b->rate_on) {
    const long r = chain->numpop2;
    std::fprintf(file, "Rate of mutation rate (%li) %8li/%-8li         %8.5f\n", r + 1, acc(r), tri(r),
                 ratio(acc(r), tri(r)));
  }
  if (chain->has_speciation && chain->species != nullptr) {
    for (long k = 0; k < chain->nspecies; k++) {
      // rate_on counts as 0 or 1 and shifts the pairs by the rate's slot. With numpop2 = 4, the
      // rate on and k = 1, D is in slot 7 and S in slot 8.
      const long d = chain->numpop2 + b->rate_on + 2 * k;
      char label[64];
      std::snprintf(label, sizeof label, "_%li->%li", chain->species[k].from + 1, chain->species[k].to + 1);
      std::fprintf(file, "D%-12.12s          %8li/%-8li         %8.5f\n", label, acc(d), tri(d), ratio(acc(d), tri(d)));
      std::fprintf(file, "S%-12.12s          %8li/%-8li         %8.5f\n", label, acc(d + 1), tri(d + 1),
                   ratio(acc(d + 1), tri(d + 1)));
    }
  }
  // Slot n follows the last parameter, which is why the genealogy row must be read with numparams
  // and not with numpop2.
  if (tri(n) >= 1)
    std::fprintf(file, "Genealogies           %8li/%-8li          %8.5f\n", acc(n), tri(n), ratio(acc(n), tri(n)));
}

void bayes_print_hyperprior(FILE *file, world *chain) {
  bayes *b = chain->bayes;
  if (!b->hyper_on || b->hyperpriors.empty()) return;
  // This changes the stored records, so it has to come before the first row is read. The early
  // return above leaves them as they are.
  hyperprior_finish(&b->hyperpriors);
  std::fprintf(file, "\n\n\nHyperprior information for all parameters\n");
  std::fprintf(file, "---------------------------------------------------------------------\n\n");
  std::fprintf(file, "Parameter        Priormean/std     PriorAlpha/std       N\n");
  const std::vector<hyperprior> &h = b->hyperpriors;
  for (long i = 0; i < chain->numpop; i++) {
    // A spread needs at least two recorded values, so parameters with fewer get no row.
    if (h[i].pmean_count < 2) continue;
    std::fprintf(file, "Theta_%-3li       %8.5f/%-8.5f    %8.5f/%-8.5f     %li\n", i + 1, h[i].pmean_mean,
                 h[i].pmean_spread, h[i].alpha_mean, h[i].alpha_spread, h[i].pmean_count);
  }
  for (long i = chain->numpop; i < chain->numpop2; i++) {
    if (h[i].pmean_count < 2) continue;
    std::fprintf(file, "%s          %8.5f/%-8.5f %8.5f/%-8.5f     %li\n", mig_label(chain, i).c_str(), h[i].pmean_mean,
                 h[i].pmean_spread, h[i].alpha_mean, h[i].alpha_spread, h[i].pmean_count);
  }
  if (b->rate_on) {
    const hyperprior &r = h[chain->numpop2];
    std::fprintf(file, "Rate of mutation rate (%li)  %8.5f/%-8.5f         %8.5f/%-8.5f     %li\n", chain->numpop2 + 1,
                 r.pmean_mean, r.pmean_spread, r.alpha_mean, r.alpha_spread, r.pmean_count);
  }
  if (chain->has_speciation && chain->species != nullptr) {
    for (long k = 0; k < chain->nspecies; k++) {
      const long d = chain->numpop2 + b->rate_on + 2 * k;
      // The test uses d + 1 because a pair needs both its slots; once one pair does not fit, no
      // later one can.
      if (d + 1 >= (long)h.size()) break;
      char label[64];
      std::snprintf(label, sizeof label, "_%li->%li", chain->species[k].from + 1, chain->species[k].to + 1);
      if (h[d].pmean_count >= 2)
        std::fprintf(file, "D%s          %8.5f/%8.5f %8.5f/%8.5f     %li\n", label, h[d].pmean_mean, h[d].pmean_spread,
                     h[d].alpha_mean, h[d].alpha_spread, h[d].pmean_count);
      // D and S are tested apart, so a pair may show one row without the other.
      if (h[d + 1].pmean_count >= 2)
        std::fprintf(file, "S%s          %8.5f/%8.5f %8.5f/%8.5f     %li\n", label, h[d + 1].pmean_mean,
                     h[d + 1].pmean_spread, h[d + 1].alpha_mean, h[d + 1].alpha_spread, h[d + 1].pmean_count);
    }
  }
}
