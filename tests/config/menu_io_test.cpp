// Input and output menu sessions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

namespace {

// Plays the answers through the input and output menu and returns what was printed. The record
// belongs to the caller, so a second session on it starts from the settings the first one left.
std::string input_session(options *o, const std::string &answers) {
  return run_dialogue(answers, [o] { menuInput(o); });
}

// This title is printed once per drawing of the menu, so counting it counts the screens.
// last_screen needs at least one in the output: with none, rfind gives npos and substr throws.
const char SCREEN[] = "INPUT/OUTPUT FORMATS";

// The text of the last screen shown.
std::string last_screen(const std::string &out) { return out.substr(out.rfind(SCREEN)); }

}  // namespace

// A title is set flush right in 80 characters: ten characters get 70 blanks in front, and 100 are
// cut to 80. An empty answer clears the title and adds no blanks.
TEST(InputMenu, Title) {
  options_holder o;
  input_session(o.get(), "3\nTen chars!\ny\n");
  EXPECT_EQ(o->title, std::string(70, ' ') + "Ten chars!");
  input_session(o.get(), "3\n" + std::string(100, 'x') + "\ny\n");
  EXPECT_EQ(o->title, std::string(80, 'x'));
  input_session(o.get(), "3\n\ny\n");
  EXPECT_EQ(o->title, "");
}

TEST(InputMenu, DataFileNameBeginningWithYAlsoClosesTheScreen) {
  options_holder o;
  // The file name stays behind as the screen's answer, and its first letter counts as the yes, so
  // this session has no y of its own and draws one screen.
  std::string out = input_session(o.get(), "1\nyfile\n");
  EXPECT_EQ(o->infile_name, "yfile");
  EXPECT_EQ(occurrences(out, SCREEN), 1);
  out = input_session(o.get(), "1\n\ny\n");
  EXPECT_EQ(o->infile_name, "yfile");  // an empty answer keeps it
  EXPECT_NE(out.find("  What is the datafile name?\n[Default: yfile]\n===> "), std::string::npos);
}

TEST(InputMenu, ProgressAnswers) {
  struct row {
    const char *answer;
    int progress, verbose;
    const char *shown;
  };
  for (const row &r : {row{"v", 1, 1, "Verbose"}, row{"", 1, 0, "YES"}, row{"No", 0, 0, "NO"}}) {
    options_holder o;
    const std::string out = input_session(o.get(), std::string("5\n") + r.answer + "\ny\n");
    EXPECT_EQ(o->progress, r.progress) << r.answer;
    EXPECT_EQ(o->verbose, r.verbose) << r.answer;
    // The word is flush right in 25 places; Verbose has 7 letters and gets 18 blanks.
    const std::string line =
        "   5   Print indications of progress of run? " + std::string(25 - std::strlen(r.shown), ' ') + r.shown;
    // Only the last screen is searched, because the first one still shows the setting from before
    // the answer.
    EXPECT_NE(last_screen(out).find(line), std::string::npos) << r.answer;
  }
}

TEST(InputMenu, OutputFileNamesThePdfReport) {
  options_holder o;
  input_session(o.get(), "7\nrun1\ny\n");
  EXPECT_EQ(o->outfile_name, "run1");
  EXPECT_EQ(o->pdf_outfile_name, "run1.pdf");
  // An empty answer here goes back to the default name and does not keep run1, unlike the data
  // file entry.
  input_session(o.get(), "7\n\ny\n");
  EXPECT_EQ(o->outfile_name, "outfile");
}

TEST(InputMenu, OldRunFileCompression) {
  // Compression follows from the end of the name alone: old.gzip counts, a.gz.txt does not. The
  // empty answer gives the default name, which ends in .gz and so sets the flag.
  for (auto [name, gz] : {std::pair{"old.gzip", 1}, std::pair{"old.txt", 0}, std::pair{"", 1},
                          std::pair{"a.gz.txt", 0}, std::pair{"noext", 0}}) {
    options_holder o;
    o->read_summary = 1;
    const std::string out = input_session(o.get(), std::string("4\n") + name + "\nn\ny\n");
    EXPECT_EQ(o->bayesallfile_name, *name != '\0' ? name : "bayesallfile.gz") << name;
    EXPECT_EQ(o->bayesallfile_gz, gz) << name;
    EXPECT_NE(out.find("   4    Bayesian output data are read from "), std::string::npos);
  }
}

