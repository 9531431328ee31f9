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

void pdf_print_data_summary(world *, options *, data *, float *, float *) {}
void pdf_print_ratetbl(float *, world *, long, char) {}
void pdf_print_mutationrate_weights(const std::vector<double> &, const std::vector<long> &,
                                    const std::vector<double> &, long) {}
void pdf_print_data(world *, options *, data *, float *, float *) {}
void pdf_print_alleledata(float *, world *, data *, options *, float) {}
void pdf_print_seqdata(float *, world *, data *, options *, float) {}
void pdf_print_dataheader(bool, const char *, float *, const std::vector<float> &, long, world *,
                          options *, data *) {}
void pdf_print_allelelegend(const std::vector<float> &, float *, long) {}
void pdf_print_sequence(float *, data *, long, long, long, float, float) {}
