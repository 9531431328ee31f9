// Hyperprior, acceptance-ratio and marginal-likelihood pages of the PDF report.
#include "pdf/pdf_bayes.h"

#include <cmath>
#include <string>

#include "bayes/bayes.h"
#include "bayes/hyperprior.h"
#include "foundation/paramvector.h"
#include "pdf/pdf_report.h"
#include "pdf/pretty.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// Writes the acceptance-ratio, hyperprior and marginal-likelihood sections into the open PDF
// document. All functions share the vertical position pdf.page_height, move it down as they print,
// and return without output when no document is open. The two parameter tables walk the same slot
// order: population sizes, migration rates, the optional rate slot, then two slots per divergence
// event. The marginal-likelihood section is built by several calls: pdf_bayes_factor_header opens
// its page, and the score header, score rows and closing summary continue from wherever the
// previous call left the position.
constexpr float GLYPH_X = 55.0f;

// New page with a centred page title; the first line two steps below the rule.
void page_head(const char *title) {
  pdf_title(title, &pdf.page_height, nullptr);
  pdf_advance(&pdf.page_height);
  pdf_advance(&pdf.page_height);
}

char matrix_letter(const world *w, long position) {
  // A position outside the matrix text yields '*', which matches neither the 'c' nor the '0' test
  // of the callers, so such a parameter is not dropped because of its letter.
  const std::string &m = w->wopt->custm2;
  return position >= 0 && position < static_cast<long>(m.size()) ? m[static_cast<size_t>(position)]
                                                                  : '*';
}

long divergence_events(const world *w) {
  // Returning 0 when species is null keeps the event loops from dereferencing it.
  return (w->has_speciation && w->species != nullptr) ? w->nspecies : 0;
}

}  // namespace

void pdf_bayes_print_accept(world *w) {
  if (w == nullptr || w->bayes == nullptr || pdf.doc == nullptr) return;
  bayes *b = w->bayes;
  // y is a reference, not a copy: page_head resets the position through pdf.page_height and the
  // rows below see it, and every advance of y is visible to the next section.
  float &y = pdf.page_height;
  page_head("Acceptance ratios for all parameters and the genealogies");
  if (w->wopt->datatype == 'g') {
    pdf_printf('L', GLYPH_X, y, "not available with datatype=Genealogy");
    pdf_advance(&y);
    return;
  }
  const long n = b->numparams;
  // This lookup and the next turn an index outside the counters into 0, so a row whose counters do
  // not exist is skipped by the tried tests instead of reading past the end.
  auto accepted = [&](long i) {
    return i >= 0 && i < static_cast<long>(w->accept_total.size()) ? w->accept_total[static_cast<size_t>(i)] : 0L;
  };
  auto tried = [&](long i) {
    return i >= 0 && i < static_cast<long>(w->tried_total.size()) ? w->tried_total[static_cast<size_t>(i)] : 0L;
  };
  auto target = [&](long i) {
    return i >= 0 && i < static_cast<long>(b->map.size()) ? b->map[static_cast<size_t>(i)].target
                                                           : BAYES_FIXED;
  };
  // Completes a row whose label is already printed at the same height, then moves down. With 25
  // accepted of 100 tried it prints 25/100 and 0.25000.
  auto counts = [&](long t) {
    const long a = accepted(t), c = tried(t);
    pdf_printf('L', 250.0f, y, "%8li/%-8li", a, c);
    pdf_printf('L', 450.0f, y, "%8.5f", c > 0 ? static_cast<double>(a) / static_cast<double>(c) : 0.0);
    pdf_advance(&y);
  };

  pdf_printf('L', 55.0f, y, "Parameter");
  pdf_printf('L', 250.0f, y, "Accepted changes");
  pdf_printf('L', 450.0f, y, "Ratio");
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);

  const long numpop = w->numpop;
  const long numpop2 = w->numpop2;
  for (long j = 0; j < numpop; ++j) {
    // Counters are looked up under the parameter's map target, not its own index. Parameters that
    // share a target therefore show identical counts under their own labels.
    const long t = target(j);
    if (matrix_letter(w, j) == 'c' || t < 0 || tried(t) <= 0) continue;
    symbol_Theta(12, j + 1, GLYPH_X, y);
    counts(t);
  }
  for (long i = numpop; i < numpop2; ++i) {
    const char c = matrix_letter(w, i);
    const long t = target(i);
    // Unlike the population-size loop, this one also drops the letter '0'. The letter is taken at
    // the parameter's own position i, the counters at its target t.
    if (c == '0' || c == 'c' || t < 0 || tried(t) <= 0) continue;
    long from, to;
    // Splits the slot number into a source and a receiving population, both counted from 0, hence
    // the + 1 in the label.
    m2mm(i, numpop, &from, &to);
    symbol_M(12, from + 1, to + 1, w->wopt->usem, GLYPH_X, y);
    counts(t);
  }
  if (b->rate_on && tried(numpop2) > 0) {
    symbol_R(12, -1, GLYPH_X, y);
    counts(numpop2);
  }
  for (long k = 0; k < divergence_events(w); ++k) {
    // Each event owns two neighbouring slots, after the rate slot if there is one. With numpop2 =
    // 9 and rate_on = 1, event 0 uses slots 10 and 11 and event 1 uses 12 and 13. Changing this
    // layout means changing the same formula in the hyperprior table.
    const long d = numpop2 + b->rate_on + 2 * k;
    const long from = w->species[k].from + 1, to = w->species[k].to + 1;
    if (tried(d) > 0) {
      symbol_D(12, from, to, GLYPH_X, y);
      counts(d);
    }
    if (tried(d + 1) > 0) {
      symbol_S(12, from, to, GLYPH_X, y);
      counts(d + 1);
    }
  }
  // The genealogy counters sit in slot numparams, one past the last parameter, so the counter
  // vectors need numparams + 1 entries for this row to appear.
  if (tried(n) >= 1) {
    pdf_printf('L', GLYPH_X, y, "Genealogies");
    counts(n);
  }
}

