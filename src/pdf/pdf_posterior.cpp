// Posterior pages of the PDF report. Empty until the PDF report is drawn; the
// posterior report already calls them in their place.
#include "pdf/pdf_posterior.h"

void pdf_print_bayestable(world * /*world*/) {}

float pdf_locus_histogram(world * /*world*/, int64_t /*locus*/) { return 0.0f; }

float pdf_loci_histogram(world * /*world*/) { return 0.0f; }
