// Line readers, word readers and small string functions.
#include "foundation/lines.h"

#include <sys/time.h>

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/errors.h"
#include "foundation/znzlib.h"

namespace {

// Adapters so that one line-reading routine serves plain and gzip streams.
struct plain_source {
  FILE *stream;
  int get() { return getc(stream); }
  void unget(int c) { ungetc(c, stream); }
};

struct znz_source {
  znzfile *file;
  int get() { return znzgetc(file); }
  void unget(int c) { znzungetc(c, file); }
};

// After a CR: a following LF belongs to it; anything else is pushed back.
template <class Source>
int after_cr(Source &src) {
  // A CR that is the last byte of the stream yields LINE_EOF rather than '\r', so the text before
  // it arrives together with the end mark.
  int next = src.get();
  if (next == '\n') return '\n';
  if (next == EOF) return LINE_EOF;
  src.unget(next);
  return '\r';
}

// Stores one line without its line end and returns what ended it: '\n' for LF or CRLF, '\r' for a
// lone CR, LINE_EOF, or the character that no longer fitted. With size 4, "abcdef" and an LF store
// "abc" and return 'd'; the next call starts at 'e'.
template <class Source>
int read_line(Source &src, char *buffer, long size) {
  long stored = 0;
  int result;
  for (;;) {
    int c = src.get();
    // A last line without a line end also comes back with LINE_EOF, so the buffer can hold text
    // when the end is reported.
    if (c == EOF) {
      result = LINE_EOF;
      break;
    }
    if (c == '\n') {
      result = '\n';
      break;
    }
    if (c == '\r') {
      result = after_cr(src);
      break;
    }
    if (stored < size - 1) {
      buffer[stored++] = static_cast<char>(c);
    } else {
      // The buffer is full: this character is lost and ends the line.
      result = c;
      break;
    }
  }
  if (size > 0) buffer[stored] = '\0';
  return result;
}

// strchr also finds the terminating zero of the set, so a zero byte has to be ruled out first.
bool is_delimiter(int c, const char *delimiters) {
  return c != '\0' && strchr(delimiters, c) != nullptr;
}

}  // namespace

int myfgets(char *buffer, long size, FILE *stream) {
  plain_source src{stream};
  return read_line(src, buffer, size);
}

// A null file reads as an empty one: empty buffer and LINE_EOF.
int myznzfgets(char *buffer, long size, znzfile *file) {
  if (file == nullptr) {
    if (size > 0) buffer[0] = '\0';
    return LINE_EOF;
  }
  znz_source src{file};
  return read_line(src, buffer, size);
}

// Like read_line, but the buffer grows instead of ending the line. It goes through realloc, so
// *buffer must be null or a heap block, and both *buffer and *size may change.
int myfgetssafe(char **buffer, long *size, FILE *stream) {
  if (*buffer == nullptr || *size < 2) {
    *size = 1024;
    *buffer = static_cast<char *>(MYREALLOC(*buffer, static_cast<unsigned long>(*size)));
  }
  long stored = 0;
  int result;
  for (;;) {
    int c = getc(stream);
    if (c == EOF) {
      result = LINE_EOF;
      break;
    }
    if (c == '\n') {
      result = '\n';
      break;
    }
    if (c == '\r') {
      plain_source src{stream};
      result = after_cr(src);
      break;
    }
    (*buffer)[stored++] = static_cast<char>(c);
    // Growing right after the store keeps one byte free for the terminator: at size 1024 the
    // 1023rd character triggers growth to 1279.
    if (stored >= *size - 1) {
      *size += 255;
      *buffer = static_cast<char *>(MYREALLOC(*buffer, static_cast<unsigned long>(*size)));
    }
  }
  (*buffer)[stored] = '\0';
  return result;
}

// Leading white space, line ends included, is skipped whatever the delimiters are. The delimiter
// that ends the word is consumed and returned; -1 means the stream ended, possibly after a valid
// word. Characters beyond wordsize - 1 are read but dropped.
int read_word(FILE *stream, char *word, const char *delimiters, long wordsize) {
  const char *delims = delimiters != nullptr ? delimiters : " \t\r\n";
  int c;
  do {
    c = getc(stream);
  } while (c != EOF && isspace(c));
  long stored = 0;
  while (c != EOF && c != '\0' && !is_delimiter(c, delims)) {
    if (stored < wordsize - 1) word[stored++] = static_cast<char>(c);
    c = getc(stream);
  }
  if (wordsize > 0) word[stored] = '\0';
  return c == EOF ? -1 : c;
}

// Pushed-back characters come out last in, first out, so the separating blank goes in first and
// the word follows from its end.
void unread_word(FILE *stream, const char *word) {
  if (word[0] != '\n' && word[0] != ' ') ungetc(' ', stream);
  for (long i = static_cast<long>(strlen(word)) - 1; i >= 0; --i) {
    ungetc(static_cast<unsigned char>(word[i]), stream);
  }
}

// Returns the offset at which to continue: "ab,cd" with "," gives "ab" and 3. The last word "cd"
// also gives 3, one past its terminator, so callers must check the length before reading on. An
// empty text returns 0 and leaves `word` untouched.
long read_word_delim(const char *text, char *word, const char *delimiters, int mode,
                     long wordsize) {
  if (text[0] == '\0') return 0;
  const char *delims = delimiters != nullptr ? delimiters : "";
  long pos = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '\0' || !isspace(c)) break;
    bool in_set = strchr(delims, c) != nullptr;
    // Mode 0 skips white space that is not a delimiter; any other mode skips only white space that
    // is one.
    if ((mode != 0) != in_set) break;
    ++pos;
  }
  long stored = 0;
  if (!is_delimiter(static_cast<unsigned char>(text[pos]), delims)) {
    while (text[pos] != '\0' && !is_delimiter(static_cast<unsigned char>(text[pos]), delims)) {
      if (stored < wordsize - 1) word[stored++] = text[pos];
      ++pos;
    }
  }
  if (wordsize > 0) word[stored] = '\0';
  // The ending delimiter, or the terminating zero byte, counts as consumed.
  return pos + 1;
}

