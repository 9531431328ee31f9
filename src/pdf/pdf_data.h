// PDF sections of the data summaries (drawn at the running text position).
#pragma once

#include <vector>

struct data;
struct options;
struct world;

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
