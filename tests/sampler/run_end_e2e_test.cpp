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

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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
