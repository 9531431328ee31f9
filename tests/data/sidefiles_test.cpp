/*
 * Checks the files that accompany the sequence data: distances between populations, sampling
 * dates, site weights, site categories, and also the random choice of individuals. Most tests put
 * a temporary file and its option into a fixture, read a small data text and look at the derived
 * values in f.d; the weight and category readers are also called directly on a bare model. Faulty
 * input must end the process with status 1 and a message that names the place. The last test runs
 * the whole program to see the same error reach the user.
 */
#include "data/sidefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <string>

#include "common/death.h"
#include "common/program_run.h"
#include "data/subset.h"
#include "data_test_util.h"
#include "foundation/paramvector.h"

namespace {

// Two populations with three and two individuals at one locus of four sites. ind1 is a prefix of
// ind10, which lets the date tests tell whole-name lookup from prefix lookup.
const char *kTwoPopulations =
    "s 2 1\n4\n3 pop1\nind1      ACGT\nind10     ACGT\nind2      ACGA\n2 pop2\nx1        ACGT\n"
    "x2        ACGT\n";

TEST(GeoFile, WithoutTheOptionEveryWeightIsOne) {
  data_fixture f;
  f.read(kTwoPopulations);
  // Four entries form the 2 by 2 matrix of population pairs; weight 1 with logarithm 0 leaves a
  // migration rate unchanged.
  EXPECT_EQ(f.d.geo_weight, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(f.d.geo_logweight, (std::vector<double>{0, 0, 0, 0}));
}

TEST(GeoFile, DistancesBecomeWeightsAndTinyOnesAreRaised) {
  data_fixture f;
  f.opt.geo = 1;
  f.d.geofile = text_file("header line\nPop1       0.0 120.5\nPop2       5e-7 0.0\n");
  f.read(kTwoPopulations);
  EXPECT_DOUBLE_EQ(f.d.geodist[0][1], 120.5);
  // A weight is the reciprocal of the distance, stored at the index mm2m() gives for the pair. The
  // distance 5e-7 is positive but below the floor of 1e-6, so it counts as 1e-6 and gives 1e6; the
  // zeros on the diagonal are accepted.
  EXPECT_DOUBLE_EQ(f.d.geo_weight[mm2m(0, 1, 2)], 1 / 120.5);
  EXPECT_DOUBLE_EQ(f.d.geo_weight[mm2m(1, 0, 2)], 1e6);
  EXPECT_DOUBLE_EQ(f.d.geo_logweight[mm2m(1, 0, 2)], std::log(1e6));
  std::fclose(f.d.geofile);
}

// A distance of 0 (or below, or no number) between two populations would
// divide their migration rate by nothing: a user error naming the pair,
// before any genealogy is built.
TEST(GeoFile, ZeroOrNegativeDistanceIsAUserErrorNamingThePair) {
  // The messages are regular expressions, hence the escaped parentheses. Row and population
  // numbers start at 1, so the 0.0 in the first column of the second row is reported as
  // populations 2 and 1. A word such as "far" counts as distance 0.
  struct geo_case {
    const char *file;
    const char *message;
  } cases[] = {
      {"header line\nPop1       0.0 120.5\nPop2       0.0 0.0\n",
       "The geofile gives a distance of 0 between populations 2 and 1 \\(row 2\\): distances between different "
       "populations must be above 0, as they divide the migration rates"},
      {"header line\nPop1       0.0 -4\nPop2       4 0.0\n",
       "The geofile gives a distance of -4 between populations 1 and 2 \\(row 1\\)"},
      {"header line\nPop1       0.0 far\nPop2       4 0.0\n",
       "The geofile gives a distance of 0 between populations 1 and 2 \\(row 1\\)"},
  };
  for (const auto &c : cases) {
    data_fixture f;
    f.opt.geo = 1;
    f.d.geofile = text_file(c.file);
    EXPECT_DIES_WITH(f.read(kTwoPopulations), c.message) << c.file;
    std::fclose(f.d.geofile);
  }
}

TEST(DateFile, PlainFormAgesFromTheSmallestDate) {
  data_fixture f;
  f.opt.tipdate_file = 1;
  f.d.datefile = text_file("# dates\nheader\npop1\nind1      1990\nind10     2000\n# c\n"
                           "ind2      2005\npop2\nx1        1990\nx2        1995\n");
  f.read(kTwoPopulations);
  // Without the F header, ages count up from the smallest date: 1990 becomes 0, 2000 becomes 10
  // and 2005 becomes 15. maxsampledate keeps the largest date as it stood in the file. Lines
  // starting with # are skipped even between two records.
  EXPECT_DOUBLE_EQ(f.d.tipdates[0][0][0].date, 0.0);
  EXPECT_DOUBLE_EQ(f.d.tipdates[0][0][1].date, 10.0);
  EXPECT_DOUBLE_EQ(f.d.tipdates[0][0][2].date, 15.0);
  EXPECT_EQ(f.d.tipdates[0][0][1].name, "ind10");
  EXPECT_DOUBLE_EQ(f.d.maxsampledate, 2005.0);
  // Whole names: ind1 does not find the record of ind10.
  EXPECT_EQ(find_tipdate(&f.d, 0, 0, "ind1      "), &f.d.tipdates[0][0][0]);
  EXPECT_EQ(find_tipdate(&f.d, 0, 0, "ind10     "), &f.d.tipdates[0][0][1]);
  // Padding blanks do not matter, but a mere beginning of a name finds nothing and gives a null
  // pointer.
  EXPECT_EQ(find_tipdate(&f.d, 0, 0, "ind"), nullptr);
  std::fclose(f.d.datefile);
}

TEST(DateFile, CalendarFormMostRecentSampleIsAgeZero) {
  data_fixture f;
  f.opt.tipdate_file = 1;
  f.d.datefile = text_file("F\npop1\nind1      1990\nind10     2000\nind2      2005\npop2\n"
                           "x1        1990\nx2        1995\n");
  f.read(kTwoPopulations);
  // The header F turns the direction round: ages count back from the latest date over both
  // populations, so 1990 is 2005 - 1990 = 15 and 1995 in the second population is 10.
  EXPECT_DOUBLE_EQ(f.d.tipdates[0][0][0].date, 15.0);
  EXPECT_DOUBLE_EQ(f.d.tipdates[0][0][2].date, 0.0);
  EXPECT_DOUBLE_EQ(f.d.tipdates[1][0][1].date, 10.0);
  std::fclose(f.d.datefile);
}

TEST(DateFileDeathTest, ShortFilesAndMissingDatesStop) {
  // The first population announces three individuals, so a file with a single record runs out at
  // the second one. In the next case the record is there but holds a name alone.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        f.opt.tipdate_file = 1;
        f.d.datefile = text_file("header\npop1\nind1      1990\n");
        f.read(kTwoPopulations);
      },
      ::testing::ExitedWithCode(1), "ends before individual 2 of population 1");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        data_fixture f;
        f.opt.tipdate_file = 1;
        f.d.datefile = text_file("header\npop1\nind1\n");
        f.read(kTwoPopulations);
      },
      ::testing::ExitedWithCode(1), "Line 3 of the sampling-date file has no date");
}

