// The tree file: Newick text with event comments, the NEXUS head and
// closing block, and which genealogies ALL, BEST and LASTCHAIN keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/genealogy_builder.h"
#include "config/options.h"
#include "data/data.h"
#include "genealogy_fixture.h"
#include "sampler/treefile.h"

namespace {

// Rewinding first matters because the writer leaves the stream at its end, and C requires a
// repositioning between writing to a stream and reading from it.
std::string file_text(FILE* f) {
  std::rewind(f);
  std::string s;
  // An int, so that EOF stays distinct from every byte value.
  int c;
  while ((c = std::fgetc(f)) != EOF) s.push_back(static_cast<char>(c));
  return s;
}

//        root
//         |
//        (X) 1.0, pop 0
//        /  \   (a left, b right)
//  [0<-1] 0.6 |
//  [1<-0] 0.2 |
//       a      b
struct two_tip_tree {
  testing_genealogy::builder b;
  nodelet* mrca = nullptr;
  two_tip_tree() {
    b.numpop = 2;
    auto a = b.tip(0);
    // The lineage of a leaves population 0 at 0.2 and is back in it at 0.6, so both lineages are
    // in population 0 when they join at 1.0.
    b.event(a, 0.2, 1);
    b.event(a, 0.6, 0);
    auto t = b.tip(0);
    auto x = b.join(a, t, 1.0);
    b.finish(x);
    mrca = x.node;
    b.nodep[0]->name = "a";
    b.nodep[1]->name = "b";
  }
};

}  // namespace

TEST(TreeFile, NewickWithEventCommentsLowestFirst) {
  two_tip_tree t;
  FILE* f = std::tmpfile();
  treeout(f, t.mrca, t.mrca, 0);
  // The number after the colon in an event comment is the time since the previous event or node
  // below, not the event's own time: the event at 0.6 prints as 0.6 - 0.2 = 0.4.
  EXPECT_EQ(file_text(f),
            "(a :1.0000000000  [&M 1 0:0.2] [&M 0 1:0.4],b :1.0000000000 );\n");
  std::fclose(f);
  std::string s;
  treeout_string(s, t.mrca, t.mrca);
  // The string form differs only at the root, which gets a zero branch length here and none in the
  // file form.
  EXPECT_EQ(s, "(a :1.0000000000  [&M 1 0:0.2] [&M 0 1:0.4],b :1.0000000000 ):0.0000000000 ;\n");
}

TEST(TreeFile, HeadAndClosingBlock) {
  data d;
  d.numpop = 2;
  // Taxa are numbered on through the populations, so 3 and 2 individuals give ntax 5 and the
  // ranges 1-3 and 4-5.
  d.numind = {{3}, {2}};
  // Labels are cut to 10 characters and right-aligned in 18 columns, hence "averyveryl" after 8
  // blanks.
  d.indnames = {{{"ind1"}, {"ind2"}, {"averyverylongname"}}, {{"x"}, {"y"}}};
  options opt{};
  genealogy_test::chain c({1.0, 1.0}, {{0, 1}, {1, 0}}, {0, 1});
  FILE* f = std::tmpfile();
  c.w.treefile = f;
  nexus_treesheader(&c.w, &opt, &d);
  EXPECT_EQ(file_text(f),
            "#nexus\n\nbegin taxa;\ndimensions ntax=5;\ntaxlabels\n"
            "              ind1\n              ind2\n        averyveryl\n"
            "                 x\n                 y\n"
            ";\nend;\n\nbegin sets;taxset deme0 = 1-3\ntaxset deme1 = 4-5\nend;\n\nbegin trees;\n");
  std::fclose(f);
  c.w.treefile = nullptr;
  EXPECT_EQ(treefile_closing_text(2),
            "\nend;\nbegin paup;\ngsi /taxsets=(deme0 deme1) nperms=100000\nend;\n\n");
  EXPECT_EQ(treefile_closing_text(1), "\nend;\nbegin paup;\ngsi /taxsets=(deme0) nperms=100000\nend;\n\n");
}

TEST(TreeFile, WhichGenealogiesAreKept) {
  struct row {
    long kind, inc, offers;
    long kept;
  };
  // ALL keeps every one; LASTCHAIN:10 keeps the 1st, 11th, 21st ...; BEST one.
  const row rows[] = {{1, 1, 7, 7}, {3, 10, 25, 3}, {2, 1, 6, 1}};
  for (const row& r : rows) {
    genealogy_test::chain c({1.0}, {{0}}, {0, 0, 0});
    c.build();
    c.w.wopt->treeprint = r.kind;
    c.w.wopt->treeinc = r.inc;
    c.w.in_last_chain = 1;
    // This counter outlives the chain, so each row has to start it afresh.
    treefile_calls = 0;
    // A nonzero start shows that print_tree itself sets the position to 0.
    long pos = 5;
    for (long i = 0; i < r.offers; ++i) {
      // The peak is the fourth offer, so BEST must replace earlier genealogies and then hold on to
      // it against the lower values -4 and -5.
      c.w.probg = (i == 3) ? 10.0 : -static_cast<double>(i);
      print_tree(&c.w, 0, &pos);
    }
    EXPECT_EQ(pos, 0);
    const std::string& text = c.w.treespace[0];
    long trees = 0;
    for (size_t at = text.find("tree repl."); at != std::string::npos;
         at = text.find("tree repl.", at + 1))
      ++trees;
    EXPECT_EQ(trees, r.kept) << "kind " << r.kind;
    // The printed ln(L) is not probg: it stays 0 even for BEST, whose kept genealogy has probg 10.
    EXPECT_NE(text.find("[& Locus 1, best ln(L) = 0.000000 (c=coalescent node, t=tipnode) ]"),
              std::string::npos);
    if (r.kind == 2) {
      // the genealogy with the highest probg, later ones win ties
      EXPECT_EQ(c.w.besttreelike[0], 10.0);
    }
  }
}
