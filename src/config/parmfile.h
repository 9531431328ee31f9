// Parmfile reader: line syntax, dispatch and the keyword vocabulary.
#pragma once

#include <cstdio>
#include <string>

struct options;
struct prior;

// File position of the start of the line the parmfile reader reads next;
// the custom-migration reader moves it on over continuation lines.
extern long thePos;

// Reads the parmfile named in `parmfile_name`. A missing file leaves the
// defaults. The stream is left open in `parmfile_handle`.
void read_options_master(options *o);

// Yes/no keywords; 1 when the line was taken.
int booleancheck(options *o, const char *key, const char *value);
// Every other keyword; 1 when the line was taken.
int numbercheck(options *o, const char *key, const char *value);

// When `value` begins exactly with `prefix`: stores the text after the first
// ':' (trailing white space removed) in `slot` if there is a ':', returns 1.
// Otherwise changes nothing and returns 0.
int set_filename(const char *value, const char *prefix, std::string &slot);

// Applies the population-relabel list rule to `text` (also used by the menu).
void set_localities(const char *text, options *o);

// Start-value line of one group (GROUP_*); `value` as in the parmfile.
void read_startparameter(int group, options *o, const char *value);
// One bayes-prior / bayes-priors line.
void set_bayes_options(const char *value, options *o);
// Stops with a user error when a prior record read from a bayes-priors line
// of kind letter `kind` (U, E, W, G, M, Z) cannot be sampled.
void check_prior_values(const prior *rec, int kind);
