// The PDF report's first pages (report start and title page) and its closing
// pages (diagnostics, warnings, assignment, citations).
#pragma once

#include <string>
#include <vector>

struct data;
struct options;
struct world;

// ---- report start ----------------------------------------------------------

// Opens the report: document, start time, page 1 with the run title, the
// title page, the options block and (unless an old run is summarised) the
// data summary, listing and mutation-rate weights.
void pdf_master_init(world *w, options *o, data *d);
// Title page on the current page; sets left_margin to 55 and page_height to
// the first free line below the logo.
void pdf_master_title(const char *title, float *page_height, float *left_margin);
// The logo's ellipse (filled and stroked) and its six polylines, placed at
// (a + c X, b + c Y) for design points (X, Y).
void pdf_tolvary_logo(float a, float b, float c);
void pdf_tolvary_logo_lines(float a, float b, float c);

// ---- diagnostics and closing pages ---------------------------------------

// "Citation suggestions:" and the references for the key ("Bayesian
// inference" or "Marginal likelihood"), at the running position *y.
void pdf_print_citation(float *y, const char *key, world *w);
// "MCMC-Autocorrelation and Effective MCMC Sample Size" page.
void pdf_bayes_print_ess(world *w);
// "Stop of burnin-in phase due to convergence" page.
void pdf_burnin_stops(world *w, long replicates);
// "Average temperatures during the run" section (adaptive heating).
void pdf_print_averageheat(world **universe, options *o);
// "Potential Problems" page with the stored warnings.
void pdf_print_stored_warnings(world *w);
// Assignment of individuals whose origin is to be inferred; nothing without such.
void pdf_report_unassigned(world *w);
// The assignment pages from plain figures: per individual its name and
// counts[individual][locus][population].
void pdf_report_assignment(const std::vector<std::string> &names,
                           const std::vector<std::vector<std::vector<double>>> &counts,
                           long numpop);
// A paragraph wrapped to `width` at blanks, one pdf_printf_next per line.
void pdf_print_wrapped(float *y, float x, float width, const char *text);