// strsep writes zeros into the text and advances *cursor, so the text must be writable. Empty
// tokens are skipped: "a,,b" gives "a", "b", then null.
char *get_next_word(char **cursor, const char *delimiters, char **word) {
  char *token;
  do {
    token = strsep(cursor, delimiters);
  } while (token != nullptr && token[0] == '\0');
  *word = token;
  return token;
}

long count_words(const char *text) {
  long words = 0;
  bool inside = false;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
    if (isspace(*p)) {
      inside = false;
    } else if (!inside) {
      inside = true;
      ++words;
    }
  }
  return words;
}

long count_char(const char *text, char c) {
  long n = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p == c) ++n;
  }
  return n;
}

// Returns the text's length when `c` does not occur.
long locate_char(const char *text, char c) {
  long i = 0;
  while (text[i] != '\0' && text[i] != c) ++i;
  return i;
}

// The order of the candidates decides, not the position in the text: "ba" searched in "abc" gives
// the 'b'.
char *char_position(const char *candidates, const char *text) {
  for (const char *c = candidates; *c != '\0'; ++c) {
    const char *found = strchr(text, *c);
    if (found != nullptr) return const_cast<char *>(found);
  }
  return nullptr;
}

char lowercase(int c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }
char uppercase(int c) { return static_cast<char>(toupper(static_cast<unsigned char>(c))); }

// Works in place, since `to` never passes `from`. Leading `c` are dropped and each later run
// becomes one `d`: "  a  b " with blank to '_' becomes "a_b_", returning 4.
long translate(char *text, char c, char d) {
  long from = 0;
  while (text[from] == c) ++from;
  long to = 0;
  bool in_run = false;
  for (; text[from] != '\0'; ++from) {
    if (text[from] == c) {
      if (!in_run) text[to++] = d;
      in_run = true;
    } else {
      text[to++] = text[from];
      in_run = false;
    }
  }
  text[to] = '\0';
  return to;
}

void unpad(char *text, const char *set) {
  long n = static_cast<long>(strlen(text));
  while (n > 0 && strchr(set, text[n - 1]) != nullptr) --n;
  text[n] = '\0';
}

long remove_trailing_blanks(char **text) {
  char *t = *text;
  long n = static_cast<long>(strlen(t));
  while (n > 0 && isspace(static_cast<unsigned char>(t[n - 1]))) --n;
  t[n] = '\0';
  return n;
}

char *trim(char **text) {
  char *t = *text;
  long n = remove_trailing_blanks(text);
  long start = 0;
  while (start < n && isspace(static_cast<unsigned char>(t[start]))) ++start;
  // The text moves, not the pointer, so a heap block can still be freed through it. The extra byte
  // carries the terminator.
  if (start > 0) memmove(t, t + start, static_cast<size_t>(n - start + 1));
  return t;
}

void get_filename(char **name, char *text) {
  remove_trailing_blanks(&text);
  size_t length = strlen(text);
  // The comparison uses the length of the current name, not the block's capacity, so the block may
  // also shrink here; *name must be null or from the heap.
  if (*name == nullptr || length > strlen(*name)) {
    *name = static_cast<char *>(MYREALLOC(*name, length + 1));
    memset(*name, 0, length + 1);
  }
  memcpy(*name, text, length + 1);
}

void get_filename(std::string &name, char *text) {
  remove_trailing_blanks(&text);
  name = text;
}

void upper(const char *text, char **buffer, long size) {
  if (size <= 0) return;
  size_t n = strlen(text);
  // A longer text is cut to leave room for the terminator: size 4 keeps "abc" of "abcdef".
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(*buffer, text, n);
  (*buffer)[n] = '\0';
}

// When the time cannot be had, `buffer` stays unchanged, so callers set it to an empty text
// beforehand. It needs room for up to 1024 bytes.
void get_time(char *buffer, const char *format) {
  time_t now;
  if (time(&now) == static_cast<time_t>(-1)) return;
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return;
  char text[1024];
  size_t n = strftime(text, sizeof text, format, &local);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
}

void fprintf2(FILE *stream, long extra, const char *format, ...) {
  // `extra` is how far the expanded text may outgrow the format: "%s" with 10 extra allows 12
  // characters. A longer result ends the process.
  size_t size = static_cast<size_t>(extra) + strlen(format) + 1;
  char *scratch = static_cast<char *>(MYCALLOC(size, sizeof(char)));
  va_list args;
  va_start(args, format);
  int length = vsnprintf(scratch, size, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    free(scratch);
    SIG_ERROR("failed in printf2()");
  }
  fputs(scratch, stream);
  free(scratch);
}

// Results run from 1 to 8: negative numbers count as 1, and everything from 10000000 up as 8.
long finddigits(long n) {
  if (n < 10) return 1;
  if (n < 100) return 2;
  if (n < 1000) return 3;
  if (n < 10000) return 4;
  if (n < 100000) return 5;
  if (n < 1000000) return 6;
  if (n < 10000000) return 7;
  return 8;
}
