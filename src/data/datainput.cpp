/*
 * Feeds the data readers characters, words, numbers and lines through one layer that turns CR and
 * CR LF into a plain line end and counts lines. data_getc takes the text pushed back for a stream
 * before the stream itself, and the other readers are built on it, so reading the same stream
 * directly with stdio would pass over pushed-back text and upset the line count. A record per
 * stream holds both and lasts until data_forget drops it. The report functions format a message
 * and hand it on or end the run.
 */
#include "data/datainput.h"

#include "foundation/buffers.h"
#include "foundation/errors.h"
#include "sampler/world.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <vector>

namespace {
// Characters pushed back by data_unread, per stream, read before the stream
// itself. ungetc guarantees only one character, the readers need more.
struct pushback {
  FILE *file;
  std::string text;  // read from the back
  long lines = 0;    // line ends consumed so far
};
std::vector<pushback> &pushbacks() {
  static std::vector<pushback> list;
  return list;
}
pushback *find_pushback(FILE *file) {
  for (auto &p : pushbacks())
    if (p.file == file) return &p;
  return nullptr;
}
pushback &state_of(FILE *file) {
  pushback *p = find_pushback(file);
  if (p == nullptr) {
    // Growing the list can move its records, so a pointer from an earlier lookup must not be kept
    // across this call.
    pushbacks().push_back({file, {}, 0});
    p = &pushbacks().back();
  }
  return *p;
}
int raw_getc(FILE *file) {
  pushback *p = find_pushback(file);
  if (p != nullptr && !p->text.empty()) {
    int c = (unsigned char)p->text.back();
    p->text.pop_back();
    return c;
  }
  return std::fgetc(file);
}
}  // namespace

int data_getc(FILE *file) {
  int c = raw_getc(file);
  if (c == '\r') {
    int d = raw_getc(file);
    // After a lone CR, d belongs to the next line. It goes back unconverted, so in CR CR the
    // second one still ends a line of its own.
    if (d != '\n' && d != EOF) state_of(file).text.push_back((char)d);
    c = '\n';
  }
  if (c == '\n') state_of(file).lines++;
  return c;
}

void data_unread(FILE *file, const std::string &text) {
  if (text.empty()) return;
  pushback &p = state_of(file);
  // raw_getc takes from the back, so the text is stored in reverse: for "ab", b goes in first and
  // a is read first.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    p.text.push_back(*it);
    // This line end is counted again when it is reread.
    if (*it == '\n') p.lines--;
  }
}

long data_line_number(FILE *file) { return state_of(file).lines + 1; }

void data_forget(FILE *file) {
  auto &list = pushbacks();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].file == file) {
      list.erase(list.begin() + i);
      return;
    }
}

bool data_read_double(FILE *file, double &value) {
  int c = data_getc(file);
  while (c == ' ' || c == '\t' || c == '\n') c = data_getc(file);
  std::string text;
  while (c != EOF && (std::isdigit(c) || c == '.' || c == '-' || c == '+' || c == 'e' ||
                      c == 'E')) {
    text.push_back((char)c);
    c = data_getc(file);
  }
  if (c != EOF) data_unread(file, std::string(1, (char)c));
  if (text.empty()) return false;
  char *end = nullptr;
  // For "2.5-3" the conversion stops at the minus: value is 2.5 and "-3" goes back in front of the
  // separator returned above.
  value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  // Characters the conversion did not use go back to the stream.
  data_unread(file, std::string(end));
  return true;
}

bool data_read_line(FILE *file, std::string &line) {
  line.clear();
  int c = data_getc(file);
  // An empty line returns true with empty text, and so does a last line that lacks its line end,
  // with its text kept.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line.push_back((char)c);
    c = data_getc(file);
  }
  return true;
}

void data_skip_line(FILE *file) {
  int c;
  do {
    c = data_getc(file);
  } while (c != EOF && c != '\n');
}

bool data_read_word(FILE *file, std::string &word) {
  word.clear();
  int c = data_getc(file);
  while (c == ' ' || c == '\t' || c == '\n') c = data_getc(file);
  if (c == EOF) return false;
  while (c != EOF && c != ' ' && c != '\t' && c != '\n') {
    word.push_back((char)c);
    c = data_getc(file);
  }
  // Leaving the separator unread keeps data_line_number on the word's own line, even when the word
  // ends that line.
  if (c != EOF) data_unread(file, std::string(1, (char)c));
  return true;
}

void data_usererror(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fflush(stdout);
  // The finished text is passed as an argument, so a % taken from a user's file is not read as a
  // format.
  usererror("%s", text);
}

void data_fail(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  std::exit(1);
}

void data_sig_error(const char *message, const char *file, long line) {
  std::fflush(stdout);
  sig_error(message, file, line);
}

void data_warning(const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  warning("%s", text);
}

world *data_warning_world = nullptr;

void data_record_warning(const std::string &text) {
  // The same oddity is met at every start genealogy; store it once.
  if (data_warning_world != nullptr) {
    if (data_warning_world->warningstore.find(text) == std::string::npos)
      record_warnings(data_warning_world, "%s", text.c_str());
  }
  else
    data_warning("%s\n", text.c_str());
}
