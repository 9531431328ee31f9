// A bayesallfile line is written once per recorded sample of a run that may
// take days: building and writing it must reuse the record's buffers, never
// allocate. Counts the allocations of this test binary while the counter is
// armed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "allfile_chain.h"
#include "bayes/recorder.h"
#include "foundation/znzlib.h"

namespace {
bool g_counting = false;
long g_allocations = 0;
}  // namespace

// The sanitizer builds bring their own allocator; the count is only taken in
// the plain builds.
#if !defined(__SANITIZE_ADDRESS__)
#define COUNTS_ALLOCATIONS 1
void *operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (g_counting) ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Kept out of line, so that the compiler does not pair the malloc inside
// operator new with the free here and warn about a mismatch.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
#endif

// Plain and gzip files; after the first line has sized the buffers, a
// thousand lines allocate nothing, and every one of them reached the file.
TEST(RecorderSpeed, LinesAllocateNothingAfterTheFirst) {
#if !defined(COUNTS_ALLOCATIONS)
  GTEST_SKIP() << "allocations are not counted under the sanitizers";
#endif
  for (const int gz : {0, 1}) {
    allfile_chain c;
    c.b.allfile_interval = 1;
    c.b.allfile_counts.assign(2, 0);
    const std::string path =
        ::testing::TempDir() + std::to_string(getpid()) + "_allfile_alloc" + (gz ? ".gz" : ".txt");
    znzfile *file = znzopen(path.c_str(), "w", gz);
    ASSERT_NE(file, nullptr);
    std::vector<double> row = {-1234.5, -1200.25, 0.0123, 0.0, 123.4, 1e-16, 1.0, 0.5, 0.05};
    print_bayes_tofile(file, row.data(), &c.b, &c.w, 1, 1, 0, 1000);
    g_allocations = 0;
    g_counting = true;
    for (long step = 1001; step < 2001; ++step) {
      row[0] -= 0.001;
      row[2] *= 1.0001;
      print_bayes_tofile(file, row.data(), &c.b, &c.w, 1, 1, 0, step);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations, 0) << (gz ? "gzip" : "plain");
    Xznzclose(&file);
    znzfile *in = znzopen(path.c_str(), "r", gz);
    ASSERT_NE(in, nullptr);
    long lines = 0;
    for (int ch; (ch = znzgetc(in)) >= 0;) lines += ch == '\n';
    Xznzclose(&in);
    EXPECT_EQ(lines, 1001);
    std::remove(path.c_str());
  }
}
