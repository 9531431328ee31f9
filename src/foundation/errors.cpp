// Reporting, exits, fatal signals and the allocation wrappers.
#include "foundation/errors.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

// The program runs as one process; messages print its number.
constexpr int process_number = 0;

// The eight fatal signals, in the order they are installed.
const int fatal_signals[] = {SIGABRT, SIGTRAP, SIGBUS, SIGXCPU, SIGXFSZ, SIGFPE, SIGSEGV, SIGILL};

// Continuation lines are indented by 14 blanks under "SEVERE ERROR: ".
#define INDENT "              "

[[noreturn]] void report_and_exit(const char *text, int status) {
  fputs(text, stderr);
  fflush(stderr);
  _exit(status);
}

}  // namespace

namespace {

// A container or record that cannot get its memory: said as such, with the
// status of a failed allocation, instead of the abort of an uncaught
// std::bad_alloc (which reads as an input/output problem).
[[noreturn]] void out_of_memory() {
  static const char text[] =
      "ERROR in memory allocation (operator new): the run needs more memory than the system gives\n";
  fflush(nullptr);
  if (write(STDERR_FILENO, text, sizeof text - 1) < 0) {
  }
  _exit(255);
}

// An uncaught request larger than any container may hold is the same
// failure; every other uncaught exception aborts as before.
[[noreturn]] void uncaught() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc &) {
      out_of_memory();
    } catch (const std::length_error &) {
      out_of_memory();
    } catch (...) {
    }
  }
  abort();
}

}  // namespace

void signalhandling(long mode) {
  for (int sig : fatal_signals) {
    signal(sig, mode == 1 ? signalhandler : SIG_DFL);
  }
  std::set_new_handler(mode == 1 ? out_of_memory : nullptr);
  std::set_terminate(mode == 1 ? uncaught : std::abort);
}

namespace {

volatile sig_atomic_t pending_interrupt = 0;

void note_interrupt(int sig) {
  pending_interrupt = sig;
  // A second signal is not asked to wait: it ends the process.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace

void interrupthandling(long mode) {
  pending_interrupt = 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // Reads and writes in progress go on; the run loop looks at the flag.
  action.sa_flags = SA_RESTART;
  action.sa_handler = mode == 1 ? note_interrupt : SIG_DFL;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int interrupt_requested() { return pending_interrupt; }

void signalhandler(int sig) {
  fflush(nullptr);
  switch (sig) {
    case SIGILL:
      report_and_exit("SEVERE ERROR: Illegal instruction!\n"
                      INDENT "this is maybe a programming error.\n"
                      INDENT "But check your infile for errors, too.\n",
                      EXIT_SIGILL);
    case SIGTRAP:
      report_and_exit("SEVERE ERROR: Trace trap\n"
                      INDENT "there was an an overflow/underflow/0 divide problem\n"
                      INDENT "or some other problems.\n"
                      INDENT "But check your infile for errors, too.\n",
                      EXIT_SIGTRAP);
    case SIGABRT:
      report_and_exit("\nSEVERE ERROR: Input/Output problem!\n"
                      INDENT "Most likely a fatal error in the infile or parmfile\n\n",
                      EXIT_SIGABRT);
    case SIGFPE:
      report_and_exit("SEVERE ERROR: Floating point exception\n"
                      INDENT "There was an integer/floating point problem\n"
                      INDENT "Often this is a division by zero. If you dataset is moderately sized\n"
                      INDENT "this is most likely an error in you data (infile).\n",
                      EXIT_SIGFPE);
    case SIGBUS:
      report_and_exit("SEVERE ERROR: Bus problems\n"
                      INDENT "this results in an non recoverable crash\n"
                      INDENT "But check your infile for errors, too.\n",
                      EXIT_SIGBUS);
    case SIGSEGV:
      report_and_exit("SEVERE ERROR: Segmentation fault\n"
                      INDENT "this results in an non recoverable crash.\n"
                      INDENT "But check the datatype and your infile for errors, too.\n",
                      EXIT_SIGSEGV);
    case SIGXCPU:
      report_and_exit("SEVERE ERROR: This program has a time limit?\n"
                      INDENT "We didn' program in a time limit,\n"
                      INDENT "report this error to your system administrator, please.\n",
                      EXIT_SIGXCPU);
    case SIGXFSZ:
      report_and_exit("SEVERE ERROR: This program has a file size limit?\n"
                      INDENT "We didn't program in a file size limit,\n"
                      INDENT "report this error to your system administrator, please.\n",
                      EXIT_SIGXFSZ);
    default:
      signalhandling(1);
      return;
  }
}

void warning(const char *format, ...) {
  fputs("WARNING: ", stdout);
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

void usererror(const char *format, ...) {
  fputs("\nERROR: ", stdout);
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);
  exit(1);
}

void sig_error(const char *message, const char *file, long line) {
  fprintf(stdout, "\n%i> ERROR in file %s on line %li\nERROR %s\n", process_number, file, line,
          message);
  fflush(stdout);
  exit(1);
}

namespace {

[[noreturn]] void allocation_failed() {
  fflush(nullptr);
  exit(-1);
}

void zero_size_warning(const char *file, long line) {
  fprintf(stderr, "%i> WARNING in memory allocation (malloc(%li)) in file %s on line %li\n",
          process_number, 0L, file, line);
}

}  // namespace

void *VORSAN_malloc(unsigned long size, const char *file, long line) {
  unsigned long asked = size;
  if (asked == 0) {
    zero_size_warning(file, line);
    asked = 1;
  }
  void *block = malloc(asked);
  if (block == nullptr) {
    fprintf(stderr, "ERROR in memory allocation (malloc(%li)) in file %s on line %li\n",
            static_cast<long>(size), file, line);
    allocation_failed();
  }
  return block;
}

void *VORSAN_calloc(unsigned long count, unsigned long size, const char *file, long line) {
  unsigned long element = size;
  if (element == 0) {
    zero_size_warning(file, line);
    element = 1;
  }
  // A count of 0 still gives a usable minimal block.
  void *block = calloc(count == 0 ? 1 : count, element);
  if (block == nullptr) {
    fprintf(stderr, "ERROR in memory allocation (calloc(%li,%li)) in file %s on line %li\n",
            static_cast<long>(count), static_cast<long>(size), file, line);
    allocation_failed();
  }
  return block;
}

void *VORSAN_realloc(void *block, unsigned long size, const char *file, long line) {
  // realloc(p, 0) may free the block and return null; keep a usable block.
  void *grown = realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) {
    fprintf(stderr, "ERROR in memory allocation (realloc(ptr,%li)) in file %s on line %li\n",
            static_cast<long>(size), file, line);
    allocation_failed();
  }
  return grown;
}
