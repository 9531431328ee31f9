// Banner, title block and the options echo as the user reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/prior.h"
#include "common/file_text.h"
#include "config/custom_migration.h"
#include "config/options.h"
#include "config/report.h"
#include "config_fixture.h"
#include "data/data.h"
#include "foundation/version.h"
#include "sampler/speciate.h"
#include "sampler/world.h"

namespace {

// The start time is the only part that changes from run to run.
std::string without_time(std::string text) {
  // Only the text between the first marker and the end of its line is replaced, so blanks that
  // belong to the time vanish with it. A text without the marker, such as that of a silent run,
  // comes back as it was.
  const std::string marker = "Program started at ";
  const size_t at = text.find(marker);
  if (at != std::string::npos) {
    const size_t from = at + marker.size();
    // If no newline follows, find gives npos and the huge length is cut off by replace at the end
    // of the string, so the last line needs no special case.
    text.replace(from, text.find('\n', from) - from, "TIME");
  }
  return text;
}

// The array has static storage because the global generator is pointed at it and keeps that
// address after a fixture is gone.
char generator_text[80] = "Pseudo-random number generator: Mersenne-Twister";

// A cold chain after its set-up: `numpop` model populations from a data file
// of the same populations, one prior record per parameter place (default
// records of each type), every parameter free unless `fixed` marks it.
struct echo_fixture {
  // These members are destroyed in reverse order, so the world goes before the options, data and
  // Bayes records that it points to or is printed with.
  options_holder o;
  data d;
  worldoptions wopt;
  bayes b;
  world w;
  // The echo is collected in a temporary file that this fixture owns and its destructor closes.
  FILE *out = std::tmpfile();

  // The order of the steps matters: the sizes and the optional matrix must be in place before
  // fillup_custm, and the priors come last because expand_priors reads numpop and the custm2
  // symbols.
  echo_fixture(long numpop, long loci, const char *matrix = nullptr) {
    generator = generator_text;
    w.wopt = &wopt;
    w.bayes = &b;
    w.numpop = numpop;
    // numpop2 counts the places of the full matrix, Thetas included: 3 populations give 9.
    w.numpop2 = numpop * numpop;
    w.loci = loci;
    d.numpop = numpop;
    d.loci = loci;
    for (long i = 0; i < numpop; ++i)
      d.popnames.push_back("pop" + std::to_string(i + 1));
    if (matrix != nullptr)
      read_custom_migration(nullptr, o.get(), matrix);
    // This call fills wopt.custm2, which expand_priors indexes by parameter place. Without it the
    // lookup there would run on an empty string.
    fillup_custm(0, &w, o.get());
    // Tuning and its target show up in the heading of the prior table as "acceptance frequence
    // 0.440000".
    wopt.autotune = 1;
    wopt.autotune_acceptance = 0.44;
    // The seed method and value are fixed so that the echo reads "(from parmfile)" with 12345 on
    // each run.
    o->seed_method = 2;
    o->seed_used = 12345;
    o->menu = 0;
    expand_priors();
  }
  ~echo_fixture() { std::fclose(out); }

  // They are copied before the option list is first rebuilt, since expand_priors replaces that
  // list with one record per place. The index is the prior type constant, so the options must list
  // their defaults in that order.
  std::vector<prior> defaults;  // the option defaults, one per parameter type

