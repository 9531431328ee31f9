// Sequence-model prompts driven from a text of answers.
#include "data/sequence_prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../config/config_fixture.h"
#include "../config/menu_session.h"
#include "config/options.h"
#include "data/laguerre.h"

TEST(SequencePrompts, RatioList) {
  options_holder o;
  // Commas, semicolons and blanks separate the ratios, and a 0 is stored after the last one to end
  // the list.
  run_dialogue("2, 3;4\n", [&o] { initratio(o.get()); });
  EXPECT_EQ(o->ttratio, (std::vector<double>{2, 3, 4, 0}));
  // the first value ends only at a blank or a comma
  run_dialogue("5;6 7\n", [&o] { initratio(o.get()); });
  // The text ";6" after the 5 is dropped with the rest of the first word, so 7 comes second.
  EXPECT_EQ(o->ttratio, (std::vector<double>{5, 7, 0}));
  // A blank line keeps the ratios already stored, here those of the previous dialogue.
  run_dialogue("\n", [&o] { initratio(o.get()); });
  EXPECT_EQ(o->ttratio, (std::vector<double>{5, 7, 0}));
}

TEST(SequencePrompts, BaseFrequencies) {
  double f[4] = {0, 0, 0, 0};
  auto ask = [&f](const std::string &answers) {
    return run_dialogue(answers, [&f] { initfreqs(&f[0], &f[1], &f[2], &f[3]); });
  };
  // The four values add up to 4, so each becomes 1/4 and the adjustment is announced.
  std::string out = ask("1 1 1 1\n");
  for (double x : f)
    EXPECT_DOUBLE_EQ(x, 0.25);
  EXPECT_NE(out.find("Frequency values were adjusted to add up to 1.0.\n"), std::string::npos);
  EXPECT_NE(out.find("Nucleotide frequencies: A=0.250000, C=0.250000, G=0.250000, T=0.250000\n"),
            std::string::npos);

  out = ask("0.1 0.2 0.3 0.4\n");
  EXPECT_DOUBLE_EQ(f[2], 0.3);
  EXPECT_EQ(out.find("adjusted"), std::string::npos);

  // Two values are too few, and four zeros have no sum to scale by; both draw the same message.
  // The heading is not repeated for the new tries. The "=" then sets equal frequencies, which is
  // why f[0] goes from 0.1 to 0.25.
  out = ask("0.1 0.2\n0 0 0 0\n=\n");
  EXPECT_EQ(occurrences(out, "Please enter exactly 4 values."), 2);
  EXPECT_EQ(occurrences(out, "Base frequencies for A, C, G, T/U"), 1);
  EXPECT_DOUBLE_EQ(f[0], 0.25);

  // no answer at all: the stored frequencies stay
  f[0] = 0.4, f[1] = 0.1, f[2] = 0.1, f[3] = 0.4;
  ask("");
  EXPECT_DOUBLE_EQ(f[0], 0.4);
}

TEST(SequencePrompts, CategoryCount) {
  long count = 0;
  // 0 and 12 lie outside 1-9 and "ten" is no number, so the question appears four times before 3
  // is taken.
  const std::string out = run_dialogue("0\nten\n12\n3\n", [&count] { initcatn(&count); });
  EXPECT_EQ(count, 3);
  EXPECT_EQ(occurrences(out, "Number of categories (1-9)?\n"), 4);
  count = 0;
  // At the end of input the count falls back to one category.
  run_dialogue("", [&count] { initcatn(&count); });
  EXPECT_EQ(count, 1);
}

