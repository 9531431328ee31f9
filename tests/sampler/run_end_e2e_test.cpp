// End to end through the built program: how a run ends when it cannot end
// well. A full disk is an error that names the file (never "Program
// finished"), and SIGINT or SIGTERM stop the run after its current step with
// every file ending at a whole line and a word on how to continue.
//
// Data: tests/data/allfile_seq2pop, two populations of three sequences, two
// loci (12 and 10 sites).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/program_run.h"

namespace {

using program_run::slurp;

std::string parmfile(const std::string &extra, long samples) {
  return "################################################################\n"
         "# Parmfile for Tolvary, end-of-run check\n"
         "menu=NO\nprogress=YES\ndatatype=SequenceData\ninfile=infile\noutfile=outfile\n"
         "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\nburn-in=10\nlong-inc=5\n"
         "long-sample=" +
         std::to_string(samples) + "\n" + extra + "end\n";
}

// A 64 KB tmpfs mounted on a scratch folder for the test's life; `mounted`
// is false where mounting is refused (not root, no privilege in a container).
struct small_disk {
  program_run::run_dir dir{"allfile_seq2pop", "fulldisk"};
  std::string point = dir.file("disk");
  bool mounted = false;
  small_disk() {
    if (mkdir(point.c_str(), 0755) != 0) return;
    mounted = mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) {
      std::ifstream in(dir.file("infile"));
      std::ofstream out(point + "/infile");
      out << in.rdbuf();
    }
  }
  ~small_disk() {
    if (mounted) umount(point.c_str());
  }
};

