// Data menu sessions: each drives the screen from a text of answers and
// checks the option record and what was printed.
#include <gtest/gtest.h>

#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

// The whole output is compared, so a changed blank or a line printed after the closing y fails
// here. The entry numbers have gaps because some entries are listed only under other settings: 7
// appears once there are several rate regions, 17 once tip dates are on.
TEST(DataMenu, SequenceScreenText) {
  options_holder o;
  const std::string out = data_session(o.get(), "y\n");
  EXPECT_EQ(out,
            "  ===================================================================\n"
            "  DATATYPE AND DATA SPECIFIC OPTIONS\n"
            "  ===================================================================\n\n"
            "  D   change Datatype, currently:                  DNA sequence model\n"
            "  1   change Mutation model, currently:                Felsenstein 84\n"
            "  2   Haplotyping is turned on:                                    NO\n"
            "  5   One category of sites?                             One category\n"
            "  6   One region of substitution rates?                           YES\n"
            "  8   Sites weighted?                                              NO\n"
            " 10   Sequencing error rate?                [0.000 0.000 0.000 0.000]\n"
            " 11   Slow but safer Data likelihood calculation                  YES\n"
            " 13   Inheritance scalar set                                       NO\n"
            " 14   Pick random subset per population of individuals             NO\n"
            " 15   Assign individuals [?name in data] to population             NO\n"
            " 16   Tip date file                     None, all tips a contemporary\n"
            "\n\n  Are the settings correct?\n"
            "  (Type Y or the number of the entry to change)\n===> ");
}

// include_unknown is the opposite of the printed line: a no to discarding stores 1 and shows NO.
// The number of screens tells whether the dialog's answer was also taken as the answer to the
// screen.
TEST(DataMenu, DiscardingMissingAlleles) {
  struct row {
    char type;
    const char *answers;
    int include_unknown;
    long screens;
  };
  const row rows[] = {
      {'m', "3\n\ny\n", 0, 2},   // empty answer discards
      {'m', "3\nno\ny\n", 1, 2},
      {'m', "3\nyes\n", 0, 1},   // the yes also leaves the screen
      {'a', "3\nyes\ny\n", 0, 2},  // here the answer is emptied after the entry
      {'b', "3\nn\ny\n", 1, 2},
  };
  for (const row &r : rows) {
    options_holder o;
    o->datatype = r.type;
    const std::string out = data_session(o.get(), r.answers);
    EXPECT_EQ(o->include_unknown, r.include_unknown) << r.type << r.answers;
    EXPECT_EQ(occurrences(out, "DATATYPE AND DATA SPECIFIC OPTIONS"), r.screens) << r.type << r.answers;
  }
  options_holder o;
  o->datatype = 'm';
  const std::string out = data_session(o.get(), "3\nno\ny\n");
  EXPECT_NE(out.find("  3   Discard missing data:                                        NO\n"), std::string::npos);
}

// An odd threshold goes up to the next even number, 15 to 16, while an even one such as 20 stays
// as typed.
TEST(DataMenu, StepwiseThresholdIsMadeEven) {
  for (auto [answer, expected] : {std::pair{"15", 16L}, std::pair{"20", 20L}}) {
    options_holder o;
    o->datatype = 'm';
    data_session(o.get(), std::string("4\n") + answer + "\ny\n");
    EXPECT_EQ(o->micro_threshold, expected) << answer;
  }
}

TEST(DataMenu, DataTypeDialog) {
  options_holder o;
  // The type m leads to a second question about the microsatellite model, where s stores submodel
  // 1.
  std::string out = data_session(o.get(), "d\nx\nm\ns\ny\n");
  EXPECT_EQ(occurrences(out, "  (a)llele data\n"), 2);  // x is asked again
  EXPECT_EQ(o->datatype, 'm');
  EXPECT_EQ(o->micro_submodel, 1);
  EXPECT_NE(out.find("Microsatellite data can be analyzed using"), std::string::npos);

  options_holder multi;
  multi->useroldtree = 1;
  // Submodel m needs two numbers on one line. The lone 0.3 is not enough and is asked again, then
  // 0.3 and 0.4 fill the tune and pinc fields. The session also clears useroldtree, which was set
  // beforehand.
  data_session(multi.get(), "d\nm\nm\n0.3\n0.3 0.4\ny\n");
  EXPECT_EQ(multi->datatype, 'm');
  EXPECT_EQ(multi->micro_submodel, 2);
  EXPECT_DOUBLE_EQ(multi->micro_tune, 0.3);
  EXPECT_DOUBLE_EQ(multi->micro_pinc, 0.4);
  EXPECT_EQ(multi->useroldtree, 0);

  options_holder allele;
  // An a given after m ends with the allele type, with no need to open the dialog again through d.
  data_session(allele.get(), "d\nm\na\ny\n");
  EXPECT_EQ(allele->datatype, 'a');
}

