// Tip data: one tip per kept gene copy, its likelihood block filled by data
// type, dropped missing alleles whose tip index is reused, repeat numbers
// outside the range treated as missing, and the random start genealogy
// with its expected node times.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/death.h"
#include "common/model_fixture.h"
#include "config/options.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "data/seqerror.h"
#include "genealogy_fixture.h"
#include "sampler/tipdata.h"

using genealogy_test::chain;

namespace {

// A data record of `pops` populations with the given gene copies per
// individual: words[pop][individual] = {copy 1, copy 2} at one sublocus.
struct small_data {
  data d;
  options opt{};
  // With sequence set, word 1 is split into one string per site and copy 2 is not filled.
  // Otherwise an individual given a single word gets "?" as its second copy.
  small_data(const std::vector<std::vector<std::vector<std::string>>>& words, bool sequence) {
    d.numpop = static_cast<long>(words.size());
    d.loci = 1;
    d.header_loci = 1;
    d.skiploci.assign(2, 0);
    d.yy.resize(d.numpop);
    d.numind.resize(d.numpop);
    // The counts start at zero; the tests read them back after makevalues has filled them in.
    d.numcopies.assign(d.numpop, std::vector<long>(1, 0));
    d.indnames.resize(d.numpop);
    for (long p = 0; p < d.numpop; ++p) {
      d.numind[p] = {static_cast<long>(words[p].size())};
      for (size_t i = 0; i < words[p].size(); ++i) {
        genecopies g;
        if (sequence) {
          for (char c : words[p][i][0]) g[0].push_back(std::string(1, c));
        } else {
          g[0] = {words[p][i][0]};
          g[1] = {words[p][i].size() > 1 ? words[p][i][1] : "?"};
        }
        d.yy[p].push_back({g});
        d.indnames[p].push_back({"ind" + std::to_string(p) + std::to_string(i)});
      }
    }
  }
};

// Gives the chain one locus with one sublocus, so locus 0 owns the models from index 0 up to, but
// not including, 1. It must run before makevalues, which works on the world's copy of the model
// and not on the caller's m.
void set_model(chain& c, const mutationmodel& m, char type) {
  c.w.mutationmodels = {m};
  c.w.firstsublocus = {0, 1};
  c.w.sublocicount = {1};
  c.w.wopt->datatype = type;
  c.w.wdata->skiploci.assign(2, 0);
}

}  // namespace

TEST(TipData, SequenceTipsGetTheirBasesByPattern) {
  small_data sd({{{"ACG"}, {"TTG"}}, {{"ANG"}}}, true);
  // The tip list is empty because makevalues creates the tips from the data record.
  chain c({1.0, 1.0}, {{0, 1}, {1, 0}}, {});
  mutationmodel m = testing_genealogy::sequence_model('s', 0, 3, 1);
  // The entries count sites from 1. In tip 0 (ACG) pattern 0 reads G and pattern 1 reads A; in tip
  // 2 (ANG) pattern 2 reads site 2, the N.
  m.alias = {3, 1, 2};  // pattern 0 is site 3, ...
  set_model(c, m, 's');
  c.w.nodep.assign(8, nullptr);
  makevalues(&c.w, &sd.opt, &sd.d, 0);
  ASSERT_EQ(c.w.sumtips, 3);
  // Tips are numbered through population 0 first, so its two individuals take 0 and 1 and the next
  // population starts at 2.
  EXPECT_EQ(c.w.nodep[2]->pop, 1);
  EXPECT_EQ(c.w.nodep[0]->name, "ind00");
  double g[4], a[4], n[4];
  const double none[4] = {0, 0, 0, 0};
  // The expected blocks come from the same function with zero error rates, so the values can be
  // compared exactly.
  set_nucleotide(g, 'G', none);
  set_nucleotide(a, 'A', none);
  set_nucleotide(n, 'N', none);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(c.w.nodep[0]->x[0][0 * 4 + s], g[s]);  // pattern 0 = site 3
    EXPECT_EQ(c.w.nodep[0]->x[0][1 * 4 + s], a[s]);  // pattern 1 = site 1
    EXPECT_EQ(c.w.nodep[2]->x[0][2 * 4 + s], n[s]);  // ambiguity code
  }
  EXPECT_EQ(sd.d.numcopies[0][0], 2);
  EXPECT_EQ(sd.d.numcopies[1][0], 1);
}

