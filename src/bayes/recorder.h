// Recording of posterior samples (in memory or to the bayesallfile) and the
// progress table of the sampling phase.
#pragma once

struct world;
struct bayes;
struct znzfile;

// Layout of one stored row of n+2 doubles.
enum { SAMPLE_LN_POST = 0, SAMPLE_LN_DATA_LIKE = 1, SAMPLE_VALUES = 2 };

void bayes_save(world *chain, long step);
void bayes_save_parameter(world *chain, long row, long step);
void print_bayes_tofile(znzfile *file, double *row, bayes *b, world *chain, long interval,
                        long locus, long replicate, long step);
void bayes_progress(world *chain);

#include <string>

// Decimals of a parameter value in a bayesallfile line.
int bayesallfile_decimals(double value);
// One bayesallfile line of a row (with its newline) into `line`, which is
// emptied first; a buffer with room from earlier lines allocates nothing.
void bayesallfile_line(std::string &line, const double *row, bayes *b, world *chain, long locus,
                       long replicate, long step);
// The same line as a new text.
std::string bayesallfile_line(const double *row, bayes *b, world *chain, long locus, long replicate,
                              long step);
