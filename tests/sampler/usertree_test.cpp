// The user genealogy: reading the Newick texts of a file, building them on a
// locus's tips with times, populations and migration events, broken
// genealogies as user errors, the parsimony assignment of populations, and a
// whole run that starts from a user genealogy.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/death.h"
#include "data/data.h"
#include "foundation/paramvector.h"
#include "genealogy_fixture.h"
#include "sampler/tree.h"
#include "sampler/usertree.h"

namespace {

using genealogy_test::chain;

struct tipdef {
  const char* name;
  long pop;
  double age;
};

// A chain of `numpop` populations whose tips (made as the tip-data step
// makes them) carry the given names, populations and ages.
struct user_chain {
  chain c;
  data d;
  explicit user_chain(const std::vector<tipdef>& tips, long numpop = 2, uint32_t seed = 4711)
      : c(std::vector<double>(numpop, 0.01),
          std::vector<std::vector<double>>(numpop, std::vector<double>(numpop, 1.0)), {}, seed) {
    const long n = static_cast<long>(tips.size());
    c.w.nodep.assign(2 * n, nullptr);
    for (long j = 0; j < n; ++j) {
      c.w.nodep[j] = allocate_tip_node(j, tips[j].pop, numpop, tips[j].name);
      c.w.nodep[j]->tyme = tips[j].age;
    }
    c.w.sumtips = n;
  }
  // Parses and builds; returns the reader's result.
  int read(const std::string& text) {
    usertree t;
    treeread(text, 0, c.w.numpop, &t);
    return build_usertree(&c.w, &d, 0, t);
  }
  nodelet* mrca() { return crawlback(c.w.root->next); }
  nodelet* tip(long j) { return c.w.nodep[j]; }
};

// The population a lineage has when it reaches the node above, through the
// events on its branch; checks each event's lower population on the way.
long arriving_pop(nodelet* lower, int* events, bool* consistent) {
  long p = lower->actualpop;
  for (nodelet* q = lower->back; q != nullptr && (q->type == 'm' || q->type == 'd');
       q = q->next->back) {
    nodelet* top = showtop(q);
    if (top->actualpop != p) *consistent = false;
    p = top->pop;
    ++*events;
  }
  return p;
}

// Every interior node's population is the one both its lineages arrive in;
// returns the number of events.
int check_populations(nodelet* p, bool* consistent) {
  if (p->type == 't') return 0;
  int events = 0;
  for (nodelet* slot : {p->next, p->next->next}) {
    nodelet* child = crawlback(slot);
    if (arriving_pop(child, &events, consistent) != p->pop) *consistent = false;
    events += check_populations(child, consistent);
  }
  return events;
}

std::string fixture(const std::string& name) { return std::string(TOLVARY_TEST_DATA) + "/" + name; }

}  // namespace

TEST(UserGenealogy, TimesComeFromTheBranchLengths) {
  user_chain u({{"a", 0, 0.0}, {"b", 0, 0.0}, {"c", 1, 0.0}});
  EXPECT_EQ(u.read("((0a:1,0b:1):1,1c:2);"), 0);
  nodelet* m = u.mrca();
  EXPECT_DOUBLE_EQ(m->tyme, 2.0);
  EXPECT_DOUBLE_EQ(u.c.w.root->tyme, 10002.0);
  nodelet* inner = showtop(u.tip(0)->back);
  EXPECT_EQ(inner, showtop(u.tip(1)->back));
  EXPECT_DOUBLE_EQ(inner->tyme, 1.0);
  EXPECT_EQ(showtop(crawlback(u.tip(2))), m);
  // The interior nodes follow the tips in the node table.
  EXPECT_EQ(u.c.w.nodep[3], m);
  EXPECT_EQ(u.c.w.nodep[4], inner);
}