TEST(TipData, DroppedAllelesFreeTheirTipIndex) {
  // individual 1: 12 and ?, individual 2: 13 and 12; population 1: ? and ?
  small_data sd({{{"12", "?"}, {"13", "12"}}, {{"?", "?"}}}, false);
  // An allele's state is its position in this list: 12 is state 0 and 13 is state 1.
  sd.d.allele_names = {{"12", "13"}};
  struct row {
    int include_unknown;
    long tips;
    const char* second_name;
  };
  // Without the unknown copies 12, 13 and 12 remain, three tips; with them all six copies become
  // tips and the "?" of individual 1 keeps index 1.
  const row rows[] = {{0, 3, "A!13"}, {1, 6, "A!?"}};
  for (const row& r : rows) {
    chain c({1.0, 1.0}, {{0, 1}, {1, 0}}, {});
    set_model(c, testing_genealogy::allele_model('a', 3), 'a');
    sd.opt.include_unknown = r.include_unknown;
    c.w.nodep.assign(12, nullptr);
    makevalues(&c.w, &sd.opt, &sd.d, 0);
    ASSERT_EQ(c.w.sumtips, r.tips);
    EXPECT_EQ(c.w.nodep[0]->name, "A!12");
    EXPECT_EQ(c.w.nodep[1]->name, r.second_name);
    EXPECT_EQ(c.w.nodep[1]->number, 1);
    if (!r.include_unknown) {
      // the reused index now holds the second individual's first copy
      EXPECT_EQ(c.w.nodep[1]->x[0][1], 1.0);
      EXPECT_EQ(c.w.nodep[1]->x[0][0], 0.0);
      // The three tips fill slots 0 to 2, and a dropped copy leaves no node behind.
      EXPECT_EQ(c.w.nodep[3], nullptr);
      EXPECT_EQ(sd.d.numcopies[1][0], 0);
    } else {
      // Population 0 has four copies, so the two unknown ones of population 1 are tips 4 and 5.
      EXPECT_EQ(c.w.nodep[5]->pop, 1);
    }
  }
}

TEST(TipData, RepeatNumbersOutsideTheRangeAreMissing) {
  // repeat numbers 10..14 (smallest 10): 12 sets state 2; "x" and "99" are
  // no states of the sublocus
  small_data sd({{{"10", "12"}, {"14", "x"}, {"99", "11"}}}, false);
  chain c({1.0}, {{0}}, {});
  set_model(c, testing_genealogy::allele_model('m', 5), 'm');
  c.w.nodep.assign(12, nullptr);
  makevalues(&c.w, &sd.opt, &sd.d, 0);
  // Six copies less "x" and "99" leave 10, 12, 14 and 11, in that order, as tips 0 to 3.
  ASSERT_EQ(c.w.sumtips, 4);
  EXPECT_EQ(c.w.nodep[1]->x[0][2], 1.0);
  EXPECT_EQ(c.w.nodep[1]->name, "A!12");
  EXPECT_EQ(c.w.nodep[3]->name, "A!11");
  long lo, hi;
  // The search reads the data's own repeat numbers, not the sublocus range: 99 counts as the
  // largest although it made no tip, while "x" is passed over.
  find_minmax_msat_allele(&c.w, &sd.d, 0, &lo, &hi);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 99);
}

TEST(TipData, LocusWithoutGeneCopiesIsSkipped) {
  small_data sd({{{"?", "?"}}}, false);
  sd.d.allele_names = {{"12"}};
  chain c({1.0}, {{0}}, {});
  set_model(c, testing_genealogy::allele_model('a', 2), 'a');
  c.w.nodep.assign(4, nullptr);
  // A locus with no tips left does not end the run; it is marked as skipped in the data record and
  // in the world's own data.
  makevalues(&c.w, &sd.opt, &sd.d, 0);
  EXPECT_EQ(c.w.sumtips, 0);
  EXPECT_EQ(sd.d.skiploci[0], 1);
  EXPECT_EQ(c.w.wdata->skiploci[0], 1);
}

TEST(StartGenealogy, ExpectedTimesOfTwoTips) {
  chain c({0.01}, {{0}}, {0, 0});
  c.build();
  fix_times(&c.w, nullptr);
  // Two lineages wait Theta / (k(k-1)) = 0.01 / (2 * 1) = 0.005 on average. The root is placed
  // 10000 above the MRCA.
  EXPECT_NEAR(c.mrca()->tyme, 0.005, 1e-12);
  EXPECT_NEAR(c.w.root->tyme, 10000.005, 1e-9);
  std::string why;
  EXPECT_TRUE(check_timelist(*c.w.treetimes, &why)) << why;
}

