// Parameters menu sessions.
#include <gtest/gtest.h>

#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

namespace {

// Runs the parameters screen on the given options and returns what it printed. The changes stay in
// the options, so a test can call this several times and see how one session builds on the last.
// The answers end with y, which leaves the screen.
std::string parameters_session(options *o, const std::string &answers) {
  return run_dialogue(answers, [o] { menuParameters(o); });
}

// Walks the start-value groups from 0 to GROUP_COUNT - 1 and prints the group index on a mismatch,
// so a failure tells which group was left out when a method was chosen.
void expect_all_start_methods(const options *o, long method, long percent) {
  for (int g = 0; g < GROUP_COUNT; ++g) {
    EXPECT_EQ(o->startparam[g].method, method) << g;
    EXPECT_EQ(o->startparam[g].percent, percent) << g;
  }
}

}  // namespace

TEST(ParametersMenu, ScreenText) {
  options_holder o;
  const std::string out = parameters_session(o.get(), "y\n");
  // The text is compared character by character, so padding and blank lines count. The start-value
  // line is right-aligned in 64 columns after a six-space indent: its text has 32 characters,
  // hence the 32 blanks.
  EXPECT_EQ(out,
            "  ===================================================================\n"
            "  PARAMETERS\n"
            "  ===================================================================\n\n"
            "  Start parameters:\n"
            "  1   First parameter values are?\n"
            "      " + std::string(32, ' ') + "Theta and M: median of the prior\n" +
            "\n Gene flow parameter and Mutation rate variation among loci:\n"
            "  2   Use M for the gene flow parameter                   YES [M=m/mu]\n"
            "  3   Mutation rate is                                        Constant\n"
            "\n  Structured coalescent model and combination of localities:\n"
            "  4   Sampling localities                                     default\n"
            "  5   Model is set to                      Full migration matrix model\n"
            "  6   Geographic distance matrix:                                   NO\n"
            "\n\n  Are the settings correct?\n"
            "  (Type Y to go back to the main menu or the letter for an entry to change)\n===> ");
}

TEST(ParametersMenu, StartValueLineSaysHowTheFirstValuesAreSet) {
  struct start_case {
    long theta, theta_percent, mig;
    const char *line;
  };
  // The percentage is used for both groups. When Theta and M share a method the line names them
  // together; when they differ it describes each one in turn.
  const start_case cases[] = {
      {STARTPARAM_PRIOR, 10, STARTPARAM_PRIOR, "Theta and M: 10% point of the prior"},
      {STARTPARAM_RANDOM, 0, STARTPARAM_OWN, "Theta: random from the prior, M: own values"},
  };
  for (const start_case &c : cases) {
    options_holder o;
    o->startparam[GROUP_THETA] = {c.theta, c.theta_percent};
    o->startparam[GROUP_MIG] = {c.mig, c.theta_percent};
    const std::string out = parameters_session(o.get(), "y\n");
    // Pads to the same 64 columns: the 10% text has 35 characters, so 29 blanks come first. A line
    // longer than 64 would make the unsigned subtraction wrap around.
    EXPECT_NE(out.find("  1   First parameter values are?\n      " + std::string(64 - std::string(c.line).size(), ' ') +
                       c.line + "\n"),
              std::string::npos)
        << out;
  }
}

TEST(ParametersMenu, StartValueMethods) {
  options_holder o;
  // 150 lies outside 0 to 100 and is asked again, which is why the prompt appears twice. The
  // accepted 10 then goes to each group, not just to Theta.
  const std::string out = parameters_session(o.get(), "1\nP\n150\n10\ny\n");
  EXPECT_EQ(occurrences(out, "  Enter the % point [0-100] of the prior distribution\n"), 2);
  expect_all_start_methods(o.get(), STARTPARAM_PRIOR, 10);

  // Random start values need no percentage, so the 10 of the session before stays in place.
  parameters_session(o.get(), "1\nr\ny\n");
  expect_all_start_methods(o.get(), STARTPARAM_RANDOM, 10);
  // A blank answer selects the prior method and sets the percentage to 1, replacing the earlier
  // 10.
  parameters_session(o.get(), "1\n\ny\n");
  expect_all_start_methods(o.get(), STARTPARAM_PRIOR, 1);
  // only the first character counts: 12 is entry 1
  parameters_session(o.get(), "12\nR\ny\n");
  expect_all_start_methods(o.get(), STARTPARAM_RANDOM, 1);
}

