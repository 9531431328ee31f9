// Runs a piece of code in a child process and collects what it wrote to
// standard output and standard error and how it ended, so that exact report
// texts and exit statuses can be checked.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

struct child_result {
  int status = -1;  // exit status, or -1 when the child did not exit normally
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `input` is fed to the child's standard input.
inline child_result run_child(const std::function<void()> &body, const std::string &input = "") {
  char dir_template[] = "/tmp/tolvary_child_XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string out_path = dir + "/out", err_path = dir + "/err", in_path = dir + "/in";
  {
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(in_path.c_str(), "r", stdin)) _exit(120);
    if (!freopen(out_path.c_str(), "w", stdout)) _exit(121);
    if (!freopen(err_path.c_str(), "w", stderr)) _exit(122);
    body();
    fflush(nullptr);
    _exit(0);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  child_result r;
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  std::remove(in_path.c_str());
  rmdir(dir.c_str());
  return r;
}

// Runs `f` in a child under an alarm of `seconds`: whether it returned in
// time, and the value it returned (exactly, NaN and infinities included).
struct timed_value {
  bool returned = false;
  double value = 0.0;
};

inline timed_value value_within(unsigned seconds, const std::function<double()> &f) {
  child_result r = run_child([&] {
    alarm(seconds);
    printf("\n%a", f());  // after anything f printed
  });
  timed_value v;
  v.returned = r.status == 0 && r.signal == 0 && !r.out.empty();
  if (v.returned) v.value = std::strtod(r.out.c_str() + r.out.rfind('\n') + 1, nullptr);
  return v;
}
