// Opening and closing the run files named in the option record, with the
// terminal dialogue for a file that cannot be opened, and the finishing line
// of the text report.
#pragma once

#include <cstdio>
#include <string>

struct world;
struct data;
struct options;
struct znzfile;

// Opens a plain file with "r", "r+", "w", "w+" or "a+". The name is cleaned
// (cut at its first CR or LF, trailing white space removed, at most 1023
// characters used; the cleaning is kept in `name`). When it cannot be
// opened the user is asked for another name on standard input; the name
// that finally opened replaces `name`. After ten steps (tries and prompts)
// the dialogue ends with "You cannot find your file either, so I stop" and
// exit status 1. Never returns without an open file. A directory is never
// opened for reading. With `ask` false (no terminal, or -nomenu) a file that
// cannot be read is at once the user error
// "Cannot read from file "<name>": <reason>".
void openfile(FILE **handle, std::string &name, const char *mode, bool ask = true);
// Whether the user can be asked for another input file name: the menu is on
// and standard input is a terminal.
bool can_ask_for_files(const options *o);
// Opens the bayesallfile ("r" or "w"), as gzip when `compressed`; cleans the
// name in place as above. Failure is the internal error
// "Could not open zipped bayesallfile".
void znzopenfile(znzfile **handle, std::string &name, const char *mode, int compressed);

// Opens every run file the options ask for, into the data record, the cold
// chain's world and the option record. Input files are opened read-only.
void init_files(world *w, data *d, options *o);
// Closes every file init_files opened and clears the handles; the tree,
// skyline and mix files are flushed (checked) and stay open until the
// process ends. Output files are closed through close_written, so a failed
// write ends the run here.
void exit_files(world *w, data *d, options *o);

// A file that could not be written or closed: "ERROR: Cannot write to file
// "<name>": <reason of errno>" on standard output (and on standard error
// when standard output fails too), exit status EXIT_WRITE_FAILED.
[[noreturn]] void write_failed(const std::string &name, int err);
// The same with the reason as a text, and `note` as the second line.
[[noreturn]] void write_failed(const std::string &name, const char *reason,
                               const char *note = "The run stops; the file is incomplete.");
// Pushes what is buffered for `handle` to the file and ends the run through
// write_failed when that, or any earlier write, failed. A null handle passes.
void check_written(FILE *handle, const std::string &name);
// The same for a bayesallfile handle (plain or gzip); the gzip stream is not
// flushed, so its compression is not weakened, only its error state is read.
void check_written(znzfile *handle, const std::string &name);
// check_written, then closes the handle (a failed close ends the run the
// same way) and clears it.
void close_written(FILE **handle, const std::string &name);
void close_written(znzfile **handle, const std::string &name);
// check_written on every output file the run has open: report, log, tree,
// bayesfile, bayesallfile (when written), mighistfile, skylinefile, mixfile.
void check_run_files(world *w, options *o);

// Writes "         finished at <time>" into the text report at `position`
// (the slot print_title returned) when it is above 0, else at the current
// position of the outfile.
void print_finish(world *w, long position);
// The end of a finished run: checks every output file, writes
// "<time>   Program finished" into the log file, closes the files
// (exit_files) and only then prints the same line on standard output (with
// progress on). A failed write ends the run through write_failed before the
// line is said.
void finish_run_files(world *w, data *d, options *o);