TEST(ParametersMenu, OwnStartValues) {
  options_holder o;
  // two populations; a Theta that is not a number is asked again
  const std::string out = parameters_session(o.get(), "1\nO\n2\n0.1 abc\n0.2\n1.5\n2.5\n\ny\n");
  EXPECT_EQ(o->startparam_numpop, 2);
  EXPECT_EQ(o->startparam[GROUP_THETA].method, STARTPARAM_OWN);
  EXPECT_EQ(o->startparam[GROUP_MIG].method, STARTPARAM_OWN);
  // ASSERT stops the test when the count is wrong, because the next lines index into the values.
  ASSERT_EQ(o->theta_own.count, 2);
  EXPECT_FLOAT_EQ(o->theta_own.values[0], 0.1f);
  EXPECT_FLOAT_EQ(o->theta_own.values[1], 0.2f);
  ASSERT_EQ(o->mig_own.count, 2);
  EXPECT_FLOAT_EQ(o->mig_own.values[0], 1.5f);
  EXPECT_FLOAT_EQ(o->mig_own.values[1], 2.5f);
  EXPECT_NE(out.find("Population   1              > --\n"), std::string::npos);
  // Population 2 is asked twice because abc was refused, while its migration prompt below comes
  // once.
  EXPECT_EQ(occurrences(out, "Population   2> "), 2);
  EXPECT_EQ(occurrences(out, "From population 2   to 1  > "), 1);
  // The diagonal is printed as -- and holds no value, so two populations have 2 x 1 = 2 migration
  // values.
  EXPECT_NE(out.find("You typed in the following migration matrix\n\n      -- 1.500000 2.500000  -- "),
            std::string::npos);
}

TEST(ParametersMenu, MutationRateAmongLoci) {
  options_holder o;
  // The first number is the count, here 3 loci, followed by the rates 1 and 2. The last rate is
  // repeated for the missing locus, giving 1, 2, 2 with mean 5/3; dividing by that mean gives 0.6,
  // 1.2, 1.2.
  parameters_session(o.get(), "3\nV\n3 1 2\ny\n");
  EXPECT_EQ(o->mutation_own, 1);
  EXPECT_EQ(o->mutation_data, 0);
  ASSERT_EQ(o->mutation_rates_count, 3);
  EXPECT_DOUBLE_EQ(o->mutation_rates[0], 0.6);
  EXPECT_DOUBLE_EQ(o->mutation_rates[1], 1.2);
  EXPECT_DOUBLE_EQ(o->mutation_rates[2], 1.2);

  // A blank list gives up the own rates set just before and does not switch to estimation.
  parameters_session(o.get(), "3\nV\n\ny\n");
  EXPECT_EQ(o->mutation_own, 0);
  EXPECT_EQ(o->mutation_estimate, 0);

  // a count without rates: every locus the same rate
  parameters_session(o.get(), "3\nv\n2\ny\n");
  ASSERT_EQ(o->mutation_rates.size(), 2u);
  EXPECT_DOUBLE_EQ(o->mutation_rates[0], 1.0);
  EXPECT_DOUBLE_EQ(o->mutation_rates[1], 1.0);

  std::string out = parameters_session(o.get(), "3\nR\ny\n");
  EXPECT_EQ(o->mutation_data, 1);
  EXPECT_NE(out.rfind("Varying (from data)\n"), std::string::npos);
  out = parameters_session(o.get(), "3\ne\ny\n");
  EXPECT_EQ(o->mutation_estimate, 1);
  // The rates typed in an earlier session must not remain in force once the rate is estimated.
  EXPECT_EQ(o->mutation_own, 0);
  EXPECT_NE(out.rfind("Estimated (see prior menu: Rate)\n"), std::string::npos);
}

