// Opening and closing the run files, and the finishing line of the report.
#include "foundation/files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/options.h"
#include "data/data.h"
#include "foundation/errors.h"
#include "foundation/lines.h"
#include "foundation/znzlib.h"
#include "sampler/world.h"

namespace {

// Tries and prompts of one openfile dialogue.
constexpr int openfile_steps = 10;
// Characters of a file name that are used.
constexpr size_t name_limit = 1023;

// Cuts the name at its first CR or LF and removes trailing white space, in
// the caller's string; returns at most its first 1023 characters.
std::string clean_name(std::string &name) {
  size_t end = name.find_first_of("\r\n");
  if (end != std::string::npos) name.erase(end);
  size_t last = name.find_last_not_of(" \t\n\r\v\f");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.substr(0, name_limit);
}

[[noreturn]] void give_up() {
  // No run took place: that is a failure, not a success.
  fputs("You cannot find your file either, so I stop\n\n", stdout);
  fflush(stdout);
  exit(1);
}

// Opens `name`; a directory opens on Linux but reads as empty, so it is
// refused here with EISDIR.
FILE *open_checked(const std::string &name, const char *mode) {
  FILE *f = fopen(name.c_str(), mode);
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

}  // namespace

bool can_ask_for_files(const options *o) { return o->menu != 0 && isatty(STDIN_FILENO) != 0; }

void openfile(FILE **handle, std::string &name, const char *mode, bool ask) {
  std::string current = clean_name(name);
  const bool reading = mode[0] == 'r';
  int steps = 0;
  for (;;) {
    if (steps == openfile_steps) give_up();
    ++steps;
    FILE *f = open_checked(current, mode);
    if (f != nullptr) {
      *handle = f;
      name = current;
      return;
    }
    if (reading && !ask) usererror("Cannot read from file \"%s\": %s\n", current.c_str(), strerror(errno));
    if (reading) {
      printf("Cannot read from file \"%s\"\n", current.c_str());
    } else {
      printf("Cannot write to file %s\n", current.c_str());
    }
    char answer[1024];
    do {
      if (steps == openfile_steps) give_up();
      ++steps;
      fputs(reading ? "Please enter a new filename for reading>" : "Please enter a new filename for writing>",
            stdout);
      fflush(stdout);
      myfgets(answer, sizeof answer, stdin);
    } while (answer[0] == '\0');
    current = answer;
  }
}

void znzopenfile(znzfile **handle, std::string &name, const char *mode, int compressed) {
  std::string current = clean_name(name);
  *handle = znzopen(current.c_str(), mode, compressed);
  if (*handle == nullptr) SIG_ERROR("Could not open zipped bayesallfile");
}

void init_files(world *w, data *d, options *o) {
  // Input files are only read, so they are opened read-only.
  const bool input = !o->read_summary || o->recover;
  const bool ask = can_ask_for_files(o);
  if (input) {
    openfile(&d->infile, o->infile_name, "r", ask);
    if (o->useroldtree) openfile(&d->utreefile, o->usertree_name, "r", ask);
    if (o->weights) openfile(&d->weightfile, o->weightfile_name, "r", ask);
    if (o->categories >= 2) openfile(&d->catfile, o->catfile_name, "r", ask);
    if (o->distfile) openfile(&d->distfile, o->distfile_name, "r", ask);
    if (o->write_summary) openfile(&d->sumfile, o->sumfile_name, "w+");
  } else if (!o->bayes) {
    openfile(&d->sumfile, o->sumfile_name, "r", ask);
  }
  openfile(&w->outfile, o->outfile_name, "w+");
  if (o->print_tree_mode > 0 && !o->read_summary) openfile(&w->treefile, o->treefile_name, "w+");
  const char *histmode = o->datatype == 'g' ? "r+" : (o->recover ? "a+" : "w+");
  if (o->mig_histogram) {
    openfile(&w->mighistfile, o->mighistfile_name, histmode);
    if (o->skyline) openfile(&w->skylinefile, o->skylinefile_name, histmode);
  }
  if (o->log_to_file) openfile(&o->logfile_handle, o->logfile_name, "w+");
  if (o->mixfile) {
    if (o->mixfile_name.empty()) o->mixfile_name = "mixfile";
    openfile(&o->mixfile_handle, o->mixfile_name, "w+");
  }
  if (o->geo) openfile(&d->geofile, o->geofile_name, "r", ask);
  if (o->tipdate_file) openfile(&d->datefile, o->datefile_name, "r", ask);
  if (o->bayes && o->bayes_file) openfile(&w->bayesfile, o->bayesfile_name, "w+");
  if (o->bayes && o->bayes_allfile) {
    const char *zmode = (o->datatype == 'g' || o->recover) ? "r" : "w";
    // A recovery continues from this file; its absence is the user's to fix.
    if (o->recover && access(clean_name(o->bayesallfile_name).c_str(), R_OK) != 0) {
      const int err = errno;
      usererror("Cannot read the bayesallfile %s (%s): recover=YES continues a run from its bayesallfile\n",
                o->bayesallfile_name.c_str(), strerror(err));
    }
    znzopenfile(&w->bayesmdimfile, o->bayesallfile_name, zmode, o->bayesallfile_gz);
  }
}

namespace {

void close_file(FILE **handle) {
  if (*handle != nullptr) fclose(*handle);
  *handle = nullptr;
}

}  // namespace

void write_failed(const std::string &name, int err) {
  write_failed(name, err != 0 ? strerror(err) : "the write did not complete");
}

void write_failed(const std::string &name, const char *reason, const char *note) {
  printf("\nERROR: Cannot write to file \"%s\": %s\n", name.c_str(), reason);
  printf("       %s\n", note);
  // Standard output may be on the same full disk.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "\nERROR: Cannot write to file \"%s\": %s\n", name.c_str(), reason);
  }
  fflush(nullptr);
  exit(EXIT_WRITE_FAILED);
}