void pdf_bayes_print_hyperpriors(world *w) {
  if (w == nullptr || w->bayes == nullptr || pdf.doc == nullptr) return;
  bayes *b = w->bayes;
  // Without hyperpriors the function leaves before page_head, so no empty page is added.
  if (!b->hyper_on) return;
  float &y = pdf.page_height;
  page_head("Hyperpriors");
  if (w->wopt->datatype == 'g') {
    pdf_printf('L', GLYPH_X, y, "not available with datatype=Genealogy");
    pdf_advance(&y);
  }
  const std::vector<hyperprior> &h = b->hyperpriors;
  auto target = [&](long i) {
    return i >= 0 && i < static_cast<long>(b->map.size()) ? b->map[static_cast<size_t>(i)].target
                                                           : BAYES_FIXED;
  };
  auto has = [&](long i) { return i >= 0 && i < static_cast<long>(h.size()); };
  // Row values of position s, drawn when position c counted more than one redraw.
  auto row = [&](long s, long c) {
    const hyperprior &v = h[static_cast<size_t>(s)];
    pdf_printf('L', 250.0f, y, "%8.5f/%-8.5f", v.pmean_mean, v.pmean_spread);
    pdf_printf('L', 400.0f, y, "%8.5f/%-8.5f", v.alpha_mean, v.alpha_spread);
    pdf_printf('L', 500.0f, y, "%8li", h[static_cast<size_t>(c)].pmean_count);
    pdf_advance(&y);
  };
  // Includes the bounds check, so row, which indexes h unchecked, may be called for any slot that
  // passes.
  auto counted = [&](long c) { return has(c) && h[static_cast<size_t>(c)].pmean_count > 1; };

  pdf_printf('L', 55.0f, y, "Parameter");
  pdf_printf('L', 250.0f, y, "Priormean/std");
  pdf_printf('L', 400.0f, y, "PriorAlpha/std");
  pdf_printf('L', 530.0f, y, "N");
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);

  const long numpop = w->numpop;
  const long numpop2 = w->numpop2;
  for (long k = 0; k < numpop; ++k) {
    const long t = target(k);
    if (t < 0 || !counted(t)) continue;
    symbol_Theta(12, t + 1, GLYPH_X, y);
    row(t, t);
  }
  for (long i = numpop; i < numpop2; ++i) {
    const long t = target(i);
    if (t < 0 || !counted(t)) continue;
    long from, to;
    m2mm(i, numpop, &from, &to);
    symbol_M(12, from + 1, to + 1, w->wopt->usem, GLYPH_X, y);
    row(t, t);
  }
  if (b->rate_on) {
    const long t = target(numpop2);
    // The means come from slot numpop2 itself but the redraw count from its target t. Both indexes
    // need checking: counted covers t, has covers numpop2.
    if (has(numpop2) && counted(t)) {
      symbol_R(12, -1, GLYPH_X, y);
      row(numpop2, t);
    }
  }
  for (long k = 0; k < divergence_events(w); ++k) {
    const long d = numpop2 + b->rate_on + 2 * k;
    const long from = w->species[k].from + 1, to = w->species[k].to + 1;
    // Divergence slots are used directly, without going through the map as the loops above do.
    if (counted(d)) {
      symbol_D(12, from, to, GLYPH_X, y);
      row(d, d);
    }
    if (counted(d + 1)) {
      symbol_S(12, from, to, GLYPH_X, y);
      row(d + 1, d + 1);
    }
  }
}