TEST(UserGenealogy, MigrationCommentPlacesAnEvent) {
  user_chain u({{"a", 0, 0.0}, {"b", 1, 0.0}});
  EXPECT_EQ(u.read("(0a:1 [&M 1 0:0.5],1b:1):0;"), 1);
  nodelet* ev = showtop(u.tip(0)->back);
  ASSERT_EQ(ev->type, 'm');
  EXPECT_DOUBLE_EQ(ev->tyme, 0.5);
  EXPECT_EQ(ev->pop, 1);
  EXPECT_EQ(ev->actualpop, 0);
  EXPECT_EQ(u.tip(0)->pop, 0);
  EXPECT_EQ(u.mrca()->pop, 1);
  EXPECT_EQ(u.c.w.root->pop, 1);
  bool ok = true;
  EXPECT_EQ(check_populations(u.mrca(), &ok), 1);
  EXPECT_TRUE(ok);
}

TEST(UserGenealogy, LengthsLabelsAndCommentsAsWritten) {
  {
    // Exponent form, a skipped divergence comment, a name of an interior
    // node, blanks and line breaks.
    user_chain u({{"a", 0, 0.0}, {"b", 0, 0.0}, {"c", 0, 0.0}});
    EXPECT_EQ(u.read("((0a :1e-3 ,\n 0b:0.001)x95 :2.5E-3 [&D 1 0:0.1],\t0c:0.0035);"), 0);
    EXPECT_DOUBLE_EQ(showtop(u.tip(0)->back)->tyme, 0.001);
    EXPECT_DOUBLE_EQ(u.mrca()->tyme, 0.0035);
  }
  {
    // A negative or missing length: the node lies just above its children.
    user_chain u({{"a", 0, 0.0}, {"b", 0, 0.0}});
    u.read("(0a:-0.3,0b);");
    EXPECT_GT(u.mrca()->tyme, 0.0);
    EXPECT_LT(u.mrca()->tyme, 1e-5);
  }
  {
    // A dated tip keeps its age; its branch starts there.
    user_chain u({{"a", 0, 0.2}, {"b", 0, 0.0}});
    u.read("(0a:0.1,0b:0.25);");
    EXPECT_DOUBLE_EQ(u.tip(0)->tyme, 0.2);
    EXPECT_DOUBLE_EQ(u.mrca()->tyme, 0.3);
  }
  {
    // A label names its individual by population number and name, or by the
    // name alone (here a name that begins with a digit); the two gene
    // copies of an individual take its two tips in order.
    user_chain u({{"x", 0, 0.0}, {"x", 0, 0.0}, {"0a", 1, 0.0}});
    u.read("((0x:1,0a:1):1,x:2);");
    EXPECT_EQ(showtop(u.tip(0)->back), showtop(u.tip(2)->back));
    EXPECT_EQ(showtop(crawlback(u.tip(1))), u.mrca());
  }
}

TEST(UserGenealogy, BrokenGenealogiesAreUserErrors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"((0a,0b,0c),0d);", "Multifurcation handling not yet installed"},
      {"((0a,0b),(0c,0d);", "locus 1 has more '\\(' than '\\)'"},
      {"(0a,0b)),(0c,0d);", "more '\\)' than '\\('"},
      {"((0a,0b),(0c,0d))", "does not end with ';'"},
      {"((0a),(0b,0c),0d);", "a node with a single descendant"},
      {"((0a,),(0c,0d));", "a branch without a tip"},
      {"((0a,0b)(0c,0d));", "a '\\(' where a ',' or '\\)' is expected"},
      {"((0a,0b),(0c,0d))(0a,0b);", "holds a second genealogy"},
      {"((0a:1.2.3,0b),(0c,0d));", "a branch length that is not a number"},
      {"((0a:1[&M 1 0 0.5],0b:1),(0c,0d));", "not of the form \\[&M a b:x\\]"},
      {"((0a:1[&M 0 0:0.5],0b:1),(0c,0d));", "not two different populations"},
      {"((0a:1[&M 5 0:0.5],0b:1),(0c,0d));", "not two different populations"},
      {"((0a:1[&M 1 0:0.5,0b:1),(0c,0d));", "a comment '\\[' without its closing '\\]'"},
      {"((0a,0b),(0c,0d))[&M 1 0:1];", "a migration comment above its root"},
      {"((0a,0b),(0c,0zz));", "no tip for individual d of population 0"},
      {"((0a,0b),((0c,0d),0e));", "The tip 0e of the user genealogy of locus 1 matches no individual"},
      {"((0a,0a),(0c,0d));", "no tip for individual b"},
      {"((0a:1[&M 1 0:0.5],0b:1):1,(0c,0d):2);", "joins lineages of populations 1 and 0"},
      {"((0a:1[&M 0 1:0.5],0b:1):1,(0c,0d):2);", "whose lineage is in population 0 there"},
      {"((0a:1[&M 1 0:2],0b:1[&M 1 0:0.5]):1,(0c:2[&M 1 0:1],0d:2[&M 1 0:1]):0.5);",
       "above the end of its branch \\(the branch above tip 0a\\)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    user_chain u({{"a", 0, 0.0}, {"b", 0, 0.0}, {"c", 0, 0.0}, {"d", 0, 0.0}});
    EXPECT_DIES_WITH(u.read(k.text), std::string("ERROR: .*") + k.message);
  }
}

