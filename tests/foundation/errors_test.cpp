/*
 * Pins the exact text, output stream and exit status of warnings, fatal errors, signal handlers
 * and failed allocations. Code that ends the process, or changes its signal handlers or memory
 * limit, runs inside run_child, so the test process itself survives unchanged, and the assertions
 * then read the returned child_result. A handler that reports and exits shows up as a status with
 * signal 0, while a default signal death shows up as a signal number.
 */
#include "foundation/errors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "child.h"

#if defined(__SANITIZE_ADDRESS__)
// The allocation-failure tests need a null answer, not a sanitizer abort.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

TEST(Reporting, WarningPrintsWithoutLineEndAndReturns) {
  child_result r = run_child([] {
    warning("value %d is odd", 3);
    printf("|next");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "WARNING: value 3 is odd|next");
  EXPECT_EQ(r.err, "");
}

TEST(Reporting, UsererrorAndSigErrorPrintTheirFormatsAndExitOne) {
  child_result user = run_child([] {
    printf("buffered before");
    usererror("bad line %d\n", 7);
  });
  EXPECT_EQ(user.status, 1);
  // The child's standard output is a file and so is buffered; the earlier text appears, and comes
  // first, only if it is flushed before the process ends.
  EXPECT_EQ(user.out, "buffered before\nERROR: bad line 7\n");

  child_result internal = run_child([] { sig_error("x", "src/some/module.cpp", 12); });
  EXPECT_EQ(internal.status, 1);
  EXPECT_EQ(internal.out, "\n0> ERROR in file src/some/module.cpp on line 12\nERROR x\n");

  // The short form passes the caller's own file and line.
  const long line = __LINE__ + 1;
  child_result here = run_child([] { SIG_ERROR("here"); });
  EXPECT_EQ(here.status, 1);
  // The expected number is computed on the line directly above the SIG_ERROR call, so nothing, not
  // even a comment, may be put between those two lines.
  const std::string tail = "tests/foundation/errors_test.cpp on line " + std::to_string(line) + "\nERROR here\n";
  EXPECT_NE(here.out.find(tail), std::string::npos) << here.out;
}

TEST(Reporting, SourcePathStartsAtTheLastSrcComponent) {
  EXPECT_STREQ(tolvary_source_path("/home/a/src/x/src/foundation/tools.cpp"), "src/foundation/tools.cpp");
  EXPECT_STREQ(tolvary_source_path("plain.cpp"), "plain.cpp");
}

namespace {
// As wide as "SEVERE ERROR: ", so that continuation lines align with the message text.
const std::string indent(14, ' ');
}

TEST(FatalSignals, EachSignalExplainsItselfAndExitsWithItsFixedStatus) {
  // The expected statuses are written as literals because they are fixed by the program and need
  // not equal the platform's signal numbers: SIGBUS is 7 on x86 Linux, yet the status is 10.
  struct signal_case {
    int sig;
    int status;
    std::string text;
  };
  const signal_case cases[] = {
      {SIGILL, 4,
       "SEVERE ERROR: Illegal instruction!\n" + indent + "this is maybe a programming error.\n" + indent +
           "But check your infile for errors, too.\n"},
      {SIGTRAP, 5,
       "SEVERE ERROR: Trace trap\n" + indent + "there was an an overflow/underflow/0 divide problem\n" +
           indent + "or some other problems.\n" + indent + "But check your infile for errors, too.\n"},
      {SIGABRT, 6,
       "\nSEVERE ERROR: Input/Output problem!\n" + indent +
           "Most likely a fatal error in the infile or parmfile\n\n"},
      {SIGFPE, 8,
       "SEVERE ERROR: Floating point exception\n" + indent + "There was an integer/floating point problem\n" +
           indent + "Often this is a division by zero. If you dataset is moderately sized\n" + indent +
           "this is most likely an error in you data (infile).\n"},
      {SIGBUS, 10,
       "SEVERE ERROR: Bus problems\n" + indent + "this results in an non recoverable crash\n" + indent +
           "But check your infile for errors, too.\n"},
      {SIGSEGV, 11,
       "SEVERE ERROR: Segmentation fault\n" + indent + "this results in an non recoverable crash.\n" + indent +
           "But check the datatype and your infile for errors, too.\n"},
      {SIGXCPU, 24,
       "SEVERE ERROR: This program has a time limit?\n" + indent + "We didn' program in a time limit,\n" +
           indent + "report this error to your system administrator, please.\n"},
      {SIGXFSZ, 25,
       "SEVERE ERROR: This program has a file size limit?\n" + indent +
           "We didn't program in a file size limit,\n" + indent +
           "report this error to your system administrator, please.\n"},
  };
  for (const signal_case &c : cases) {
    child_result r = run_child([&c] {
      signalhandling(1);
      printf("pending output");  // must be flushed before the process ends
      raise(c.sig);
      printf("not reached");
    });
    EXPECT_EQ(r.status, c.status) << "signal " << c.sig;
    EXPECT_EQ(r.signal, 0) << "signal " << c.sig;
    EXPECT_EQ(r.err, c.text) << "signal " << c.sig;
    EXPECT_EQ(r.out, "pending output") << "signal " << c.sig;
  }
}

TEST(FatalSignals, RealSegmentationFaultAndRestoredDefaults) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps its own segmentation-fault handler";
#endif
  child_result crash = run_child([] {
    signalhandling(1);
    // The volatile target keeps the compiler from dropping the store. Unlike raise, a real fault
    // would happen again if the handler returned, so the handler has to end the process.
    volatile int *nowhere = nullptr;
    *nowhere = 1;
  });
  EXPECT_EQ(crash.status, 11);
  EXPECT_EQ(crash.err.rfind("SEVERE ERROR: Segmentation fault\n", 0), 0u);

  child_result restored = run_child([] {
    signalhandling(1);
    signalhandling(0);
    raise(SIGFPE);
  });
  // With the default action back, the signal itself kills the child, so no report is written.
  EXPECT_EQ(restored.signal, SIGFPE);
  EXPECT_EQ(restored.err, "");
}