// ---- marginal likelihood ----------------------------------------------------

namespace {

// Locus number (from 1) or "All  ", right-aligned at the margin + 20; the
// "All" row is set off from the loci by a rule.
void score_row_label(long locus) {
  float &y = pdf.page_height;
  // Any negative locus selects the summary row; locus 0 is printed as 1. The position stays on the
  // label's line so that the caller can add the scores beside it.
  if (locus < 0) {
    pdf_rule(y);
    pdf_advance(&y);
    pdf_printf_ralign(pdf.left_margin + 20.0f, y, "All  ");
  } else {
    pdf_printf_ralign(pdf.left_margin + 20.0f, y, "%5li", locus + 1);
  }
}

}  // namespace

void pdf_bayes_factor_header() {
  if (pdf.doc == nullptr) return;
  float &y = pdf.page_height;
  page_head("Log-Probability of the data given the model (marginal likelihood)");
  pdf_printf_next(&y, 55.0f, "Use this value for Bayes factor calculations:");
  pdf_printf_next(&y, 55.0f, "BF = Exp[ ln(Prob(D | thisModel) - ln( Prob( D | otherModel)");
  pdf_printf_next(&y, 55.0f, "or as LBF = 2 (ln(Prob(D | thisModel) - ln( Prob( D | otherModel))");
  pdf_printf_next(&y, 55.0f, "shows the support for thisModel]");
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);
}

void pdf_bayes_factor_rawscores_header() {
  if (pdf.doc == nullptr) return;
  float &y = pdf.page_height;
  // Continues on the current page instead of opening one, so the section header has to be printed
  // first.
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);
  pdf_printf('L', 55.0f, y, "Locus");
  pdf_printf('L', 100.0f, y, "Raw thermodynamic score(1a)");
  pdf_printf('L', 250.0f, y, "Bezier approximation score(1b)");
  pdf_printf('L', 460.0f, y, "Harmonic mean(2)");
  pdf_advance(&y);
  pdf_rule(y);
  pdf_advance(&y);
}

void pdf_bayes_factor_rawscores(long locus, double raw, double bezier, double harmonic) {
  if (pdf.doc == nullptr) return;
  float &y = pdf.page_height;
  score_row_label(locus);
  // The right edges 200, 360 and 520 are fixed, so the decimals line up from row to row whatever
  // the size of the scores.
  pdf_printf_ralign(200.0f, y, "   %20.2f", raw);
  pdf_printf_ralign(360.0f, y, "   %20.2f", bezier);
  pdf_printf_ralign(520.0f, y, "   %20.2f", harmonic);
  pdf_advance(&y);
}

