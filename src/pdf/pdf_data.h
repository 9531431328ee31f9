// PDF sections of the data: the data summary, the data listing, the relative
// mutation rates, the subsample and the allele frequency spectra. All draw at
// the running text position of the report.
#pragma once

#include <vector>

struct data;
struct options;
struct world;

// ---- data summary ----------------------------------------------------------

// "Data summary" section (new page); writes the running position and the
// left margin back.
void pdf_print_data_summary(world *w, options *o, data *d, float *page_height, float *left_margin);
// Site-rate rows of one locus. kind 'A' with header, 'C' header of the
// compressed table, 'F' rows only, 'G' only subloci whose rates differ from
// the sublocus before.
void pdf_print_ratetbl(float *y, world *w, long locus, char kind);
// "Relative mutation rate among loci estimated from the data" section.
// counts are segregating sites with Watterson estimates, numbers of alleles
// without them (watterson empty: allelic data).
void pdf_print_mutationrate_weights(const std::vector<double> &rates, const std::vector<long> &counts,
                                    const std::vector<double> &watterson, long loci);

// "Subsampled dataset": subsample size and the individuals used per locus and population.
void pdf_print_random_subset(data *d, options *opt);
// "Allele frequency spectra": per locus the allele frequencies per population,
// alleles, sample sizes and expected heterozygosity, then the averages.
// allele_table[pop][locus][allele], samples[pop][locus], sample_totals[locus],
// sumhet (overall heterozygosity sum), pop_het[pop], allele_slots[locus].
void pdf_print_spectra(world *w, data *d, options *opt,
                       const std::vector<std::vector<std::vector<double>>> &allele_table,
                       const std::vector<std::vector<double>> &samples,
                       const std::vector<double> &sample_totals, double sumhet,
                       const std::vector<double> &pop_het, const std::vector<long> &allele_slots);
// Starts the section "Haplotype states and probabilities".
void pdf_print_haplotype_title();
// Draws a prepared report text from the left margin.
void pdf_print_haplotypes2(const char *text, long length);

// ---- data listing (print-data) --------------------------------------------

// Lists the data of every population when print-data is on; x is the left edge.
void pdf_print_data(world *w, options *o, data *d, float *y, float *x);
void pdf_print_alleledata(float *y, world *w, data *d, options *o, float x0);
void pdf_print_seqdata(float *y, world *w, data *d, options *o, float x0);
// Header of one population's group; first for the first population.
void pdf_print_dataheader(bool first, const char *title, float *y, const std::vector<float> &columns,
                          long pop, world *w, options *o, data *d);
// "Indiv." and the locus numbers at their column starts.
void pdf_print_allelelegend(const std::vector<float> &columns, float *y, long loci);
// One individual's sequence at one locus in Courier 9 from x, wrapping at right_limit.
void pdf_print_sequence(float *y, data *d, long locus, long pop, long ind, float x, float right_limit);
