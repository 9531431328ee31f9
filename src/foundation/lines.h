// Line readers, word readers and the small in-place string functions used by
// the parmfile and data-file readers.
//
// All texts are zero-terminated byte strings. The line readers accept LF, CR
// and CRLF line ends alike and treat every other byte value (0 and 0xFF
// included) as text.
#pragma once

#include <cstdio>
#include <string>

struct znzfile;

// Result of the line readers at the end of the stream.
constexpr int LINE_EOF = -1;

// Reads one line into `buffer` of `size` bytes, without its line end.
// Returns 10 after LF or CRLF, 13 after a lone CR, -1 at the end of the
// stream (also when characters were stored before it). When size - 1
// characters are stored and another ordinary character arrives, that
// character is consumed and lost, the line ends and its byte value (0-255) is
// returned; the rest of the long line comes back as the next line.
int myfgets(char *buffer, long size, FILE *stream);
// The same into a heap buffer (from malloc) that grows by 255 bytes whenever
// it is full, so a line is never cut; `*buffer` and `*size` are updated.
int myfgetssafe(char **buffer, long *size, FILE *stream);
// The same as myfgets over a znzfile (plain or gzip).
int myznzfgets(char *buffer, long size, znzfile *file);

// Skips white space, then copies characters into `word` until one of
// `delimiters` (blank, tab, CR, LF when null), a zero byte or the end of the
// stream; the delimiter is consumed. Returns it, 0 for a zero byte or -1 at
// the end of the stream. At most wordsize - 1 characters are stored; the rest
// of a longer word is read and dropped.
int read_word(FILE *stream, char *word, const char *delimiters, long wordsize = 1024);
// Pushes `word` back onto the stream (preceded by one blank unless it starts
// with LF or a blank), so that the next reads see the word and then a blank.
void unread_word(FILE *stream, const char *word);
// Copies the next word of `text` into `word`. Leading white space is skipped:
// with mode non-zero only white space in `delimiters`, with mode 0 only
// white space not in it. Returns the characters consumed, the ending
// delimiter or terminating zero byte included; 0 for an empty text (word
// untouched). At most wordsize - 1 characters are stored.
long read_word_delim(const char *text, char *word, const char *delimiters, int mode,
                     long wordsize = 1024);
// The next non-empty token of `*cursor`, cut in place at the next delimiter
// (strsep with empty tokens skipped); stored in `*word` and returned; null at
// the end of the text.
char *get_next_word(char **cursor, const char *delimiters, char **word);
// Number of maximal runs of non-white-space characters.
long count_words(const char *text);

// How often `c` occurs in `text`.
long count_char(const char *text, char c);
// Index of the first `c` in `text`, or the length of `text` when none.
long locate_char(const char *text, char c);
// Position in `text` of the first occurrence of the first character of
// `candidates` (taken in order) that occurs in `text`; null when none occurs.
char *char_position(const char *candidates, const char *text);
char lowercase(int c);
char uppercase(int c);

// Drops leading `c`s and turns every later run of `c`s into one `d`, in
// place; returns the new length (blank to underscore makes names blank-free).
long translate(char *text, char c, char d);
// Cuts trailing characters that belong to `set`.
void unpad(char *text, const char *set);
// Cuts trailing white space; returns the new length.
long remove_trailing_blanks(char **text);
// Removes leading and trailing white space, moving the rest to the start of
// the same buffer; returns the text.
char *trim(char **text);
// Cuts trailing white space off `text` (in place) and copies it into the heap
// string `*name` (from malloc), enlarging it when `text` is longer than the
// string it holds.
void get_filename(char **name, char *text);
void get_filename(std::string &name, char *text);
// Copies `text` unchanged (no change of case) into `*buffer` of `size` bytes.
void upper(const char *text, char **buffer, long size = 1024);

// Current local time by strftime's `format` into `buffer` (at most 1024
// bytes with the terminator); unchanged when the clock cannot be read.
void get_time(char *buffer, const char *format);
// Formats into a scratch text of extra + strlen(format) + 1 bytes and writes
// it to `stream`; a text that does not fit is the internal error
// "failed in printf2()".
void fprintf2(FILE *stream, long extra, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Width of a count in decimal digits, 1 (below 10, negatives too) to 8.
long finddigits(long n);
