// Start values, update-choice probabilities and mean mutation rates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "bayes/prior.h"
#include "config/options.h"
#include "config/startparam.h"
#include "config_fixture.h"
#include "sampler/world.h"

namespace {

// Ignores its arguments and returns a constant, so a RANDOM start value can be compared exactly.
// 0.07 also lies inside the theta range of 0 to 0.1 set below.
float uniform_draw(float, float, float, float) { return 0.07f; }
// Linear in p, which is a fraction: for the range 0 to 1000, p = 0.25 gives 250.
float uniform_quantile(float lo, float hi, float, float, float p) { return lo + (hi - lo) * p; }

// Replaces the prior list by one uniform record per vector place, as the
// chain set-up does: `types` gives each place's parameter type.
void per_place_priors(options *o, const std::vector<int> &types) {
  // Old records go first, so a second call replaces the list instead of lengthening it.
  o->priors.clear();
  for (int t : types) {
    prior *p = insert_option_prior(o, nullptr);
    // The upper limit depends on the parameter type, and the mean is half of it. The three ranges
    // differ so widely that a place served by a record of another type shows up in the expected
    // values.
    const double max = t == MIGPRIOR ? 1000.0 : t == THETAPRIOR ? 0.1 : 10.0;
    set_option_prior(p, t, 1500, 0.0, max, max / 2);
    p->draw_min = 0.0f;
    p->draw_max = static_cast<float>(max);
    p->draw = uniform_draw;
    p->quantile = uniform_quantile;
  }
  // The `next` links are rebuilt to follow the vector order once the vector has its final length.
  // Writing i + 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap
  // around.
  for (size_t i = 0; i + 1 < o->priors.size(); ++i)
    o->priors[i]->next = o->priors[i + 1].get();
}

// The smallest world that can receive start values. param0 has numpop * numpop places, thetas
// first and migration rates after them, then `extra` places for divergence parameters. The fill of
// -1 makes a place that was not written visible. w.wopt points into the same object, so a copy
// would still point at the original.
struct chain {
  worldoptions wopt;
  world w;
  explicit chain(long numpop, long extra = 0) {
    w.wopt = &wopt;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.param0.assign(static_cast<size_t>(numpop * numpop + extra), -1.0);
  }
};

}  // namespace

TEST(StartValues, EveryMethod) {
  options_holder o;
  // The migration list is a full matrix read row by row. The two dashes are its diagonal and take
  // no place in param0, so 100 and 200 land in places 2 and 3.
  read_parmfile(o.get(), "theta=OWN:{0.01, 0.02}\nmigration=OWN:{- 100 200 -}\n");
  per_place_priors(o.get(), {THETAPRIOR, THETAPRIOR, MIGPRIOR, MIGPRIOR});
  chain c(2);
  set_param_fromstartparam(&c.w, o.get());
  // The thetas are expected as float literals because the values pass through single precision:
  // 0.01f widened to double is not equal to 0.01.
  EXPECT_EQ(c.w.param0, std::vector<double>({0.01f, 0.02f, 100, 200}));

  o->startparam[GROUP_THETA] = {STARTPARAM_DEFAULT, 0};
  // The second member is a percentage here: 25 of the range 0 to 1000 gives 250. The default theta
  // is the middle of 0 to 0.1.
  o->startparam[GROUP_MIG] = {STARTPARAM_PRIOR, 25};
  set_param_fromstartparam(&c.w, o.get());
  EXPECT_EQ(c.w.param0, std::vector<double>({0.05f, 0.05f, 250, 250}));

  o->startparam[GROUP_THETA] = {STARTPARAM_RANDOM, 0};
  set_param_fromstartparam(&c.w, o.get());
  EXPECT_DOUBLE_EQ(c.w.param0[0], 0.07f);
}

TEST(StartValues, OwnListsRepeatTheirLastValueAndRaiseZeroThetas) {
  options_holder o;
  read_parmfile(o.get(), "theta=OWN:0.05\nmigration=OWN:0\n");
  per_place_priors(o.get(), std::vector<int>(4, THETAPRIOR));
  {
    std::vector<int> types(16, MIGPRIOR);
    for (int i = 0; i < 4; ++i)
      types[static_cast<size_t>(i)] = THETAPRIOR;
    // Replaces the four records made above: four populations need 4 thetas and 4 * 3 = 12
    // migration rates, 16 places in all.
    per_place_priors(o.get(), types);
  }
  chain c(4);
  set_param_fromstartparam(&c.w, o.get());
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(c.w.param0[static_cast<size_t>(i)], 0.05f);
  // A migration rate of zero is kept as given, unlike a theta of zero, which the second half of
  // the test expects to be raised to 1e-10.
  for (int i = 4; i < 16; ++i)
    EXPECT_EQ(c.w.param0[static_cast<size_t>(i)], 0.0);

  options_holder z;
  read_parmfile(z.get(), "theta=OWN:0\n");
  per_place_priors(z.get(), {THETAPRIOR});
  chain d(1);
  set_param_fromstartparam(&d.w, z.get());
  EXPECT_DOUBLE_EQ(d.w.param0[0], 1e-10f);
}

TEST(StartValues, DivergencePairsAndEmptyOwnList) {
  options_holder o;
  read_parmfile(o.get(), "split=OWN:{1, 2}\nsplitstd=OWN:{0.1, 0.2}\ntheta=OWN:{}\n");
  per_place_priors(o.get(), {THETAPRIOR, THETAPRIOR, MIGPRIOR, MIGPRIOR, SPLITPRIOR, SPLITSTDPRIOR,
                             SPLITPRIOR, SPLITSTDPRIOR});
  // Four extra places follow the 2 * 2 thetas and rates. They hold two pairs, so the two lists
  // come out interleaved: split 1, its deviation 0.1, then 2 and 0.2.
  chain c(2, 4);
  set_param_fromstartparam(&c.w, o.get());
  EXPECT_EQ(std::vector<double>(c.w.param0.begin() + 4, c.w.param0.end()),
            std::vector<double>({1, 0.1f, 2, 0.2f}));
  // an OWN group without values starts at the prior median
  EXPECT_DOUBLE_EQ(c.w.param0[0], 0.05f);
}

