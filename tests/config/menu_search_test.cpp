// Search-strategy menu sessions: one answer per call of the answer handler,
// as the main menu drives it.
#include <gtest/gtest.h>

#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

namespace {

// Handles answers until the handler reports that the user left; returns the
// printed text and stores how many answers were handled.
std::string strategy_session(options *o, const std::string &answers, int *handled = nullptr) {
  int n = 0;
  // The handler takes one answer per call and returns true when the user leaves, so the loop calls
  // it at least once and the leaving answer is counted too. Capturing n by reference keeps the
  // count after the dialogue has ended.
  std::string out = run_dialogue(answers, [o, &n] {
    do
      ++n;
    while (!menuStrategy_bayes(o));
  });
  if (handled != nullptr)
    *handled = n;
  return out;
}

}  // namespace

TEST(StrategyMenu, ScreenText) {
  options_holder o;
  // These fields switch on the longer variants of some lines: the file with its save interval, the
  // number of heated chains and the stopping rule of the burn-in.
  o->bayes_allfile = 1;
  o->heating = 1;
  o->heated_chains = 4;
  o->burn_in_kind = 'e';
  const std::string out = run_dialogue("", [&o] { display_bayes_mcmc(o.get()); });
  // The save interval is shown as a product, 1 x 100 = 100. The entries jump from 13 to 16, so an
  // entry's number is not its position on the screen.
  EXPECT_EQ(out,
            "   1   File for recording posterior distribution?                   NO\n"
            "   2   File for recording all parameter values?    YES:bayesallfile.gz\n"
            "                               [save every 1 x sample-increment = 100]\n"
            "   3   Number of bins of posterior?           1500 1500 1500 1500 1500 \n"
            "   4   Plotting type of posterior distribution? up to ~100% percentile\n"
            "   5   Frequency of tree updates vs. parameter updates?           0.50\n"
            "   6   Proposal distribution?                          Theta:MH Mig:MH\n"
            "   7   Prior distribution submenu\n"
            "   8   Number of long chains to run?                                 1\n"
            "   9   Sampling increment?                                         100\n"
            "  10   Number of recorded steps in chain                          5000\n"
            "  11   Burn-in for each chain:    (stopping crit: ESS)           10000\n"
            "  12   Running multiple replicates:                                 NO\n"
            "  13   Heating:                           STATIC (  4 parallel chains)\n"
            "  16   Run analysis without data:                                   NO\n");
}

TEST(StrategyMenu, LeavingAndTheHiddenEntry) {
  options_holder o;
  // Start values that the session has to change: after it, bayes is 1 and the 3 long chains have
  // become 1.
  o->long_chains = 3;
  o->bayes = 0;
  int handled = 0;
  // x is handled without leaving and the blank answer leaves, which makes two calls. The word Yes
  // further down leaves on the first call.
  strategy_session(o.get(), "x\n\n", &handled);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(o->bayes, 1);
  EXPECT_EQ(o->long_chains, 1);
  strategy_session(o.get(), "Yes\n", &handled);
  EXPECT_EQ(handled, 1);
}

TEST(StrategyMenu, BurnIn) {
  struct row {
    const char *answers;
    long burn_in;
    char kind;
    long complaints;
  };
  // The letter after the number is stored as the kind of burn-in, so 5000t gives 5000 and t. In
  // the third row -3 is refused with one complaint before 7a is taken.
  for (const row &r : {row{"5000t", 5000, 't', 0}, row{"0", 0, ' ', 1}, row{"-3\n7a", 7, 'a', 1},
                       row{"200e", 200, 'e', 0}}) {
    options_holder o;
    // Both values differ from what the letter t sets. Burn-in with t also turns autotuning on with
    // target 0.44; the other kinds have to leave 0 and 0.3 alone.
    o->auto_tune = 0;
    o->auto_tune_target = 0.3;
    const std::string out = strategy_session(o.get(), std::string("11\n") + r.answers + "\ny\n");
    EXPECT_EQ(o->burn_in, r.burn_in) << r.answers;
    EXPECT_EQ(o->burn_in_kind, r.kind) << r.answers;
    EXPECT_EQ(occurrences(out, "  Must be a positive integer or zero (0)\n"), r.complaints) << r.answers;
    EXPECT_EQ(o->auto_tune, r.kind == 't' ? 1 : 0) << r.answers;
    EXPECT_DOUBLE_EQ(o->auto_tune_target, r.kind == 't' ? 0.44 : 0.3) << r.answers;
  }
}

