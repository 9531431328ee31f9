#include "foundation/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "common/program_run.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/lines.h"
#include "foundation/znzlib.h"
#include "sampler/world.h"

namespace {

// A scratch directory with an existing file "mydata".
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/tolvary_files_XXXXXX";
    path = mkdtemp(tmpl);
    FILE *f = fopen((path + "/mydata").c_str(), "w");
    fputs("data\n", f);
    fclose(f);
  }
  ~scratch_dir() {
    std::string command = "rm -rf " + path;
    if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Runs openfile for reading on `name` with `answers` on standard input; the
// child prints the name that opened.
child_result open_for_reading(const std::string &name, const std::string &answers) {
  return run_child(
      [name] {
        std::string slot = name;
        FILE *f = nullptr;
        openfile(&f, slot, "r");
        printf("[opened %s]", slot.c_str());
      },
      answers);
}

const std::string prompt = "Please enter a new filename for reading>";
const std::string stop = "You cannot find your file either, so I stop\n\n";

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(OpenFile, NameIsCleanedOfLineEndAndTrailingBlanks) {
  scratch_dir dir;
  std::string slot = dir / "mydata" + " \r\n";
  FILE *f = nullptr;
  openfile(&f, slot, "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(slot, dir / "mydata");
}

TEST(OpenFile, DialogueCountsTriesAndPromptsUpToTen) {
  scratch_dir dir;
  const std::string missing = dir / "missing";
  const std::string good = dir / "mydata";
  const std::string cannot = "Cannot read from file \"" + missing + "\"\n";

  // A typed answer that exists is opened and replaces the name.
  child_result typed = open_for_reading(missing, good + "\n");
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, cannot + prompt + "[opened " + good + "]");

  // Four wrong names: a fifth prompt whose answer is not tried, then the stop.
  child_result four = open_for_reading(missing, repeat(missing + "\n", 4) + good + "\n");
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(four.out, repeat(cannot + prompt, 5) + stop);

  // Seven empty answers, then a good name: tried as the tenth step.
  child_result seven = open_for_reading(missing, repeat("\n", 7) + good + "\n");
  EXPECT_EQ(seven.status, 0);
  EXPECT_EQ(seven.out, cannot + repeat(prompt, 8) + "[opened " + good + "]");

  // Eight empty answers: trying the name would be the eleventh step.
  child_result eight = open_for_reading(missing, repeat("\n", 8) + good + "\n");
  EXPECT_EQ(eight.status, 1);
  EXPECT_EQ(eight.out, cannot + repeat(prompt, 9) + stop);

  // Nine empty answers (or the end of standard input): no tenth prompt.
  child_result ended = open_for_reading(missing, "");
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, cannot + repeat(prompt, 9) + stop);
}

// Nobody to ask (no terminal, or -nomenu): a file that cannot be read is a
// user error at once, with the reason; a directory is called one.
TEST(OpenFile, WithoutDialogueAnUnreadableFileStopsAtOnceWithTheReason) {
  scratch_dir dir;
  struct unreadable_case {
    std::string name, reason;
  } cases[] = {
      {dir / "missing", "No such file or directory"},
      {dir.path, "Is a directory"},
  };
  for (const auto &c : cases) {
    child_result r = run_child(
        [&c] {
          std::string slot = c.name;
          FILE *f = nullptr;
          openfile(&f, slot, "r", false);
          printf("[opened %s]", slot.c_str());
        },
        dir / "mydata\n");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "\nERROR: Cannot read from file \"" + c.name + "\": " + c.reason + "\n");
  }
  // With the dialogue a directory is not opened either: the user is asked.
  child_result asked = open_for_reading(dir.path, dir / "mydata\n");
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, "Cannot read from file \"" + dir.path + "\"\n" + prompt + "[opened " + dir / "mydata]");
}

