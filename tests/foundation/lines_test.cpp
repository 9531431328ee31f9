/*
 * Checks the line, word and string helpers by running them over small temporary files and literal
 * strings and comparing text and return values exactly. One table of byte sequences goes through
 * the plain reader and through the znz reader on plain and on gzip files, so the three must agree
 * on line ends, the end of the file and cut lines. The gzip tests write through a handle, close
 * it, and only then read the same path back. The tests remove their temporary files themselves,
 * and calls that end the process run in a child.
 */
#include "foundation/lines.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "child.h"
#include "foundation/znzlib.h"

namespace {

using lines = std::vector<std::pair<std::string, int>>;

// A temporary file holding `bytes`, plain or gzip-compressed.
std::string write_temp(const std::string &bytes, bool gz) {
  // This has to be a writable array, because mkstemp replaces the X characters in place. The
  // finished name is copied into the returned string, and the caller unlinks the file.
  char path[] = "/tmp/tolvary_lines_XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  if (gz) {
    gzFile f = gzopen(path, "wb");
    // An empty input skips the write, since gzwrite with length 0 returns 0, the same value it
    // uses for an error.
    if (!bytes.empty()) gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
  } else {
    FILE *f = fopen(path, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  return path;
}

// Reads lines until the result is -1, through each of the three readers.
lines read_plain(const std::string &bytes, long size) {
  std::string path = write_temp(bytes, false);
  FILE *f = fopen(path.c_str(), "r");
  lines out;
  std::vector<char> buffer(static_cast<size_t>(size));
  int r;
  do {
    r = myfgets(buffer.data(), size, f);
    // Each text is stored with its return value, so "abc\r\ndef" becomes {"abc", 10}, {"def", -1}.
    // The entry with -1 is kept too, because the last line may lack a line end and still carry
    // text.
    out.emplace_back(std::string(buffer.data()), r);
  } while (r != -1 && out.size() < 100);
  fclose(f);
  unlink(path.c_str());
  return out;
}

// The gz flag decides both how the bytes are written and how the handle is opened, so the two
// always match within a call.
lines read_znz(const std::string &bytes, long size, bool gz) {
  std::string path = write_temp(bytes, gz);
  znzfile *f = znzopen(path.c_str(), "r", gz);
  lines out;
  std::vector<char> buffer(static_cast<size_t>(size));
  int r;
  do {
    r = myznzfgets(buffer.data(), size, f);
    out.emplace_back(std::string(buffer.data()), r);
  } while (r != -1 && out.size() < 100);
  Xznzclose(&f);
  unlink(path.c_str());
  return out;
}

}  // namespace

TEST(LineReaders, LineEndsCutLinesAndEveryOtherByteIsText) {
  // The explicit length of 5 counts x, 0xFF, y, 0x80 and z. On platforms with signed char, 0xFF
  // equals -1, the usual EOF value, which is why it is tested as text.
  const std::string high = std::string("x\xff" "y\x80z", 5);
  const std::string with_nul("p\0q", 3);
  // The number in an expected pair is the return value: 10 after \n or \r\n, 13 after a lone \r,
  // -1 at the end of the file, otherwise the character that did not fit. With size 4, "abcdef\n"
  // yields "abc" and 'd'; that 'd' is consumed and appears only as the return value, so the next
  // line is "ef". "abc\n" just fits, and its line end is still read in the same call.
  struct line_case {
    std::string bytes;
    long size;
    lines expected;
  } cases[] = {
      {"abc\r\ndef", 1024, {{"abc", 10}, {"def", -1}}},
      {"abc\rdef\n", 1024, {{"abc", 13}, {"def", 10}, {"", -1}}},
      {"\r\r\n", 1024, {{"", 13}, {"", 10}, {"", -1}}},
      {"", 1024, {{"", -1}}},
      {"abc", 1024, {{"abc", -1}}},
      {"abc\r", 1024, {{"abc", -1}}},
      {high + "\n", 1024, {{high, 10}, {"", -1}}},  // 0xFF is text, not the end
      {"abcdef\n", 4, {{"abc", 'd'}, {"ef", 10}, {"", -1}}},
      {"abc\n", 4, {{"abc", 10}, {"", -1}}},
  };
  for (const line_case &c : cases) {
    EXPECT_EQ(read_plain(c.bytes, c.size), c.expected) << "plain: " << c.bytes;
    EXPECT_EQ(read_znz(c.bytes, c.size, false), c.expected) << "znz plain: " << c.bytes;
    EXPECT_EQ(read_znz(c.bytes, c.size, true), c.expected) << "znz gzip: " << c.bytes;
  }
  // A zero byte is stored as text (the C string view stops at it).
  std::string path = write_temp(with_nul + "\n", false);
  FILE *f = fopen(path.c_str(), "r");
  char buffer[16];
  EXPECT_EQ(myfgets(buffer, sizeof buffer, f), 10);
  // The string is built with a length of 3, so the comparison goes past the zero byte to the 'q'
  // behind it.
  EXPECT_EQ(std::string(buffer, 3), with_nul);
  fclose(f);
  unlink(path.c_str());
}

TEST(LineReaders, GrowingReaderKeepsLongLinesWhole) {
  std::string long_line(5000, 'g');
  std::string path = write_temp(long_line + "\r\nnext", false);
  FILE *f = fopen(path.c_str(), "r");
  // Buffer and size are passed by address because the reader updates both. Growth is expected in
  // steps of 255: the first size that holds 5000 characters and the terminator is 1024 + 16 * 255
  // = 5104.
  long size = 1024;
  char *buffer = static_cast<char *>(malloc(static_cast<size_t>(size)));
  EXPECT_EQ(myfgetssafe(&buffer, &size, f), 10);
  EXPECT_EQ(std::string(buffer), long_line);
  EXPECT_EQ((size - 1024) % 255, 0);
  EXPECT_GT(size, 5000);
  // The second call reuses the enlarged buffer. "next" has no line end, so its text arrives
  // together with -1.
  EXPECT_EQ(myfgetssafe(&buffer, &size, f), -1);
  EXPECT_STREQ(buffer, "next");
  free(buffer);
  fclose(f);
  unlink(path.c_str());
}

TEST(GzipStream, LongFormattedLineSurvivesTheRoundTrip) {
  // Formatted writes of 8 KB or more must not be dropped on gzip streams.
  std::string line;
  for (int i = 0; i < 20000; ++i) line += static_cast<char>('a' + i % 26);
  for (int gz = 0; gz <= 1; ++gz) {
    char path[] = "/tmp/tolvary_gz_XXXXXX";
    // mkstemp is needed only to create a unique name; its descriptor is closed at once and znzopen
    // reopens the path.
    close(mkstemp(path));
    znzfile *out = znzopen(path, "w", gz);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(znzprintf(out, "%s\n", line.c_str()), 20001);
    // The return value counts formatted characters: "7 short" and the newline make 8, as 20000
    // letters and a newline make 20001 above.
    EXPECT_EQ(znzprintf(out, "%d %s\n", 7, "short"), 8);
    // The close has to come before any reading, because buffered output and the end of the gzip
    // stream reach the file only then. It also resets the caller's pointer to null.
    EXPECT_EQ(Xznzclose(&out), 0);
    EXPECT_EQ(out, nullptr);

    // The platform's gzip tool reads the compressed file.
    if (gz) {
      // The file goes in through standard input because the name has no .gz suffix, which gzip
      // would object to.
      std::string command = std::string("gzip -t < ") + path;
      EXPECT_EQ(system(command.c_str()), 0);
    } else {
      EXPECT_EQ(slurp(path), line + "\n7 short\n");
    }
    znzfile *in = znzopen(path, "r", gz);
    std::vector<char> buffer(30000);
    EXPECT_EQ(myznzfgets(buffer.data(), 30000, in), 10);
    EXPECT_EQ(std::string(buffer.data()), line);
    EXPECT_EQ(myznzfgets(buffer.data(), 30000, in), 10);
    EXPECT_STREQ(buffer.data(), "7 short");
    Xznzclose(&in);
    unlink(path);
  }
}

TEST(GzipStream, HandleOperationsOnBothKindsAndNull) {
  for (int gz = 0; gz <= 1; ++gz) {
    char path[] = "/tmp/tolvary_gz_XXXXXX";
    close(mkstemp(path));
    znzfile *out = znzopen(path, "w", gz);
    EXPECT_EQ(out->compressed, gz);
    EXPECT_EQ(znzwrite("abc", 1, 0, out), 0);
    // The result counts items, as fwrite does: three items of two bytes give 3, not 6.
    EXPECT_EQ(znzwrite("abcdef", 2, 3, out), 3);
    EXPECT_EQ(znzbuffer(out, 65536), 0);
    Xznzclose(&out);
    znzfile *in = znzopen(path, "r", gz);
    EXPECT_EQ(znzgetc(in), 'a');
    // The pushed-back character differs from the one read, which shows that the next read returns
    // 'z' itself and that the file then continues with 'b'.
    EXPECT_EQ(znzungetc('z', in), 'z');
    EXPECT_EQ(znzgetc(in), 'z');
    EXPECT_EQ(znzgetc(in), 'b');
    Xznzclose(&in);
    unlink(path);
  }
  znzfile *none = nullptr;
  EXPECT_EQ(Xznzclose(&none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(znzwrite("a", 1, 1, nullptr), 0);
  EXPECT_EQ(znzprintf(nullptr, "x"), 0);
  EXPECT_EQ(znzopen("/nonexistent/dir/file", "r", 0), nullptr);
}

TEST(Words, ReadWordAndUnreadWord) {
  std::string path = write_temp("  alpha beta;gamma", false);
  FILE *f = fopen(path.c_str(), "r");
  char word[1024];
  // Leading blanks are skipped, and the return value is the character that ended the word. A null
  // delimiter argument still lets a blank end it.
  EXPECT_EQ(read_word(f, word, nullptr), ' ');
  EXPECT_STREQ(word, "alpha");
  unread_word(f, "alpha");
  EXPECT_EQ(read_word(f, word, nullptr), ' ');
  EXPECT_STREQ(word, "alpha");
  EXPECT_EQ(read_word(f, word, ";"), ';');
  EXPECT_STREQ(word, "beta");
  // The end of the file gives -1, yet the word read up to there is valid, so a caller must not
  // drop it on -1.
  EXPECT_EQ(read_word(f, word, ";"), -1);
  EXPECT_STREQ(word, "gamma");
  fclose(f);
  unlink(path.c_str());
  // A word longer than the caller's buffer is cut, not written past it.
  path = write_temp(std::string(100, 'w') + " next", false);
  f = fopen(path.c_str(), "r");
  char small[8];
  // Filling the array with 'X' makes a missing terminator visible: size 8 leaves room for seven
  // letters and the zero.
  memset(small, 'X', sizeof small);
  read_word(f, small, nullptr, sizeof small);
  EXPECT_STREQ(small, "wwwwwww");
  // The following read gives "next", so the cut call must have consumed all 100 letters and not
  // only the seven it stored.
  read_word(f, word, nullptr);
  EXPECT_STREQ(word, "next");
  fclose(f);
  unlink(path.c_str());
}

TEST(Words, ReadWordDelimAndTokens) {
  char word[64] = "untouched";
  // An empty input returns 0 and leaves the output word as it was, so the caller cannot rely on it
  // being cleared.
  EXPECT_EQ(read_word_delim("", word, ";", 0), 0);
  EXPECT_STREQ(word, "untouched");
  EXPECT_EQ(read_word_delim("ab;cd", word, ";", 0), 3);
  EXPECT_STREQ(word, "ab");
  // The count includes the delimiter, and the end of the string counts like one: "cd" gives 3, the
  // same as "ab;" does.
  EXPECT_EQ(read_word_delim("cd", word, ";", 0), 3);
  EXPECT_STREQ(word, "cd");
  // Mode 1 skips white space of the delimiter set, mode 0 other white space.
  EXPECT_EQ(read_word_delim("  x y", word, " ", 1), 4);
  EXPECT_STREQ(word, "x");
  EXPECT_EQ(read_word_delim("  x,y", word, ",", 0), 4);
  EXPECT_STREQ(word, "x");

  char text[] = ",,x,y";
  char *cursor = text, *token = nullptr;
  // Leading commas produce no empty tokens, so the first result is "x". After "y" both the result
  // and the token become null, which ends a loop over the words.
  EXPECT_STREQ(get_next_word(&cursor, ",", &token), "x");
  EXPECT_STREQ(token, "x");
  EXPECT_STREQ(get_next_word(&cursor, ",", &token), "y");
  EXPECT_EQ(get_next_word(&cursor, ",", &token), nullptr);
  EXPECT_EQ(token, nullptr);

  EXPECT_EQ(count_words("  one two\tthree \n"), 3);
  EXPECT_EQ(count_words("   "), 0);
}

TEST(Strings, InPlaceEditsAndPositions) {
  // A run of the character becomes one replacement, and a run at the start disappears: "  a  b "
  // turns into "a_b_" with length 4.
  struct translate_case {
    const char *in, *out;
  } cases[] = {{"a  b", "a_b"}, {"  a  b ", "a_b_"}, {"   ", ""}, {"ab", "ab"}};
  for (auto c : cases) {
    std::string buffer = c.in;
    EXPECT_EQ(translate(buffer.data(), ' ', '_'), static_cast<long>(strlen(c.out)));
    EXPECT_STREQ(buffer.c_str(), c.out);
  }
  char blanks[] = "   ", empty[] = "", padded[] = " \t name  \n";
  char *p = blanks;
  EXPECT_STREQ(trim(&p), "");
  p = empty;
  EXPECT_STREQ(trim(&p), "");
  p = padded;
  EXPECT_STREQ(trim(&p), "name");
  // The caller's pointer still refers to the start of the array after trimming.
  EXPECT_EQ(p, padded);

  char trailing[] = "file \r\n";
  char *t = trailing;
  EXPECT_EQ(remove_trailing_blanks(&t), 4);
  char dotted[] = "name...";
  unpad(dotted, ".");
  EXPECT_STREQ(dotted, "name");

  EXPECT_EQ(count_char("a,b,,c", ','), 3);
  EXPECT_EQ(locate_char("abc", 'c'), 2);
  // A character that is absent yields the string's length rather than -1, hence 3 for "abc" and 0
  // for "".
  EXPECT_EQ(locate_char("abc", 'z'), 3);
  EXPECT_EQ(locate_char("", 'z'), 0);
  const char *text = "x=1;y";
  // The result is the ';' at index 3 although '=' stands earlier at index 1, so this is not a
  // search for the earliest match in the text.
  EXPECT_EQ(char_position(";=", text), text + 3);
  EXPECT_EQ(char_position("#", text), nullptr);
  EXPECT_EQ(lowercase('Q'), 'q');
  EXPECT_EQ(uppercase('q'), 'Q');

  // Three bytes hold just "ab" and its terminator. The pointer is passed by address and the longer
  // name must fit afterwards, so the buffer has to come from malloc.
  char *name = static_cast<char *>(malloc(3));
  strcpy(name, "ab");
  char longer[] = "longer_name  ";
  get_filename(&name, longer);
  EXPECT_STREQ(name, "longer_name");
  free(name);

  char copy[16];
  char *into = copy;
  upper("MiXed", &into, sizeof copy);
  EXPECT_STREQ(copy, "MiXed");

  struct digit_case {
    long n, digits;
  } digits[] = {{0, 1}, {-5, 1}, {9, 1}, {10, 2}, {9999, 4}, {10000, 5}, {9999999, 7}, {123456789, 8}};
  for (auto d : digits) EXPECT_EQ(finddigits(d.n), d.digits) << d.n;
}

TEST(Strings, TimeStampAndBoundedPrint) {
  char buffer[64] = "unchanged";
  get_time(buffer, "%Y");
  EXPECT_EQ(strlen(buffer), 4u);

  // The call runs in a child because a text over the bound ends the process with status 1.
  // "abc-42" has 6 characters and fits the bound of 10.
  child_result fits = run_child([] { fprintf2(stdout, 10, "%s-%d", "abc", 42); });
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(fits.out, "abc-42");
  child_result too_long = run_child([] { fprintf2(stdout, 2, "%s", "far too long"); });
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.out.find("ERROR failed in printf2()\n"), std::string::npos);
}
