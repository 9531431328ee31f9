// Parmfile writer: the whole option record as a commented parmfile that the
// parmfile reader takes back, so that a run set up in the menu can be started
// again in batch.
#pragma once

#include <string>

struct options;
struct world;
struct data;
struct prior;

// Writes the whole option record over the file named `parmfile_name`:
// closes the stream the reader left open, opens the file for writing (asking
// for another name when it cannot be created), keeps the new stream in
// `parmfile_handle`, writes and flushes the text and prints
// "\n\n+++ Options were written to file %s in current directory +++\n\n".
// Returns the number of characters written. `w` is not used.
long save_parmfile(options *o, world *w, data *d);

// The menu's write command: save_parmfile without a chain.
void write_parmfile(options *o, data *d);

// Builds the complete parmfile text into `text` (replacing what it held) and
// returns its length. Sets `short_chains` to 0 in Bayesian runs and
// `prior_count` to the number of prior lines written. `d` is not used.
long save_options_buffer(std::string &text, options *o, data *d);

// One key line (printf conventions, any length) and a line end.
void print_parm_mutable(std::string &text, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// One comment line: "# ", the formatted text and a line end.
void print_parm_mutable_comment(std::string &text, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The value text of one prior record: the minimum, then by kind mean and
// maximum (exponential), mean, maximum and window (window-exponential),
// mean, maximum and shape (gamma), or maximum and window (and for a uniform
// prior its mean when that is not the middle of the range); each followed by
// a blank.
std::string set_parm_prior_values(const prior *p);

// Sections of the data part, in the order the file holds them.
void print_parm_datatype(std::string &text, options *o);
void print_parm_rates(std::string &text, options *o);
void print_parm_tipdate(std::string &text, options *o);
void print_parm_inheritence(std::string &text, options *o);
void print_parm_haplotyping(std::string &text, options *o);
void print_parm_newpops(std::string &text, options *o);
void print_parm_randomsubset(std::string &text, options *o);

// Start-value lines of the five parameter groups.
void print_parm_theta(std::string &text, options *o);
void print_parm_m(std::string &text, options *o);
void print_parm_rate(std::string &text, options *o);
void print_parm_split(std::string &text, options *o);
void print_parm_splitstd(std::string &text, options *o);

void print_parm_hyperprior(std::string &text, options *o);
void print_parm_heating(std::string &text, options *o);
