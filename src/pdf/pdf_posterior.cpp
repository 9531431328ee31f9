// Posterior pages of the PDF report. Empty until the posterior pages are
// drawn; the posterior report already calls them in their place, and they
// leave the running text position where it is.
#include "pdf/pdf_posterior.h"

#include "pdf/pretty.h"

void pdf_print_bayestable(world * /*world*/) {}

float pdf_locus_histogram(world * /*world*/, int64_t /*locus*/) { return pdf.page_height; }

float pdf_loci_histogram(world * /*world*/) { return pdf.page_height; }
