/*
 * Checks the base frequencies and substitution constants derived from sequence data. A small data
 * file is built as text and read through data_fixture, then the frequency functions run on the
 * first mutation model. The expected values follow one pattern: count, raise zeros to a small
 * floor, and rescale so that the four sum to 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/mutationmodel.h"
#include "data_test_util.h"

namespace {

// One sublocus of `sites` per line: "name      SEQUENCE".
void read_one_locus(data_fixture &f, char type, const std::vector<std::string> &seqs) {
  // The number of sites is taken from the first sequence, so the others must have the same length.
  // Four name characters and six blanks fill the ten-character name field.
  std::string text = std::string(1, type) + " 1 1\n" + std::to_string(seqs[0].size()) + "\n" +
                     std::to_string(seqs.size()) + " pop\n";
  for (size_t i = 0; i < seqs.size(); ++i) text += "ind" + std::to_string(i) + "      " + seqs[i] + "\n";
  f.read(text);
}

TEST(BaseFrequencies, AmbiguityCodesCountFractionally) {
  data_fixture f;
  read_one_locus(f, 's', {"ACGT", "ACGN"});
  mutationmodel &m = f.w.mutationmodels[0];
  calc_seq_basefreq(&m, &f.opt, &f.d, 0, 0);
  // Eight letters are counted. N adds a quarter to each base, so A has 1 + 1 + 0.25 and T has 1 +
  // 0.25.
  EXPECT_NEAR(m.freqs[freqa], 2.25 / 8, 1e-12);
  EXPECT_NEAR(m.freqs[freqt], 1.25 / 8, 1e-12);
}

TEST(BaseFrequencies, MissingLettersIncludingOAreNotCounted) {
  data_fixture f;
  read_one_locus(f, 's', {"AO-?", "CO-?"});
  mutationmodel &m = f.w.mutationmodels[0];
  calc_seq_basefreq(&m, &f.opt, &f.d, 0, 0);
  // Just A and C remain, one half each. The two absent bases are raised to 1e-6, which brings the
  // sum to 1 + 2e-6.
  double raised = 1e-6 / (1 + 2e-6);
  EXPECT_NEAR(m.freqs[freqa], 0.5 / (1 + 2e-6), 1e-12);
  EXPECT_NEAR(m.freqs[freqg], raised, 1e-15);
}

TEST(BaseFrequencies, OnlyOneBaseAndAllMissing) {
  data_fixture f;
  read_one_locus(f, 's', {"AAAA", "AAAA"});
  mutationmodel &m = f.w.mutationmodels[0];
  calc_seq_basefreq(&m, &f.opt, &f.d, 0, 0);
  // Three absent bases are raised here, so the divisor is 1 + 3e-6.
  EXPECT_NEAR(m.freqs[freqa], 1 / (1 + 3e-6), 1e-12);
  EXPECT_NEAR(m.freqs[freqc], 1e-6 / (1 + 3e-6), 1e-15);
}

TEST(BaseFrequencies, AllSitesMissingGiveEqualFrequenciesAndAWarning) {
  data_fixture f;
  read_one_locus(f, 's', {"????", "----"});
  mutationmodel &m = f.w.mutationmodels[0];
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  // The repeated call is deliberate: it must not store the warning again.
  set_subloci_frequencies(&f.w, &f.opt, &f.d, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.freqs[i], 0.25);
  EXPECT_GT(m.fracchange_inv, 0.0);
  // Stored once, however often the frequencies are refreshed.
  size_t first = f.w.warningstore.find("all sites are missing");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(f.w.warningstore.find("all sites are missing", first + 1), std::string::npos);
}

TEST(BaseFrequencies, SnpFrequenciesAreRaisedAndRescaled) {
  data_fixture f;
  read_one_locus(f, 'n', {"ACAC", "CACA"});
  mutationmodel &m = f.w.mutationmodels[0];
  m.model = 0;
  set_subloci_basefrequencies_seq(&m, &f.opt, &f.d, 0, 0);
  // A and C are 0.5 / (1 + 2e-6), about 0.499999, after the first floor. G and T are then raised
  // to 0.001, and 0.999998 + 0.002 gives the divisor 1.001998.
  EXPECT_NEAR(m.freqs[freqa], 0.499999 / 1.001998, 1e-6);
  EXPECT_NEAR(m.freqs[freqg], 0.001 / 1.001998, 1e-6);
  // Hapmap data are treated alike and never keep zero frequencies.
  data_fixture h;
  h.read("h 1 1\n4 pop\n1234 A 6 G 4 10\n");
  mutationmodel &hm = h.w.mutationmodels[0];
  set_subloci_basefrequencies_seq(&hm, &h.opt, &h.d, 0, 0);
  EXPECT_GT(hm.freqs[freqc], 0.0);
  EXPECT_NEAR(hm.freqs[freqa] + hm.freqs[freqc] + hm.freqs[freqg] + hm.freqs[freqt], 1.0, 1e-12);
}

TEST(BaseFrequencies, OptionFrequenciesWithAZeroBecomeEqual) {
  data_fixture f;
  read_one_locus(f, 's', {"ACGT"});
  f.opt.freqs_from_data = 0;
  double given[4] = {0.3, 0.2, 0.0, 0.5};
  for (int i = 0; i < 4; ++i) f.opt.base_freqs[i] = given[i];
  mutationmodel &m = f.w.mutationmodels[0];
  set_subloci_basefrequencies_seq(&m, &f.opt, &f.d, 0, 0);
  // A single zero discards the other given values as well; it is not raised as a zero from the
  // data would be.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.freqs[i], 0.25);
}

TEST(SubstitutionConstants, Felsenstein84) {
  data_fixture f;
  read_one_locus(f, 's', {"ACGT"});
  mutationmodel &m = f.w.mutationmodels[0];
  m.model = 3;
  m.ttratio = 2.0;
  m.params = {3.0, 3.0, 1.0};
  set_subloci_basefrequencies_seq(&m, &f.opt, &f.d, 0, 0);
  // With equal frequencies and ratio 2, 2 * 0.25 - 0.125 = 0.375 stands against 0.25, and 0.375 /
  // 0.625 = 0.6.
  EXPECT_NEAR(m.xi, 0.6, 1e-9);
  EXPECT_NEAR(m.fracchange_inv, 1 / 0.6, 1e-9);
  EXPECT_NEAR(m.params[0], 1.5, 1e-9);
  EXPECT_EQ(m.params_final, 1);
  // A second start genealogy does not complete the parameters again.
  set_subloci_basefrequencies_seq(&m, &f.opt, &f.d, 0, 0);
  // params_final keeps the change from 3.0 to 1.5 from being applied to its own result.
  EXPECT_NEAR(m.params[0], 1.5, 1e-9);
  // A ratio that gives no transitions is replaced.
  m.ttratio = 0.4;
  set_subloci_basefrequencies_seq(&m, &f.opt, &f.d, 0, 0);
  EXPECT_EQ(m.xi, 0.00001);
  // Ratio 0.4 gives 0.4 * 0.25 - 0.125, which is negative. The ratio becomes 0.5, where that
  // difference is zero, and xi gets a tiny positive value.
  EXPECT_NEAR(m.ttratio, 0.5, 1e-9);
}

}  // namespace