TEST(UserGenealogy, FileHoldsOneGenealogyPerLocus) {
  FILE* f = std::fopen(fixture("usertree_seq2pop").c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  ASSERT_TRUE(read_usertree_text(f, 0, &text));
  EXPECT_EQ(text, "((0ind1:0.01,0ind2:0.01):0.02,(0ind3:0.02,(1s1:0.005,1s2:0.005):0.015):0.01);");
  ASSERT_TRUE(read_usertree_text(f, 1, &text));
  EXPECT_EQ(text.substr(0, 12), "((0ind1:0.02");
  EXPECT_FALSE(read_usertree_text(f, 2, &text));
  std::fclose(f);

  // Every chain and replicate of a locus reads the same genealogy; a file
  // that ends before a locus's genealogy is a user error.
  user_chain u({{"ind1", 0, 0.0}, {"ind2", 0, 0.0}, {"ind3", 0, 0.0}, {"s1", 1, 0.0}, {"s2", 1, 0.0}});
  u.d.utreefile = std::fopen(fixture("usertree_seq2pop").c_str(), "r");
  ASSERT_NE(u.d.utreefile, nullptr);
  EXPECT_EQ(treereader(&u.c.w, nullptr, &u.d, 0), 0);
  EXPECT_DOUBLE_EQ(u.mrca()->tyme, 0.03);
  EXPECT_EQ(u.d.usertree_texts.size(), 1u);
  EXPECT_DIES_WITH(treereader(&u.c.w, nullptr, &u.d, 2),
                   "ERROR: The user genealogy file ends before the genealogy of locus 3");
  std::fclose(u.d.utreefile);

  const struct {
    const char* content;
    const char* message;
  } broken[] = {
      {"((0a,0b),0c)\n", "locus 1 does not end with ';' before the end of the file"},
      {"((0a,0b),0c)[&M 1 0:0.5;\n", "locus 1 has a comment '\\[' without its closing '\\]'"},
  };
  for (const auto& b : broken) {
    FILE* t = std::tmpfile();
    std::fputs(b.content, t);
    std::rewind(t);
    EXPECT_DIES_WITH(read_usertree_text(t, 0, &text), std::string("ERROR: The user genealogy of ") + b.message);
    std::fclose(t);
  }
}

// Without event comments the populations come from parsimony: the fewest
// events, each where a lineage's population differs from the node above.
TEST(Sankoff, PlacesTheFewestEventsWhereAChildsPopulationDiffers) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    user_chain u({{"a", 0, 0.0}, {"b", 1, 0.0}, {"c", 1, 0.0}, {"d", 1, 0.0}}, 2, seed);
    ASSERT_EQ(u.read("((0a:1,1b:1):1,(1c:1,1d:1):1);"), 0);
    sankoff(&u.c.w);
    bool ok = true;
    SCOPED_TRACE(seed);
    EXPECT_EQ(check_populations(u.mrca(), &ok), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(u.mrca()->pop, 1);
    nodelet* ev = showtop(u.tip(0)->back);
    ASSERT_EQ(ev->type, 'm');  // the lineage of a moves into population 1
    EXPECT_EQ(ev->pop, 1);
    EXPECT_EQ(ev->actualpop, 0);
    EXPECT_GT(ev->tyme, 0.0);
    EXPECT_LT(ev->tyme, 1.0);
    EXPECT_EQ(u.c.w.root->pop, 1);
  }
  // A closed route (custom-migration '0') is avoided when another is open.
  for (long closed : {0L, 1L}) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      user_chain u({{"a", 0, 0.0}, {"b", 1, 0.0}}, 2, seed);
      // closed 0: immigration into 1 from 0 is closed, so b cannot move into 0
      u.c.w.wopt->custm2[closed == 0 ? mm2m(0, 1, 2) : mm2m(1, 0, 2)] = '0';
      u.read("(0a:1,1b:1);");
      sankoff(&u.c.w);
      bool ok = true;
      EXPECT_EQ(check_populations(u.mrca(), &ok), 1);
      EXPECT_TRUE(ok);
      EXPECT_EQ(u.mrca()->pop, closed == 0 ? 1 : 0) << "closed " << closed << " seed " << seed;
    }
  }
  // With both routes closed the lineage of the descendant population
  // enters the ancestral one by a divergence node.
  {
    user_chain u({{"a", 0, 0.0}, {"b", 1, 0.0}}, 2, 3);
    u.c.add_divergence(1, 0, 0.5, 0.1, 2.0);
    u.c.w.wopt->custm2[mm2m(0, 1, 2)] = '0';
    u.c.w.wopt->custm2[mm2m(1, 0, 2)] = '0';
    u.read("(0a:1,1b:1);");
    sankoff(&u.c.w);
    EXPECT_EQ(u.mrca()->pop, 1);
    nodelet* ev = showtop(u.tip(0)->back);
    ASSERT_EQ(ev->type, 'd');
    EXPECT_EQ(ev->pop, 1);
    EXPECT_EQ(ev->actualpop, 0);
    bool ok = true;
    EXPECT_EQ(check_populations(u.mrca(), &ok), 1);
    EXPECT_TRUE(ok);
  }
  // Tips of one population: no event.
  user_chain u({{"a", 1, 0.0}, {"b", 1, 0.0}, {"c", 1, 0.0}}, 3);
  u.read("((1a:1,1b:1):1,1c:2);");
  sankoff(&u.c.w);
  bool ok = true;
  EXPECT_EQ(check_populations(u.mrca(), &ok), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(u.mrca()->pop, 1);
}

