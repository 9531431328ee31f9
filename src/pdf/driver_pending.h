// PDF report sections the driver and main call, declared here until the PDF
// headers declare them (then the line here goes).
#pragma once

#include "pdf/pdf_bayes.h"

struct options;
struct world;
struct data;

void pdf_master_init(world *w, options *o, data *d);
void pdf_histogram_legend();
void pdf_bayes_print_ess(world *w);
void pdf_print_averageheat(world **universe, options *o);
void pdf_print_stored_warnings(world *w);
void pdf_report_unassigned(world *w);
void pdf_print_end_time();
void pdf_write_file(options *o);