// The whole program with -nomenu and standard input closed: a missing data
// file, and a directory in its place, each end with one error and no prompt.
TEST(OpenFile, ProgramWithoutMenuStopsOnAnUnreadableDataFile) {
  program_run::run_dir run("infile.seq2pop", "unreadable");
  const std::string head = "################################################################\n"
                           "# Parmfile for Tolvary\nmenu=NO\n";
  EXPECT_EQ(program_run::run_parmfile(run, head + "infile=nodata\nend\n"), 1);
  std::string out = program_run::slurp(run.file("stdout"));
  EXPECT_EQ(out.find(prompt), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Cannot read from file \"nodata\": No such file or directory\n"), std::string::npos)
      << out;
  ASSERT_EQ(mkdir(run.file("adir").c_str(), 0755), 0);
  EXPECT_EQ(program_run::run_parmfile(run, head + "infile=adir\nend\n"), 1);
  out = program_run::slurp(run.file("stdout"));
  EXPECT_EQ(out.find("empty"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Cannot read from file \"adir\": Is a directory\n"), std::string::npos) << out;
}

TEST(OpenFile, UnwritableOutputPromptsForWriting) {
  scratch_dir dir;
  const std::string nowhere = dir / "no_such_directory/outfile";
  const std::string good = dir / "report";
  child_result r = run_child(
      [nowhere] {
        std::string slot = nowhere;
        FILE *f = nullptr;
        openfile(&f, slot, "w+");
        printf("[%s]", slot.c_str());
      },
      good + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Cannot write to file " + nowhere + "\nPlease enter a new filename for writing>[" + good + "]");
}

TEST(OpenFile, BayesallfileOpensGzipOrStopsWithInternalError) {
  scratch_dir dir;
  std::string name = dir / "bayesallfile.gz" + " ";
  znzfile *z = nullptr;
  znzopenfile(&z, name, "w", 1);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->compressed, 1);
  EXPECT_EQ(name, dir / "bayesallfile.gz");
  Xznzclose(&z);

  child_result r = run_child([&dir] {
    std::string slot = dir / "nowhere/bayesallfile";
    znzfile *f = nullptr;
    znzopenfile(&f, slot, "r", 0);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR Could not open zipped bayesallfile\n"), std::string::npos);
}

TEST(RunFiles, InitAndExitFilesFollowTheOptions) {
  scratch_dir dir;
  // Existing histogram file of an interrupted run: a recovery appends to it.
  FILE *h = fopen((dir / "mighist").c_str(), "w");
  fputs("old\n", h);
  fclose(h);
  chmod((dir / "mydata").c_str(), 0400);  // input files need only read permission

  options o{};
  o.infile_name = dir / "mydata";
  o.outfile_name = dir / "outfile";
  o.mighistfile_name = dir / "mighist";
  o.bayesallfile_name = dir / "bayesallfile";
  o.logfile_name = dir / "logfile";
  o.recover = 1;
  o.read_summary = 1;
  o.mig_histogram = 1;
  o.log_to_file = 1;
  o.bayes = 1;
  o.bayes_allfile = 1;
  o.datatype = 's';
  FILE *b = fopen((dir / "bayesallfile").c_str(), "w");
  fputs("# samples\n", b);
  fclose(b);

  data d;
  world w;
  init_files(&w, &d, &o);
  ASSERT_NE(d.infile, nullptr);
  ASSERT_NE(w.outfile, nullptr);
  ASSERT_NE(w.mighistfile, nullptr);
  ASSERT_NE(w.bayesmdimfile, nullptr);
  ASSERT_NE(o.logfile_handle, nullptr);
  EXPECT_EQ(w.treefile, nullptr);
  EXPECT_EQ(d.weightfile, nullptr);
  fputs("new\n", w.mighistfile);
  char line[64];
  EXPECT_EQ(myznzfgets(line, sizeof line, w.bayesmdimfile), 10);

  exit_files(&w, &d, &o);
  EXPECT_EQ(w.outfile, nullptr);
  EXPECT_EQ(w.mighistfile, nullptr);
  EXPECT_EQ(w.bayesmdimfile, nullptr);
  EXPECT_EQ(o.logfile_handle, nullptr);
  EXPECT_EQ(d.infile, nullptr);
  EXPECT_EQ(slurp(dir / "mighist"), "old\nnew\n");
}

TEST(RunFiles, FinishingTimeGoesIntoTheTitleSlot) {
  scratch_dir dir;
  worldoptions wopt;
  wopt.progress = 1;
  world w;
  w.wopt = &wopt;
  const std::string report = dir / "outfile";
  child_result r = run_child([&w, &report] {
    w.outfile = fopen(report.c_str(), "w+");
    fputs("title\n", w.outfile);
    long slot = ftell(w.outfile);
    fputs(std::string(51, ' ').c_str(), w.outfile);
    fputs("\nrest of the report\n", w.outfile);
    print_finish(&w, slot);
    fclose(w.outfile);
  });
  std::string text = slurp(report);
  EXPECT_EQ(text.rfind("title\n         finished at ", 0), 0u) << text;
  EXPECT_NE(text.find("\nrest of the report\n"), std::string::npos);
}

// A write that does not reach the disk ends the run with the file's name and
// the reason, status 74, whichever kind of handle wrote it: /dev/full takes
// every open and refuses every write with ENOSPC. Small writes sit in a
// buffer until the check, so they are caught there, not lost at exit.
TEST(RunFileWrites, AFailedWriteNamesTheFileAndTheReason) {
  struct write_case {
    const char *label;
    std::function<void()> body;
  };
  const std::vector<write_case> cases = {
      {"buffered report line",
       [] {
         FILE *f = fopen("/dev/full", "w");
         fputs("one report line\n", f);
         check_written(f, "/dev/full");
       }},
      {"report close",
       [] {
         FILE *f = fopen("/dev/full", "w");
         fputs("one report line\n", f);
         close_written(&f, "/dev/full");
       }},
      {"plain bayesallfile",
       [] {
         znzfile *z = znzopen("/dev/full", "w", 0);
         znzprintf(z, "1\t1\t1\t-3.5\n");
         check_written(z, "/dev/full");
       }},
      {"gzip bayesallfile on close",
       [] {
         znzfile *z = znzopen("/dev/full", "w", 1);
         znzprintf(z, "1\t1\t1\t-3.5\n");
         close_written(&z, "/dev/full");
       }},
      {"write that overflows the buffer",
       [] {
         znzfile *z = znzopen("/dev/full", "w", 0);
         const std::string line(100000, '7');
         if (znzwrite(line.data(), 1, line.size(), z) != static_cast<long>(line.size()))
           write_failed("/dev/full", znzerror(z));
       }},
  };
  for (const auto &c : cases) {
    child_result r = run_child(c.body);
    EXPECT_EQ(r.status, 74) << c.label;
    EXPECT_NE(r.out.find("ERROR: Cannot write to file \"/dev/full\": No space left on device\n"),
              std::string::npos)
        << c.label << ": " << r.out;
  }
}

// Files that were written whole pass the checks and keep their text.
TEST(RunFileWrites, WholeFilesPassAndKeepTheirText) {
  scratch_dir dir;
  child_result r = run_child([&dir] {
    FILE *f = fopen((dir / "report").c_str(), "w");
    fputs("report\n", f);
    check_written(f, "report");
    close_written(&f, "report");
    for (int gz : {0, 1}) {
      const std::string name = dir / (gz ? "all.gz" : "all");
      znzfile *z = znzopen(name.c_str(), "w", gz);
      znzprintf(z, "line\n");
      check_written(z, name);
      close_written(&z, name);
    }
    printf("[passed]");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[passed]");
  EXPECT_EQ(slurp(dir / "report"), "report\n");
  EXPECT_EQ(slurp(dir / "all"), "line\n");
}

// "Program finished" is said only after every file is on disk: a report that
// cannot be written stops the end of the run before it, also when the
// finishing time goes into the title slot (the seek must not drop the
// reason with the buffer).
TEST(RunFileWrites, ProgramFinishedOnlyAfterEveryFileIsWritten) {
  scratch_dir dir;
  for (const bool full : {false, true}) {
    const std::string report = full ? std::string("/dev/full") : dir / "outfile";
    child_result r = run_child([&report] {
      worldoptions wopt;
      wopt.progress = 1;
      world w;
      w.wopt = &wopt;
      data d;
      options o{};
      o.outfile_name = report;
      w.outfile = fopen(report.c_str(), "w+");
      fputs("title\n", w.outfile);
      print_finish(&w, 3);
      finish_run_files(&w, &d, &o);
    });
    if (full) {
      EXPECT_EQ(r.status, 74);
      EXPECT_EQ(r.out.find("Program finished"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Cannot write to file \"/dev/full\": No space left on device"), std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_NE(r.out.find("   Program finished\n"), std::string::npos) << r.out;
      EXPECT_NE(slurp(report).find("finished at"), std::string::npos);
    }
  }
}