// A run from the user genealogies of both loci (the first without events,
// the second with them) finishes, and "-s" prints the user's topology.
TEST(UserGenealogyProgram, RunStartsFromTheUserGenealogy) {
  char tmpl[] = "/tmp/tolvary_utree_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::system(("cp " + fixture("infile.seq2pop") + " " + dir + "/infile && cp " +
               fixture("usertree_seq2pop") + " " + dir + "/utree")
                  .c_str());
  {
    std::ofstream p(dir + "/parmfile");
    p << "################################################################\n"
      << "# Parmfile for Tolvary, user genealogy check\n"
      << "menu=NO\nprogress=YES\ninfile=infile\noutfile=outfile\npdf-outfile=outfile.pdf\n"
      << "random-seed=OWN:77\nprint-tree=NONE\nusertree=TREE:utree\nbayes-file=YES\n"
      << "burn-in=10\nlong-inc=5\nlong-sample=60\nheating=NO\nend\n";
  }
  auto run = [&](const std::string& args) {
    const int status = std::system(("cd " + dir + " && " + TOLVARY_BINARY + " " + args +
                                    " < /dev/null > stdout 2>&1")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  auto slurp = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(run("parmfile -nomenu"), 0) << slurp("stdout");
  EXPECT_NE(slurp("outfile").find("Locus"), std::string::npos);
  EXPECT_EQ(run("-s parmfile -nomenu"), 0);
  const std::string out = slurp("stdout");
  EXPECT_NE(out.find("((ind1 :0.0100000000 ,ind2 :0.0100000000 ):0.0200000000 ,(ind3 "), std::string::npos)
      << out;
  std::system(("rm -rf " + dir).c_str());
}
