// Whole runs of the built program, as a user runs it: a scratch folder with
// a fixture copied in as `infile`, a parmfile written there, the program run
// in the folder with standard input closed, and the files it wrote read
// back. The folder goes when the test ends.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace program_run {

struct run_dir {
  std::string path;
  // The folder is /tmp/tolvary_<label>_XXXXXX, so a left-over one names its test.
  run_dir(const std::string &fixture, const std::string &label) {
    std::string tmpl = "/tmp/tolvary_" + label + "_XXXXXX";
    const char *p = mkdtemp(tmpl.data());
    path = p ? p : "";
    std::ifstream in(std::string(TOLVARY_TEST_DATA) + "/" + fixture);
    std::ofstream out(path + "/infile");
    out << in.rdbuf();
  }
  ~run_dir() { std::system(("rm -rf " + path).c_str()); }
  run_dir(const run_dir &) = delete;
  run_dir &operator=(const run_dir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// The whole file (empty when it is missing).
inline std::string slurp(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes `text` as the parmfile `parm` of the folder and runs the program on
// it, its output going to `<out>`; returns the exit status (-1 when the
// program did not exit normally, for example on a signal).
inline int run_parmfile(const run_dir &dir, const std::string &text,
                        const std::string &parm = "parmfile", const std::string &out = "stdout") {
  {
    std::ofstream p(dir.file(parm));
    p << text;
  }
  const std::string cmd = "cd " + dir.path + " && " + TOLVARY_BINARY + " " + parm +
                          " -nomenu < /dev/null > " + out + " 2>&1";
  const int status = std::system(cmd.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The same under a memory limit of `kilobytes`, so that a run that would
// grow without bound ends quickly instead of taking the machine: ulimit -v,
// or under AddressSanitizer (which reserves far more address space for
// itself) its own limit on resident memory. Either way the run is stopped
// after five minutes.
inline int run_parmfile_limited(const run_dir &dir, const std::string &text, long kilobytes,
                                const std::string &out = "stdout") {
  {
    std::ofstream p(dir.file("parmfile"));
    p << text;
  }
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit = "ASAN_OPTIONS=hard_rss_limit_mb=" + std::to_string(kilobytes / 1024) + " ";
#else
  const std::string limit = "ulimit -v " + std::to_string(kilobytes) + " && ";
#endif
  const std::string cmd = "cd " + dir.path + " && " + limit + "timeout 300 " + TOLVARY_BINARY +
                          " parmfile -nomenu < /dev/null > " + out + " 2>&1";
  const int status = std::system(cmd.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace program_run