TEST(ParametersMenu, Localities) {
  options_holder o;
  // Three sampling locations are mapped to populations 1, 1 and 2, so the first two are pooled.
  std::string out = parameters_session(o.get(), "4\n3\n1 1 2\ny\n");
  EXPECT_NE(out.find("\n 1 2 3\n>"), std::string::npos);
  ASSERT_EQ(o->population_relabel_count, 3);
  EXPECT_EQ(o->population_relabel[2], 2);
  EXPECT_NE(out.find("  4   Sampling localities                                      1,1,2,\n"), std::string::npos);

  // A blank answer replaces the earlier mapping with a single entry of 1, which stands for no
  // pooling.
  out = parameters_session(o.get(), "4\n\ny\n");
  EXPECT_EQ(o->population_relabel_count, 1);
  EXPECT_EQ(o->population_relabel[0], 1);
  EXPECT_NE(out.find("All locations are treated as populations."), std::string::npos);
}

TEST(ParametersMenu, CustomMigrationMatrix) {
  options_holder o;
  // Braces and blanks are dropped and the rows are joined into one string, so {* 0 0 *} is stored
  // as *00*. The four symbols fill a 2 x 2 matrix at once, so one prompt is enough.
  std::string out = parameters_session(o.get(), "5\n{* 0 0 *}\ny\n");
  EXPECT_EQ(o->connection_matrix, "*00*");
  EXPECT_EQ(occurrences(out, "more values out of"), 1);

  // a matrix typed over several lines goes on where the last line stopped
  parameters_session(o.get(), "5\n* s\ns *\ny\n");
  EXPECT_EQ(o->connection_matrix, "*ss*");

  // a line with a letter that is no matrix symbol is refused whole
  out = parameters_session(o.get(), "5\n* q\n{* 0 0 *}\ny\n");
  // The * typed before the q must not be kept either. If it were, it would take the first place
  // and shift the symbols of the next line.
  EXPECT_EQ(o->connection_matrix, "*00*");
  EXPECT_EQ(occurrences(out, "  Not accepted: 'q' is not a matrix symbol (use * 0 c s S m M d D); type the line again\n"),
            1);
  EXPECT_EQ(occurrences(out, "more values out of 4"), 2);

  // N sets 3 populations, so 3 x 3 = 9 symbols are needed. After two lines of three, 9 - 6 = 3 are
  // still to come.
  out = parameters_session(o.get(), "5\nN\n3\n* * *\n* * *\n* * *\ny\n");
  EXPECT_NE(out.find("\n  NEW NUMBER OF POPULATIONS = 3\n\n  You must now give 9 more values out of 9\n===> "),
            std::string::npos);
  EXPECT_NE(out.find("\n  You must give 3 more values out of 9\n===> "), std::string::npos);
  EXPECT_EQ(o->connection_matrix, "*********");
}

TEST(ParametersMenu, GeneFlowScaleAndDistanceFile) {
  options_holder o;
  // Entry 2 switches M off. The first 6 turns the distance matrix on and asks for its file; the
  // second turns it off without asking, and the name is kept for later use.
  const std::string out = parameters_session(o.get(), "2\n6\ndist.txt\n6\ny\n");
  EXPECT_EQ(o->use_M, 0);
  EXPECT_EQ(o->geo, 0);
  EXPECT_EQ(o->geofile_name, "dist.txt");
  EXPECT_EQ(occurrences(out, "  What is the filename for the distance matrix file?"), 1);
  EXPECT_NE(out.find("  6   Geographic distance matrix: YES:                          dist.txt\n"), std::string::npos);
  EXPECT_NE(out.find("  2   Use M for the gene flow parameter                 NO [Theta * M]\n"), std::string::npos);
}
