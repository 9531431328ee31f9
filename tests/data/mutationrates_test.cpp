#include "data/mutationrates.h"

#include <gtest/gtest.h>

#include "data_test_util.h"

namespace {

// Loci of 10 sites; each string lists the sequences of one locus (as many
// individuals as strings, one population).
std::string rates_file(const std::vector<std::vector<std::string>> &loci) {
  std::string text = "s 1 " + std::to_string(loci.size()) + "\n";
  for (size_t l = 0; l < loci.size(); ++l) text += std::to_string(loci[l][0].size()) + " ";
  text += "\n" + std::to_string(loci[0].size()) + " pop\n";
  for (const auto &locus : loci)
    for (size_t i = 0; i < locus.size(); ++i)
      text += "ind" + std::to_string(i) + "      " + locus[i] + "\n";
  return text;
}

TEST(RatesFromData, WattersonRatesAverageOne) {
  data_fixture f;
  f.opt.mutation_own = f.opt.mutation_data = 1;
  f.read(rates_file({{"AAAAAAAAAA", "CAAAAAAAAA", "AAAAAAAAAA"},
                     {"AAAAAAAAAA", "CCCAAAAAAA", "AAAAAAAA?A"}}));
  EXPECT_EQ(f.opt.segregating_sites, (std::vector<long>{1, 4}));
  double h = 1.0 + 0.5;
  double r1 = (1 / h + 1e-7) / 10, r2 = (4 / h + 1e-7) / 10, mean = (r1 + r2) / 2;
  EXPECT_NEAR(f.opt.mutation_rates[0], r1 / mean, 1e-9);
  EXPECT_NEAR(f.opt.mutation_rates[1], r2 / mean, 1e-9);
  EXPECT_NEAR(f.opt.watterson_thetas[1], 4 / h / 10, 1e-12);
  EXPECT_EQ(f.opt.mutation_rates_count, 2);
}

TEST(RatesFromData, InvariantLociUnderAnalyzeLoci) {
  auto invariant = std::vector<std::string>{"AAAA", "AAAA"};
  auto variable = std::vector<std::string>{"AAAA", "AAAC"};
  data_fixture f;
  f.opt.analyze_one_invariant = 1;
  f.read(rates_file({variable, variable, invariant, variable, invariant, invariant}));
  EXPECT_EQ(f.d.skiploci, (std::vector<int>{0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(f.d.locus_weights[2], 3.0);
  EXPECT_EQ(f.d.locus_weights[4], 0.0);
  // The temporary rates are reset.
  EXPECT_EQ(f.opt.mutation_data, 0);
  EXPECT_EQ(f.opt.mutation_rates[0], 1.0);
  data_fixture v;
  v.opt.analyze_variable_only = 1;
  v.read(rates_file({variable, invariant}));
  EXPECT_EQ(v.d.skiploci[1], 1);
  EXPECT_EQ(v.d.locus_weights[1], 0.0);
}

TEST(RatesFromData, AllelicCountsForTheReport) {
  data_fixture f;
  f.opt.mutation_own = f.opt.mutation_data = 1;
  // 3, 5 and 7 allele states (names + 1): mean 5
  f.read("a 1 3\n3 pop\nind1      AB AB AB\nind2      AA CD CD\nind3      AA AA EF\n");
  EXPECT_NEAR(f.opt.mutation_rates[0], 3.0 / 5, 1e-12);
  EXPECT_NEAR(f.opt.mutation_rates[2], 7.0 / 5, 1e-12);
  EXPECT_EQ(f.opt.segregating_sites, (std::vector<long>{3, 5, 7}));
}

}  // namespace

namespace {

// The menu leaves the rates it was given (normalised when their mean is
// positive); the run start refuses a rate that is not above 0.
TEST(MutationRatesCheckDeathTest, RatesGivenByTheUserMustBePositive) {
  const struct {
    std::vector<double> rates;
    const char *message;
  } cases[] = {{{0, 0, 0}, "locus 1 is 0"}, {{1.5, 0.0, 1.5}, "locus 2 is 0"}};
  for (const auto &c : cases) {
    options opt{};
    init_options(&opt);
    opt.mutation_own = 1;
    opt.mutation_rates = c.rates;
    opt.mutation_rates_count = (long)c.rates.size();
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          check_mutation_rates(&opt);
        },
        ::testing::ExitedWithCode(1), c.message);
  }
  // Positive rates, and rates taken from the data, pass.
  options opt{};
  init_options(&opt);
  opt.mutation_own = 1;
  opt.mutation_rates = {0.5, 1.5};
  opt.mutation_rates_count = 2;
  check_mutation_rates(&opt);
  opt.mutation_data = 1;
  opt.mutation_rates = {0.0, 0.0};
  check_mutation_rates(&opt);
}

}  // namespace

namespace {

// Mixed form, two loci of two subloci each:
//   locus 1 = (s10 m1): sequence sites 7 and 10 and the repeat number vary
//   locus 2 = (n6 a1):  SNP site 5 and the allele vary
// A locus's rate counts the segregating sites of all its subloci over all
// its sites; the rates average 1 over the loci.
TEST(RatesFromData, MixedFormRatesArePerLocus) {
  data_fixture f;
  f.opt.mutation_own = f.opt.mutation_data = 1;
  f.read("n 1 4 mixed\n(s10 m1), (n6 a1)\n3 P1\n"
         "i1        ACGTACGTAA 12\ni2        ACGTACGTAC 13\ni3        ACGTACCTAA 12\n"
         "i1        ACGTAC A\ni2        ACGTTC B\ni3        ACGTAC A\n");
  ASSERT_EQ(f.d.loci, 2);
  ASSERT_GE(f.opt.mutation_rates.size(), 2u);
  EXPECT_EQ(f.opt.mutation_rates_count, 2);
  const double h = 1.0 + 0.5;
  const double r1 = (3 / h + 1e-7) / 11, r2 = (2 / h + 1e-7) / 7, mean = (r1 + r2) / 2;
  EXPECT_NEAR(f.opt.mutation_rates[0], r1 / mean, 1e-9);
  EXPECT_NEAR(f.opt.mutation_rates[1], r2 / mean, 1e-9);
  EXPECT_EQ(f.opt.segregating_sites[0], 3);
  EXPECT_EQ(f.opt.segregating_sites[1], 2);
  EXPECT_NEAR(f.opt.watterson_thetas[0], 3 / h / 11, 1e-12);
}

}  // namespace