TEST(StrategyMenu, Replicates) {
  options_holder o;
  std::string out = strategy_session(o.get(), "12\nyes\n0\ny\n");
  EXPECT_NE(out.find("  Enter a number >= 1\n"), std::string::npos);
  EXPECT_EQ(o->replicate, 1);
  EXPECT_EQ(o->replicate_count, 0);
  // A negative number leads back to the yes/no question, so yes is typed again before 3 and the
  // prompt for the number of runs appears twice.
  out = strategy_session(o.get(), "12\nyes\n-2\nyes\n3\ny\n");
  EXPECT_EQ(occurrences(out, "  How many independent runs\n===> "), 2);
  EXPECT_EQ(o->replicate_count, 3);
  // Answering no clears the count as well, so the 3 from the session before does not linger.
  strategy_session(o.get(), "12\nno\ny\n");
  EXPECT_EQ(o->replicate, 0);
  EXPECT_EQ(o->replicate_count, 0);
}

TEST(StrategyMenu, RunLengthsAreAskedAgainUntilValid) {
  options_holder o;
  // Each entry gets one bad answer first: -1 for the chains, 0 for the increment and abc for the
  // steps. The limits differ, and so do the three messages checked below.
  const std::string out = strategy_session(o.get(), "8\n-1\n2\n9\n0\n50\n10\nabc\n200\ny\n");
  EXPECT_EQ(o->long_chains, 2);
  EXPECT_EQ(o->long_inc, 50);
  EXPECT_EQ(o->long_sample, 200);
  EXPECT_NE(out.find("  Must be non-negative\n"), std::string::npos);
  EXPECT_NE(out.find("  Must be positive\n"), std::string::npos);
  EXPECT_NE(out.find("  Must be a positive integer\n"), std::string::npos);

  // without further input an invalid answer does not replace the value
  options_holder ended;
  // Zero is refused and nothing follows, so the increment must keep its starting value of 100.
  strategy_session(ended.get(), "9\n0\n");
  EXPECT_EQ(ended->long_inc, 100);
}

TEST(StrategyMenu, HeatingWithTemperatureSchemes) {
  options_holder o;
  // s is static heating; 2 chains are asked for but 4 result, and 0 is the swap interval. The
  // first scheme is turned down with n after its table is shown, the second accepted with y.
  const std::string out = strategy_session(o.get(), "13\ns\n2\n0\n1 @ 10\nn\n1 - 10\ny\ny\n");
  EXPECT_EQ(o->heating, 1);
  EXPECT_EQ(o->heating_kind, 0);
  EXPECT_EQ(o->heated_chains, 4);
  EXPECT_EQ(o->heating_interval, 0);
  // An interval of 0 goes together with chains that do not swap.
  EXPECT_EQ(o->no_heated_swap, 1);
  // The @ scheme doubles the step from chain to chain. From 1 to 10 the steps are 9/7, 18/7 and
  // 36/7, which add up to 9 and give 2.28571, 4.85714 and 10.
  EXPECT_NE(out.find("Chain         Temperature\n-------------------------\n"
                     "   4             10.00000\n"
                     "   3              4.85714\n"
                     "   2              2.28571\n"
                     "   1              1.00000\n"),
            std::string::npos);
  // The - scheme uses equal steps: (10 - 1) / 3 = 3.
  const double linear[] = {1, 4, 7, 10};
  for (int k = 0; k < 4; ++k)
    EXPECT_DOUBLE_EQ(o->heat[k], linear[k]) << k;

  strategy_session(o.get(), "13\nb\n5\n3\n#\ny\ny\n");
  EXPECT_EQ(o->heating_kind, 2);
  EXPECT_EQ(o->heated_chains, 5);
  EXPECT_EQ(o->heating_interval, 3);
  // With # the inverse temperatures fall evenly: for five chains they are 1, 0.75, 0.5 and 0.25.
  // The last would be 0, so that chain gets 1000000 in place of an infinite temperature.
  const double automatic[] = {1, 4.0 / 3.0, 2, 4, 1000000};
  for (int k = 0; k < 5; ++k)
    EXPECT_NEAR(o->heat[k], automatic[k], 1e-12) << k;

  // an explicit list too short for the chains asks for the rest
  const std::string more = strategy_session(o.get(), "13\ny\n4\n1\n1 2\n\n3,1000\ny\ny\n");
  EXPECT_NE(more.find("2 more values are needed\n===> "), std::string::npos);
  const double listed[] = {1, 2, 3, 1000};
  for (int k = 0; k < 4; ++k)
    EXPECT_DOUBLE_EQ(o->heat[k], listed[k]) << k;

  // A list whose first chain is not at 1.0 draws a warning, but the session goes on.
  std::string warm = strategy_session(o.get(), "13\ny\n4\n1\n2 3 4 5\ny\ny\n");
  EXPECT_NE(warm.find("The temperature of chain is is NOT 1.0 -- proceed at your own risk\n"), std::string::npos);

  strategy_session(o.get(), "13\nno\ny\n");
  EXPECT_EQ(o->heating, 0);
  EXPECT_EQ(o->heated_chains, 1);
}

