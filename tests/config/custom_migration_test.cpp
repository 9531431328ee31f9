// Custom migration matrix: readings, model codes, padding and constraints.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "config/custom_migration.h"
#include "config/options.h"
#include "config_fixture.h"
#include "sampler/world.h"

namespace {

// A chain of `numpop` populations with the given parameter vector.
struct chain {
  worldoptions wopt;
  world w;
  chain(long numpop, std::vector<double> param) {
    w.wopt = &wopt;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.param0 = std::move(param);
    wopt.bayes_infer = 0;
  }
};

}  // namespace

TEST(CustomMigration, ReadingsAndModelCodes) {
  struct {
    const char *value;
    const char *matrix;
    const char *ordered;
    short model;
    int divergence;
  } const cases[] = {
      // circular stepping stone of five populations
      {"{*s00s s*s00 0s*s0 00s*s s00s*}", "*s00ss*s000s*s000s*ss00s*", "*****s00sss000ss000sss00s", 13, 0},
      {"{mm00m mmm00 0mmm0 00mmm m00mm}", "mm00mmmm000mmm000mmmm00mm", "mmmmmm00mmm000mm000mmm00m", 13, 0},
      {"{mmmm}", "mmmm", "mmmm", 2, 0},
      {"{*mm*}", "*mm*", "**mm", 21, 0},
      {"{m**m}", "m**m", "mm**", 12, 0},
      {"{m*m*}", "m*m*", "m**m", 1, 0},   // counts of 12 but the diagonal is not all 'm'
      {"{*D0 **d 00*}", "*D0**d00*", "***D0*d00", 13, 1},
      {"{xX**}", "****", "****", 1, 0},
      {"{Cc,Aq}", "Ccaq", "Cqca", 13, 0},
      {"*m,m*", "*m,m*", "*mm,", 13, 0},  // unbraced: kept as written, comma included
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    options_holder o;
    read_custom_migration(nullptr, o.get(), c.value);
    EXPECT_EQ(o->connection_matrix, c.matrix);
    EXPECT_EQ(o->connection_matrix_ordered, c.ordered);
    EXPECT_EQ(o->migration_model, c.model);
    EXPECT_EQ(o->divergence, c.divergence);
  }
}

TEST(CustomMigration, ContinuationLinesAndSkipToNextKeyword) {
  options_holder o;
  std::string out = read_parmfile(o.get(), "custom-migration={**\n# note\n*m}\nlong-inc=5\n");
  EXPECT_EQ(o->connection_matrix, "***m");
  EXPECT_EQ(o->long_inc, 5);
  EXPECT_EQ(out.find("Inappropiate"), std::string::npos) << out;

  options_holder p;
  out = read_parmfile(p.get(), "custom-migration={****}\nstray line\n** more\nlong-inc=6\nmenu=NO\n");
  EXPECT_EQ(p->long_inc, 6);
  EXPECT_EQ(p->menu, 0);
  EXPECT_EQ(out.find("Inappropiate"), std::string::npos) << out;

  options_holder e;
  read_parmfile(e.get(), "custom-migration={****}\nskipped\nend\nmenu=NO\n");
  EXPECT_EQ(e->menu, 1);  // the end line after the matrix still ends the reading

  options_holder q;
  read_parmfile(q.get(), "custom-migration={**\n**}\n");  // matrix closes at the end of the file
  EXPECT_EQ(q->connection_matrix, "****");
}

TEST(CustomMigration, FillupPadsToTheChain) {
  options_holder o;
  chain c(3, std::vector<double>(9, 1.0));
  fillup_custm(0, &c.w, o.get());
  EXPECT_EQ(o->connection_matrix, "*********");
  EXPECT_EQ(c.wopt.custm, "*********");
  EXPECT_EQ(c.wopt.custm2, "*********");

  options_holder g;
  g->mutation_gamma = 1;
  read_custom_migration(nullptr, g.get(), "m0*m");
  g->connection_matrix += "c";  // the rate modifier's character follows the matrix
  chain d(2, std::vector<double>(4, 1.0));
  fillup_custm(0, &d.w, g.get());
  EXPECT_EQ(d.wopt.custm, "m0*mc");
  EXPECT_EQ(d.wopt.custm2, "mm0*c");

  options_holder h;
  h->mutation_gamma = 1;
  chain e(2, std::vector<double>(4, 1.0));
  fillup_custm(0, &e.w, h.get());
  EXPECT_EQ(e.wopt.custm, "*****");
}