// Two loci; the second holds one individual more than the first.
const char *kUnevenLoci =
    "s 1 2\n2 2\n1 2 pop1\nind1      AC\nind1      AC\nind12     AC\n";

TEST(DateFile, IndividualsBeyondTheFirstLocusGetTheirDates) {
  data_fixture f;
  f.opt.tipdate_file = 1;
  f.d.datefile = text_file("header\npop1\nind1      1990\nind12     2000\n");
  f.read(kUnevenLoci);
  // The date file has one block per population, not one per locus, so it must cover the locus with
  // the most individuals. ind12 occurs at the second locus alone and still gets 2000 - 1990 = 10.
  const tipdate *dated = find_tipdate(&f.d, 0, 1, "ind12     ");
  ASSERT_NE(dated, nullptr);
  EXPECT_DOUBLE_EQ(dated->date, 10.0);
  std::fclose(f.d.datefile);
}

// Every individual needs its own date, found by its whole name.
TEST(DateFileDeathTest, IndividualWithoutItsDateStops) {
  // In the second case the number of records is right, so the error can come from the name lookup
  // alone.
  const struct {
    const char *dates, *message;
  } cases[] = {
      // the first locus holds one individual, the second two
      {"header\npop1\nind1      1990\n", "ends before individual 2 of population 1"},
      // ind12 would take the date of ind1 by the beginning of its name
      {"header\npop1\nind1      1990\nind2      2000\n",
       "Individual ind12 of population 1 \\(locus 2\\) has no sampling date in the date file"},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          stdout_to_stderr();
          data_fixture f;
          f.opt.tipdate_file = 1;
          f.d.datefile = text_file(c.dates);
          f.read(kUnevenLoci);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.dates;
}

TEST(WeightFile, DigitsAndLetters) {
  mutationmodel m;
  // The weight vector must have its length before the call, as the reader is told the number of
  // sites.
  m.weight.assign(5, 0);
  data d;
  d.weightfile = text_file("#c\n1 1\n0 A z\n");
  inputweights(&m, &d, 5);
  // Digits stand for themselves and letters continue from A = 10 to Z = 35 in either case. Blanks
  // and line ends between the characters are skipped.
  EXPECT_EQ(m.weight, (std::vector<int16_t>{1, 1, 0, 10, 35}));
  std::fclose(d.weightfile);
}

TEST(CategoryFile, BlockPerSublocus) {
  mutationmodel m;
  m.category.assign(5, 0);
  data d;
  options opt{};
  init_options(&opt);
  // The layout is the number of categories, that many rates, then one category digit per site. The
  // number in the file also ends up in opt.categories.
  d.catfile = text_file("3 1.0 2.0 4.0 11232");
  inputcategs(0, 5, &m, &opt, &d);
  EXPECT_EQ(m.category, (std::vector<long>{1, 1, 2, 3, 2}));
  EXPECT_EQ(opt.categories, 3);
  EXPECT_EQ(m.sitecat_rates, (std::vector<double>{1.0, 2.0, 4.0}));
  std::fclose(d.catfile);
}

TEST(CategoryFileDeathTest, BadHeaderStops) {
  // A count of 0 is refused before any rate is read; a count of 3 with two rates is refused with
  // both numbers in the message.
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        mutationmodel m;
        m.category.assign(2, 0);
        data d;
        options opt{};
        d.catfile = text_file("0 11");
        inputcategs(0, 2, &m, &opt, &d);
      },
      ::testing::ExitedWithCode(1), "number of categories must be a whole number");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        mutationmodel m;
        m.category.assign(2, 0);
        data d;
        options opt{};
        d.catfile = text_file("3 1.0 2.0");
        inputcategs(0, 2, &m, &opt, &d);
      },
      ::testing::ExitedWithCode(1), "3 category rates are announced, only 2 were found");
}

