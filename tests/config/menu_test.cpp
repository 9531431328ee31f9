/*
 * Runs the main menu from typed answers and checks the printed text, the options left behind and
 * the parmfile written. The cases prepare fresh options, pass them with the answers to
 * main_menu_session and look at both afterwards. A session ends with an answer that begins with y,
 * or after 102 passes when the input has run out; q ends the process and therefore needs a death
 * test. The table of data type names calls setup_datatype directly, and the cases about files work
 * on files written for them.
 */
#include "config/menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

namespace {

// Null is passed for the last two arguments of get_menu, so the sessions need nothing besides the
// options and the answers.
std::string main_menu_session(options *o, const std::string &answers) {
  return run_dialogue(answers, [o] { get_menu(o, nullptr, nullptr); });
}

}  // namespace

TEST(MainMenu, ScreenText) {
  options_holder o;
  const std::string out = main_menu_session(o.get(), "y\n");
  // The newline after the last prompt is printed by the menu itself, since the typed answer is not
  // part of the captured output.
  EXPECT_EQ(out,
            "  =============================================================\n"
            "  MAIN MENU\n"
            "  =============================================================\n\n"
            "  D       Data type currently set to: DNA sequence model            \n"
            "  I       Input/Output formats and Event reporting\n"
            "  P       Parameters  [start, migration model]\n"
            "  S       Search strategy\n"
            "  W       Write a parmfile\n"
            "  Q       Quit the program\n"
            "\n\n"
            "  To change the settings type the letter for the menu to change\n"
            "  Start the program with typing Yes or Y\n===> \n");
}

TEST(MainMenu, AnyAnswerBeginningWithYStartsTheRun) {
  // The last answer has no newline, so the input ends right behind it. It must still count as an
  // answer and not as missing input.
  for (const char *answer : {"y\n", "Yes\n", "yellow\n", "Y"}) {
    options_holder o;
    const std::string out = main_menu_session(o.get(), answer);
    EXPECT_EQ(occurrences(out, "MAIN MENU"), 1) << answer;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << answer;
  }
}

TEST(MainMenu, OtherAnswersShowTheMenuAgain) {
  options_holder o;
  // x, the blank line and 7 each bring the menu back, and y ends it: 3 + 1 = 4 screens.
  const std::string out = main_menu_session(o.get(), "x\n\n7\ny\n");
  EXPECT_EQ(occurrences(out, "MAIN MENU"), 4);
}

TEST(MainMenu, EndOfInputStopsAfter102PassesWithAWarning) {
  options_holder o;
  const std::string out = main_menu_session(o.get(), "");
  // The exact count is checked, so a changed limit on the number of passes shows up here.
  EXPECT_EQ(occurrences(out, "MAIN MENU"), 102);
  EXPECT_NE(out.find("WARNING: Batch job uses menu ON option, and gets non-sensical input, set menu=NO in "
                     "parmfile\nProgram continues but check!!!!!"),
            std::string::npos);
}

TEST(MainMenu, InputEndingInsideAScreenDoesNotHang) {
  // Each screen is left when the input ends; the main menu then gives up.
  for (const char *answers : {"d\n", "i\n", "p\n", "s\n", "s\n7\n1\n"}) {
    options_holder o;
    const std::string out = main_menu_session(o.get(), answers);
    EXPECT_EQ(occurrences(out, "MAIN MENU"), 102) << answers;
  }
}

