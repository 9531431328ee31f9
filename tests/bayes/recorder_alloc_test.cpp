// A bayesallfile line is written once per recorded sample of a run that may
// take days: building and writing it must reuse the record's buffers, never
// allocate. This binary counts every operator new
// (common/alloc_count_impl.h is included here and only here).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "allfile_chain.h"
#include "bayes/recorder.h"
#include "common/alloc_count.h"
#include "common/alloc_count_impl.h"
#include "foundation/znzlib.h"

// Plain and gzip files; after the first line has sized the buffers, a
// thousand lines allocate nothing, and every one of them reached the file.
TEST(RecorderSpeed, LinesAllocateNothingAfterTheFirst) {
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
    const long before = heap_allocations();
    for (long step = 1001; step < 2001; ++step) {
      row[0] -= 0.001;
      row[2] *= 1.0001;
      print_bayes_tofile(file, row.data(), &c.b, &c.w, 1, 1, 0, step);
    }
    EXPECT_EQ(heap_allocations() - before, 0) << (gz ? "gzip" : "plain");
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
