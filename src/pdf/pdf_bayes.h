// PDF pages of the run's Bayesian characteristics: the hyperprior and
// acceptance-ratio pages, and the marginal-likelihood page with its Bayes
// factor formulas, per-locus scores and method table.
#pragma once

struct world;

// "Hyperpriors" page; nothing when hyperpriors are off.
void pdf_bayes_print_hyperpriors(world *w);
// "Acceptance ratios for all parameters and the genealogies" page.
void pdf_bayes_print_accept(world *w);

// Marginal likelihood, drawn while the text report writes the same section:
// the page and its introduction,
void pdf_bayes_factor_header();
// with several loci the per-locus table header,
void pdf_bayes_factor_rawscores_header();
// one row per locus (locus from 0; -1 for the "All" row with the sums), with
// heating
void pdf_bayes_factor_rawscores(long locus, double raw, double bezier, double harmonic);
// or without heating (harmonic mean only),
void pdf_bayes_factor_rawscores_harmo(long locus, double harmonic);
// then the method table (one locus), the notes and the citations.
void pdf_bayes_factor(world *w, double raw, double bezier, double harmonic, double scaling);
