// Character and line input shared by the data-file readers, and the report
// functions they end the run with.
#pragma once

#include <cstdio>
#include <string>

// Reads one line (LF, CR or CRLF ends it; the end is not stored). Returns
// false at end of file with nothing read.
bool data_read_line(FILE *file, std::string &line);
// Next character, or EOF; CR LF and CR come back as '\n'.
int data_getc(FILE *file);
// Next blank-separated word (blanks, tabs and line ends separate); false at EOF.
bool data_read_word(FILE *file, std::string &word);
// Skips the rest of the current line.
void data_skip_line(FILE *file);
// Pushes a whole text back in front of the stream (several characters).
void data_unread(FILE *file, const std::string &text);

// Line number of the next character (1-based).
long data_line_number(FILE *file);
// Drops what the readers hold for a stream (before it is closed).
void data_forget(FILE *file);
// Skips white space and reads one decimal number; false when none stands there.
bool data_read_double(FILE *file, double &value);

// Errors in the user's files: "\nERROR: " + text on standard output, exit 1.
[[noreturn]] void data_usererror(const char *format, ...);
// A reader's own message on standard output, then exit 1.
[[noreturn]] void data_fail(const char *format, ...);
// Internal inconsistency: the fixed internal-error report, exit 1.
[[noreturn]] void data_sig_error(const char *message, const char *file, long line);
// "WARNING: " + text on standard output.
void data_warning(const char *format, ...);
// The chain whose warning store collects the stored warnings of the call in
// progress; set for the length of a call by warning_world_scope.
struct world;
extern world *data_warning_world;
struct warning_world_scope {
  world *saved;
  explicit warning_world_scope(world *w) : saved(data_warning_world) { data_warning_world = w; }
  ~warning_world_scope() { data_warning_world = saved; }
  warning_world_scope(const warning_world_scope &) = delete;
  warning_world_scope &operator=(const warning_world_scope &) = delete;
};
// Stores a warning for the end of the report.
void data_record_warning(const std::string &text);