TEST(SequencePrompts, RatesFromGammaShapeOrTyped) {
  double rates[3] = {0, 0, 0};
  double probs[3] = {0, 0, 0};
  int result = -1;
  // A single number is read as the gamma shape, and the result 1 tells the caller that the rates
  // were derived from it rather than typed.
  run_dialogue("0.5\n", [&] { result = initcategs(3, rates, probs); });
  EXPECT_EQ(result, 1);
  double expected_rates[3];
  double expected_probs[3];
  gamma_rates(expected_rates, expected_probs, 3, "0.5");
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(rates[k], expected_rates[k]);
    EXPECT_DOUBLE_EQ(probs[k], expected_probs[k]);
  }

  // Two numbers are neither a shape nor three rates, so the prompt asks again. Of the next four,
  // the first three become the rates, the 4 is ignored, and the result is 0.
  const std::string out = run_dialogue("1 2\n1 2 3 4\n", [&] { result = initcategs(3, rates, probs); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(occurrences(out, "Please enter exactly 3 values.\n"), 1);
  EXPECT_DOUBLE_EQ(rates[2], 3.0);

  double one_rate = 0;
  double one_prob = 0;
  // With one category a lone number still counts as a shape: 7 does not become the rate, which
  // stays at the mean of 1.
  run_dialogue("7\n", [&] { result = initcategs(1, &one_rate, &one_prob); });
  EXPECT_EQ(result, 1);
  EXPECT_NEAR(one_rate, 1.0, 1e-12);
  EXPECT_NEAR(one_prob, 1.0, 1e-12);
}

TEST(SequencePrompts, CategoryProbabilities) {
  double probs[2];
  double sum = 0;
  std::string out = run_dialogue("0.2\n0.2 0.2\n", [&] { initprobcat(2, &sum, probs); });
  // The sum handed back is the one before scaling, 0.2 + 0.2 = 0.4, while each probability becomes
  // 0.2 / 0.4 = 0.5.
  EXPECT_DOUBLE_EQ(sum, 0.4);
  EXPECT_DOUBLE_EQ(probs[0], 0.5);
  EXPECT_DOUBLE_EQ(probs[1], 0.5);
  EXPECT_EQ(occurrences(out, "Please enter exactly 2 values.\n"), 1);
  EXPECT_NE(out.find("Probabilities were adjusted to add up to one\n  1> 0.500000\n  2> 0.500000\n\n"),
            std::string::npos);

  // A sum of 1.0005 is close enough to one to be left alone; scaling would have turned 0.5005 into
  // about 0.50025.
  out = run_dialogue("0.5 0.5005\n", [&] { initprobcat(2, &sum, probs); });
  EXPECT_DOUBLE_EQ(probs[1], 0.5005);
  EXPECT_EQ(out.find("adjusted"), std::string::npos);
}

TEST(SequencePrompts, RatesScaledToMeanOne) {
  double rates[2] = {1, 3};
  double probs[2] = {0.5, 0.5};
  // The mean rate is 0.5 * 1 + 0.5 * 3 = 2, so a blank answer divides both rates by 2. The answer
  // RAW below keeps them as typed.
  run_dialogue("\n", [&] { constrain_rates(2, rates, probs); });
  EXPECT_DOUBLE_EQ(rates[0], 0.5);
  EXPECT_DOUBLE_EQ(rates[1], 1.5);
  double raw[2] = {1, 3};
  run_dialogue("RAW\n", [&] { constrain_rates(2, raw, probs); });
  EXPECT_DOUBLE_EQ(raw[0], 1.0);
  EXPECT_DOUBLE_EQ(raw[1], 3.0);
}

TEST(SequencePrompts, BlockLength) {
  options_holder o;
  o->autocorrelation_lambda = 5.0;
  // The stored 5 is taken as a block length and inverted to 1/5 without a question.
  std::string out = run_dialogue("", [&o] { initlambda(o.get()); });
  EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 0.2);
  EXPECT_EQ(out, "");

  // The 0.2 left by the first call is no valid length, so this time the prompt appears. It refuses
  // 1 and "abc", then stores 1/4.
  out = run_dialogue("1\nabc\n4\n", [&o] { initlambda(o.get()); });
  EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 0.25);
  EXPECT_EQ(occurrences(out, "Mean block length of sites having the same rate\n (needs to be greater than 1)?\n"), 3);
}

TEST(SequencePrompts, EndOfInputEndsEveryPrompt) {
  // Each prompt comes back without more input instead of asking for ever.
  double rates[2] = {0, 0};
  double probs[2] = {0, 0};
  double sum = 0;
  int result = -1;
  run_dialogue("x y\n", [&] { result = initcategs(2, rates, probs); });
  // Without a readable shape, both categories get rate 1 and equal probabilities, reported as the
  // shape case.
  EXPECT_EQ(result, 1);
  EXPECT_DOUBLE_EQ(rates[1], 1.0);
  EXPECT_DOUBLE_EQ(probs[1], 0.5);
  run_dialogue("x\n", [&] { initprobcat(2, &sum, probs); });
  EXPECT_DOUBLE_EQ(probs[0], 0.5);
  options_holder o;
  run_dialogue("0.5\n", [&o] { initlambda(o.get()); });
  // Taken as a length, the answer 0.5 would have given 1 / 0.5 = 2, so this value shows that it
  // was not.
  EXPECT_DOUBLE_EQ(o->autocorrelation_lambda, 0.5);
}
