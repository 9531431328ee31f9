// Vectors, matrices, growable texts, the stored warnings and the terminal clear.
#include "foundation/buffers.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "sampler/world.h"

namespace {

// Allocates an array of row pointers and one block for all cells, with each row pointing into that
// block: for 4 columns m[2] is m[0] + 8. At least one row pointer is made, so m[0] exists even for
// zero rows, and a negative column count is taken as 0.
template <class T>
T **make_matrix(T ***matrix, long rows, long columns) {
  long nrows = rows > 0 ? rows : 1;
  long ncols = columns > 0 ? columns : 0;
  T **m = static_cast<T **>(MYCALLOC(static_cast<unsigned long>(nrows), sizeof(T *)));
  m[0] = static_cast<T *>(MYCALLOC(static_cast<unsigned long>(nrows * ncols), sizeof(T)));
  for (long i = 1; i < rows; ++i) m[i] = m[0] + i * ncols;
  *matrix = m;
  return m;
}

// Frees the cell block through m[0] and then the row pointers, so it suits only matrices from
// make_matrix whose first row pointer is unchanged. Null is ignored.
template <class T>
void release_matrix(T **matrix) {
  if (matrix == nullptr) return;
  free(matrix[0]);
  free(matrix);
}

}  // namespace

// A negative n is taken as 0. The pointer is both stored through the argument and returned.
double *doublevec1d(double **vector, long n) {
  *vector = static_cast<double *>(MYCALLOC(static_cast<unsigned long>(n > 0 ? n : 0), sizeof(double)));
  return *vector;
}

double **doublevec2d(double ***matrix, long rows, long columns) { return make_matrix(matrix, rows, columns); }
float **floatvec2d(float ***matrix, long rows, long columns) { return make_matrix(matrix, rows, columns); }
char **charvec2d(char ***matrix, long rows, long columns) { return make_matrix(matrix, rows, columns); }
long **intvec2d(long ***matrix, long rows, long columns) { return make_matrix(matrix, rows, columns); }
void free_doublevec2d(double **matrix) { release_matrix(matrix); }
void free_floatvec2d(float **matrix) { release_matrix(matrix); }
void free_charvec2d(char **matrix) { release_matrix(matrix); }
void free_intvec2d(long **matrix) { release_matrix(matrix); }

void clearscreen() {
  // The escape codes go to a terminal only, so output sent to a file or pipe is free of them.
  if (isatty(fileno(stdout))) {
    fputs("\033[H\033[2J", stdout);
    fflush(stdout);
  }
}

namespace {

// Resizes a text buffer; a first allocation starts as the empty text.
void resize_text(char **text, long allocated) {
  // Must be read before the reallocation, which overwrites *text.
  bool fresh = *text == nullptr;
  *text = static_cast<char *>(MYREALLOC(*text, static_cast<unsigned long>(allocated)));
  if (fresh) (*text)[0] = '\0';
}

}  // namespace

// Makes room for amount more characters without changing *used: with 100 allocated, 95 used and 10
// wanted, the buffer grows to 110. The text may move, so pointers into it do not survive the call.
void increase_buffer(char **text, long *allocated, long *used, long amount) {
  if (*used + amount >= *allocated) {
    *allocated += amount;
    resize_text(text, *allocated);
  }
}

// Appends piece with its terminator, which *used does not count, so the next piece overwrites it.
// Growth is generous to keep reallocations rare: a piece of 5 adds 600. Returns the length of the
// piece.
long add_to_buffer(const char *piece, long *used, char **text, long *allocated) {
  long length = static_cast<long>(strlen(piece));
  if (*used + length + 1 >= *allocated) {
    *allocated += 100 * length + 100;
    resize_text(text, *allocated);
  }
  memcpy(*text + *used, piece, static_cast<size_t>(length) + 1);
  *used += length;
  return length;
}

