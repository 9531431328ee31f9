/*
 * Checks the life of a model record: parsed from a sites word, indexed by locus, completed from
 * the run options, copied to another world and freed, along with the texts and rate table printed
 * for the reports. The parsing, index and text tests work on bare records or worlds, while the
 * setup tests use data_fixture, whose world, options and data are passed together to the setup
 * calls. Order matters there: options first, then finish_mutationmodel, then the frequencies, then
 * the copy.
 */
#include "data/mutationmodel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "data/mutationrates.h"
#include "data_test_util.h"

namespace {

// In "200s500" the number before the letter is the start site and the one after it the site count;
// a plain "500" starts at 0. One record is reused throughout, so the 0 also shows that a second
// call clears the earlier 200.
TEST(MutationModelRecord, SitesWordsGiveStartSitesAndType) {
  mutationmodel m;
  init_mutationmodel_readsites(&m, 's', "200s500");
  EXPECT_EQ(m.startsite, 200);
  EXPECT_EQ(m.numsites, 500);
  EXPECT_EQ(m.datatype, 's');
  EXPECT_EQ(m.charsite, 1);
  EXPECT_EQ(m.rescale, 1);
  EXPECT_EQ(m.ttratio, 2.0);
  init_mutationmodel_readsites(&m, 'u', "500");
  EXPECT_EQ(m.startsite, 0);
  EXPECT_EQ(m.numsites, 500);
  EXPECT_EQ(m.datatype, 'u');
  EXPECT_EQ(m.numinvariants, 4);
  // The arrays are longer than the site count: 100 sites give 104 alias entries, four more, and
  // 520 weights for 'u', which is 5 * 104.
  init_mutationmodel_readsites(&m, 'n', "100");
  EXPECT_EQ(m.alias.size(), 104u);
  init_mutationmodel_readsites(&m, 'u', "100");
  EXPECT_EQ(m.weight.size(), 520u);
  struct code_case { char type; int model; } codes[] = {{'a', 10}, {'m', 7}, {'b', 9}, {'s', 0}};
  for (auto c : codes) {
    init_mutationmodel_readsites(&m, c.type, "1");
    EXPECT_EQ(m.model, c.model) << c.type;
  }
}

// Offsets are running sums of the sublocus counts: {3, 2} gives 0, 3, 5, so locus 1 owns records 3
// and 4. The index has header_loci + 1 = 6 entries, and those past the end offset stay 0.
TEST(MutationModelRecord, LocusIndexFromSubloci) {
  data d;
  d.header_loci = 5;
  d.loci = 2;
  d.subloci = {3, 2};
  world w;
  init_mutationmodel_first(&w, &d);
  EXPECT_EQ(w.mutationmodels.size(), 5u);
  init_mutationmodel_second(&w, &d);
  EXPECT_EQ(w.firstsublocus, (std::vector<long>{0, 3, 5, 0, 0, 0}));
  EXPECT_EQ(w.sublocicount[0], 3);
  EXPECT_EQ(w.sublocicount[1], 2);
  destroy_mutationmodel(&w);
  EXPECT_TRUE(w.mutationmodels.empty());
}

// These capitals are model letters, distinct from the lower-case datatype letters above: datatype
// 'm' selects model 7, but letter 'M' is code 8. Lower case and unlisted letters give -1, which
// the name lookup must accept.
TEST(MutationModelCodes, LetterLookup) {
  struct letter_case { char letter; int code; } cases[] = {
      {'F', 3}, {'D', 2}, {'J', 0}, {'K', 1}, {'H', 4}, {'T', 5}, {'S', 7}, {'M', 8},
      {'B', 9}, {'f', -1}, {'G', -1}, {'I', -1}, {'@', -1}, {'U', -1}, {'C', -1}};
  for (auto c : cases) EXPECT_EQ(get_mutationmodel(c.letter), c.code) << c.letter;
  EXPECT_STREQ(mutationmodel_menu_name(4), "Hasegawa-Kishino-Yano");
  EXPECT_STREQ(mutationmodel_menu_name(9), "      Not implemented");
  EXPECT_STREQ(mutationmodel_name(-1), "UNKNOWN");
}

// The values all differ, so each text reveals its source: models 1, 3 and 4 print ttratio, models
// 5 and 8 print params[0] and params[2]. Models 0 and 1 print 0.25 whatever freqs holds.
TEST(MutationModelCodes, NameAndParameterTexts) {
  mutationmodel m;
  m.freqs = {0.1, 0.2, 0.3, 0.4, 0, 0, 0, 0, 0, 0, 0};
  m.ttratio = 2.5;
  m.params[0] = 1.5;
  m.params[2] = 0.25;
  struct text_case { int model; const char *name, *params; } cases[] = {
      {0, "Jukes-Cantor", "[Basefreq: =0.25]"},
      {1, "Kimura", "[Basefreq: =0.25, kappa=2.5000]"},
      {2, "Felsenstein 81", "[Basefreq:0.10 0.20 0.30 0.40]"},
      {3, "Felsenstein 84", "[Bf:0.10 0.20 0.30 0.40, t/t ratio=2.500]"},
      {4, "HKY", "[Bf:0.10 0.20 0.30 0.40, kappa=2.500]"},
      {5, "Tamura-Nei", "[Bf:0.10 0.20 0.30 0.40, k1=1.500, k2=0.250]"},
      {6, "GTR", "[not implemented]"},
      {7, "Stepwise Model", "[none]"},
      {8, "Multistep Model", "[tune=1.500, upchance=0.250]"},
      {9, "Brownian Motion", "[none]"},
      {10, "Infinite Allele", "[none]"},
      {11, "UNKNOWN", "[none]"},
  };
  for (const auto &c : cases) {
    m.model = c.model;
    std::string name, params;
    get_mutationmodel_nameparam(name, params, &m);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(params, c.params);
  }
}

TEST(MutationModelSetup, MicrosatelliteStepTable) {
  data_fixture f;
  mutationmodel m;
  m.datatype = 'm';
  f.opt.micro_threshold = 4;
  set_subloci_basedefaults(&m, &f.w, &f.opt, &f.d, 0);
  ASSERT_EQ(m.micro_steps.size(), 4u);
  // row j = 2, column i = 1: log 1! + log 3!
  EXPECT_NEAR(m.micro_steps[2][1], std::log(6.0), 1e-12);
  mutationmodel copy;
  copy_micro_steps(&copy, &m);
  // The copy has one row more than its source (5 against 4), so an entry is compared rather than
  // the whole tables.
  EXPECT_EQ(copy.micro_steps.size(), 5u);
  EXPECT_DOUBLE_EQ(copy.micro_steps[2][1], m.micro_steps[2][1]);
}

// EXPECT_EXIT matches its pattern against stderr alone, hence the redirection before the failing
// call.
TEST(MutationModelSetupDeathTest, ZeroThresholdIsAnInternalError) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        mutationmodel m;
        m.datatype = 'm';
        f.opt.micro_threshold = 0;
        set_subloci_basedefaults(&m, &f.w, &f.opt, &f.d, 0);
      },
      ::testing::ExitedWithCode(1), "micro_threshold is zero or not initialized");
}