void pdf_bayes_factor_rawscores_harmo(long locus, double harmonic) {
  if (pdf.doc == nullptr) return;
  float &y = pdf.page_height;
  score_row_label(locus);
  // No heating: the two thermodynamic columns hold a short stroke.
  pdf_line(140.0f, y, 150.0f, y);
  pdf_line(280.0f, y, 290.0f, y);
  pdf_printf_ralign(520.0f, y, "   %20.2f", harmonic);
  pdf_advance(&y);
}

void pdf_bayes_factor(world *w, double raw, double bezier, double harmonic, double scaling) {
  if (w == nullptr || pdf.doc == nullptr) return;
  float &y = pdf.page_height;
  const bool heating = w->wopt->heating != 0;
  pdf_advance(&y);
  // The method table is for a single locus. With several loci it is left out, and just the notes
  // and the scaling factor follow.
  if (w->loci <= 1) {
    pdf_rule(y);
    pdf_advance(&y);
    pdf_printf('L', 55.0f, y, "Method");
    pdf_printf('L', 250.0f, y, "ln(Prob(D|Model))");
    pdf_printf('L', 450.0f, y, "Notes");
    pdf_advance(&y);
    pdf_advance(&y);
    pdf_rule(y);
    pdf_advance(&y);
    pdf_printf('L', 55.0f, y, "Thermodynamic integration");
    // With heating, the integration label covers two lines, the raw value (1a) and the Bezier
    // value (1b). Without it, raw and bezier are ignored and one line says so; the harmonic mean
    // is printed either way.
    if (heating) {
      pdf_printf('L', 250.0f, y, "%f", raw);
      pdf_printf('L', 480.0f, y, "(1a)");
      pdf_advance(&y);
      pdf_printf('L', 250.0f, y, "%f", bezier);
      pdf_printf('L', 480.0f, y, "(1b)");
    } else {
      pdf_printf('L', 250.0f, y, "(not estimated [no heating])");
      pdf_printf('L', 480.0f, y, "(1)");
    }
    pdf_advance(&y);
    pdf_printf('L', 55.0f, y, "Harmonic mean");
    pdf_printf('L', 250.0f, y, "%f", harmonic);
    pdf_printf('L', 480.0f, y, "(2)");
    pdf_advance(&y);
    pdf_rule(y);
    pdf_advance(&y);
  }
  pdf_printf_next(&y, 55.0f,
                  "(1a, 1b and 2) are approximations to the marginal likelihood, make sure that "
                  "the program run long enough!");
  pdf_printf_next(&y, 55.0f, "(1a, 1b) and (2) should give similar results, in principle.");
  pdf_printf_next(&y, 55.0f,
                  "But (2) is overestimating the likelihood, it is presented for historical "
                  "reasons and should not be used");
  pdf_printf_next(&y, 55.0f,
                  "(1a, 1b) needs heating with chains that span a temperature range of 1.0 to at "
                  "least 100,000.");
  pdf_printf_next(&y, 55.0f,
                  "(1b) is using a Bezier-curve to get better approximations for runs with low "
                  "number of heated chains");
  if (w->wopt->adaptiveheat == 2)
    pdf_printf_next(&y, 55.0f,
                    "Adaptive heating with bounds was ON, therefore the values of (1) may be "
                    "incorrect),");
  else if (w->wopt->adaptiveheat == 1)
    pdf_printf_next(&y, 55.0f,
                    "Adaptive heating was ON, therefore the values of (1) may be incorrect),");
  // No finite factor when the loci's posteriors of a parameter do not overlap.
  if (w->loci > 1 && std::isfinite(scaling))
    pdf_printf('L', 55.0f, y, "[Scaling factor = %f]", scaling);
  else if (w->loci > 1)
    pdf_printf('L', 55.0f, y, "[Scaling factor = n/a]");
  // The scaling line does not move the position itself, so this step keeps the citation from
  // landing on it. With one locus there is no scaling line and a blank line remains.
  pdf_advance(&y);
  pdf_print_citation(&y, "Marginal likelihood", w);
}