TEST(RandomSubsets, SizeAndSeedDecideTheOrder) {
  struct subset_case {
    long size, seed;
    bool identity;
    // Size 0 means no subsampling, so all 10 individuals are used. Seed 0 keeps the file order and
    // takes the first 3. A size of 10 or 12 covers everyone, so nothing is shuffled and the number
    // used stays at 10.
    long used;
  } cases[] = {{0, -1, true, 10}, {3, 0, true, 3}, {10, -1, true, 10}, {12, -1, true, 10},
               {3, -1, false, 3}};
  for (const auto &c : cases) {
    data_fixture f;
    std::string text = "s 1 1\n2\n10 pop\n";
    for (int i = 0; i < 10; ++i) text += "ind" + std::to_string(i) + "      AC\n";
    f.opt.random_subset = c.size;
    f.opt.random_subset_seed = c.seed;
    f.read(text);
    std::vector<long> order = f.d.shuffled[0][0];
    std::vector<long> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    // Whatever the order, it must stay a permutation: no individual is lost or doubled.
    EXPECT_EQ(sorted, (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << c.size;
    // The last case makes no claim about the order, since a shuffle may produce any permutation,
    // the file order included.
    if (c.identity) {
      EXPECT_EQ(order, sorted) << c.size;
    }
    EXPECT_EQ(max_shuffled_individuals(&f.opt, &f.d, 0, 0), c.used) << c.size;
  }
}

}  // namespace

// The whole program with a geofile of zero distances, under 1 GB of address
// space: it used to raise them to 0.000001, multiply the migration rates a
// million times and grow the start genealogy until the kernel killed it.
TEST(GeoFile, ProgramWithZeroDistancesStopsWithTheReadError) {
  program_run::run_dir dir("infile.seq2pop", "geozero");
  {
    // The inner block closes the stream, which flushes the geofile to disk before the program
    // starts.
    std::ofstream geo(dir.file("geofile"));
    geo << "distances\nNorth      0.0 0.0\nSouth      0.0 0.0\n";
  }
  const std::string parm = std::string("################################################################\n") +
                           "# Parmfile for Tolvary\nmenu=NO\ninfile=infile\noutfile=outfile\n"
                           "pdf-outfile=outfile.pdf\nrandom-seed=OWN:77\nprint-tree=NONE\nburn-in=10\n"
                           "long-inc=5\nlong-sample=60\nheating=NO\ngeo=YES:geofile\nend\n";
  // Status 1 is the orderly error exit; a process killed for lack of memory would not return it.
  EXPECT_EQ(program_run::run_parmfile_limited(dir, parm, 1000000), 1);
  const std::string out = program_run::slurp(dir.file("stdout"));
  // This is a plain substring search, so the parentheses need no escape here. On failure the last
  // 600 characters of the output are shown.
  EXPECT_NE(out.find("ERROR: The geofile gives a distance of 0 between populations 1 and 2 (row 1)"),
            std::string::npos)
      << out.substr(out.size() > 600 ? out.size() - 600 : 0);
}
