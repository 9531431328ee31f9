// The data-menu entries every data type shares, driven through the sequence
// screen (entries 13 to 18) and the allele screen (5 to 10).
#include <gtest/gtest.h>

#include <string>

#include "config/menu_screens.h"
#include "config_fixture.h"
#include "menu_session.h"

// An answer to entry 17 that begins with 0 is the rate itself, for one locus. Otherwise it is read
// as a number of loci, and the rates are asked for next.
TEST(DataMenuEntries, MutationRatePerYear) {
  options_holder one;
  // Entry 17 is not listed on the default screen, where tip dates are off, so the check of its
  // printed text needs this flag.
  one->tipdate_file = 1;
  const std::string out = data_session(one.get(), "17\n0.000000001\ny\n");
  EXPECT_EQ(one->mutationrate_per_year_count, 1);
  EXPECT_DOUBLE_EQ(one->mutationrate_per_year[0], 1e-9);
  EXPECT_NE(out.find(" 17   Mutation rate per locus and year                 0.000000001000\n"), std::string::npos);

  // 1e-9 does not begin with 0: it is a number of loci (1)
  options_holder count;
  const std::string asked = data_session(count.get(), "17\n1e-9\n0.5\ny\n");
  EXPECT_EQ(count->mutationrate_per_year_count, 1);
  EXPECT_DOUBLE_EQ(count->mutationrate_per_year[0], 0.5);
  EXPECT_EQ(occurrences(asked, " Give the mutation rate per year for each locus\n"), 1);

  struct row {
    const char *line;
    double values[3];
  };
  // A comma and a blank each end a number: in "1, 2, 3" the empty piece between them reads as 0,
  // which gives 1, 0, 2. A value beyond the count, the 7 here, is dropped.
  for (const row &r : {row{"1 2 3", {1, 2, 3}}, row{"1, 2, 3", {1, 0, 2}}, row{"4;5;6;7", {4, 5, 6}}}) {
    options_holder o;
    data_session(o.get(), std::string("17\n3\n") + r.line + "\ny\n");
    ASSERT_EQ(o->mutationrate_per_year_count, 3) << r.line;
    for (int i = 0; i < 3; ++i)
      EXPECT_DOUBLE_EQ(o->mutationrate_per_year[static_cast<size_t>(i)], r.values[i]) << r.line << i;
  }
}

TEST(DataMenuEntries, InheritanceScalarsOverSeveralLines) {
  options_holder o;
  const std::string out = data_session(o.get(), "13\n2\n0.25\n0.75\ny\n");
  EXPECT_EQ(o->inheritance_scalars_count, 2);
  EXPECT_DOUBLE_EQ(o->inheritance_scalars[0], 0.25);
  EXPECT_DOUBLE_EQ(o->inheritance_scalars[1], 0.75);
  // The prompt returns until every locus has its value; one value per line for two loci makes two
  // prompts.
  EXPECT_EQ(occurrences(out, " Give the inheritance scaler for each locus\n"), 2);
  EXPECT_NE(out.find(" 13   Inheritance scalar set                                      YES\n"), std::string::npos);
}

TEST(DataMenuEntries, CountsWithoutLociKeepTheLists) {
  options_holder o;
  o->inheritance_scalars.assign(2, 0.5);
  o->inheritance_scalars_count = 2;
  // A count of 0 or below asks for no values and must not empty a list that is already filled.
  data_session(o.get(), "13\n0\n17\n-2\ny\n");
  EXPECT_EQ(o->inheritance_scalars_count, 2);
  EXPECT_DOUBLE_EQ(o->inheritance_scalars[1], 0.5);
  EXPECT_EQ(o->mutationrate_per_year_count, 1);
  EXPECT_DOUBLE_EQ(o->mutationrate_per_year[0], 1.0);
}

TEST(DataMenuEntries, RandomSubsetAssignmentDatesAndGenerations) {
  options_holder o;
  o->datatype = 'a';
  // 12.7 is cut to 12, and the empty line after yes takes the default date file name.
  const std::string out = data_session(o.get(), "6\n12.7\n4711\n7\n8\nyes\n\n10\n25\ny\n");
  EXPECT_EQ(o->random_subset, 12);
  EXPECT_EQ(o->random_subset_seed, 4711);
  EXPECT_EQ(o->assign, 1);
  EXPECT_EQ(o->tipdate_file, 1);
  EXPECT_EQ(o->datefile_name, "datefile");
  EXPECT_DOUBLE_EQ(o->generation_per_year, 25.0);
  EXPECT_NE(out.find("  6   Pick random subset per population of individuals               12\n"), std::string::npos);
  EXPECT_NE(out.find("  7   Assign individuals [?name in data] to population            YES\n"), std::string::npos);
  EXPECT_NE(out.find(" 10   How many generations per year                         25.0000\n"), std::string::npos);

  // A subset answer that is not a number switches the subset off and asks for no seed, so the 8 is
  // read as the next entry. The empty answer there turns tip dates off.
  data_session(o.get(), "6\na\n8\n\ny\n");
  EXPECT_EQ(o->random_subset, 0);
  EXPECT_EQ(o->random_subset_seed, 0);
  EXPECT_EQ(o->tipdate_file, 0);
}

TEST(DataMenuEntries, CancelKeepsTheAnswer) {
  // A cancelled dialog leaves its C in the answer: the screen stays open and
  // nothing changes.
  options_holder o;
  const std::string out = data_session(o.get(), "18\nc\n14\nC\ny\n");
  EXPECT_DOUBLE_EQ(o->generation_per_year, 1.0);
  EXPECT_EQ(o->random_subset, 0);
  EXPECT_EQ(occurrences(out, "DATATYPE AND DATA SPECIFIC OPTIONS"), 3);
}