TEST(InputMenu, EventRecordingAsksForAPositiveBinWidth) {
  options_holder o;
  o->event_bin_size = 0.0f;
  // The first empty answer records migration events only. With a stored width of 0, the later
  // empty answer has nothing to keep and -1 is not positive, so the width is asked three times
  // before 0.5 is taken.
  const std::string out = input_session(o.get(), "19\n\nevents.txt\n\n-1\n0.5\ny\n");
  EXPECT_EQ(o->mig_histogram, 1);
  EXPECT_EQ(o->mig_histogram_all, 0);
  EXPECT_EQ(o->mighistfile_name, "events.txt");
  EXPECT_FLOAT_EQ(o->event_bin_size, 0.5f);
  EXPECT_EQ(occurrences(out, "Events are recorded per time intervals.\nWhat is the time interval size?\n"), 3);
  EXPECT_NE(out.find("  19   Show event statistics             events.txt (migration events)\n"), std::string::npos);

  // with a positive width stored, an empty answer keeps it
  input_session(o.get(), "19\nall\n\n\ny\n");
  EXPECT_EQ(o->mig_histogram_all, 1);
  EXPECT_EQ(o->mighistfile_name, "mighistfile");
  EXPECT_FLOAT_EQ(o->event_bin_size, 0.5f);
  input_session(o.get(), "19\nno\ny\n");
  EXPECT_EQ(o->mig_histogram, 0);
}

TEST(InputMenu, SkylineSwitchesEventRecordingOn) {
  options_holder o;
  // Skyline depends on the event record, so a yes switches on both recording flags. The empty
  // lines accept the defaults, among them the increment 0, which the screen shows as every sample
  // step.
  const std::string out = input_session(o.get(), "20\nyes\n\n\n\ny\n");
  EXPECT_EQ(o->skyline, 1);
  EXPECT_EQ(o->mig_histogram, 1);
  EXPECT_EQ(o->mig_histogram_all, 1);
  EXPECT_EQ(o->mighist_increment, 0);
  EXPECT_EQ(o->skylinefile_name, "skylinefile");
  EXPECT_NE(out.find("The skyline option needs the coalescence and migration event recording\n"), std::string::npos);
  EXPECT_NE(out.find("       Events are recorded every                    every sample step\n"),
            std::string::npos);
}

TEST(InputMenu, TreeDialog) {
  options_holder o;
  // The x repeats the question. All trees need a file name and an increment, while best, in the
  // next session, asks for the name only, and an empty choice means none.
  const std::string out = input_session(o.get(), "12\nx\na\n\n10\ny\n");
  EXPECT_EQ(occurrences(out, "  (N)one, (A)all [!], (B)est\n===> "), 2);
  EXPECT_EQ(o->print_tree_mode, 1);
  EXPECT_EQ(o->treefile_name, "treefile");
  EXPECT_EQ(o->print_tree_increment, 10);
  input_session(o.get(), "12\nb\nbest.tre\ny\n");
  EXPECT_EQ(o->print_tree_mode, 2);
  EXPECT_EQ(o->treefile_name, "best.tre");
  input_session(o.get(), "12\n\ny\n");
  EXPECT_EQ(o->print_tree_mode, 0);
}

TEST(InputMenu, Seeds) {
  options_holder own;
  std::string out = input_session(own.get(), "2\nO\n12345\ny\n");
  EXPECT_EQ(own->seed_method, 2);
  EXPECT_EQ(own->seed, 12345);
  // the seed's line end is read as the next, empty answer
  EXPECT_EQ(occurrences(out, SCREEN), 3);
  EXPECT_NE(out.find("NO, seed=12345 \n"), std::string::npos);

  options_holder file;
  const std::string seedfile = write_text_file("777 extra\n", "seedfile");
  // Only the leading number of the seed file is used, and the handle must be null again
  // afterwards.
  input_session(file.get(), "2\ns\n" + seedfile + "\ny\n");
  EXPECT_EQ(file->seed_method, 1);
  EXPECT_EQ(file->seed, 777);
  EXPECT_EQ(file->seedfile_name, seedfile);
  EXPECT_EQ(file->seedfile_handle, nullptr);

  options_holder automatic;
  automatic->seed_method = 2;
  automatic->seed = 5;
  input_session(automatic.get(), "2\na\ny\n");
  EXPECT_EQ(automatic->seed_method, 0);
  // The automatic seed differs from run to run, so the test checks only that the old 5 was
  // replaced by something larger.
  EXPECT_GT(automatic->seed, 5);
}

TEST(InputMenu, SummaryAndLogFiles) {
  options_holder o;
  // The y after 15 does not close the menu, because the log file name is asked next and its empty
  // answer takes its place; 6 and 8 are therefore still read as entries.
  input_session(o.get(), "14\nyes\nsums\n15\ny\n\n6\n8\ny\n");
  EXPECT_EQ(o->write_summary, 1);
  EXPECT_EQ(o->sumfile_name, "sums");
  EXPECT_EQ(o->log_to_file, 1);
  EXPECT_EQ(o->logfile_name, "logfile");
  EXPECT_EQ(o->print_data_flag, 1);
  EXPECT_EQ(o->pdf_terse, 1);
  // A no asks for no file name, so 15 is read as the next entry.
  input_session(o.get(), "14\nno\n15\nno\ny\n");
  EXPECT_EQ(o->write_summary, 0);
  EXPECT_EQ(o->log_to_file, 0);
}