// Runs the program in `folder` on `parm` and returns its exit status; what
// it says goes to `log` (outside the folder, which may be full).
int run_in(const std::string &folder, const std::string &parm, const std::string &log) {
  {
    std::ofstream p(folder + "/parmfile");
    p << parm;
  }
  const std::string cmd = "cd " + folder + " && " + TOLVARY_BINARY + " parmfile -nomenu < /dev/null > " + log +
                          " 2>&1";
  const int status = std::system(cmd.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Starts the program on `folder`/parmfile with standard input closed and what
// it says going to `log`; returns the child's process id.
pid_t start_in(const std::string &folder, const std::string &parm, const std::string &log) {
  {
    std::ofstream p(folder + "/parmfile");
    p << parm;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execl(TOLVARY_BINARY, "tolvary", "parmfile", "-nomenu", static_cast<char *>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits up to 60 s for `text` in the file; false when it did not come.
bool wait_for(const std::string &name, const std::string &text) {
  for (int i = 0; i < 600; ++i) {
    if (slurp(name).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Exit status of the child, or -1 when a signal ended it.
int wait_status(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The whole text of a plain or gzip file; `whole` is false when a gzip
// stream ends without its trailer (a file that was never closed).
std::string read_any(const std::string &name, bool *whole) {
  gzFile f = gzopen(name.c_str(), "r");
  std::string text;
  *whole = false;
  if (f == nullptr) return text;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  int code = Z_OK;
  gzerror(f, &code);
  *whole = n == 0 && code == Z_OK;
  gzclose(f);
  return text;
}

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

}  // namespace

// A run folder on a disk too small for the run's files: whichever file
// fills it, the run stops with status 74 and names that file and "No space
// left on device"; it never says "Program finished". Plain and gzip
// bayesallfiles, and none at all (then the report or the PDF fills it).
TEST(RunEnd, AFullDiskIsAnErrorThatNamesTheFile) {
  const struct {
    const char *allfile;
    long samples;
  } cases[] = {{"bayes-allfile=YES:1:bayesallfile\n", 2000},
               {"bayes-allfile=YES:1:bayesallfile.gz\n", 20000},
               {"bayes-allfile=NO\nbayes-file=YES:bayesfile\n", 200}};
  for (const auto &c : cases) {
    small_disk disk;
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const std::string log = disk.dir.file("said");
    const int status = run_in(disk.point, parmfile(c.allfile, c.samples), log);
    const std::string said = slurp(log);
    EXPECT_EQ(status, 74) << c.allfile << said;
    EXPECT_EQ(said.find("Program finished"), std::string::npos) << c.allfile;
    EXPECT_NE(said.find("ERROR: Cannot write to file \""), std::string::npos) << c.allfile << said;
    EXPECT_NE(said.find("\": No space left on device\n"), std::string::npos) << c.allfile << said;
  }
}

// SIGINT and SIGTERM during sampling: the run finishes its step and stops
// with status 130. The bayesallfile (plain, or gzip with its trailer) ends
// at a whole line and every sample line has all the columns its header
// names; the terminal and the outfile say the run was interrupted and that
// recover=YES continues it; nothing says "Program finished".
TEST(RunEnd, AnInterruptedRunEndsItsFilesAtWholeLinesAndSaysHowToContinue) {
  const struct {
    int sig;
    const char *name;
    const char *allfile;
  } cases[] = {{SIGINT, "SIGINT", "bayesallfile"}, {SIGTERM, "SIGTERM", "bayesallfile.gz"}};
  for (const auto &c : cases) {
    program_run::run_dir dir("allfile_seq2pop", "interrupt");
    const std::string log = dir.file("said");
    const pid_t pid =
        start_in(dir.path, parmfile("bayes-allfile=YES:1:" + std::string(c.allfile) + "\n", 200000), log);
    ASSERT_GT(pid, 0);
    const bool sampling = wait_for(log, "Sampling ...");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, c.sig);
    const int status = wait_status(pid);
    ASSERT_TRUE(sampling) << slurp(log);
    EXPECT_EQ(status, 130) << c.name;
    const std::string said = slurp(log);
    EXPECT_NE(said.find(std::string("Run interrupted by ") + c.name + " during locus 1, replicate 1: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("recover=YES"), std::string::npos) << said;
    EXPECT_EQ(said.find("Program finished"), std::string::npos) << said;
    const std::string report = slurp(dir.file("outfile"));
    EXPECT_NE(report.find("RUN INTERRUPTED"), std::string::npos) << c.name;
    EXPECT_NE(report.find("recover=YES"), std::string::npos) << c.name;

    bool whole = false;
    const std::string text = read_any(dir.file(c.allfile), &whole);
    EXPECT_TRUE(whole) << c.name << ": the gzip stream has no trailer";
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << c.name;
    size_t columns = 0, samples = 0;
    for (const std::string &line : split(text, '\n')) {
      if (line.rfind("Steps\t", 0) == 0) columns = split(line, '\t').size();
      if (line.empty() || line[0] == '#' || line[0] == 'S') continue;
      ++samples;
      ASSERT_EQ(split(line, '\t').size(), columns) << c.name << ": " << line;
    }
    EXPECT_GT(columns, 9u);
    EXPECT_GT(samples, 0u) << c.name;
  }
}

// kill -9 in the middle of locus 1, then recover=YES with the same seed:
// the resumed chain continues, it does not replay. No resumed line repeats
// the values of an earlier line of its locus (the replayed chain repeated
// every parameter column of samples 1, 2, ...), no value of any line is inf
// or NaN (the first resumed line had mL_harmonic = inf), every step comes
// once and in order, and both loci end with all their samples.
TEST(RunEnd, RecoveryAfterAKillContinuesTheChainWithNewDraws) {
  const long samples = 8000;
  program_run::run_dir dir("allfile_seq2pop", "killed");
  const std::string parm = parmfile("bayes-allfile=YES:1:bayesallfile\n", samples);
  const pid_t pid = start_in(dir.path, parm, dir.file("said"));
  ASSERT_GT(pid, 0);
  // Wait for about a quarter of locus 1 on disk (the file is written in
  // buffer-sized pieces, so the last line is usually cut).
  bool enough = false;
  for (int i = 0; i < 600 && !enough; ++i) {
    const std::string text = slurp(dir.file("bayesallfile"));
    enough = std::count(text.begin(), text.end(), '\n') > 2000;
    if (!enough) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  wait_status(pid);
  ASSERT_TRUE(enough);
  bool whole = false;
  const std::vector<std::string> before = split(read_any(dir.file("bayesallfile"), &whole), '\n');

  const int status = run_in(dir.path,
                            parm.substr(0, parm.rfind("end\n")) + "recover=YES\noutfile=outfile.rec\nend\n",
                            dir.file("said.rec"));
  ASSERT_EQ(status, 0) << slurp(dir.file("said.rec"));
  const std::vector<std::string> after = split(read_any(dir.file("bayesallfile"), &whole), '\n');

  // Values of a sample line, without its step: what a replay repeats.
  auto values = [](const std::string &line) { return line.substr(line.find('\t')); };
  std::set<std::string> earlier;
  long kept = 0, resumed = 0, repeats = 0, not_finite = 0;
  std::map<std::string, std::vector<long>> steps;
  for (const std::string &line : after) {
    if (line.empty() || line[0] == '#' || line[0] == 'S') continue;
    const auto f = split(line, '\t');
    ASSERT_GT(f.size(), 9u) << line;
    for (const std::string &v : f)
      if (v.find("inf") != std::string::npos || v.find("nan") != std::string::npos) {
        if (not_finite++ == 0) ADD_FAILURE() << "not finite: " << line;
        break;
      }
    steps[f[1]].push_back(std::stol(f[0]));
    if (f[1] != "1") continue;
    const bool was_there = static_cast<size_t>(kept) + 1 < before.size() &&
                           std::find(before.begin(), before.end(), line) != before.end();
    if (was_there) {
      ++kept;
    } else {
      ++resumed;
      if (earlier.count(values(line))) ++repeats;
    }
    earlier.insert(values(line));
  }
  EXPECT_GT(kept, 1000);
  EXPECT_GT(resumed, 1000);
  EXPECT_EQ(repeats, 0) << "of " << resumed << " resumed lines";
  EXPECT_EQ(not_finite, 0);
  for (const char *locus : {"1", "2"}) {
    const auto &s = steps[locus];
    ASSERT_EQ(s.size(), static_cast<size_t>(samples - 1)) << "locus " << locus;
    for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], 5 * static_cast<long>(i + 1)) << "locus " << locus;
  }
}

// A recovery run rewrites the whole lines of a cut bayesallfile into a copy
// and puts the copy in its place. On a disk without room for the copy the
// old file must stay as it was (it holds the samples the run is resumed
// for): the run stops with status 74 naming the copy, and every line of the
// old file is still there. A recovery without a bayesallfile is a user
// error that says what recover=YES needs.
TEST(RunEnd, RecoveryNeverReplacesTheSamplesWithACopyCutShort) {
  small_disk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // A whole run on an ordinary disk, then its file cut at about 36 KB in the
  // middle of a line: the 64 KB disk holds it once, not twice.
  const std::string parm = parmfile("bayes-allfile=YES:1:bayesallfile\n", 400);
  ASSERT_EQ(run_in(disk.dir.path, parm, disk.dir.file("said")), 0) << slurp(disk.dir.file("said"));
  const std::string cut = slurp(disk.dir.file("bayesallfile")).substr(0, 36 * 1024 + 17);
  ASSERT_EQ(cut.size(), 36u * 1024 + 17);
  {
    std::ofstream f(disk.point + "/bayesallfile", std::ios::binary);
    f << cut;
  }
  const std::string recover = parm.substr(0, parm.rfind("end\n")) + "recover=YES\nend\n";
  const int status = run_in(disk.point, recover, disk.dir.file("said.rec"));
  const std::string said = slurp(disk.dir.file("said.rec"));
  EXPECT_EQ(status, 74) << said;
  EXPECT_NE(said.find("Cannot write to file \"bayesallfile.recovering\": No space left on device"), std::string::npos)
      << said;
  const std::string left = slurp(disk.point + "/bayesallfile");
  EXPECT_TRUE(left == cut) << "the bayesallfile has " << left.size() << " bytes, it had " << cut.size();

  program_run::run_dir empty("allfile_seq2pop", "nofile");
  EXPECT_EQ(run_in(empty.path, recover, empty.file("said")), 1);
  EXPECT_NE(slurp(empty.file("said")).find("ERROR: Cannot read the bayesallfile bayesallfile (No such file or "
                                           "directory): recover=YES continues a run from its bayesallfile"),
            std::string::npos)
      << slurp(empty.file("said"));
}
