#include "pdf/pdf_data.h"

// The PDF drawing of these sections comes with the PDF report; until then the
// text report alone carries them.

void pdf_print_random_subset(data *, options *) {}

void pdf_print_spectra(world *, data *, options *,
                       const std::vector<std::vector<std::vector<double>>> &,
                       const std::vector<std::vector<double>> &, const std::vector<double> &,
                       double, const std::vector<double> &, const std::vector<long> &) {}

void pdf_print_haplotype_title() {}

void pdf_print_haplotypes2(const char *, long) {}