TEST(StartGenealogy, DatedTipsStartTheClockAtTheOldestTip) {
  chain c({0.5, 0.5}, {{0, 2.0}, {2.0, 0}}, {0, 0, 1, 1});
  // Four tips need three interior nodes, which take indices 4 to 6.
  c.w.nodep.assign(8, nullptr);
  const double ages[] = {0.0, 0.3, 0.0, 1.2};
  for (long j = 0; j < 4; ++j) {
    c.w.nodep[j] = allocate_tip_node(j, c.tips[j], 2, "t");
    // The ages must be set before the genealogy is built, since its events are placed above them.
    c.w.nodep[j]->tyme = ages[j];
  }
  random_start_genealogy(&c.w, 4);
  traverse_check(c.mrca());
  // This replaces the random times by expected ones, so the order of parents and children is
  // checked again afterwards.
  fix_times(&c.w, nullptr);
  traverse_check(c.mrca());
  std::string why;
  EXPECT_TRUE(check_timelist(*c.w.treetimes, &why)) << why;
  // No lineages join before the oldest tip, at 1.2, has entered.
  for (long j = 4; j < 7; ++j) EXPECT_GT(c.w.nodep[j]->tyme, 1.2);
}

TEST(StartGenealogy, IsolatedPopulationsAreAUserError) {
  // Each population holds one lineage and both migration rates are 0, so neither a coalescence nor
  // a migration can ever happen.
  chain c({1.0, 1.0}, {{0, 0}, {0, 0}}, {0, 1});
  EXPECT_DIES_WITH(c.build(), "cannot join the populations");
}

TEST(TipData, TotalSnpSitesWeighTheInvariantColumns) {
  small_data sd({{{"AC"}, {"GT"}}}, true);
  // The data hold 2 of the 102 sites, which leaves 100 invariant ones.
  sd.opt.total_sites = 102;
  chain c({1.0}, {{0}}, {});
  mutationmodel m = testing_genealogy::sequence_model('n', 0, 2, 1);
  m.alias = {1, 2};
  set_model(c, m, 'n');
  c.w.nodep.assign(4, nullptr);
  makevalues(&c.w, &sd.opt, &sd.d, 0);
  const mutationmodel& mm = c.w.mutationmodels[0];
  // frequencies 0.3, 0.2, 0.2, 0.3 times the 100 sites that did not vary
  EXPECT_NEAR(mm.aliasweight[2], 30.0, 1e-9);
  EXPECT_NEAR(mm.aliasweight[3], 20.0, 1e-9);
  EXPECT_NEAR(mm.aliasweight[5], 30.0, 1e-9);
  // Once the invariant columns are weighted, the data are handled as plain sequences.
  EXPECT_EQ(c.w.wopt->datatype, 's');
}

TEST(TipData, SequencingErrorRatesEnterTheTips) {
  // Fixed rates of the sublocus, or while they are estimated the chain's
  // current rates of the locus (with the letters kept for the update).
  const struct {
    int estimate;
    // In the estimated case these differ from the current rate, so a tip filled from the wrong
    // source would show.
    double fixed[4];
    double current;  // the chain's one rate when estimated
    double expect[4];
  } rows[] = {
      {0, {0.01, 0.02, 0.03, 0.04}, 0.0, {0.01, 0.02, 0.03, 0.04}},
      {1, {0.0001, 0.0001, 0.0001, 0.0001}, 0.02, {0.02, 0.02, 0.02, 0.02}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.estimate);
    small_data sd({{{"ACG"}, {"TTG"}}}, true);
    chain c({1.0}, {{0}}, {});
    mutationmodel m = testing_genealogy::sequence_model('s', 0, 3, 1);
    m.alias = {1, 2, 3};
    m.seqerror_estimate = row.estimate;
    for (int b = 0; b < 4; ++b) m.seqerror[b] = row.fixed[b];
    set_model(c, m, 's');
    if (row.estimate) {
      // With one rate for all bases, the first entry stands for all four.
      sd.opt.seqerror_one_rate = 1;
      sd.opt.seqerror_rates[0] = row.current;
      c.w.has_estimateseqerror = 1;
      // The chain's current rates must be in place before makevalues, which fills the tips from
      // them.
      fill_world_seqerror(&c.w, &sd.opt);
    }
    c.w.nodep.assign(4, nullptr);
    makevalues(&c.w, &sd.opt, &sd.d, 0);
    ASSERT_EQ(c.w.sumtips, 2);
    double t[4];
    set_nucleotide(t, 'T', row.expect);
    // Tip 1 is TTG and the patterns follow the site order here, so pattern 0 is its first T.
    for (int s = 0; s < 4; ++s) EXPECT_NEAR(c.w.nodep[1]->x[0][0 * 4 + s], t[s], 1e-15);
    // The letters are kept only while the rates are estimated, because a new rate means filling
    // the tip's block again from them.
    EXPECT_EQ(c.w.nodep[1]->bases.empty(), row.estimate == 0);
    if (row.estimate) {
      EXPECT_EQ(c.w.nodep[1]->bases[0], "TTG");
    }
  }
}
