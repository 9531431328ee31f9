// PDF pages of the event-time histograms: one bar histogram per parameter,
// the per-bin table (verbose progress only), the tables of event-time
// summaries and of the most recent common ancestor, and the legend page that
// also explains the skyline plots.
#pragma once

struct world;

// The histogram pages: one locus's histograms, or the sum over loci.
void pdf_event_histogram(long loci, long positions, world *world);
// The per-bin table of every record (only the last with pdf-terse).
void pdf_print_eventtime_table(world *world);
// The summary table (kind 0) or the MRCA table (kind 1) from the arrays of
// the text summary (columns of one value per parameter position).
void pdf_print_time_table(world *world, const float *mean, const float *median, const float *stdev,
                          const float *share, int kind);
// The legend page of the skyline and event plots.
void pdf_histogram_legend();
