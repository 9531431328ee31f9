/*
 * Checks how the columns of one locus collapse into weighted site patterns, and the rate and
 * base-frequency tables built on them. The helper compress() turns two strings into data text,
 * attaches an optional weight or category file, reads the text and builds the patterns, which the
 * tests then inspect in mutationmodels[0]. The rate table needs further steps in order:
 * set_subloci_frequencies(), then init_tbl(). Site numbers in the pattern arrays start at 1, so 0
 * can mark a site without an entry.
 */
#include "data/sequence.h"

#include <gtest/gtest.h>

#include "data/mutationmodel.h"
#include "data_test_util.h"

namespace {

// Two sequences of one locus, optionally with a weight file.
void compress(data_fixture &f, const std::string &a, const std::string &b,
              const std::string &weights = "", const std::string &categories = "") {
  // An empty string leaves the option unset. Otherwise the file is attached before the read, and
  // the test that asked for it closes it.
  if (!weights.empty()) {
    f.opt.weights = 1;
    f.d.weightfile = text_file(weights);
  }
  if (!categories.empty()) {
    f.opt.categories = 2;
    f.d.catfile = text_file(categories);
  }
  // The length of a is announced for both sequences, so b must be as long. Names are padded to ten
  // characters.
  f.read("s 1 1\n" + std::to_string(a.size()) + "\n2 pop\nind1      " + a + "\nind2      " + b +
         "\n");
  init_sequences_aliases(&f.w, &f.opt, &f.d, 0);
}

TEST(SitePatterns, IdenticalColumnsMerge) {
  data_fixture f;
  compress(f, "ACAGT", "ACAGA");
  const mutationmodel &m = f.w.mutationmodels[0];
  EXPECT_EQ(m.numpatterns, 4);
  // The columns are AA, CC, AA, GG, TA, so site 3 repeats site 1. alias lists the representative
  // sites 1, 2, 4, 5 first and the merged site last, with weight 0. ally sends site 3 to site 1;
  // location numbers the patterns, so site 4 is pattern 3.
  EXPECT_EQ(m.alias, (std::vector<long>{1, 2, 4, 5, 3}));
  EXPECT_EQ(m.aliasweight, (std::vector<double>{2, 1, 1, 1, 0}));
  EXPECT_EQ(m.location, (std::vector<long>{1, 2, 0, 3, 4}));
  EXPECT_EQ(m.ally, (std::vector<long>{1, 2, 1, 4, 5}));
  EXPECT_EQ(m.catlike.size(), 8u);
  EXPECT_EQ(f.w.sumtips, 2);
}

TEST(SitePatterns, WeightsFromFileAndZeroWeights) {
  data_fixture f;
  compress(f, "CAGAC", "CTGAC", "# weights\n12 101\n");
  const mutationmodel &m = f.w.mutationmodels[0];
  // The weights read are 1, 2, 1, 0, 1: the # line and the blank do not count as sites. Site 4 has
  // weight 0 and belongs to no pattern.
  EXPECT_EQ(m.numpatterns, 3);
  // Site 2 (weight 2), site 1 with site 5 merged (weight 2), site 3.
  EXPECT_EQ(m.aliasweight[0] + m.aliasweight[1] + m.aliasweight[2], 5);
  EXPECT_EQ(m.location[3], 0);
  EXPECT_EQ(m.ally[3], 0);
  EXPECT_EQ(m.ally[4], 1);
  std::fclose(f.d.weightfile);
}

TEST(SitePatterns, CategoriesKeepColumnsApartAndRateTableHasMeanOne) {
  data_fixture f;
  compress(f, "AAAA", "AAAA", "", "2 1.0 3.0 1212\n");
  mutationmodel &m = f.w.mutationmodels[0];
  EXPECT_EQ(m.numpatterns, 2);
  EXPECT_EQ(m.aliasweight[0], 2);
  EXPECT_EQ(m.numsitecats, 2);
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  init_tbl(&f.w, 0);
  ASSERT_EQ(m.ratetable.size(), 1u);
  ASSERT_EQ(m.ratetable[0].size(), 2u);
  // Two sites at rate 1 and two at rate 3 have mean 2, so the rates become 1/2 and 3/2.
  EXPECT_NEAR(m.ratetable[0][0][0], 0.5, 1e-12);
  EXPECT_NEAR(m.ratetable[0][1][0], 1.5, 1e-12);
  EXPECT_NEAR(m.ratetable[0][1][1], 1.5 * m.xi, 1e-12);
  std::fclose(f.d.catfile);
}

TEST(SitePatterns, AllWeightsZeroKeepOnePattern) {
  data_fixture f;
  compress(f, "ACG", "ACC", "000");
  EXPECT_EQ(f.w.mutationmodels[0].numpatterns, 1);
  EXPECT_EQ(f.w.mutationmodels[0].aliasweight[0], 0);
  std::fclose(f.d.weightfile);
}

TEST(SitePatternsDeathTest, BadWeightAndCategoryCharacters) {
  // EXPECT_EXIT matches its pattern against stderr, so the child process first sends stdout there.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        compress(f, "ACGTA", "ACGTA", "11#11");
      },
      ::testing::ExitedWithCode(1), "ERROR: Bad weight character: #");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        compress(f, "ACGT", "ACGT", "", "2 1.0 2.0 1231");
      },
      ::testing::ExitedWithCode(1), "BAD CATEGORY CHARACTER: 3 -- CATEGORIES ARE CURRENTLY 1-2");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        compress(f, "ACGT", "ACGT", "11");
      },
      ::testing::ExitedWithCode(1), "Bad weight character: the site-weight file ends");
}

TEST(SitePatterns, AllelicLocusIsOnePattern) {
  data_fixture f;
  f.read("a 1 1\n2 pop\nind1      AB\nind2      AA\n");
  init_sequences_aliases(&f.w, &f.opt, &f.d, 0);
  EXPECT_EQ(f.w.mutationmodels[0].numpatterns, 1);
  EXPECT_EQ(f.w.mutationmodels[0].aliasweight[0], 1);
}

TEST(SitePatterns, BaseFrequencyTable) {
  data_fixture f;
  compress(f, "ACGT", "ACGT");
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  FILE *out = std::tmpfile();
  print_seqfreqs(out, &f.w, &f.opt);
  EXPECT_EQ(file_text(out),
            "\nEmpirical Base Frequencies\n"
            "------------------------------------------------------------\n"
            "Locus     Sublocus  Nucleotide                        Model parameters/\n"
            "                    ------------------------------ \n"
            "                    A       C       G       T(U)\n"
            "----------------------------------------------------------------------\n"
            "   1         1      0.2500  0.2500  0.2500  0.2500\n");
  std::fclose(out);
}

}  // namespace
