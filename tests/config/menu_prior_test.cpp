// Prior menu sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bayes/prior.h"
#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

namespace {

// Runs the prior menu on the given options and returns its output. Changes go into the prior list
// of the options, so later calls work on the list left by earlier ones.
std::string prior_session(options *o, const std::string &answers) {
  return run_dialogue(answers, [o] { menuPrior(o); });
}

// The list as (type, number) pairs, in list order.
std::vector<std::pair<int, long>> listing(options *o) {
  std::vector<std::pair<int, long>> out;
  for (const prior *p = option_priors(o); p != nullptr; p = p->next)
    out.emplace_back(p->paramtype, static_cast<long>(p->paramnumber));
  return out;
}

// Returns the first record of the type in list order, or nullptr if there is none. Records for
// single populations or pairs are placed behind the group record of their type, so this finds the
// group record.
prior *first_of(options *o, int type) {
  for (prior *p = option_priors(o); p != nullptr; p = p->next)
    if (p->paramtype == type)
      return p;
  return nullptr;
}

}  // namespace

TEST(PriorMenu, ScreenText) {
  options_holder o;
  first_of(o.get(), SPLITSTDPRIOR)->priorkind = GAMMAPRIOR;
  const std::string out = prior_session(o.get(), "y\n");
  EXPECT_EQ(out,
            "  Prior distribution setting:\n"
            "  N   Change the number of populations, currently     not known\n"
            "  1   Set Theta prior distribution?                     Uniform\n"
            "  2   Set Migration prior distribution?                 Uniform\n"
            "  3   Set mutation rate modifier prior distribution?    Uniform\n"
            "  4   Set splitting parameter prior distribution?       Uniform\n"
            "  5   Set splitting std dev. prior distribution?          Gamma\n"
            "\n  (Type Y to go back to the main menu or the letter for a menu to change)\n===> ");
}

TEST(PriorMenu, GroupKindsAndValues) {
  options_holder o;
  // Entry 1 is Theta, the second 1 picks the whole group and 4 the gamma kind. The four numbers
  // are minimum, mean, maximum and alpha. The first y leaves the Theta dialog, the second the
  // prior menu.
  prior_session(o.get(), "1\n1\n4\n0 0.01 0.1 2\ny\ny\n");
  const prior *theta = first_of(o.get(), THETAPRIOR);
  EXPECT_EQ(theta->priorkind, GAMMAPRIOR);
  EXPECT_DOUBLE_EQ(theta->min, 0.0);
  EXPECT_DOUBLE_EQ(theta->mean, 0.01);
  EXPECT_DOUBLE_EQ(theta->max, 0.1);
  EXPECT_DOUBLE_EQ(theta->alpha, 2.0);

  // uniform: the mean is the middle; a partial answer is asked again
  const std::string out = prior_session(o.get(), "2\n1\n0\n0 0.2\n0 0.2 0.02\ny\ny\n");
  const prior *mig = first_of(o.get(), MIGPRIOR);
  EXPECT_EQ(mig->priorkind, UNIFORMPRIOR);
  EXPECT_DOUBLE_EQ(mig->max, 0.2);
  EXPECT_DOUBLE_EQ(mig->delta, 0.02);
  // The mean was not typed; it follows from the limits as (0 + 0.2) / 2 = 0.1.
  EXPECT_DOUBLE_EQ(mig->mean, 0.1);
  // "0 0.2" has two of the three numbers and is thrown away as a whole, so the prompt comes a
  // second time.
  EXPECT_EQ(occurrences(out, "Specify the MINIMUM, MAXIMUM, DELTA\n"), 2);

  // only the rate dialog runs for entry 3; a letter selects the uniform kind
  prior *rate = first_of(o.get(), RATEPRIOR);
  // Starting from a different kind makes the change to uniform visible.
  rate->priorkind = EXPPRIOR;
  const std::string rated = prior_session(o.get(), "3\nG\n\ny\ny\n");
  EXPECT_EQ(rate->priorkind, UNIFORMPRIOR);
  EXPECT_NE(rated.find("Prior setting for mutation rate modifier [r]:\n"), std::string::npos);
  // The rate belongs to no population, so its dialog has no entry for their number.
  EXPECT_EQ(rated.find("N change number of populations"), std::string::npos);
  EXPECT_EQ(occurrences(rated, "  Prior distribution setting:\n"), 2);

  // For this kind the fourth number is stored as delta, whereas for the gamma kind it is alpha.
  prior_session(o.get(), "5\n1\n2\n1 2 30 3\ny\ny\n");
  const prior *spread = first_of(o.get(), SPLITSTDPRIOR);
  EXPECT_EQ(spread->priorkind, WEXPPRIOR);
  EXPECT_DOUBLE_EQ(spread->delta, 3.0);
}

TEST(PriorMenu, Binning) {
  options_holder o;
  // The word many is not a number, so the question is repeated and 300 is taken.
  const std::string out = prior_session(o.get(), "4\n1\nb\nmany\n300\ny\ny\n");
  EXPECT_EQ(first_of(o.get(), SPLITPRIOR)->posteriorbins, 300);
  EXPECT_EQ(occurrences(out, "Specify the maximal number of bins used\n"), 2);
  EXPECT_NE(out.find("  B   Set binning of prior and posterior                      300\n\n"), std::string::npos);
}

