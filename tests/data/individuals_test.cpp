#include "data/individuals.h"

#include <gtest/gtest.h>

#include "data/mutationmodel.h"
#include "data_test_util.h"
#include "sampler/tree.h"

namespace {

TEST(HaplotypingList, EntriesAndNames) {
  data_fixture f;
  f.d.header_loci = 2;
  insert_individual_inlist("ind1: 11 1", &f.d, &f.opt);
  insert_individual_inlist("  : 1", &f.d, &f.opt);
  ASSERT_EQ(f.d.haplist_count, 2);
  EXPECT_EQ(f.d.haplist[0].name, "ind1");
  EXPECT_EQ(f.d.haplist[0].states[0], "11");
  EXPECT_EQ(f.d.haplist[0].states[1], "1");
  EXPECT_EQ(f.d.haplist[1].name, "NONAME");
}

// Names match whole, in the form the tips carry them (padding of the name
// field dropped, inner blanks as '_'); one name inside another is no match.
TEST(HaplotypingList, NamesMatchWhole) {
  const struct {
    const char *a, *b;
    bool match;
  } cases[] = {
      {"ind1", "ind1", true},
      {"ind1      ", "ind1", true},
      {"ind 1     ", "ind_1", true},
      {"ind1", "ind12", false},
      {"ind12", "ind1", false},
      {"ind1", "xind1y", false},
      {"ind1", "ind2", false},
  };
  for (const auto &c : cases) EXPECT_EQ(individual_names_match(c.a, c.b), c.match) << c.a << "|" << c.b;
}

TEST(HaplotypingListDeathTest, SameNameTwiceIsRefused) {
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        f.d.header_loci = 1;
        insert_individual_inlist("ind1: 1", &f.d, &f.opt);
        insert_individual_inlist("ind1 : 1", &f.d, &f.opt);
      },
      ::testing::ExitedWithCode(1), "identical individual is twice in the haplotyping list");
}

// ind12 contains ind1: its lines must get a record of their own, with and
// without a haplotyping list.
TEST(Individuals, NameContainingAnotherIsItsOwnIndividual) {
  const char *body =
      "4 pop\n"
      "ind1:a    AC\n"
      "ind1:b    AA\n"
      "ind12:a   CC\n"
      "ind12:b   CG\n";
  for (const std::string list : {"", "#% ind1: 1\n#% ind12: 1\n"}) {
    data_fixture f;
    f.opt.haplotyping = 1;
    f.read("s 1 1\n(s2)\n" + list + body);
    ASSERT_EQ(f.d.individual_count[0], 2) << list;
    EXPECT_EQ(f.d.individuals[0][0].name, "ind1");
    EXPECT_EQ(f.d.individuals[0][0].lines, (std::array<long, 2>{0, 1}));
    EXPECT_EQ(f.d.individuals[0][1].name, "ind12");
    EXPECT_EQ(f.d.individuals[0][1].lines, (std::array<long, 2>{2, 3}));
  }
}

// Mixed-form file: one locus of two subloci; ind1 and ind2 are listed, ind1
// differs between its copies at both subloci, ind2 at none.
const char *kPhased =
    "s 1 2\n(s2 s2)\n#% ind1: 11\n#% ind2: 1\n4 pop\n"
    "ind1:a    AC GT\n"
    "ind1:b    AA GA\n"
    "ind2:a    CC CC\n"
    "ind2:b    CC CC\n";

// Tips whose likelihood vectors are the base letters of the two subloci.
std::vector<nodelet> make_tips(const data &d) {
  std::vector<nodelet> tips(4);
  for (long i = 0; i < 4; ++i) {
    tips[i].indname = d.indnames[0][i][0];
    tips[i].x.assign(2, {});
    for (int s = 0; s < 2; ++s)
      for (const auto &site : d.yy[0][i][s][0]) tips[i].x[s].push_back((double)site[0]);
  }
  return tips;
}

TEST(Individuals, RegisteredLinkedCheckedAndCleaned) {
  data_fixture f;
  f.opt.haplotyping = 1;
  f.read(kPhased);
  ASSERT_EQ(f.d.individual_count[0], 2);
  EXPECT_EQ(f.d.individuals[0][0].name, "ind1");
  EXPECT_EQ(f.d.individuals[0][0].lines[0], 0);
  EXPECT_EQ(f.d.individuals[0][0].lines[1], 1);
  for (auto &m : f.w.mutationmodels) {
    m.numpatterns = 2;
    m.numcategs = 1;
    m.charsite = 0;  // compare the first numpatterns values
  }
  f.wd.haplotyping = 1;
  copy_individuals_from_data(&f.d, &f.wd, 0);
  reset_ID_nodelist(0, &f.w);
  std::vector<nodelet> tips = make_tips(f.d);
  for (auto &tip : tips) link_individual_node(tip.indname, &tip, 0, &f.w);
  ASSERT_EQ(f.wd.numindividuals, 2);
  EXPECT_EQ(f.wd.individuals[0].nodep_count, 2u);
  EXPECT_EQ(f.wd.individuals[0].phase, (std::vector<int>{0, 0, 1, 1}));
  for (auto &tip : tips) check_individual_node(tip.indname, 0, &f.w);
  EXPECT_EQ(f.wd.individuals[0].swappable_count, 2);
  EXPECT_EQ(f.wd.individuals[1].swappable_count, 0);
  set_individuals_request_haplotyping(&f.w, &f.d, 0);
  EXPECT_EQ(f.wd.individuals[0].request, 1);
  EXPECT_EQ(f.wd.individuals[0].swappable, (std::vector<int>{1, 1}));
  cleanup_individual_nodes(0, &f.w);
  // ind2's copies are identical everywhere: it is removed.
  EXPECT_EQ(f.wd.numindividuals, 1);
  EXPECT_EQ(f.wd.individuals[0].name, "ind1");
  EXPECT_EQ(f.wd.haplotyping, 1);
  free_world_individuals(&f.wd);
}

}  // namespace