TEST(StrategyMenu, HeatedChainsFitTheTemperatureTable) {
  options_holder o;
  strategy_session(o.get(), "13\ny\n500\n1\n#\ny\ny\n");
  // 500 chains are cut down to the size of the temperature table, so the hottest one sits at the
  // last valid index, MAXHEAT - 1.
  EXPECT_EQ(o->heated_chains, MAXHEAT);
  EXPECT_DOUBLE_EQ(o->heat[MAXHEAT - 1], 1000000.0);
}

TEST(StrategyMenu, PlottingRangeAndTreeUpdateFrequency) {
  struct row {
    const char *answer;
    int type;
  };
  // Fresh options for each row keep one answer from hiding the effect of the next. A blank answer
  // gives 4, the same as total.
  for (const row &r : {row{"max", 3}, row{"total", 4}, row{"p99", 1}, row{"all", 0}, row{"", 4}}) {
    options_holder o;
    strategy_session(o.get(), std::string("4\n") + r.answer + "\ny\n");
    EXPECT_EQ(o->posterior_maxtype, r.type) << r.answer;
  }
  options_holder o;
  // 1.5 is too large for a frequency and is asked again. A blank answer in the next session keeps
  // the 0.8.
  const std::string out = strategy_session(o.get(), "5\n1.5\n0.8\ny\n");
  EXPECT_EQ(occurrences(out, "What is the frequency of the tree updates vs the parameter updates?\n"), 2);
  EXPECT_DOUBLE_EQ(o->tree_update_freq, 0.8);
  strategy_session(o.get(), "5\n\ny\n");
  EXPECT_DOUBLE_EQ(o->tree_update_freq, 0.8);
}

TEST(StrategyMenu, RecordingFiles) {
  options_holder o;
  // After entry 1, the first blank means yes and the second takes the default file name. For entry
  // 2 the interval 0 is refused and 5 is taken.
  strategy_session(o.get(), "1\n\n\n2\nyes\nraw.txt\n0\n5\ny\n");
  EXPECT_EQ(o->bayes_file, 1);
  EXPECT_EQ(o->bayesfile_name, "bayesfile");
  EXPECT_EQ(o->bayes_allfile, 1);
  EXPECT_EQ(o->bayesallfile_name, "raw.txt");
  // The default name ends in .gz; raw.txt does not, so compression is off.
  EXPECT_EQ(o->bayesallfile_gz, 0);
  EXPECT_EQ(o->bayes_allfile_interval, 5);
  strategy_session(o.get(), "1\nno\n2\nno\n16\nyes\ny\n");
  EXPECT_EQ(o->bayes_file, 0);
  EXPECT_EQ(o->bayes_allfile, 0);
  EXPECT_EQ(o->nodata, 1);
}

TEST(StrategyMenu, ProposalAndTuning) {
  options_holder o;
  // without an estimated rate, 3 and 4 both open the tuning dialog
  std::string out = strategy_session(o.get(), "6\n1\n\n2\nmetropolis\n3\nno\n4\nyes\n0.3\ny\ny\n");
  EXPECT_EQ(o->slice_sampling[0], 1);
  EXPECT_EQ(o->slice_sampling[1], 0);
  EXPECT_EQ(o->auto_tune, 1);
  EXPECT_DOUBLE_EQ(o->auto_tune_target, 0.3);
  EXPECT_EQ(occurrences(out, "Autotuning for Metropolis-Hastings sampling (YES or NO)\n"), 2);
  EXPECT_NE(out.find("  3   Autotuning of the acceptance ratio            YES 0.44\n"), std::string::npos);

  // Once the rate is estimated, entry 3 sets the proposal for the rate and tuning is reached
  // through entry 4 alone.
  o->mutation_estimate = 1;
  // Blank answers in the tuning dialog must end at 0.44 and not keep this 5.0.
  o->auto_tune_target = 5.0;
  out = strategy_session(o.get(), "6\n3\nslice\n4\n\n\ny\ny\n");
  EXPECT_EQ(o->slice_sampling[2], 1);
  EXPECT_DOUBLE_EQ(o->auto_tune_target, 0.44);
  EXPECT_NE(out.find("Proposal setting for mutation rate modifier [r]:\n"), std::string::npos);
  std::string proposal;
  // The part for the rate appears because the rate is estimated; the flags 1, 0, 1 turn into
  // Slice, MH and Slice.
  set_proposal(proposal, o->slice_sampling, o->mutation_estimate);
  EXPECT_EQ(proposal, " Theta:Slice Mig:MH Rate:Slice");
}