// Returns the new total in *used, unlike add_to_buffer, which returns the length added.
long print_to_buffer(char **text, long *allocated, char *scratch, long *used, const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_list again;
  va_copy(again, args);
  // Measure first, so a piece longer than the scratch buffer is not lost.
  long length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) length = 0;
  // With 10 used, a length of 20 and 30 allocated, the terminator would not fit, so the buffer
  // grows to 10 + 80 = 90.
  if (*used + length >= *allocated) {
    *allocated = length == 0 ? *used + 1 : *used + 4 * length;
    resize_text(text, *allocated);
  }
  vsnprintf(*text + *used, static_cast<size_t>(length) + 1, format, again);
  va_end(again);
  if (scratch != nullptr) {
    // The scratch buffer must hold 1024 bytes; a longer piece is cut there but is complete in
    // *text.
    long kept = length < 1023 ? length : 1023;
    memcpy(scratch, *text + *used, static_cast<size_t>(kept));
    scratch[kept] = '\0';
  }
  *used += length;
  return *used;
}

// Only a world with cold set stores warnings. Each message is cut to 1023 characters and ends with
// a line break.
void record_warnings(world *w, const char *format, ...) {
  if (w == nullptr || !w->cold) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  w->warningstore += message;
  w->warningstore += '\n';
}

namespace {

constexpr const char *problems_explanation =
    "This section reports potential problems with your run, but such reporting is often not "
    "very accurate. Whith many parameters in a multilocus analysis, it is very common that some "
    "parameters for some loci will not be very informative, triggering suggestions (for example "
    "to increase the prior range) that are not sensible. This suggestion tool will improve with "
    "time, therefore do not blindly follow its suggestions. If some parameters are flagged, "
    "inspect the tables carefully and judge wether an action is required. For example, if you "
    "run a Bayesian inference with sequence data, for macroscopic species there is rarely the "
    "need to increase the prior for Theta beyond 0.1; but if you use microsatellites it is "
    "rather common that your prior distribution for Theta should have a range from 0.0 to 100 "
    "or more. With many populations (>3) it is also very common that some migration routes are "
    "estimated poorly because the data contains little or no information for that route. "
    "Increasing the range will not help in such situations, reducing number of parameters may "
    "help in such situations.";

constexpr int problems_width = 90;

void print_rule(FILE *stream) {
  for (int i = 0; i < problems_width; ++i) fputc('-', stream);
  fputc('\n', stream);
}

// Writes `text` in lines of at most 90 characters, each cut after the last
// blank of its 90 (the blank stays at the line's end).
void print_wrapped(FILE *stream, const char *text) {
  size_t length = strlen(text);
  size_t start = 0;
  while (length - start > static_cast<size_t>(problems_width) - 1) {
    size_t cut = start + problems_width;  // one past the line's 90 characters
    // blank ends one past the last blank of the line: a blank at offset 85 writes 86 characters,
    // and the next line starts at offset 86.
    size_t blank = cut;
    while (blank > start && text[blank - 1] != ' ') --blank;
    // Without this a word longer than the line would leave start where it is and the loop would
    // not end.
    if (blank == start) blank = cut;  // no blank: cut after the 90th character
    fwrite(text + start, 1, blank - start, stream);
    fputc('\n', stream);
    start = blank;
  }
  fwrite(text + start, 1, length - start, stream);
  fputc('\n', stream);
}

}  // namespace

void print_warning2(FILE *stream, world *w) {
  fputs("\nPOTENTIAL PROBLEMS\n", stream);
  print_rule(stream);
  print_wrapped(stream, problems_explanation);
  print_rule(stream);
  fputs(w->warningstore.c_str(), stream);
  print_rule(stream);
}

void print_stored_warnings(world *w) {
  // Runs before the empty test, so a warning it adds is still printed.
  record_random_fallbacks(w);
  if (w->warningstore.empty()) return;
  if (w->outfile != nullptr) print_warning2(w->outfile, w);
  if (w->wopt != nullptr && w->wopt->progress) print_warning2(stdout, w);
}

// Measures with a copy of the arguments, then formats straight into the string. An empty result or
// a format error leaves out unchanged.
void appendf(std::string &out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int need = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (need > 0) {
    const size_t old = out.size();
    // vsnprintf also writes a terminator, so one extra character is reserved and dropped again
    // afterwards.
    out.resize(old + static_cast<size_t>(need) + 1);
    std::vsnprintf(out.data() + old, static_cast<size_t>(need) + 1, format, args);
    out.resize(old + static_cast<size_t>(need));
  }
  va_end(args);
}
