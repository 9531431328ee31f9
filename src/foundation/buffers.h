// Zeroed vectors and contiguous matrices, growable texts, the cold chain's
// stored warnings (printed as "POTENTIAL PROBLEMS" at the end of the report)
// and the terminal clear.
#pragma once

#include <cstdio>
#include <string>

struct world;

// Vectors and matrices. All memory is zeroed and comes from VORSAN_calloc. A
// matrix is an array of `rows` row pointers into one block of rows x columns
// elements, row i at element i x columns; the first row pointer is the
// block's handle and must not be moved. The first row pointer is set also
// for 0 rows.
double *doublevec1d(double **vector, long n);
double **doublevec2d(double ***matrix, long rows, long columns);
float **floatvec2d(float ***matrix, long rows, long columns);
// Rows of fixed-length texts: each row starts empty with room for
// columns - 1 characters.
char **charvec2d(char ***matrix, long rows, long columns);
long **intvec2d(long ***matrix, long rows, long columns);
// Free the block (through row 0), then the row pointers.
void free_doublevec2d(double **matrix);
void free_floatvec2d(float **matrix);
void free_charvec2d(char **matrix);
void free_intvec2d(long **matrix);

// Clears the terminal, only when standard output is one.
void clearscreen();

// Growable text: three variables the caller keeps together, `text` (heap,
// zero-terminated, may be null before the first growth), `used` (position of
// the terminator) and `allocated` (bytes behind `text`); `used` stays below
// `allocated`. Release `text` with free().
//
// Makes room for `amount` more characters: when used + amount >= allocated,
// allocated grows by exactly `amount`. The caller then writes and advances
// `used` itself.
void increase_buffer(char **text, long *allocated, long *used, long amount);
// Appends printf-formatted text of any length to `out`.
void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Appends `piece`; when used + length + 1 >= allocated, allocated grows by
// 100 x length + 100. Returns the length of the piece.
long add_to_buffer(const char *piece, long *used, char **text, long *allocated);
// Formats into `scratch` (a 1024-byte buffer of the caller; a longer piece is
// appended whole but only its first 1023 characters are left in `scratch`),
// then appends; when used + length >= allocated, allocated becomes
// used + 4 x length (used + 1 for an empty piece). Returns the new `used`.
long print_to_buffer(char **text, long *allocated, char *scratch, long *used,
                     const char *format, ...) __attribute__((format(printf, 5, 6)));

// Stored warnings of the cold chain. On any other chain the call does
// nothing. The text (at most 1023 characters) and an LF are appended to the
// world's `warningstore`.
void record_warnings(world *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes the "POTENTIAL PROBLEMS" section (heading, rules, the wrapped
// explanation and the stored warnings) to `stream`.
void print_warning2(FILE *stream, world *w);
// When anything was stored: the section into the world's outfile and, with
// progress output on, to standard output. Otherwise nothing at all.
void print_stored_warnings(world *w);
