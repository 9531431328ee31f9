// A file handle that reads and writes either a plain or a gzip stream behind
// one set of operations (used for the bayesallfile). Whether a file is
// compressed is decided when it is opened. Every operation accepts a null
// handle and then does nothing and returns 0 (null for the line read).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdio>

struct znzfile {
  int compressed;  // 1 for a gzip stream, 0 for a plain stream
  FILE *plain;     // set when the file is plain
  gzFile gz;       // set when the file is compressed
  int writing;     // 1 when opened for writing or appending
  int error;       // errno of the first failed write of a plain stream, else 0
};

// Opens `path` with "r" or "w" (or another standard mode) as a gzip stream
// when `compress` is non-zero, else as a plain stream. Null when the file
// cannot be opened.
znzfile *znzopen(const char *path, const char *mode, int compress);
// Closes and frees the handle, sets `*file` to null; returns the result of
// the close (0 for a null handle).
int Xznzclose(znzfile **file);
// Writes `count` items of `size` bytes; returns the whole items written, or a
// negative zlib error code.
long znzwrite(const void *data, size_t size, size_t count, znzfile *file);
// Formatted write. On a gzip stream the text is formatted into a reused
// growing buffer and written with gzwrite, so no text is lost whatever its
// length. Returns the characters written (negative on a stream error).
int znzprintf(znzfile *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Null while every write so far reached the file (a plain stream is
// flushed for that), else the reason of the first failure.
const char *znzerror(znzfile *file);
// Pushes everything written to the file: a plain stream is flushed, a gzip
// stream gets a full flush, so whole lines written so far can be read back
// even if the process dies. Returns 0, or -1 on a write error.
int znzflush(znzfile *file);
// Next character, or -1 at the end of the stream.
int znzgetc(znzfile *file);
// Pushes one character back; returns it, or -1 when it could not.
int znzungetc(int c, znzfile *file);
// Buffer-size request: accepted, has no effect, returns 0.
int znzbuffer(znzfile *file, size_t size);