  // Turns one default per type into one record per place: Thetas first, then migration rates, then
  // the rate modifier if it is on. With n = 3 these are places 0 to 2, 3 to 8 and 9. It can be
  // called again after a change of rate_on, because it starts from the saved defaults and clears
  // both lists.
  void expand_priors() {
    if (defaults.empty())
      for (const auto &p : o->priors)
        defaults.push_back(*p);
    o->priors.clear();
    b.map.clear();
    const long n = w.numpop;
    // The rate modifier adds one place behind the n * n matrix places, so 3 populations give 9
    // records without it and 10 with it.
    const long total = n * n + (b.rate_on ? 1 : 0);
    for (long i = 0; i < total; ++i) {
      const int type = i < n ? THETAPRIOR : i < n * n ? MIGPRIOR : RATEPRIOR;
      prior *p = insert_option_prior(o.get(), nullptr);
      *p = defaults[static_cast<size_t>(type)];
      // The copied default still carries the link of the list that was cleared above. It is
      // dropped here, and the real links are set once all records exist.
      p->next = nullptr;
      // custm2 has no symbol of its own for the rate modifier in this lookup, so the index is held
      // at the last matrix place: with n = 3, place 9 reads symbol 8.
      const char c = wopt.custm2[static_cast<size_t>(std::min(i, n * n - 1))];
      // A map entry pairs a place with the place that holds its value, here itself, or with
      // BAYES_FIXED for a '0' symbol. Fixed places keep their prior record but get no row in the
      // prior table.
      b.map.push_back({i, c == '0' ? BAYES_FIXED : i});
    }
    // Code that walks the records through next needs the same order as the vector. Writing the
    // bound as i + 1 < size avoids the unsigned wrap of size - 1 on an empty list, and the last
    // record keeps its null link.
    for (size_t i = 0; i + 1 < o->priors.size(); ++i)
      o->priors[i]->next = o->priors[i + 1].get();
  }

  // The text gathers in the one temporary file, so a fixture is meant for a single echo; tests
  // that compare several settings build a new fixture for each.
  std::string echo() {
    print_options(out, &w, o.get(), &d);
    return file_text(out);
  }
};

// The part of the echo after the prior table that a default run of one
// population with one locus of DNA sequences prints.
const char *const default_tail =
    "Datatype: DNA sequence data\n"
    "\n"
    "Inheritance scalers in use for Thetas (specified scalars=1)\n"
    "1.00 \n"
    "[Each Theta uses the (true) inheritance scalar of the first locus as a reference]\n"
    "\n"
    "\n"
    "Pseudo-random number generator: Mersenne-Twister                                \n"
    "Random number seed (from parmfile)                12345\n"
    "\n"
    "Start parameters:\n"
    "   First genealogy was started using a UPGMA-tree\n"
    "   Start parameter values were generated\n"
    "Connection matrix:\n"
    "m = average (average over a group of Thetas or M,\n"
    "s = symmetric migration M, S = symmetric 4Nm,\n"
    "0 = zero, and not estimated,\n"
    "* = migration free to vary, Thetas are on diagonal\n"
    "d = row population split off column population\n"
    "D = split and then migration\n"
    "   1 pop1           * \n"
    "\n"
    "\n"
    "\n"
    "Mutation rate is constant \n"
    "\n"
    "Markov chain settings:\n"
    "   Long chains (long-chains):                              1\n"
    "      Steps sampled (long-inc*samples):               500000\n"
    "      Steps recorded (long-sample):                     5000\n"
    "   Burn-in per replicate (samples*inc):              1000000\n"
    "\n"
    "Print options:\n"
    "   Data file:                                         infile\n"
    "   Haplotyping is turned on:                              NO\n"
    "   Output file (ASCII text):                         outfile\n"
    "   Output file (PDF):                            outfile.pdf\n"
    "   Print data:                                            No\n"
    "   Print genealogies:                                     No\n";

}  // namespace

// The menu is off here, so the banner appears on the strength of the default progress setting; the
// next test turns both off and expects no output.
TEST(Banner, GoldenText) {
  options_holder o;
  o->menu = 0;
  FILE *f = std::tmpfile();
  print_menu_title(f, o.get());
  EXPECT_EQ(without_time(file_text(f)),
            " ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n"
            " +                                                                +\n"
            " +   POPULATION SIZE, MIGRATION, DIVERGENCE, ASSIGNMENT, HISTORY  +\n"
            " +   Bayesian inference using the structured coalescent           +\n"
            " +                                                                +\n"
            " ++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++\n"
            "  PDF output enabled [Letter-size]\n"
            "  Version " TOLVARY_VERSION "   [" TOLVARY_VERSION_DATE "]\n"
            "  Program started at TIME\n"
            "\n\n");
  // the time itself comes with two leading blanks of its own
  EXPECT_NE(file_text(f).find("  Program started at   "), std::string::npos);
  std::fclose(f);
}