namespace {

// The reason of a write that failed earlier, when errno no longer tells it:
// the C library may drop a buffer whose write failed, and later flushes
// then succeed with nothing to write.
// Reasons of flushes that failed before the check (a flush before a seek),
// kept for check_written: the C library may drop the buffer of a failed
// write, after which a flush succeeds and errno tells nothing.
struct failed_flush {
  const FILE *handle;
  int err;
};
std::vector<failed_flush> failed_flushes;

int flush_noting_failure(FILE *handle) {
  errno = 0;
  const int flushed = fflush(handle);
  if (flushed != 0) failed_flushes.push_back({handle, errno});
  return flushed;
}

int reason_of_earlier_failure(FILE *handle) {
  for (const failed_flush &f : failed_flushes)
    if (f.handle == handle && f.err != 0) return f.err;
  struct statvfs room {};
  if (fstatvfs(fileno(handle), &room) == 0 && room.f_bavail == 0) return ENOSPC;
  return 0;
}

}  // namespace

void check_written(FILE *handle, const std::string &name) {
  if (handle == nullptr) return;
  errno = 0;
  // The flush retries what is still buffered, so errno names the failure.
  const int flushed = fflush(handle);
  int err = errno;
  if (flushed == 0 && !ferror(handle)) return;
  if (err == 0) err = reason_of_earlier_failure(handle);
  write_failed(name, err);
}

void check_written(znzfile *handle, const std::string &name) {
  if (handle == nullptr) return;
  const char *reason = znzerror(handle);
  if (reason != nullptr) write_failed(name, reason);
}

void close_written(FILE **handle, const std::string &name) {
  if (*handle == nullptr) return;
  check_written(*handle, name);
  errno = 0;
  const int closed = fclose(*handle);
  std::erase_if(failed_flushes, [handle](const failed_flush &f) { return f.handle == *handle; });
  *handle = nullptr;
  if (closed != 0) write_failed(name, errno);
}

void close_written(znzfile **handle, const std::string &name) {
  if (*handle == nullptr) return;
  check_written(*handle, name);
  errno = 0;
  const int closed = Xznzclose(handle);
  if (closed != 0) write_failed(name, errno);
}

void check_run_files(world *w, options *o) {
  check_written(w->outfile, o->outfile_name);
  check_written(o->logfile_handle, o->logfile_name);
  check_written(w->treefile, o->treefile_name);
  check_written(w->bayesfile, o->bayesfile_name);
  check_written(w->mighistfile, o->mighistfile_name);
  check_written(w->skylinefile, o->skylinefile_name);
  check_written(o->mixfile_handle, o->mixfile_name);
  if (w->bayesmdimfile != nullptr && w->bayesmdimfile->writing)
    check_written(w->bayesmdimfile, o->bayesallfile_name);
}

void exit_files(world *w, data *d, options *o) {
  // Every handle init_files opened is closed here: also those that its
  // conditions would leave open in a recovery run, where the data file is
  // opened while read_summary is set.
  close_file(&d->infile);
  close_file(&d->utreefile);
  close_file(&d->weightfile);
  close_file(&d->catfile);
  close_file(&d->distfile);
  close_written(&d->sumfile, o->sumfile_name);
  close_written(&w->outfile, o->outfile_name);
  close_written(&w->mighistfile, o->mighistfile_name);
  close_written(&o->logfile_handle, o->logfile_name);
  if (w->wopt != nullptr) w->wopt->logfile = nullptr;
  close_file(&d->geofile);
  close_file(&d->datefile);
  close_written(&w->bayesfile, o->bayesfile_name);
  if (w->bayesmdimfile != nullptr && w->bayesmdimfile->writing)
    close_written(&w->bayesmdimfile, o->bayesallfile_name);
  else
    Xznzclose(&w->bayesmdimfile);
  // The tree, skyline and mix files stay open until the process ends; what
  // they hold is on disk now.
  check_written(w->treefile, o->treefile_name);
  check_written(w->skylinefile, o->skylinefile_name);
  check_written(o->mixfile_handle, o->mixfile_name);
}

void finish_run_files(world *w, data *d, options *o) {
  check_run_files(w, o);
  char text[1024];
  text[0] = '\0';
  get_time(text, "%H:%M:%S");
  worldoptions *wopt = w->wopt;
  const bool progress = wopt != nullptr && wopt->progress;
  if (progress && o->logfile_handle != nullptr) fprintf(o->logfile_handle, "%s   Program finished\n", text);
  exit_files(w, d, o);
  if (progress) {
    printf("%s   Program finished\n", text);
    fflush(stdout);
  }
}

void print_finish(world *w, long position) {
  char text[1024];
  text[0] = '\0';
  get_time(text, "%c");
  if (text[0] == '\0' || w->outfile == nullptr) return;
  // A failed flush is left in the stream for check_written to name; the
  // seek would discard the buffered text together with its reason.
  if (flush_noting_failure(w->outfile) != 0) return;
  if (position > 0) fseek(w->outfile, position, SEEK_SET);
  fprintf(w->outfile, "         finished at %s\n", text);
  fflush(w->outfile);
}
