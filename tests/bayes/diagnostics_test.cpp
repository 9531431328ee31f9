// The checks of the POTENTIAL PROBLEMS section on hand-made samples.
#include "bayes/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/correlation.h"
#include "common/hand_chain.h"
#include "foundation/tools.h"
#include "sampler/world.h"

namespace {

// A trace of one slot fed with the values.
ess_estimator trace_of(const std::vector<double> &x) {
  ess_estimator e;
  ess_reset(&e, 1);
  for (double v : x) {
    ess_begin_sample(&e);
    ess_add(&e, 0, v, nullptr, nullptr);
  }
  return e;
}

std::vector<double> noise(long n, double centre, uint32_t seed) {
  sfmt_init_gen_rand(&sfmt_stream, seed);
  std::vector<double> x(static_cast<size_t>(n));
  for (double &v : x) v = centre + randum() - 0.5;
  return x;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// A chain trapped in one place for its first half and in another for its
// second disagrees with itself; a settled one, and one whose halves differ
// by less than their Monte Carlo error, do not.
TEST(Diagnostics, HalvesOfATrappedChainDisagree) {
  std::vector<double> trapped = noise(4000, 1.0, 3);
  const std::vector<double> later = noise(4000, 1.4, 4);
  trapped.insert(trapped.end(), later.begin(), later.end());
  const struct {
    const char *name;
    std::vector<double> x;
    bool warns;
  } cases[] = {{"trapped", trapped, true},
               {"settled", noise(8000, 1.0, 5), false},
               {"short settled", noise(300, 1.0, 6), false}};
  for (const auto &c : cases) {
    const ess_estimator e = trace_of(c.x);
    halves h;
    ASSERT_TRUE(trace_halves(&e, 0, &h)) << c.name;
    const std::string text = halves_warning(h);
    EXPECT_EQ(!text.empty(), c.warns) << c.name << ": z " << h.z();
    if (c.warns) {
      EXPECT_TRUE(contains(text, "first and second halves")) << text;
    }
  }
  // Too few samples to split: no comparison.
  const ess_estimator tiny = trace_of(noise(10, 1.0, 7));
  halves h;
  EXPECT_FALSE(trace_halves(&tiny, 0, &h));
}

TEST(Diagnostics, ShortRunsAndProposalWindows) {
  EXPECT_TRUE(contains(ess_warning(150.0), "only 150 effective samples"));
  EXPECT_EQ(ess_warning(250.0), "");
  const struct {
    long accepted, tried;
    const char *says;  // empty: no warning
  } cases[] = {{97, 100, "too narrow"}, {3, 100, "too wide"}, {40, 100, ""},
               {95, 100, ""},           {5, 100, ""},       {0, 0, ""}};
  for (const auto &c : cases) {
    const std::string text = acceptance_warning(c.accepted, c.tried);
    if (*c.says == '\0') {
      EXPECT_EQ(text, "") << c.accepted << "/" << c.tried;
    } else {
      EXPECT_TRUE(contains(text, c.says)) << c.accepted << "/" << c.tried << ": " << text;
    }
  }
}

// The advice fits the case: a chain stuck at M 2,500 of a 0-5,000 prior is not
// told to raise the upper bound (the trap shows in its halves and ESS), a
// posterior piled against the upper bound is, one piled against a lower
// bound of 0 (no migration) is not warned of, one against a lower bound
// above 0 is.
TEST(Diagnostics, PriorBoundsOnlyWhenThePosteriorIsPiledAgainstThem) {
  const struct {
    const char *name;
    double mode, low50, high50, lower, upper;
    const char *says;
  } cases[] = {
      {"stuck mid-prior", 2500.0, 2300.0, 2700.0, 0.0, 5000.0, ""},
      {"wide mid-prior", 2500.0, 1000.0, 4000.0, 0.0, 5000.0, ""},
      {"piled at the upper bound", 4990.0, 4700.0, 5000.0, 0.0, 5000.0, "Upper prior boundary seems too low!"},
      {"piled at zero", 3.0, 0.0, 150.0, 0.0, 5000.0, ""},
      {"piled at a lower bound above 0", 1.01, 1.0, 1.2, 1.0, 10.0, "Lower prior boundary seems too high!"},
  };
  for (const auto &c : cases) {
    const double width = (c.upper - c.lower) / 1500.0;
    const std::string text =
        bound_warning(c.mode, c.low50, c.high50, c.lower, c.upper, width, !(c.lower > 0.0));
    if (*c.says == '\0') {
      EXPECT_EQ(text, "") << c.name;
    } else {
      EXPECT_TRUE(contains(text, c.says)) << c.name << ": " << text;
    }
  }
}

TEST(Diagnostics, PosteriorThatBarelyDiffersFromItsPrior) {
  const int64_t bins = 100;
  const double width = 0.01;  // prior uniform on [0, 1]
  std::vector<double> prior(bins, 1.0);
  std::vector<float> flat(bins, 0.01f), narrow(bins, 0.0f), tilted(bins);
  for (int k = 45; k < 55; ++k) narrow[static_cast<size_t>(k)] = 0.1f;
  for (int k = 0; k < bins; ++k) tilted[static_cast<size_t>(k)] = 0.02f * (k + 0.5f) / bins;
  EXPECT_TRUE(contains(prior_warning(flat.data(), prior.data(), bins, width), "barely differs"));
  EXPECT_EQ(prior_warning(narrow.data(), prior.data(), bins, width), "");
  // A linear tilt is a quarter away from the flat prior.
  EXPECT_EQ(prior_warning(tilted.data(), prior.data(), bins, width), "");
}

// Two populations, the mutation rate estimated, one divergence of
// population 2 from population 1: positions 0-1 Theta, 2-3 M, 4 the rate,
// 5-6 the divergence's D and S.
TEST(Diagnostics, ParametersAreNamedAsTheTablesNameThem) {
  world w;
  worldoptions wopt;
  worlddata wdata;
  bayes b;
  std::vector<species> events;
  wire_hand_chain(w, wopt, wdata, b, events, 1, 2, 1);
  b.rate_on = 1;
  events[0].from = 0;
  events[0].to = 1;
  bayes_alloc_arrays(&b, 7);
  const struct {
    int usem;
    int64_t position;
    const char *name;
  } cases[] = {
      {1, 0, "Theta_1"}, {1, 1, "Theta_2"}, {1, 2, "M_2->1"},         {1, 3, "M_1->2"},
      {0, 2, "Theta_1*M_2->1"},             {0, 3, "Theta_2*M_1->2"}, {1, 4, "Rate"},
      {1, 5, "D_1->2"},  {1, 6, "S_1->2"},
  };
  for (const auto &c : cases) {
    wopt.usem = c.usem;
    EXPECT_EQ(param_label(&w, c.position), c.name) << c.position << " usem " << c.usem;
  }
}