TEST(StartValues, OwnListEditing) {
  options_holder o;
  // Three populations have 3 * 2 = 6 migration rates, the diagonal not counted.
  realloc_startparam(o.get(), 3);
  EXPECT_EQ(o->mig_own.values.size(), 6u);
  for (int k = 0; k < 4; ++k)
    fill_startparam(o.get(), GROUP_MIG, k, k + 1);
  EXPECT_EQ(o->mig_own.count, 4);
  std::string text = "M: ";
  const long written = show_migownparam(0, o.get(), text);
  // The text is the 3 by 3 matrix in one line, with -- on the diagonal. Four of six values were
  // filled, so the last row shows two question marks.
  EXPECT_EQ(text, "M:  -- 1.000000 2.000000 3.000000  -- 4.000000   ?   ?  -- ");
  // The return value counts what was appended, not the three characters of "M: " already there.
  EXPECT_EQ(written, static_cast<long>(text.size()) - 3);

  std::string theta, mig;
  o->startparam[GROUP_THETA].method = STARTPARAM_RANDOM;
  o->startparam[GROUP_MIG].method = STARTPARAM_DEFAULT;
  fill_printvar_startparam(o.get(), theta, mig);
  EXPECT_EQ(theta, "RANDOM start value from the prior");
  EXPECT_EQ(mig, "from the data and the start genealogy");
  o->randomtree = 1;  // a random start genealogy leaves the default at the prior median
  fill_printvar_startparam(o.get(), theta, mig);
  EXPECT_EQ(mig, "from the prior median");
}

TEST(UpdateChoices, CumulativeProbabilities) {
  struct {
    const char *name;
    void (*setup)(options *);
    int mode;
    double choices[UPDATE_COUNT];
  } const cases[] = {
      {"defaults", [](options *) {}, 1, {0.5, 1, 1, 1, 1, 1}},
      {"mode 2", [](options *) {}, 2, {1, 1, 1, 1, 1, 1}},
      {"mode 3", [](options *) {}, 3, {0, 1, 1, 1, 1, 1}},
      {"all kinds on",
       [](options *o) {
         // Five kinds have weight 0.2 and the last one 0.1, which sums to 1.1. Dividing by that
         // sum keeps the cumulative row ending at 1.
         o->haplotyping = o->skyline_param = o->assign = o->seqerror_estimate = 1;
         o->skyline_param_count = 3;
       },
       1,
       {0.2 / 1.1, 0.4 / 1.1, 0.6 / 1.1, 0.8 / 1.1, 1.0 / 1.1, 1}},
      // skyline=PARAM:2 has no free multiplier: its update takes no share.
      {"two time elements",
       [](options *o) {
         o->skyline_param = 1;
         o->skyline_param_count = 2;
       },
       1,
       {0.5, 1, 1, 1, 1, 1}},
      {"negative frequencies count as zero",
       [](options *o) {
         o->haplotyping = o->skyline_param = 1;
         o->update_freq[UPDATE_HAPLOTYPE] = -0.5;
         o->update_freq[UPDATE_TIME] = -0.2;
       },
       1,
       {0.5, 1, 1, 1, 1, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    options_holder o;
    c.setup(o.get());
    double choices[UPDATE_COUNT];
    set_updating_choices(choices, o.get(), c.mode);
    for (int k = 0; k < UPDATE_COUNT; ++k)
      EXPECT_NEAR(choices[k], c.choices[k], 1e-12) << k;
  }
}

TEST(UpdateChoices, NoUpdateLeftIsUserError) {
  options_holder o;
  // With both frequencies at zero there is no sum to divide by, so the run has to stop.
  read_line(o.get(), "updatefreq=0 0");
  double choices[UPDATE_COUNT];
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_updating_choices(choices, o.get(), 1);
      },
      ::testing::ExitedWithCode(1),
      "ERROR: The update probability for trees or parameters or haplotypes is set incorrectly");
  o->update_freq[UPDATE_TREE] = -1;  // negative genealogy frequency, parameters switched off
  o->update_freq[UPDATE_PARAM] = 0.5;
  // Mode 2 leaves the parameter frequency of 0.5 out of account, and the negative one counts as
  // zero, so nothing remains here either.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        set_updating_choices(choices, o.get(), 2);
      },
      ::testing::ExitedWithCode(1), "ERROR: The update probability");
}

TEST(MeanMutationRates, PerLocusFromTheGivenList) {
  struct {
    const char *line;
    long loci;
    std::vector<double> meanmu;
  } const cases[] = {
      {"", 3, {1, 1, 1}},
      {"mutationrate-per-year={2 -1}", 4, {2, 1, 1.5, 1.5}},
      {"mutationrate-per-year={2 4 6}", 2, {2, 4}},
  };
  // In the second case -1 comes out as 1, and the two loci beyond the list get the mean of the
  // values used, (2 + 1) / 2 = 1.5. In the third case the surplus value 6 is dropped.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    options_holder o;
    read_line(o.get(), c.line);
    worldoptions wopt;
    set_meanmu(&wopt, o.get(), c.loci);
    EXPECT_EQ(wopt.meanmu, c.meanmu);
  }
}
