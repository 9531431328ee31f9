// PDF report sections the driver and main call, declared here until the PDF
// headers declare them (then the line here goes).
#pragma once

struct options;
struct world;
struct data;

void pdf_master_init(world *w, options *o, data *d);
void pdf_histogram_legend();
void pdf_bayes_print_hyperpriors(world *w);
void pdf_bayes_print_accept(world *w);
void pdf_bayes_print_ess(world *w);
void pdf_print_averageheat(world **universe, options *o);
void pdf_print_stored_warnings(world *w);
void pdf_report_unassigned(world *w);
void pdf_print_end_time();
void pdf_write_file(options *o);
void pdf_bayes_factor_header();
void pdf_bayes_factor_rawscores_header();
void pdf_bayes_factor_rawscores(long locus, double raw, double bezier, double harmonic);
void pdf_bayes_factor_rawscores_harmo(long locus, double harmonic);
void pdf_bayes_factor(world *w, double raw, double bezier, double harmonic, double scaling);