TEST(Allocation, ZeroSizesWarnOnStandardErrorAndGiveUsableBlocks) {
  child_result malloc0 = run_child([] {
    char *p = static_cast<char *>(VORSAN_malloc(0, "src/a.cpp", 3));
    p[0] = 'x';
    free(p);
  });
  EXPECT_EQ(malloc0.status, 0);
  EXPECT_EQ(malloc0.err, "0> WARNING in memory allocation (malloc(0)) in file src/a.cpp on line 3\n");
  EXPECT_EQ(malloc0.out, "");

  child_result calloc0 = run_child([] {
    // Five items of size 0 give a warning and at least five zeroed bytes; a nonzero byte would end
    // the child with status 9. The later request for zero items of 8 bytes must hold a long but
    // adds no warning, since the error text is compared whole.
    char *p = static_cast<char *>(VORSAN_calloc(5, 0, "src/b.cpp", 4));
    for (int i = 0; i < 5; ++i) {
      if (p[i] != 0) _exit(9);
    }
    free(p);
    long *q = static_cast<long *>(VORSAN_calloc(0, 8, "src/b.cpp", 5));
    q[0] = 1;
    free(q);
  });
  EXPECT_EQ(calloc0.status, 0);
  EXPECT_EQ(calloc0.err, "0> WARNING in memory allocation (malloc(0)) in file src/b.cpp on line 4\n");

  // Reallocating to 0 bytes is no failure and gives a usable block.
  char *p = static_cast<char *>(VORSAN_malloc(16, "src/c.cpp", 1));
  // The C library's realloc may free the block and return null for size 0, so the wrapper's result
  // is checked before the byte is written. That byte must then survive growing the block to 8.
  p = static_cast<char *>(VORSAN_realloc(p, 0, "src/c.cpp", 2));
  ASSERT_NE(p, nullptr);
  p[0] = 'y';
  p = static_cast<char *>(VORSAN_realloc(p, 8, "src/c.cpp", 3));
  EXPECT_EQ(p[0], 'y');
  free(p);
}

namespace {
// The report is the last line on standard error (a sanitizer may add its own
// notice before it).
std::string last_line(const std::string &text) {
  // The final line end is skipped before searching backwards: for "a\nb\n" end is 3, the search
  // starts at 2 and finds 1, and "b\n" is returned with its line end. A single line comes back
  // whole.
  size_t end = text.size() > 0 ? text.size() - 1 : 0;
  size_t start = text.rfind('\n', end > 0 ? end - 1 : 0);
  return start == std::string::npos || end == 0 ? text : text.substr(start + 1);
}
}  // namespace

TEST(Allocation, FailuresReportTheRequestAndExitMinusOne) {
  const unsigned long huge = UINT64_C(1) << 62;
  child_result m = run_child([huge] {
    printf("before");
    VORSAN_malloc(huge, "src/m.cpp", 10);
  });
  // An exit value of -1 reaches the parent as its low eight bits, 255.
  EXPECT_EQ(m.status, 255);
  EXPECT_EQ(m.out, "before");
  EXPECT_EQ(last_line(m.err), "ERROR in memory allocation (malloc(4611686018427387904)) in file src/m.cpp on line 10\n");

  // Here 4 * 2^62 is 2^64, which wraps to 0 in 64 bits, so the request must fail as too large and
  // not pass for a zero-size one.
  child_result c = run_child([huge] { VORSAN_calloc(4, huge, "src/m.cpp", 11); });
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(last_line(c.err), "ERROR in memory allocation (calloc(4,4611686018427387904)) in file src/m.cpp on line 11\n");

  child_result r = run_child([huge] { VORSAN_realloc(nullptr, huge, "src/m.cpp", 12); });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(last_line(r.err), "ERROR in memory allocation (realloc(ptr,4611686018427387904)) in file src/m.cpp on line 12\n");
}

// Containers that cannot get their memory: a request the system refuses
// (under a 256 MB address-space limit) and one larger than any vector may
// hold each say that memory ran out, not "Input/Output problem".
TEST(Allocation, ContainerFailuresSayMemoryRanOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports failed allocations itself";
#endif
  const std::string said =
      "ERROR in memory allocation (operator new): the run needs more memory than the system gives\n";
  child_result refused = run_child([] {
    signalhandling(1);
    struct rlimit limit = {256UL << 20, 256UL << 20};
    setrlimit(RLIMIT_AS, &limit);
    // At 8 bytes each, 2^30 doubles are far beyond the limit set just before, which applies to
    // this child alone. Printing v[7] keeps the vector in use.
    std::vector<double> v(UINT64_C(1) << 30);  // 8 GB
    printf("%f", v[7]);
  });
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err, said);
  // noexcept: the exception is uncaught, as in the program (the test
  // framework in the child would catch it otherwise).
  child_result too_long = run_child([]() noexcept {
    signalhandling(1);
    std::vector<double> v;
    // About 2^62 doubles exceed the vector's max_size, so resize throws std::length_error without
    // asking for memory; the message must still match that of a refused request.
    v.resize(static_cast<size_t>(-1) / 4);
  });
  EXPECT_EQ(too_long.status, 255);
  EXPECT_EQ(too_long.err, said);
}
