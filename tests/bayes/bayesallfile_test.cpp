// Reading bayesallfile lines back: a line of any length comes back whole,
// from a gzip stream as from a plain file, and a last line cut off by the end
// of the stream is told apart from a whole one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bayes/bayesallfile.h"
#include "foundation/znzlib.h"

namespace {

std::string temp_name() {
  char tmpl[] = "/tmp/tolvary_allfile_lines_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return tmpl;
}

// A sample-like line of `length` characters: tab-separated numbers.
std::string long_line(size_t length, unsigned seed) {
  std::string s;
  while (s.size() < length) {
    s += std::to_string((seed = seed * 1103515245u + 12345u) % 100000);
    s += '\t';
  }
  s.resize(length);
  if (!s.empty() && s.back() == '\t') s.back() = '7';
  return s;
}

}  // namespace

// Lengths around the 100,000-byte buffer a fixed-size reader would use, and
// far beyond it (a run with many populations writes such lines).
TEST(AllfileLines, LinesOfAnyLengthReadBackExactly) {
  const std::vector<size_t> lengths = {0, 1, 1023, 1024, 99999, 100000, 100001, 250000, 3};
  for (int compress : {1, 0}) {
    const std::string name = temp_name();
    znzfile *out = znzopen(name.c_str(), "w", compress);
    ASSERT_NE(out, nullptr);
    std::vector<std::string> written;
    for (size_t i = 0; i < lengths.size(); ++i) {
      written.push_back(long_line(lengths[i], static_cast<unsigned>(i + 1)));
      const std::string line = written.back() + "\n";
      znzwrite(line.data(), 1, line.size(), out);
    }
    Xznzclose(&out);
    znzfile *in = znzopen(name.c_str(), "r", compress);
    ASSERT_NE(in, nullptr);
    std::string line;
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_EQ(read_allfile_line(in, line), 1) << "compress " << compress << " line " << i;
      EXPECT_EQ(line, written[i]) << "compress " << compress << " length " << lengths[i];
    }
    EXPECT_EQ(read_allfile_line(in, line), 0);
    Xznzclose(&in);
    std::remove(name.c_str());
  }
}

TEST(AllfileLines, ALastLineWithoutNewlineIsReportedAsTorn) {
  for (int compress : {1, 0}) {
    const std::string name = temp_name();
    znzfile *out = znzopen(name.c_str(), "w", compress);
    const std::string text = "5\t1\t1\t0.5\n10\t1\t1\t0.0";
    znzwrite(text.data(), 1, text.size(), out);
    Xznzclose(&out);
    znzfile *in = znzopen(name.c_str(), "r", compress);
    std::string line;
    EXPECT_EQ(read_allfile_line(in, line), 1);
    EXPECT_EQ(line, "5\t1\t1\t0.5");
    EXPECT_EQ(read_allfile_line(in, line), 2);
    EXPECT_EQ(line, "10\t1\t1\t0.0");
    EXPECT_EQ(read_allfile_line(in, line), 0);
    Xznzclose(&in);
    std::remove(name.c_str());
  }
}
