// PDF pages of the posterior: the posterior table and the histogram pages.
// Declared here for the posterior report; drawn once the PDF report exists.
#pragma once

#include <cstdint>

struct world;

// The "Bayesian Analysis: Posterior distribution table" section.
void pdf_print_bayestable(world *world);

// Histogram pages of record L (a locus, or all loci when L is the number of
// loci); returns the running text position after the last row.
float pdf_locus_histogram(world *world, int64_t locus);

// The pooled histogram pages (all loci, or the single locus).
float pdf_loci_histogram(world *world);