// A Theta fixed at zero cannot hold a genealogy: the matrix is refused when
// a chain is set up, before any genealogy is built.
TEST(CustomMigrationDeathTest, ZeroOnTheDiagonalIsAUserError) {
  const struct {
    const char *value, *message;
  } cases[] = {
      {"{0* **}", "custom-migration=0\\*\\*\\* fixes Theta of population 1 at zero"},
      {"{0m m*}", "custom-migration=0mm\\* fixes Theta of population 1 at zero"},
      {"{0S S*}", "custom-migration=0SS\\* fixes Theta of population 1 at zero"},
      {"{*0 00}", "fixes Theta of population 2 at zero"},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(2, 1);  // the user error is printed on standard output
          options_holder o;
          read_custom_migration(nullptr, o.get(), c.value);
          chain ch(2, std::vector<double>(4, 1.0));
          fillup_custm(0, &ch.w, o.get());
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.value;
}

TEST(CustomMigration, ConstraintsOnSmallVectors) {
  struct {
    long numpop;
    const char *matrix;  // row by row
    std::vector<double> before;
    std::vector<double> after;
  } const cases[] = {
      {2, "m**m", {0.01, 0.03, 100, 300}, {0.02, 0.02, 100, 300}},
      {2, "*ss*", {0.01, 0.02, 100, 300}, {0.01, 0.02, 200, 200}},
      // equal numbers of migrants: x = (100 * 0.01 + 300 * 0.02) / 2 = 3.5
      {2, "*SS*", {0.01, 0.02, 100, 300}, {0.01, 0.02, 350, 175}},
      {2, "*0c*", {0.01, 0.02, 100, 300}, {0.01, 0.02, 0, 300}},
      {2, "*MM*", {0.01, 0.02, 100, 300}, {0.01, 0.02, 350, 175}},
      // 'm' rates share their mean, 'M' rates their mean number of migrants
      {3, "*mMm*M***", {1, 2, 3, 10, 20, 30, 40, 50, 60}, {1, 2, 3, 20, 50, 20, 25, 50, 60}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.matrix);
    options_holder o;
    read_custom_migration(nullptr, o.get(), k.matrix);
    chain c(k.numpop, k.before);
    synchronize_param(&c.w, o.get());
    ASSERT_EQ(c.w.param0.size(), k.after.size());
    for (size_t i = 0; i < k.after.size(); ++i)
      EXPECT_NEAR(c.w.param0[i], k.after[i], 1e-9) << i;
  }
}

TEST(CustomMigration, ConstraintListsAreRebuilt) {
  options_holder o;
  read_custom_migration(nullptr, o.get(), "{m0 Sm}");
  chain c(2, {0.01, 0.02, 5, 7});
  // an earlier call's entries must not survive
  c.wopt.zeroparam = {9, 9};
  synchronize_param(&c.w, o.get());
  synchronize_param(&c.w, o.get());
  EXPECT_EQ(c.wopt.mmean_theta_count, 2);
  EXPECT_EQ(c.wopt.mmean_mig_count, 0);
  EXPECT_EQ(c.wopt.zeroparam, std::vector<long>({2}));
  EXPECT_TRUE(c.wopt.constparam.empty());
  ASSERT_EQ(c.wopt.sym2param.size(), 1u);
  // place 3 is the rate into population 2 from 1; its reverse is place 2
  EXPECT_EQ(c.wopt.sym2param[0], (std::array<long, 4>{2, 3, 0, 1}));

  options_holder s;
  read_custom_migration(nullptr, s.get(), "{*s s*}");
  chain d(2, {0.01, 0.02, 5, 7});
  synchronize_param(&d.w, s.get());
  EXPECT_EQ(d.wopt.symparam, (std::vector<std::array<long, 2>>{{3, 2}, {2, 3}}));
}

TEST(CustomMigration, GammaRateModifierPlace) {
  options_holder o;
  o->mutation_gamma = 1;
  read_custom_migration(nullptr, o.get(), "****c");
  chain c(2, {0.01, 0.02, 1, 1, 1});
  c.wopt.gamma = 1;
  synchronize_param(&c.w, o.get());
  EXPECT_EQ(c.wopt.constparam, std::vector<long>({4}));

  options_holder p;
  p->mutation_gamma = 1;
  read_custom_migration(nullptr, p.get(), "****");
  chain d(2, {0.01, 0.02, 1, 1, 1});
  d.wopt.gamma = 1;
  synchronize_param(&d.w, p.get());
  EXPECT_EQ(d.wopt.custm2, "*****");
  EXPECT_TRUE(d.wopt.constparam.empty());
}

TEST(CustomMigration, MisspecifiedCharacterStopsTheRun) {
  options_holder o;
  read_custom_migration(nullptr, o.get(), "*m,m*");
  chain c(2, {0.01, 0.02, 1, 1});
  EXPECT_EXIT(
      {
        dup2(2, 1);
        synchronize_param(&c.w, o.get());
      },
      ::testing::ExitedWithCode(1),
      "WARNING: The migration connection matrix is misspecified\nOnly these are allowed\n"
      "\\* s S m M 0 \\(=zero\\)\nSupplied value was: ,\ncustom-migration=\\*m,m\n"
      "(.|\n)*ERROR \\[Program exits\\]");
}