TEST(PriorMenu, ThetaOfOnePopulationGetsARecordOfItsOwn) {
  options_holder o;
  const long count = o->prior_count;
  // no number of populations yet: every label is refused
  std::string out = prior_session(o.get(), "1\n2\n1\n\n\ny\n");
  EXPECT_NE(out.find("\nLabel is larger than number of populations! Is the number of populations set?\n"),
            std::string::npos);
  EXPECT_EQ(o->prior_count, count);

  // N sets 3 populations first; then Theta, a single population, label 3, the gamma kind and its
  // values. Labels start at 1 but record numbers at 0, so label 3 becomes number 2.
  out = prior_session(o.get(), "n\n3\n1\n2\n3\n4\n0 1 10 2\ny\ny\n");
  EXPECT_EQ(o->menu_numpop, 3);
  // the list is read by position, so Theta 2 gets a copy of the group
  // record and Theta 3 its own record after it
  EXPECT_EQ(o->prior_count, count + 2);
  const auto list = listing(o.get());
  // The entries up to index 3 are read next, so a shorter list has to stop the test here.
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[1], (std::pair<int, long>{THETAPRIOR, 1}));
  EXPECT_EQ(list[2], (std::pair<int, long>{THETAPRIOR, 2}));
  EXPECT_EQ(list[3].first, MIGPRIOR);
  const prior *group = option_priors(o.get());
  const prior *copy = group->next;
  const prior *own = copy->next;
  EXPECT_EQ(own->priorkind, GAMMAPRIOR);
  EXPECT_DOUBLE_EQ(own->alpha, 2.0);
  EXPECT_EQ(group->priorkind, UNIFORMPRIOR);  // the group record is untouched
  EXPECT_EQ(copy->priorkind, UNIFORMPRIOR);
  EXPECT_DOUBLE_EQ(copy->max, group->max);

  // the same population again edits that record instead of adding one
  out = prior_session(o.get(), "1\n2\n3\n1\n0 5 50\ny\ny\n");
  // The record that was added as a copy counts as set too, so population 2 is listed.
  EXPECT_NE(out.find("   Priors set for [1 2 3 ]\n"), std::string::npos);
  EXPECT_EQ(o->prior_count, count + 2);
  EXPECT_EQ(own->priorkind, EXPPRIOR);
  EXPECT_DOUBLE_EQ(own->mean, 5.0);
}

TEST(PriorMenu, MigrationRateOfOnePair) {
  options_holder o;
  o->menu_numpop = 2;
  const long count = o->prior_count;
  // No kind is chosen after the pair: accepting "1 2" is enough to create the record, which then
  // holds default values.
  prior_session(o.get(), "2\n2\n1 2\ny\ny\n");
  EXPECT_EQ(o->prior_count, count + 1);
  const prior *group = first_of(o.get(), MIGPRIOR);
  const prior *own = group->next;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->paramtype, MIGPRIOR);
  // With two populations, numbers 0 and 1 belong to the Thetas, 2 is the rate 2->1 and 3 is 1->2.
  // The two extra fields hold the pair counted from 0, and the screen shows the numbers counted
  // from 1.
  EXPECT_EQ(own->paramnumber, 3);
  EXPECT_EQ(own->extra_a, 0);
  EXPECT_EQ(own->extra_b, 1);
  EXPECT_DOUBLE_EQ(own->mean, 500.0);  // sequence data
  EXPECT_DOUBLE_EQ(own->max, 5000.0);
  // The new record must stay within the migration group, ahead of the rate record.
  EXPECT_EQ(own->next->paramtype, RATEPRIOR);

  // The list printed on screen now names both directions. The pair "1 3" is refused because there
  // are just two populations, and no record is added for it.
  const std::string out = prior_session(o.get(), "2\n2\n\n2\n1 3\n1\ny\ny\n");
  EXPECT_NE(out.find("   Priors set for [(3:2->1) (4:1->2) ]\n"), std::string::npos);
  EXPECT_NE(out.find("\nLabel is larger than number of populations**2! Is the number of populations set?\n"),
            std::string::npos);
  EXPECT_EQ(o->prior_count, count + 1);
}

TEST(PriorMenu, SplitRecordsOfAlleleDataUseTheirDefaults) {
  options_holder o;
  o->datatype = 'a';
  // Data type and number of populations are set before the session, since the new record is filled
  // while the menu runs.
  o->menu_numpop = 3;
  prior_session(o.get(), "4\n2\n1 3\ny\ny\n");
  const prior *group = first_of(o.get(), SPLITPRIOR);
  const prior *own = group->next;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->paramtype, SPLITPRIOR);
  EXPECT_EQ(own->extra_a, 0);
  EXPECT_EQ(own->extra_b, 2);
  EXPECT_DOUBLE_EQ(own->mean, 1.0);
  EXPECT_DOUBLE_EQ(own->max, 10.0);
  EXPECT_EQ(own->posteriorbins, 1500);
  // The new record comes directly after the split group record and ends its group; the pair 1 3
  // needs no filler records, unlike Theta 3 above.
  EXPECT_EQ(own->next->paramtype, SPLITSTDPRIOR);
}

TEST(PriorMenu, ChooserSpellsOutTheNumberOfPopulations) {
  options_holder o;
  o->menu_numpop = 2;
  // The input ends inside the chooser without a y. The dialog must still return, and the text
  // printed up to then is checked.
  const std::string out = prior_session(o.get(), "1\n");
  EXPECT_NE(out.find("N change number of populations (currently set to 2)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("first population in data is 1, second is 2 etc.\n"), std::string::npos) << out;
}
