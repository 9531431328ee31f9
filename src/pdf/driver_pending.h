// PDF report sections the driver and main call, declared here until the PDF
// headers declare them (then the line here goes).
#pragma once

#include "pdf/pdf_report.h"
#include "pdf/pretty.h"

struct options;
struct world;
struct data;

void pdf_histogram_legend();
void pdf_bayes_print_hyperpriors(world *w);
void pdf_bayes_print_accept(world *w);
void pdf_bayes_factor_header();
void pdf_bayes_factor_rawscores_header();
void pdf_bayes_factor_rawscores(long locus, double raw, double bezier, double harmonic);
void pdf_bayes_factor_rawscores_harmo(long locus, double harmonic);
void pdf_bayes_factor(world *w, double raw, double bezier, double harmonic, double scaling);