TEST(MainMenuDeathTest, QuitEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(
      {
        options_holder o;
        main_menu_session(o.get(), "q\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MainMenu, SummaryDataTypeSwitchesSummaryWritingOffWithOrWithoutMenu) {
  // With menu at 0 no question is asked, so the switch-off must not depend on an answer.
  for (int menu : {0, 1}) {
    options_holder o;
    o->menu = menu;
    o->datatype = 'g';
    o->write_summary = 1;
    main_menu_session(o.get(), "y\n");
    EXPECT_EQ(o->write_summary, 0) << menu;
  }
}

TEST(MainMenu, UserTreeIsDroppedForAlleleDataOnlyWhenTheMenuRan) {
  options_holder on;
  on->datatype = 'a';
  on->useroldtree = 1;
  on->distfile = 1;
  main_menu_session(on.get(), "y\n");
  EXPECT_EQ(on->useroldtree, 0);
  EXPECT_EQ(on->distfile, 0);

  // Same data type and tree setting, but with the menu off: the tree setting stays and nothing is
  // printed.
  options_holder off;
  off->menu = 0;
  off->datatype = 'a';
  off->useroldtree = 1;
  const std::string out = main_menu_session(off.get(), "");
  EXPECT_EQ(off->useroldtree, 1);
  EXPECT_EQ(out, "");

  // The default data type is sequence data, for which the user tree is kept even though the menu
  // ran.
  options_holder sequence;
  sequence->useroldtree = 1;
  main_menu_session(sequence.get(), "y\n");
  EXPECT_EQ(sequence->useroldtree, 1);
}

TEST(MainMenu, DataTypeNames) {
  struct row {
    char type;
    int read_summary;
    const char *text;
    char type_after;
    int read_summary_after;
  };
  // The last two columns show what the call changes in the options. Type g turns read_summary on,
  // an empty type becomes s, and the unknown x with read_summary set becomes g. For s the flag
  // stays as it was.
  const row rows[] = {
      {'a', 0, "Allele model", 'a', 0},
      {'b', 0, "Microsatellite data", 'b', 0},
      {'m', 0, "Microsatellite data", 'm', 0},
      {'g', 0, "Genealogy summary", 'g', 1},
      {'h', 0, "SNP model (Hapmap data)", 'h', 0},
      {'n', 0, "SNP model", 'n', 0},
      {'s', 1, "DNA sequence model", 's', 1},
      {'u', 0, "SNP model (unlinked)", 'u', 0},
      {'f', 0, "DNA sequence model (ancestral)", 'f', 0},
      {'\0', 0, "DNA sequence model", 's', 0},
      {'x', 1, "Genealogy summary", 'g', 1},
  };
  for (const row &r : rows) {
    options_holder o;
    o->datatype = r.type;
    o->read_summary = r.read_summary;
    std::string text;
    setup_datatype(text, o.get());
    EXPECT_EQ(text, r.text) << r.type;
    EXPECT_EQ(o->datatype, r.type_after) << r.type;
    EXPECT_EQ(o->read_summary, r.read_summary_after) << r.type;
  }
}

namespace {
// Returns the whole content of a file, or an empty string if it cannot be opened. The checks below
// rely on that when no other file was written.
std::string text_of(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

// W asks before it overwrites a parmfile: Y overwrites, Enter keeps it,
// a name writes another file.
TEST(MainMenu, WriteAsksBeforeOverwritingTheParmfile) {
  struct write_case {
    const char *answers;
    bool overwritten;
    bool other_file;
  };
  // An answer of n keeps the file just as Enter does; it is not taken as the name of a new file.
  const write_case cases[] = {
      {"w\ny\ny\n", true, false},
      {"w\nYes\ny\n", true, false},
      {"w\n\ny\n", false, false},
      {"w\nn\ny\n", false, false},
      {"w\nOTHER\ny\n", false, true},
  };
  for (const write_case &c : cases) {
    options_holder o;
    const std::string old_name = write_text_file("old text\n");
    const std::string other_name = old_name + ".other";
    // A file left by an earlier run would look like one written by this session.
    std::remove(other_name.c_str());
    o->parmfile_name = old_name;
    // An unusual value that serves as a marker: finding long-inc=77 in a file shows that these
    // options were written there.
    o->long_inc = 77;
    std::string answers = c.answers;
    // OTHER stands for a name known only at run time; 5 is its length.
    const size_t at = answers.find("OTHER");
    if (at != std::string::npos)
      answers.replace(at, 5, other_name);
    const std::string out = main_menu_session(o.get(), answers);
    EXPECT_NE(out.find("  The parmfile \"" + old_name + "\" exists already.\n"), std::string::npos) << c.answers;
    // Writing returns to the main menu, so it is shown once before w and once more before y.
    EXPECT_EQ(occurrences(out, "MAIN MENU"), 2) << c.answers;
    // The parmfile may still be open with text in its buffer. Without the flush, text_of could
    // read a file that is not complete yet.
    if (o->parmfile_handle != nullptr)
      std::fflush(o->parmfile_handle);
    const std::string old_text = text_of(old_name);
    EXPECT_EQ(old_text.find("long-inc=77") != std::string::npos, c.overwritten) << c.answers;
    // Checked besides the marker, so that a kept file has to be unchanged to the last character.
    EXPECT_EQ(old_text == "old text\n", !c.overwritten) << c.answers;
    EXPECT_EQ(text_of(other_name).find("long-inc=77") != std::string::npos, c.other_file) << c.answers;
    const bool written = c.overwritten || c.other_file;
    EXPECT_EQ(out.find("+++ Options were written to file ") != std::string::npos, written) << c.answers;
    std::remove(other_name.c_str());
  }
}

// The menu runs before the data are read; the number of populations it
// shows comes from the data file's header.
TEST(MainMenu, NumberOfPopulationsComesFromTheDataFile) {
  struct numpop_case {
    const char *header;
    long numpop;
  };
  // A letter before the numbers is skipped, so "s 2 1 title" gives 2, and so is a comment line,
  // after which "3 2" gives 3. A header without a count gives 0.
  for (const numpop_case c : {numpop_case{"s 2 1 title\n", 2}, numpop_case{"# comment\n3 2\n", 3},
                              numpop_case{">fasta\n", 0}}) {
    options_holder o;
    o->infile_name = write_text_file(c.header, "infile");
    main_menu_session(o.get(), "y\n");
    EXPECT_EQ(o->menu_numpop, c.numpop) << c.header;
  }
  options_holder missing;
  // A data file that cannot be opened must not stop the menu; the number stays at 0, meaning not
  // known.
  missing->infile_name = "/nonexistent/infile";
  main_menu_session(missing.get(), "y\n");
  EXPECT_EQ(missing->menu_numpop, 0);
}