TEST(DataMenu, HaplotypingDialog) {
  options_holder o;
  o->datatype = 'm';
  data_session(o.get(), "2\nyes\nyes\ny\n");
  EXPECT_EQ(o->haplotyping, 1);
  EXPECT_EQ(o->haplotyping_report, 1);
  // This session starts from the record the first one left, so the prompt shows YES with reporting
  // as the current setting. A no clears both flags and skips the report question, which leaves the
  // y free to close the screen.
  const std::string out = data_session(o.get(), "2\nno\ny\n");
  EXPECT_EQ(o->haplotyping, 0);
  EXPECT_EQ(o->haplotyping_report, 0);
  EXPECT_EQ(out.find("Report haplotypes"), std::string::npos);
  EXPECT_NE(out.find("Turn on haplotyping [default is set to:YES:reporting haplotypes]\n[use NO or YES]===> "),
            std::string::npos);
}

TEST(DataMenu, RegionalRatesOnThenOff) {
  options_holder o;
  o->autocorrelation = 1;
  // Rates are scaled so that their mean, weighted by probability, is 1. For 1 and 3 at 0.5 each
  // the mean is 2, which gives 0.500 and 1.500 in the table. The empty line goes on from the
  // table, and the second 6 returns to one region without a question.
  const std::string out = data_session(o.get(), "6\n2\n1 3\n0.5 0.5\n\n6\ny\n");
  EXPECT_NE(out.find("\n\nRegion type     Rate of change    Probability\n"
                     "---------------------------------------------\n"
                     "        1           0.500            0.500\n"
                     "        2           1.500            0.500\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("  6   One region of substitution rates?     2 categories of regions\n"), std::string::npos);
  // Back at one region, the lists hold the neutral rate 1 with probability 1, and the
  // autocorrelation set at the start is off, since one region leaves nothing to correlate.
  EXPECT_EQ(o->rates_count, 1);
  EXPECT_EQ(o->autocorrelation, 0);
  EXPECT_DOUBLE_EQ(o->rates[0], 1.0);
  EXPECT_DOUBLE_EQ(o->prob_rates[0], 1.0);
}

TEST(DataMenu, SequencingErrorRates) {
  struct row {
    const char *answer;
    int estimate;
    double rates[4];
    bool warns;
  };
  // One number is copied to all four bases, and e asks for an estimate without touching the stored
  // rates. With two numbers the first two places are still written, the others keep their values,
  // and the warning is printed.
  const row rows[] = {
      {"0.01", 0, {0.01, 0.01, 0.01, 0.01}, false},
      {"e", 1, {0.5, 0.5, 0.5, 0.5}, false},
      {"0.01 0.02 0.03 0.04", 0, {0.01, 0.02, 0.03, 0.04}, false},
      {"0.01 0.02", 0, {0.01, 0.02, 0.5, 0.5}, true},
  };
  for (const row &r : rows) {
    // The start value 0.5 differs from every rate typed in the rows, so a place that still holds
    // it was not written.
    options_holder o;
    for (double &x : o->seqerror_rates)
      x = 0.5;
    // the entry empties the answer, so a y after it is needed to leave
    const std::string out = data_session(o.get(), std::string("10\n") + r.answer + "\ny\n");
    EXPECT_EQ(o->seqerror_estimate, r.estimate) << r.answer;
    for (int i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(o->seqerror_rates[i], r.rates[i]) << r.answer << i;
    EXPECT_EQ(out.find("WARNING: Sequencing error input incorrect") != std::string::npos, r.warns) << r.answer;
  }
}

TEST(DataMenu, SequenceModelList) {
  options_holder o;
  // Both 7 and x are refused inside the model list, which stays open after each; the empty line
  // then leaves it, and the y closes the data menu.
  std::string out = data_session(o.get(), "1\n7\nx\n\ny\n");
  EXPECT_EQ(occurrences(out, "Wrong model, try again\n"), 2);

  options_holder tn;
  tn->freqs_from_data = 0;
  // The stored model code is one less than the number in the list: 6 becomes 5 here, and below 4
  // becomes 3 and 2 becomes 1. The y after the two ratios takes the base frequencies from the
  // data, which replaces the 0 set above.
  out = data_session(tn.get(), "1\n6\n2 3\ny\n\ny\n");
  EXPECT_EQ(tn->sequence_model, 5);
  EXPECT_DOUBLE_EQ(tn->sequence_model_params[0], 2.0);
  EXPECT_DOUBLE_EQ(tn->sequence_model_params[1], 3.0);
  EXPECT_DOUBLE_EQ(tn->sequence_model_params[2], 1.0);
  EXPECT_EQ(tn->freqs_from_data, 1);
  EXPECT_NE(out.find("  1   change Mutation model, currently:                    Tamura-Nei\n"), std::string::npos);

  options_holder f84;
  // This model does not store the ratio as typed: 1.5 ends up as the parameters 2.5 and 3.5. A no
  // to frequencies from the data makes the dialog ask for the four values.
  data_session(f84.get(), "1\n4\n1.5\nno\n0.1 0.2 0.3 0.4\n\ny\n");
  EXPECT_EQ(f84->sequence_model, 3);
  EXPECT_DOUBLE_EQ(f84->sequence_model_params[0], 2.5);
  EXPECT_DOUBLE_EQ(f84->sequence_model_params[1], 3.5);
  EXPECT_EQ(f84->freqs_from_data, 0);
  EXPECT_DOUBLE_EQ(f84->base_freqs[3], 0.4);

  options_holder kimura;
  // The Kimura model asks nothing about base frequencies and switches freqs_from_data off by
  // itself, so the empty line after the ratio already belongs to the model list.
  data_session(kimura.get(), "1\n2\n4.5\n\ny\n");
  EXPECT_EQ(kimura->sequence_model, 1);
  EXPECT_DOUBLE_EQ(kimura->sequence_model_params[0], 4.5);
  EXPECT_EQ(kimura->freqs_from_data, 0);
}

TEST(DataMenu, SequenceAnswersSwitchOldRunSummaryOff) {
  // Even the y that closes the screen clears read_summary. The last session therefore has to run
  // out of input instead of ending with y, or it could not show that an empty answer keeps the
  // flag.
  for (const char *answers : {"12\ny\n", "y\n", "8\ny\n"}) {
    options_holder o;
    o->read_summary = 1;
    data_session(o.get(), answers);
    EXPECT_EQ(o->read_summary, 0) << answers;
  }
  options_holder o;
  o->read_summary = 1;
  data_session(o.get(), "\n");  // an empty answer changes nothing
  EXPECT_EQ(o->read_summary, 1);
}

TEST(DataMenu, SequenceToggles) {
  options_holder o;
  // Entry 11 is worded the other way round from its field: the default screen says YES to slow but
  // safer, and switching it sets fast_likelihood to 1.
  const std::string out = data_session(o.get(), "8\n9\n11\n5\n4\n=\ny\n");
  EXPECT_EQ(o->weights, 1);
  EXPECT_EQ(o->interleaved, 1);
  EXPECT_EQ(o->fast_likelihood, 1);
  EXPECT_EQ(o->categories, 2);
  EXPECT_EQ(o->freqs_from_data, 0);
  EXPECT_DOUBLE_EQ(o->base_freqs[0], 0.25);
  EXPECT_NE(out.find("  8   Sites weighted?                                             YES\n"), std::string::npos);
  EXPECT_NE(out.find("  5   One category of sites?           More than one category of site\n"), std::string::npos);
}

TEST(DataMenu, AutocorrelationAsksForTheBlockLength) {
  options_holder o;
  // The default screen, with its single region, does not list entry 7, so two regions are set up
  // first, with both lists as long as the count.
  o->rates_count = 2;
  o->rates.assign(2, 1.0);
  o->prob_rates.assign(2, 0.5);
  const std::string out = data_session(o.get(), "7\n4\ny\n");
  EXPECT_EQ(o->autocorrelation, 1);
  // The field holds the reciprocal of the block length, 1 / 4 = 0.25, and the screen turns it back
  // into 4.0.
  EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 0.25);
  EXPECT_NE(out.find("  7   Rates at adjacent sites correlated?YES, mean block length =   4.0\n"), std::string::npos);
}

namespace {

// Wrong ratios are refused with a reason and asked again; Enter keeps the
// ratio that was there.
TEST(DataMenu, WrongRatiosAreRefusedAndTheOldValueStays) {
  struct ratio_case {
    const char *answers;  // after "1" (mutation model) in the data menu
    double p0;
    long refusals;
  };
  const ratio_case cases[] = {
      {"2\n-3\n\ny\ny\n", 2.0, 1},         // Kimura: -3, then Enter
      {"2\n\ny\ny\n", 2.0, 0},             // Enter alone keeps the ratio (it became 0)
      {"2\nabc\n0\n4.5\ny\ny\n", 4.5, 2},  // not a number, not above 0, then 4.5
      {"5\n-1\n3\n\ny\ny\n", 3.0, 1},      // Hasegawa-Kishino-Yano
      {"4\n-2\n\n\ny\ny\n", 2.0, 1},       // F84: Enter keeps its parameters
  };
  for (const ratio_case &c : cases) {
    options_holder o;
    // A known start value lets each row tell a kept ratio from an overwritten one. In the F84 row
    // it also shows that Enter leaves the stored parameter alone and does not convert it as a
    // typed ratio would be.
    o->sequence_model_params[0] = 2.0;
    const std::string out = data_session(o.get(), std::string("1\n") + c.answers);
    EXPECT_DOUBLE_EQ(o->sequence_model_params[0], c.p0) << c.answers;
    EXPECT_EQ(occurrences(out, "  Not accepted: "), c.refusals) << c.answers << out;
    // Each refusal quotes the stored ratio. The row with abc and 0 is refused twice and still
    // names 2 both times, so a refused answer never reaches the record.
    EXPECT_EQ(occurrences(out, "(the value stays 2)\n"), c.refusals) << c.answers;
  }
  options_holder tn;
  tn->sequence_model_params[0] = 2.0;
  tn->sequence_model_params[1] = 3.0;
  // The pair is accepted or refused as a whole: in "-1 2" the second number is valid, yet it does
  // not replace the stored 3. The q is refused too, and Enter then keeps both values.
  const std::string out = data_session(tn.get(), "1\n6\n-1 2\nq\n\ny\n\ny\n");
  EXPECT_DOUBLE_EQ(tn->sequence_model_params[0], 2.0);
  EXPECT_DOUBLE_EQ(tn->sequence_model_params[1], 3.0);
  EXPECT_EQ(occurrences(out, "is not two numbers above 0 (the values stay 2 3)\n"), 2) << out;
}

// A threshold of 0 from an empty or non-numeric answer allowed no
// mutation at all.
TEST(DataMenu, StepwiseThresholdRefusesWhatIsNotAPositiveWholeNumber) {
  struct threshold_case {
    const char *answers;
    long threshold;
    long refusals;
  };
  // Enter keeps 100 and does not count as a refusal. 7.5 is refused and not cut to 7, and the 7
  // typed after it is then made even, which gives 8.
  for (const threshold_case c : {threshold_case{"4\n\ny\n", 100, 0}, threshold_case{"4\nabc\n0\n-4\n12\ny\n", 12, 3},
                                 threshold_case{"4\n7.5\n7\ny\n", 8, 1}}) {
    options_holder o;
    o->datatype = 'm';
    o->micro_threshold = 100;
    const std::string out = data_session(o.get(), c.answers);
    EXPECT_EQ(o->micro_threshold, c.threshold) << c.answers;
    EXPECT_EQ(occurrences(out, "is not a whole number above 0 (the threshold stays 100)"), c.refusals) << c.answers;
  }
}

TEST(DataMenu, DataTypeListAndModelPromptsAreSpelledOut) {
  options_holder o;
  // The answers pass through both dialogs, first the data type list with s, then the model list
  // with the Kimura ratio 3, so the single output holds all the texts checked below.
  std::string out = data_session(o.get(), "d\ns\n1\n2\n3\ny\ny\n");
  EXPECT_NE(out.find("  (b)rownian motion microsatellite datamodel\n"), std::string::npos);
  EXPECT_NE(out.find("Enter the transition transversion ratio for the Kimura 2-parameter model\n"), std::string::npos);
  for (const char *typo : {"(b)icrosatellite", "modle", "tranversion"})
    EXPECT_EQ(out.find(typo), std::string::npos) << typo;
}

}  // namespace
