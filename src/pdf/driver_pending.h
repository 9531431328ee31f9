// PDF report sections the driver and main call, declared here until the PDF
// headers declare them (then the line here goes).
#pragma once

#include <vector>

#include "pdf/pdf_bayes.h"
#include "pdf/pdf_report.h"
#include "pdf/pretty.h"

struct options;
struct world;
struct data;

void pdf_histogram_legend();

// Blocks of the report start (options, data summary and listing, mutation-rate
// weights); each draws from *page_height and writes it back.
void pdf_print_options(world *w, options *o, data *d, float *page_height, float *left_margin);
void pdf_print_data_summary(world *w, options *o, data *d, float *page_height,
                            float *left_margin);
void pdf_print_data(world *w, options *o, data *d, float *page_height, float *left_margin);
void pdf_print_mutationrate_weights(const std::vector<double> &rates, const std::vector<long> &counts,
                                    const std::vector<double> &watterson, long loci);
