// Start values of a chain's parameters, the start-value and prior keywords,
// update-choice probabilities and mean mutation rates.
#pragma once

#include <string>

struct options;
struct world;
struct worldoptions;
struct data;

// The whole start-value step of one chain at the current locus.
void set_param(world *w, data *d, options *o);
// Fills the chain's parameter vector from the start-value settings.
void set_param_fromstartparam(world *w, options *o);

// Stores `value` (single precision) at `place` of the group's OWN list.
void fill_startparam(options *o, int group, long place, double value);
// Resizes the OWN lists for `numpop` populations (when allocated).
void realloc_startparam(options *o, long numpop);
// Appends the migration OWN values as a startparam_numpop square matrix;
// returns the number of characters written.
long show_migownparam(long ignored, options *o, std::string &text);
// Labels of the Theta and migration start methods.
void fill_printvar_startparam(const options *o, std::string &theta_text,
                              std::string &migration_text);

// Six cumulative update probabilities (genealogy, parameter, haplotype, time
// parameter, assignment, sequencing error). Mode 1 normal, 2 without
// parameter updates, 3 without genealogy updates.
void set_updating_choices(double *choices, const options *o, int mode);
// Per-locus mean mutation rates per year into the chain's worldoptions.
void set_meanmu(worldoptions *wopt, const options *o, long loci);