TEST(Banner, SilentWithMenuAndProgressOff) {
  options_holder o;
  o->menu = 0;
  o->progress = 0;
  FILE *f = std::tmpfile();
  print_menu_title(f, o.get());
  EXPECT_EQ(file_text(f), "");
  std::fclose(f);
}

// The rules are as wide as the longer of the title and the 45 characters of the program heading:
// "Frogs!" is padded to 45, while 60 letters stretch each rule to 60. An empty title drops its own
// line together with one rule.
TEST(Title, RulesFollowTheTitleLengthAndTheFinishLineIsReserved) {
  struct {
    std::string title;
    std::string expected;
  } const cases[] = {
      {"",
       "  =============================================\n"
       "  MIGRATION RATE AND POPULATION SIZE ESTIMATION\n"
       "  using Markov Chain Monte Carlo simulation\n"
       "  =============================================\n"
       "  Version " TOLVARY_VERSION "\n"
       "\n"
       "  Program started at TIME\n" +
           std::string(51, ' ') + "\n\n\n"},
      {"Frogs!",
       "  =============================================\n"
       "  Frogs!                                       \n"
       "  =============================================\n"
       "  MIGRATION RATE AND POPULATION SIZE ESTIMATION\n"
       "  using Markov Chain Monte Carlo simulation\n"
       "  =============================================\n"
       "  Version " TOLVARY_VERSION "\n"
       "\n"
       "  Program started at TIME\n" +
           std::string(51, ' ') + "\n\n\n"},
      {std::string(60, 'T'),
       "  " + std::string(60, '=') + "\n  " + std::string(60, 'T') + "\n  " + std::string(60, '=') +
           "\n"
           "  MIGRATION RATE AND POPULATION SIZE ESTIMATION\n"
           "  using Markov Chain Monte Carlo simulation\n"
           "  " +
           std::string(60, '=') +
           "\n"
           "  Version " TOLVARY_VERSION "\n"
           "\n"
           "  Program started at TIME\n" +
           std::string(51, ' ') + "\n\n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    options_holder o;
    o->title = c.title;
    worldoptions wopt;
    world w;
    w.wopt = &wopt;
    w.outfile = std::tmpfile();
    // The returned value is the file offset of the blank line kept for the finishing time, which a
    // later step of a run can seek to.
    const long position = print_title(&w, o.get());
    const std::string text = file_text(w.outfile);
    EXPECT_EQ(without_time(text), c.expected);
    // This has to stop the test on failure: a position of -1 cast to size_t would make the substr
    // calls below throw.
    ASSERT_GT(position, 0);
    // The offset must point at the first of the 51 blanks, with nothing but the closing newlines
    // behind them.
    EXPECT_EQ(text.substr(static_cast<size_t>(position)), std::string(51, ' ') + "\n\n\n");
    // the finishing time written there leaves the rest of the report as it was
    std::fseek(w.outfile, position, SEEK_SET);
    // This text has 45 characters, so it fits into the 51 reserved blanks and leaves 6 of them.
    // Anything longer than 51 would overwrite the newlines and then the report body.
    std::fputs("         finished at Sun Jan  3 10:00:00 2027", w.outfile);
    // Back to the end first, or the next write would land inside the reserved line right behind
    // the finishing time.
    std::fseek(w.outfile, 0, SEEK_END);
    std::fputs("rest\n", w.outfile);
    const std::string after = file_text(w.outfile);
    // Six blanks remain after the time, the three newlines are untouched and the later text
    // follows them.
    EXPECT_EQ(after.substr(static_cast<size_t>(position)),
              "         finished at Sun Jan  3 10:00:00 2027      \n\n\nrest\n");
    std::fclose(w.outfile);
  }
}

TEST(Title, NothingInSimulationMode) {
  options_holder o;
  worldoptions wopt;
  wopt.simulation = 1;
  world w;
  w.wopt = &wopt;
  w.outfile = std::tmpfile();
  // The value -1 cannot be a file offset, so a caller can tell that no line was reserved.
  EXPECT_EQ(print_title(&w, o.get()), -1);
  EXPECT_EQ(file_text(w.outfile), "");
  std::fclose(w.outfile);
}

// The one test that compares the echo from its first to its last character; the others look for
// extracts. With one population there are no migration rates, so neither the proposal table nor
// the prior table has a migration row.
TEST(OptionsEcho, OnePopulation) {
  echo_fixture f(1, 1);
  const std::string expected =
      std::string("Options in use:\n"
                  "---------------\n"
                  "\n"
                  "Analysis strategy is BAYESIAN INFERENCE\n"
                  "\n"
                  "Proposal distribution:\n"
                  "Parameter group          Proposal type\n"
                  "-----------------------  -------------------\n"
                  "Population size (Theta)  Metropolis sampling\n"
                  "\n"
                  "\n"
                  "Prior distribution (Proposal-delta will be tuned to acceptance frequence 0.440000):\n"
                  "Parameter group            Prior type   Minimum    Mean(*)    Maximum    Delta\n"
                  "-------------------------  ------------ ---------- ---------- ---------- ----------\n"
                  "Population size (Theta_1)      Uniform     1e-10   0.010000   0.100000   0.010000 \n"
                  "\n"
                  "\n"
                  "\n") +
      default_tail;
  EXPECT_EQ(f.echo(), expected);
}

// The echo names the histogram and sample files only when the run writes
// them and keeps them.
TEST(OptionsEcho, NamesOnlyTheFilesThatAreWritten) {
  // The first three values are option flags and the last two say whether each line is expected in
  // the echo.
  struct files_case {
    int bayes_file, bayes_allfile, temp;
    bool histogram_line, samples_line;
  };
  const files_case cases[] = {
      {0, 0, 0, false, false},
      {1, 0, 0, true, false},
      {0, 1, 0, false, true},
      {1, 1, 1, true, false},  // a TEMP bayesallfile is removed after the run
  };
  for (const files_case &c : cases) {
    echo_fixture f(1, 1);
    f.o->bayes_file = c.bayes_file;
    f.o->bayes_allfile = c.bayes_allfile;
    f.o->bayesallfile_temp = c.temp;
    const std::string text = f.echo();
    // The search result is compared with the expected flag, so a line that appears when it should
    // not fails just like a missing one.
    EXPECT_EQ(text.find("   Posterior distribution:                         bayesfile\n") != std::string::npos,
              c.histogram_line)
        << c.bayes_file << c.bayes_allfile << c.temp;
    EXPECT_EQ(text.find("   All values of Post.Dist:") != std::string::npos, c.samples_line)
        << c.bayes_file << c.bayes_allfile << c.temp;
  }
}

TEST(OptionsEcho, ThreePopulationsWithCustomMatrix) {
  // population 1 receives nothing from 2; rates into 3 are symmetric with 2
  echo_fixture f(3, 3, "{*0* **s *s*}");
  // Switching the migration group alone shows that the proposal type is chosen per group, as Theta
  // stays with Metropolis sampling.
  f.o->slice_sampling[GROUP_MIG] = 1;
  // With use_M off the migration labels read "(xNm)" instead of "(M)".
  f.o->use_M = 0;
  f.o->mutation_own = 1;
  f.o->mutation_rates = {0.5, 1.0, 1.5};
  // Record 2 belongs to Theta_3. From Theta_1 on there are two uniform records against one
  // exponential, from Theta_2 on it is one against one. The Delta column goes by the record
  // itself, so the dash stands in the Theta_3 row.
  f.o->priors[2]->priorkind = EXPPRIOR;  // one Theta prior of another kind
  // Place 4 is the rate into 1 from 3. Its bound does not fit ten columns with decimals and is
  // printed as 1e+10, while the neighbouring rows keep 5000.00000.
  f.o->priors[4]->max = 1e10;            // a bound wider than the column
  const std::string text = f.echo();
  const std::string expected_head =
      "Proposal distribution:\n"
      "Parameter group          Proposal type\n"
      "-----------------------  -------------------\n"
      "Population size (Theta)  Metropolis sampling\n"
      "Migration rate    (xNm)       Slice sampling\n"
      "\n"
      "\n"
      "Prior distribution (Proposal-delta will be tuned to acceptance frequence 0.440000):\n"
      "Parameter group            Prior type   Minimum    Mean(*)    Maximum    Delta\n"
      "-------------------------  ------------ ---------- ---------- ---------- ----------\n"
      "Population size (Theta_1)      Uniform     1e-10   0.010000   0.100000   0.010000 \n"
      // the kind shown is that of most records from this one on; a tie keeps the earlier row
      "Population size (Theta_2)  Exponential     1e-10   0.010000   0.100000   0.010000 \n"
      "Population size (Theta_3)  Exponential     1e-10   0.010000   0.100000           -\n"
      // place 3 (into 1 from 2) is fixed at zero and has no row
      "Migration 3 to 1 (xNm)      Uniform  0.000000  500.000000     1e+10  500.000000\n"
      "Migration 1 to 2 (xNm)      Uniform  0.000000  500.000000 5000.00000 500.000000\n"
      "Migration 3 to 2 (xNm)      Uniform  0.000000  500.000000 5000.00000 500.000000\n"
      "Migration 1 to 3 (xNm)      Uniform  0.000000  500.000000 5000.00000 500.000000\n"
      "Migration 2 to 3 (xNm)      Uniform  0.000000  500.000000 5000.00000 500.000000\n"
      "\n\n\n";
  EXPECT_NE(text.find(expected_head), std::string::npos) << text;
  const std::string expected_matrix =
      "   1 pop1           * 0 * \n"
      "   2 pop2           * * s \n"
      "   3 pop3           * s * \n"
      "\n\n\n"
      "Mutations rate among loci is varying with\n"
      "   Rates per locus: 0.500, 1.000, 1.500\n"
      "[User defined]\n"
      "Markov chain settings:\n";
  EXPECT_NE(text.find(expected_matrix), std::string::npos) << text;
}

TEST(OptionsEcho, DivergenceRowsAndRateModifier) {
  // two divergence events: 2 from 1 and 3 from 2, after the rate modifier
  echo_fixture f(3, 1);
  // rate_on has to be set before the records are rebuilt, because expand_priors takes the number
  // of places from it. The constructor ran with it off and made 9 records; this second call makes
  // 10.
  f.b.rate_on = 1;
  f.expand_priors();
  // Each event needs a split time record followed by its spread record, and the four of them must
  // come after the rate modifier. They take places 10 to 13 in the order in which the events are
  // printed.
  for (int t : {SPLITPRIOR, SPLITSTDPRIOR, SPLITPRIOR, SPLITSTDPRIOR}) {
    prior *p = insert_option_prior(f.o.get(), nullptr);
    *p = f.defaults[static_cast<size_t>(t)];
    p->next = nullptr;
  }
  // The list is linked anew as a whole, since expand_priors ended it at the rate modifier and the
  // added records have null links.
  for (size_t i = 0; i + 1 < f.o->priors.size(); ++i)
    f.o->priors[i]->next = f.o->priors[i + 1].get();
  // The events count populations from 0 while the echo counts from 1, so from 0 to 1 is shown as
  // "Ancestor 1 to 2".
  species events[2];
  events[0].from = 0;
  events[0].to = 1;
  events[1].from = 1;
  events[1].to = 2;
  f.w.species = events;
  f.w.nspecies = 2;
  const std::string text = f.echo();
  EXPECT_NE(text.find("Migration rate      (M)  Metropolis sampling\n"
                      "Mutation rate modifier   Metropolis sampling\n"),
            std::string::npos);
  EXPECT_NE(text.find("Migration 2 to 3 (M)      Uniform  0.000000  500.000000 5000.00000 500.000000\n"
                      "Mutation rate modifier      Uniform     1e-10   1.000000      1e+10  1000000000\n"
                      "Ancestor 1 to 2 (D_time)      Uniform     1e-07   0.010000  100.000000 10.000000 \n"
                      "Ancestor 1 to 2 (S_time)      Uniform     1e-07   0.010000  100.000000 10.000000 \n"
                      "Ancestor 2 to 3 (D_time)      Uniform     1e-07   0.010000  100.000000 10.000000 \n"
                      "Ancestor 2 to 3 (S_time)      Uniform     1e-07   0.010000  100.000000 10.000000 \n"
                      "\n\n\n"),
            std::string::npos)
      << text;
  // The world borrowed a local array that is destroyed before the fixture, as it was declared
  // later. The pointer is cleared so that the world does not end its life with a dangling one.
  f.w.species = nullptr;
  f.w.nspecies = 0;
}

TEST(OptionsEcho, EachDataType) {
  struct {
    char type;
    const char *lines;
  } const cases[] = {
      {'a', "Datatype: Allelic data\nMissing data is not included\n"},
      {'b', "Datatype: Microsatellite data [Brownian motion]\nMissing data is not included\n"},
      {'m', "Datatype: Microsatellite data [Singlestep model]\nMissing data is not included\n"},
      {'f', "Datatype: Ancestral state method\n"},
      {'h', "Datatype: Hapmap Single nucleotide polymorphism data\n"},
      {'n', "Datatype: Single nucleotide polymorphism data\n"},
      {'s', "Datatype: DNA sequence data\n"},
      {'u', "Datatype: Single nucleotide polymorphism data (PANEL)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    echo_fixture f(1, 1);
    f.o->datatype = c.type;
    const std::string text = f.echo();
    // The three newlines in front tie the lines to the end of the prior table, and the heading
    // behind them must follow at once. So a missing-data line printed for a type that should have
    // none makes the search fail.
    EXPECT_NE(text.find("\n\n\n" + std::string(c.lines) + "\nInheritance scalers"), std::string::npos)
        << text;
    // These types go on to the print options at the end of the echo, unlike the genealogy summary,
    // which stops early and has its own test.
    EXPECT_NE(text.find("Print genealogies:"), std::string::npos);
  }
  echo_fixture m(1, 1);
  m.o->datatype = 'm';
  // Submodel 2 changes the label from Singlestep to Multistep and adds the tuning values in
  // brackets; the missing-data line changes with include_unknown.
  m.o->micro_submodel = 2;
  m.o->micro_tune = 0.5;
  m.o->include_unknown = 1;
  EXPECT_NE(m.echo().find("Datatype: Microsatellite data [Multistep model (Tune=0.500000, "
                          "P_increase=0.500000)]\nMissing data is included\n"),
            std::string::npos);
}

TEST(OptionsEcho, GenealogySummaryEndsAfterScalarsAndSubset) {
  // Seven loci with two scalars show two rules at once: the last scalar given is repeated for the
  // remaining loci, and a row breaks after five values. That gives 1.00 and four times 0.50, then
  // two more.
  echo_fixture f(1, 7);
  f.o->datatype = 'g';
  f.o->inheritance_scalars = {1, 0.5};
  f.o->inheritance_scalars_count = 2;
  f.o->random_subset = 4;
  // A subset seed of 0 stands for no stream of its own, which the echo says in words.
  f.o->random_subset_seed = 0;
  const std::string text = f.echo();
  const std::string tail =
      "Datatype: Genealogy summary of an older run\n"
      "\n"
      "Inheritance scalers in use for Thetas (specified scalars=2)\n"
      "1.00 0.50 0.50 0.50 0.50 \n"
      "0.50 0.50 \n"
      "[Each Theta uses the (true) inheritance scalar of the first locus as a reference]\n"
      "\n"
      "\n"
      "Data set was subsampled: used a random sample of size: 4\n"
      "(no specific random number stream for subset was specified)\n";
  // Without this stop, a text shorter than the tail would wrap the unsigned difference below and
  // make substr throw.
  ASSERT_GE(text.size(), tail.size());
  // Comparing the very end proves that start parameters, chain settings and print options are left
  // out for this data type.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

  // When the scalars are equal, one sentence replaces the row of values, even though the heading
  // still counts the two that were given.
  echo_fixture same(1, 3);
  same.o->inheritance_scalars = {1, 1};
  same.o->inheritance_scalars_count = 2;
  EXPECT_NE(same.echo().find("(specified scalars=2)\nAll inheritance scalars are the same [1.0]\n\n["),
            std::string::npos);
}

TEST(OptionsEcho, BurnInVariantsAndRunLengths) {
  // A blank kind prints the burn-in multiplied by the sampling increment: 500000 steps for 5000
  // records is an increment of 100, so 10000 becomes 1000000. The kinds t, e and a print the plain
  // number with the name of their stopping rule. A burn-in of 0 prints no line, whatever the kind.
  struct {
    long burn_in;
    char kind;
    const char *line;  // empty: no burn-in line
  } const cases[] = {
      {10000, ' ', "   Burn-in per replicate (samples*inc):              1000000\n"},
      {500, 't', "   Burn-in per replicate (samples*inc):      (acc)       500\n"},
      {500, 'e', "   Burn-in per replicate (samples*inc):      (ESS)       500\n"},
      {500, 'a', "   Burn-in per replicate (samples*inc):      (var)       500\n"},
      {0, 'a', ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    echo_fixture f(1, 1);
    f.o->burn_in = c.burn_in;
    f.o->burn_in_kind = c.kind;
    const std::string text = f.echo();
    if (*c.line != '\0')
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("Burn-in"), std::string::npos);
  }

  echo_fixture r(1, 1);
  // Three replicates multiply the steps, 500000 to 1500000 and 5000 to 15000, and the labels
  // change to say so. The burn-in is given per replicate and stays at 1000000.
  r.o->replicate = 1;
  r.o->replicate_count = 3;
  r.o->heating = 1;
  r.o->heating_kind = 1;
  r.o->heated_chains = 4;
  r.o->heating_interval = 2;
  r.o->moving_steps = 1;
  r.o->moving_steps_freq = 0.1;
  r.o->long_chain_epsilon = 0.25;
  r.o->print_tree_mode = 3;
  r.o->print_tree_increment = 20;
  r.o->mig_histogram = 1;
  r.o->skyline = 1;
  const std::string text = r.echo();
  EXPECT_NE(text.find(
                "   Long chains (long-chains):                              1\n"
                "      Steps sampled (inc*samples*rep):               1500000\n"
                "      Steps recorded (sample*rep):                     15000\n"
                "   Combining over replicates:                              3\n"
                "   Adaptive_Standard heating scheme\n"
                "      4 chains with start temperatures\n"
                "       1.00, 4.00, 7.00,10.00\n"
                "      Swapping interval is 2\n"
                "   Forcing at least this percentage of new genealogies:  0.10\n"
                "   Burn-in per replicate (samples*inc):              1000000\n"
                "   Parameter-likelihood epsilon:                     0.25000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("   Print genealogies: Yes, only those in last chain, e20\n"
                      "   Frequency histogram of events       Yes: Migration events\n"
                      "   Time of events are saved in file              mighistfile\n"
                      "   Histogram of the parameter values through time        Yes\n"
                      "   Parameters through time are saved in file     skylinefile\n"),
            std::string::npos)
      << text;
}

TEST(OptionsEcho, DistancesAndMutationRateLines) {
  echo_fixture f(2, 8);
  f.o->geo = 1;
  // The two directions differ on purpose, so a transposed matrix would be noticed. The diagonal is
  // printed as a dash and not as 0.
  f.d.geodist = {{0, 1.5}, {2.25, 0}};
  f.o->mutation_own = 1;
  // With mutation_data also set, the source line names the Watterson estimator; the
  // three-population test leaves it off and gets "[User defined]".
  f.o->mutation_data = 1;
  // Eight rates are more than one row holds: the line breaks after six, and the last two are
  // indented to stand below the first.
  f.o->mutation_rates = {1, 1, 1, 1, 1, 1, 2, 0.5};
  const std::string text = f.echo();
  EXPECT_NE(text.find("   2 pop2           * * \n"
                      "\n\n"
                      "   Geographic distance matrix between locations\n"
                      "      pop1              -    1.500 \n"
                      "      pop2            2.250    -   \n"
                      "      \n"
                      "\n"
                      "Mutations rate among loci is varying with\n"
                      "   Rates per locus: 1.000, 1.000, 1.000, 1.000, 1.000, 1.000, \n"
                      "                    2.000, 0.500\n"
                      "[Estimated from the data using the Watterson estimator (ignoring migration)]\n"
                      "Markov chain settings:\n"),
            std::string::npos)
      << text;

  echo_fixture g(1, 1);
  g.o->mutation_gamma = 1;
  g.o->mutation_alpha = 2.5;
  // The string is set after the constructor, so custm2 was already built without it. The symbol
  // behind the single Theta place is the one for alpha, and c makes it constant.
  g.o->connection_matrix = "*c";
  EXPECT_NE(g.echo().find("Mutation rate among loci is Gamma-distributed\n"
                          "Initial scale parameter alpha = 2.500000\n"
                          "and is constant [will not be estimated]\n"
                          "\nMarkov chain settings:\n"),
            std::string::npos);
}

TEST(OptionsEcho, AcceptanceRatioLine) {
  worldoptions wopt;
  world w;
  w.wopt = &wopt;
  wopt.progress = 1;
  wopt.writelog = 1;
  wopt.logfile = std::tmpfile();
  ::testing::internal::CaptureStdout();
  print_menu_accratio(3, 12, &w);
  print_menu_accratio(0, 0, &w);
  const std::string expected =
      "           Acceptance-ratio = 3/12 (0.250000)\n\n"
      "           Acceptance-ratio = 0/0 (0.000000)\n\n";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
  EXPECT_EQ(file_text(wopt.logfile), expected);
  std::fclose(wopt.logfile);
}

TEST(OptionsEcho, PriorKindOfMostRecords) {
  // The records are zeroed, which leaves their type at the value that counts as THETAPRIOR; kinds
  // and links are filled in below.
  prior p[3]{};
  const int kinds[3] = {UNIFORMPRIOR, GAMMAPRIOR, GAMMAPRIOR};
  for (int i = 0; i < 3; ++i) {
    p[i].priorkind = kinds[i];
    p[i].next = i < 2 ? &p[i + 1] : nullptr;
  }
  // Two of the three records are gamma, so row 4 of the labels wins over the kind of the first
  // record.
  EXPECT_EQ(is_priortype(&p[0], THETAPRIOR), 4);
  EXPECT_STREQ(prior_kind_labels[4], "Gamma");
  p[0].priorkind = EXPPRIOR;
  // Cutting the list here leaves one exponential and one gamma record, the tie checked next.
  p[1].next = nullptr;
  EXPECT_EQ(is_priortype(&p[0], THETAPRIOR), 2);  // a tie goes to the row held
  // No record in the list has this type, and the result is then 7.
  EXPECT_EQ(is_priortype(&p[0], MIGPRIOR), 7);
  EXPECT_STREQ(is_proposaltype(1), "Slice sampling");
  EXPECT_STREQ(is_proposaltype(0), "Metropolis sampling");
}

TEST(OptionsEcho, MenuOptionsOnlyWithProgress) {
  echo_fixture f(1, 1);
  f.o->progress = 0;
  f.o->log_to_file = 1;
  f.o->logfile_handle = std::tmpfile();
  ::testing::internal::CaptureStdout();
  print_menu_options(&f.w, f.o.get(), &f.d);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // With progress off the log stays empty too, although log_to_file is on. This also means that
  // the log compared below holds a single echo.
  EXPECT_EQ(file_text(f.o->logfile_handle), "");
  f.o->progress = 1;
  ::testing::internal::CaptureStdout();
  print_menu_options(&f.w, f.o.get(), &f.d);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A search backwards from position 0 can match at the start alone, so this checks that the
  // output begins with the heading.
  EXPECT_EQ(out.rfind("Options in use:", 0), 0u);
  EXPECT_EQ(file_text(f.o->logfile_handle), out);
  std::fclose(f.o->logfile_handle);
  // The handle is cleared after closing so that the options do not keep a closed file when the
  // fixture is destroyed.
  f.o->logfile_handle = nullptr;
}