TEST(MutationModelSetup, OptionsModelAndHeatedCopy) {
  data_fixture f;
  f.read("s 1 1\n4\n2 pop\nind1      ACGT\nind2      ACGA\n");
  f.opt.sequence_model = 4;
  f.opt.sequence_model_params[0] = 3.0;
  finish_mutationmodel(&f.w, &f.d, &f.opt, 0);
  const mutationmodel &m = f.w.mutationmodels[0];
  EXPECT_EQ(m.model, 4);
  EXPECT_EQ(m.ttratio, 3.0);
  EXPECT_EQ(m.numstates, 4);
  EXPECT_EQ(m.numcategs, 1);
  // Must precede the clone below, which is expected to carry params_final and the frequencies
  // over. The reference m sees the update because it refers to the world's own record.
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  EXPECT_EQ(m.params_final, 1);
  world heated;
  klone_mutationmodel(&heated, &f.w, &f.d, 0);
  const mutationmodel &h = heated.mutationmodels[0];
  EXPECT_EQ(h.model, 4);
  EXPECT_EQ(h.params, m.params);
  EXPECT_EQ(h.params_final, 1);
  EXPECT_EQ(h.freqs, m.freqs);
  EXPECT_EQ(heated.firstsublocus, f.w.firstsublocus);
}

// The last row holds plain means: (0.5 + 1.5) / 2 = 1 and (3 + 5) / 2 = 4.0. An empty third vector
// drops its column; the second table passes one value and gains it.
TEST(MutationRateTable, RowsAndRunningMeans) {
  FILE *out = std::tmpfile();
  print_mutationrate_weights(out, {0.5, 1.5}, {3, 5}, {}, 2);
  EXPECT_EQ(file_text(out),
            "Relative mutation rate among loci estimated from the data \n"
            "==========================================================\n"
            "Locus       Relative        Number of alleles\n"
            "            mutation rate    \n"
            "--------    -------------   -----------------\n"
            "    1           0.50000              3\n"
            "    2           1.50000              5\n"
            "  All           1.00000            4.0\n");
  std::fclose(out);
  out = std::tmpfile();
  print_mutationrate_weights(out, {1.0}, {7}, {0.0125}, 1);
  std::string text = file_text(out);
  EXPECT_NE(text.find("    1           1.00000         0.01250000           7\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  All           1.00000         0.01250000         7.0\n\n\n\n"),
            std::string::npos);
  std::fclose(out);
}

}  // namespace
