// Reporting, exits, fatal signals and the allocation wrappers.
//
// Nothing passes error codes up a call chain: `warning` prints and returns,
// `usererror` (bad input) and `sig_error` (internal inconsistency) end the
// process with status 1, a failed allocation ends it with status -1, and a
// fatal signal is explained on standard error and ends it with a fixed status.
#pragma once

#include <cstddef>

// Path of a source file from its "src/" component on, so that messages name
// "src/foundation/tools.cpp" whatever directory the build ran in.
constexpr const char *tolvary_source_path(const char *file) {
  const char *from = file;
  for (const char *p = file; *p != '\0'; ++p) {
    if (p[0] == 's' && p[1] == 'r' && p[2] == 'c' && p[3] == '/') from = p;
  }
  return from;
}

// The caller's module path and line, for the wrappers and sig_error:
//   sig_error("bad state", TOLVARY_HERE);
#define TOLVARY_HERE tolvary_source_path(__FILE__), static_cast<long>(__LINE__)

// Short forms that pass the caller's path and line.
#define SIG_ERROR(message) sig_error((message), TOLVARY_HERE)
#define MYMALLOC(size) VORSAN_malloc((size), TOLVARY_HERE)
#define MYCALLOC(count, size) VORSAN_calloc((count), (size), TOLVARY_HERE)
#define MYREALLOC(block, size) VORSAN_realloc((block), (size), TOLVARY_HERE)

// Fixed exit statuses of the fatal signals, the same on every platform.
constexpr int EXIT_SIGILL = 4;
constexpr int EXIT_SIGTRAP = 5;
constexpr int EXIT_SIGABRT = 6;
constexpr int EXIT_SIGFPE = 8;
constexpr int EXIT_SIGBUS = 10;
constexpr int EXIT_SIGSEGV = 11;
constexpr int EXIT_SIGXCPU = 24;
constexpr int EXIT_SIGXFSZ = 25;
// A run that could not write or close one of its files (the sysexits.h
// "input/output error" status).
constexpr int EXIT_WRITE_FAILED = 74;
// A run stopped by SIGINT or SIGTERM after its current step; its samples can
// be continued with recover=YES (the shell's status for an interrupt).
constexpr int EXIT_INTERRUPTED = 130;

// Mode 1 installs `signalhandler` for abort, trace trap, bus error, CPU-time
// limit, file-size limit, floating-point exception, segmentation fault and
// illegal instruction, and a handler for memory that cannot be had (operator
// new, or an uncaught std::bad_alloc or std::length_error: "ERROR in memory
// allocation (operator new): ...", exit status 255); any other mode
// restores their default actions.
void signalhandling(long mode);
// Flushes every output stream, explains the signal on standard error and
// exits with its fixed status. Other signal numbers reinstall the handler.
void signalhandler(int sig);

// Mode 1 makes SIGINT and SIGTERM only note the signal, so that the run loop
// can end after its current step with whole files; a second such signal ends
// the process at once. Any other mode restores their default actions.
void interrupthandling(long mode);
// The SIGINT or SIGTERM noted since interrupthandling(1), else 0.
int interrupt_requested();

// "WARNING: " and the formatted text on standard output; no line end added.
void warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "\nERROR: " and the formatted text on standard output, exit status 1.
[[noreturn]] void usererror(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "\n0> ERROR in file <file> on line <line>\nERROR <message>\n" on standard
// output, exit status 1.
[[noreturn]] void sig_error(const char *message, const char *file, long line);

// Allocation wrappers: never return null; a failure is reported on standard
// error with the size as requested and ends the process with status -1.
// Blocks are released with free().
void *VORSAN_malloc(unsigned long size, const char *file, long line);
void *VORSAN_calloc(unsigned long count, unsigned long size, const char *file, long line);
// A size of 0 gives a usable minimal block (not null as the C library may).
void *VORSAN_realloc(void *block, unsigned long size, const char *file, long line);

