#include "data/haplotype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/individuals.h"
#include "data_test_util.h"
#include "run_fixture.h"
#include "sampler/heating.h"
#include "sampler/tree.h"

namespace {

// Mixed-form data file: two populations of three diploid individuals, each
// individual on two lines (name:a, name:b), one locus of two sequence
// subloci of 20 sites.
const char *kPhaseInfile =
    "s 2 2 phase fixture\n(s20 s20)\n"
    "6 North\n"
    "a1:a      CCGTAATGCCTTTCCCTAAC AAAGTTTTTCGATCTCGCGT\n"
    "a1:b      CCGTAATGCCTTTCCCTCAC AGAGTTTTTCGATCTCGTGT\n"
    "a2:a      CCGTAATGCCTTTGCCTAAC AGAGTTTTTCGATCTCGTGT\n"
    "a2:b      CCGTTATGCCTTTCCCTAAC AGAGTTTTTCAATCTCGTGT\n"
    "a3:a      CCGTAATGCCTTTCCCTAAC AGAGTTCTTCGATCTCGTGT\n"
    "a3:b      CGGTAATGCCTTTCCCTAAC AGAGTTTTTCGATCTCGTGT\n"
    "6 South\n"
    "b1:a      CCGTAATACCTTTCCCTAAC AGAGGTTTTCGACCTGGTAT\n"
    "b1:b      ACGTAATACCTTTCCCTAAC AGAGGTTTTCGAACTCGTAT\n"
    "b2:a      CCGTAAAACCTTTCCCTAAC AGAGGTTTTCGAACTCGTAT\n"
    "b2:b      CCGTAATACATTTCCCTAGC AGAGGTTTTCGAACTCGTAT\n"
    "b3:a      CCGTAATACCTTTCCCTAAC AGACGTTTTCGAACTCGTAT\n"
    "b3:b      CCGTAATACCTTTCCCTAAC AGAGTTTTTTGAACTCGTAT\n";

const char *kPhaseSettings =
    "haplotyping=YES:reporting\nburn-in=10\nlong-inc=5\nlong-sample=20\n";

// The data each record's two tips held when the genealogy was built.
struct start_data {
  std::vector<std::vector<double>> a, b;  // per sublocus
};

std::vector<start_data> snapshot(const world *w) {
  std::vector<start_data> out;
  for (long i = 0; i < w->wdata->numindividuals; ++i) {
    const individual &rec = w->wdata->individuals[i];
    out.push_back({rec.nodep[0]->x, rec.nodep[1]->x});
  }
  return out;
}

// Every tip holds the data its record's phase says: copy 1's data where the
// phase of copy 1 is 0, copy 2's where it is 1.
void expect_tips_follow_phase(const world *w, const std::vector<start_data> &start) {
  for (long i = 0; i < w->wdata->numindividuals; ++i) {
    const individual &rec = w->wdata->individuals[i];
    for (long j = 0; j < rec.subloci; ++j) {
      ASSERT_EQ(rec.phase[j] + rec.phase[rec.subloci + j], 1);
      const bool exchanged = rec.phase[j] == 1;
      EXPECT_EQ(rec.nodep[0]->x[j], exchanged ? start[i].b[j] : start[i].a[j]) << rec.name << " " << j;
      EXPECT_EQ(rec.nodep[1]->x[j], exchanged ? start[i].a[j] : start[i].b[j]) << rec.name << " " << j;
    }
  }
}

// The likelihood the update left equals the one of its nodes as they are,
// and that equals a recomputation from every node.
void expect_likelihood_current(world *w) {
  const double kept = current_loglike(w);
  const double from_nodes = treelikelihood(w);
  const double full = prepared_run::full_likelihood(w);
  EXPECT_NEAR(kept, from_nodes, 1e-9 * std::fabs(full));
  EXPECT_NEAR(from_nodes, full, 1e-9 * std::fabs(full));
}

TEST(PhaseUpdate, ExchangesDataOfOneSublocusAndKeepsTheLikelihoodExact) {
  prepared_run r(kPhaseSettings, kPhaseInfile);
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  ASSERT_EQ(w->wdata->numindividuals, 6);
  ASSERT_EQ(w->wdata->haplotyping, 1);
  const std::vector<start_data> start = snapshot(w);
  long changed = 0, kept = 0;
  for (int step = 0; step < 300; ++step) {
    std::vector<std::vector<int>> before;
    for (long i = 0; i < w->wdata->numindividuals; ++i) before.push_back(w->wdata->individuals[i].phase);
    EXPECT_EQ(swap_haplotypes(w), -1);
    bool moved = false;
    for (long i = 0; i < w->wdata->numindividuals; ++i)
      moved = moved || before[i] != w->wdata->individuals[i].phase;
    (moved ? changed : kept)++;
    expect_likelihood_current(w);
    expect_tips_follow_phase(w, start);
    if (::testing::Test::HasFailure()) break;
  }
  // Both outcomes occur, and every update is counted for the report.
  EXPECT_GT(changed, 10);
  EXPECT_GT(kept, 10);
  float samples = 0.0f;
  long recorded = 0;
  for (long i = 0; i < w->wdata->numindividuals; ++i) {
    const individual &rec = w->wdata->individuals[i];
    samples += rec.phase_samples;
    recorded += hash_leaves(rec.phase_counter, rec.phase_counter_size, 0);
  }
  EXPECT_EQ(samples, 300.0f);
  EXPECT_GE(recorded, 6);
}

TEST(PhaseUpdate, HeatedSwapHandsEachChainRecordsOfItsOwnGenealogy) {
  prepared_run r(std::string(kPhaseSettings) + "heating=YES:1:{1.0,1.5}\n", kPhaseInfile);
  ASSERT_TRUE(r.prepared);
  ASSERT_EQ(r.nchains, 2);
  world *a = r.chains[0], *b = r.chains[1];
  ASSERT_EQ(b->wdata->numindividuals, a->wdata->numindividuals);
  for (int step = 0; step < 20; ++step) swap_haplotypes(b);
  const std::vector<start_data> start_b = snapshot(b);
  std::vector<std::vector<int>> phase_b;
  for (long i = 0; i < b->wdata->numindividuals; ++i) phase_b.push_back(b->wdata->individuals[i].phase);
  // What an accepted exchange of genealogies does.
  swap_tree(a, b);
  swap_haplotype_nodecollection(a, b);
  std::swap(a->likelihood[a->G], b->likelihood[b->G]);
  std::swap(a->treetimes, b->treetimes);
  for (world *w : {a, b}) {
    for (long i = 0; i < w->wdata->numindividuals; ++i) {
      const individual &rec = w->wdata->individuals[i];
      for (int c = 0; c < 2; ++c) {
        bool own = false;
        for (long t = 0; t < w->sumtips; ++t) own = own || w->nodep[t] == rec.nodep[c];
        EXPECT_TRUE(own) << rec.name;
      }
    }
  }
  // The cold chain took the heated chain's genealogy with its phases.
  const std::vector<start_data> now = snapshot(a);
  for (long i = 0; i < a->wdata->numindividuals; ++i) {
    EXPECT_EQ(now[i].a, start_b[i].a);
    EXPECT_EQ(a->wdata->individuals[i].phase, phase_b[i]);
  }
  for (int step = 0; step < 50; ++step) {
    swap_haplotypes(a);
    swap_haplotypes(b);
    expect_likelihood_current(a);
    expect_likelihood_current(b);
    if (::testing::Test::HasFailure()) break;
  }
  std::swap(a->treetimes, b->treetimes);
}

// Two loci of two subloci each; at locus 0 the two copies of every
// individual are the same, at locus 1 they differ.
const char *kTwoLociInfile =
    "s 1 4\n(s4 s4), (s4 s4)\n4 pop\n"
    "ind1:a    ACGT ACGT\n"
    "ind1:b    ACGT ACGT\n"
    "ind2:a    CCGT ACGA\n"
    "ind2:b    CCGT ACGA\n"
    "ind1:a    ACGT ACGT\n"
    "ind1:b    AAGT ACTT\n"
    "ind2:a    CCGT ACGA\n"
    "ind2:b    CCTT ACGT\n";

TEST(PhaseUpdate, ALocusWithoutIndividualsToPhaseDoesNotTurnPhasingOffForTheNext) {
  prepared_run r(kPhaseSettings, kTwoLociInfile);
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  EXPECT_EQ(w->wdata->numindividuals, 0);
  EXPECT_EQ(w->wdata->haplotyping, 0);
  const double before = current_loglike(w);
  EXPECT_EQ(swap_haplotypes(w), -1);
  EXPECT_EQ(current_loglike(w), before);
  ASSERT_EQ(setup_locus(1, w, r.o, r.d), 1);
  EXPECT_EQ(w->wdata->haplotyping, 1);
  ASSERT_EQ(w->wdata->numindividuals, 2);
  w->G = 0;
  const std::vector<start_data> start = snapshot(w);
  for (int step = 0; step < 50; ++step) {
    swap_haplotypes(w);
    expect_likelihood_current(w);
    expect_tips_follow_phase(w, start);
    if (::testing::Test::HasFailure()) break;
  }
}

// A sequence sublocus and an allele sublocus; the second copy of ind1 has
// no allele, so its tip is dropped and its index taken by ind2's first copy.
const char *kDroppedCopyInfile =
    "s 1 2\n(s4 a1)\n6 pop\n"
    "ind1:a    ACGT A\n"
    "ind1:b    ACGA ?\n"
    "ind2:a    CCGT B\n"
    "ind2:b    CCTT A\n"
    "ind3:a    ACGT A\n"
    "ind3:b    TCGT B\n";

TEST(PhaseUpdate, RecordsHoldOnlyTipsOfTheirOwnIndividual) {
  prepared_run r(kPhaseSettings, kDroppedCopyInfile);
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  ASSERT_EQ(w->sumtips, 5);
  ASSERT_EQ(w->wdata->numindividuals, 2);
  for (long i = 0; i < w->wdata->numindividuals; ++i) {
    const individual &rec = w->wdata->individuals[i];
    EXPECT_NE(rec.name, "ind1");
    EXPECT_NE(rec.nodep[0], rec.nodep[1]);
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(rec.nodep[c]->indname.compare(0, rec.name.size(), rec.name), 0)
          << rec.name << " " << rec.nodep[c]->indname;
  }
}

TEST(PhaseUpdate, AcceptanceRule) {
  const struct {
    double new_like, old_like, heat, u;
    int accepted;
  } cases[] = {
      {-10.0, -12.0, 1.0, 1e-300, 1},  // higher: always
      {-12.0, -10.0, 1.0, 0.2, 0},     // -2 < log 0.2 = -1.61
      {-12.0, -10.0, 1.0, 0.1, 1},     // -2 > log 0.1 = -2.30
      {-12.0, -10.0, 0.5, 0.2, 1},     // heated: -1 > -1.61
      {-10.0, -10.0, 1.0, 0.999, 1},   // equal: 0 > log 0.999
  };
  for (const auto &c : cases)
    EXPECT_EQ(accept_phase_swap(c.new_like, c.old_like, c.heat, std::log(c.u)), c.accepted)
        << c.new_like << " " << c.old_like << " " << c.heat << " " << c.u;
}

TEST(PhaseCounter, LevelsLeavesAndPooledComplements) {
  std::vector<phase_node> root;
  int size = 0;
  // Twelve digits: a level of 1024 for the first ten, one of 4 for the rest.
  insert_hash("110000000011", 12, 2, root, size);
  insert_hash("000000000001", 12, 1, root, size);
  insert_hash("000000000001", 12, 4, root, size);
  ASSERT_EQ(size, 1024);
  EXPECT_EQ(root[0].child_size, 4);
  EXPECT_EQ(root[768].child_size, 4);
  EXPECT_EQ(root[0].child[1].count, 5);
  EXPECT_EQ(hash_leaves(root, size, 0), 2);
  std::vector<std::string> keys;
  std::vector<long> counts;
  long n = 0;
  show_hash(root, size, 12, keys, counts, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"000000000001", "110000000011"}));
  EXPECT_EQ(counts, (std::vector<long>{5, 2}));

  // Two digits: 01 three times and its complement 10 once pool to 4.
  std::vector<phase_node> small;
  int small_size = 0;
  insert_hash("10", 2, 1, small, small_size);
  insert_hash("01", 2, 3, small, small_size);
  EXPECT_EQ(small_size, 4);
  keys.clear();
  counts.clear();
  n = 0;
  show_hash(small, small_size, 2, keys, counts, &n);
  ASSERT_EQ(keys, (std::vector<std::string>{"01", "10"}));
  EXPECT_EQ(extract_showkeys(keys, counts, n, 2, 0), 4);
  EXPECT_TRUE(keys[1].empty());
}

// One stored individual with the given strings recorded, in a run of
// `numpop` populations.
std::string row_of(const std::vector<std::pair<std::string, long>> &strings, long numpop,
                   float samples = 1.0f) {
  data d{};
  d.numpop = numpop;
  worlddata wd{};
  wd.datasource = &d;
  world w{};
  w.wdata = &wd;
  individual rec;
  rec.name = "ind1";
  rec.subloci = strings.empty() ? 2 : static_cast<long>(strings[0].first.size());
  for (const auto &s : strings) insert_hash(s.first, rec.subloci, s.second, rec.phase_counter, rec.phase_counter_size);
  rec.phase_samples = samples;
  w.haplotype_store = {{rec}};
  w.haplotype_count = {1};
  std::string out;
  print_haplotypes2(out, &w, 0, 0, 0);
  return out;
}

TEST(HaplotypeReport, RowsOfOneIndividual) {
  const struct {
    std::vector<std::pair<std::string, long>> strings;
    long numpop;
    float samples;
    const char *row;
  } cases[] = {
      {{{"01", 3}, {"10", 1}}, 2, 1.0f, "1:ind1      \t 01:1.000    (4)\n"},
      {{{"00", 5}, {"01", 5}}, 2, 1.0f, "1:ind1      \t 00:0.500 01:0.500    (10)\n"},
      {{{"01", 1}}, 9, 1.0f, " 1:ind1      \t 01:1.000    (1)\n"},
      {{{"01", 1}}, 99, 1.0f, "  1:ind1      \t 01:1.000    (1)\n"},
      // not updated in the last replicate: the prefix only
      {{{"01", 1}}, 2, 0.0f, "1:ind1      \t \n"},
      // a long row wraps after the fourth entry
      {{{"000000000000", 1},
        {"000000000001", 1},
        {"000000000010", 1},
        {"000000000011", 1},
        {"000000000100", 1},
        {"000000000101", 1}},
       2,
       1.0f,
       "1:ind1      \t 000000000000:0.167 000000000001:0.167 000000000010:0.167 "
       "000000000011:0.167 \n\t 000000000100:0.167 000000000101:0.167    (6)\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(row_of(c.strings, c.numpop, c.samples), c.row);
}

// The report section over records stored from a data file's individuals.
TEST(HaplotypeReport, SectionListsStoredIndividualsInDataOrderUnderTheirOwnNames) {
  const struct {
    const char *what;
    const char *infile;
    long individuals;                                    // of the data file
    std::vector<long> stored;                            // data individuals, in store order
    float samples;                                       // phase updates of each record
    std::vector<std::pair<std::string, long>> strings;  // recorded phase strings
    const char *rows;
  } cases[] = {
      // Two populations; ind1 and ind3 are phased, ind2 was removed at
      // set-up; the store holds them in another order than the data lines.
      {"data order",
       "s 2 2\n(s2 s2)\n4 pop\n"
       "ind1:a    AC GT\n"
       "ind1:b    AA GA\n"
       "ind2:a    CC CC\n"
       "ind2:b    CC CC\n"
       "2 other\n"
       "ind3:a    AC GT\n"
       "ind3:b    AA GA\n",
       3, {2, 0}, 3.0f, {{"00", 2}, {"01", 1}},
       "1:ind1      \t 00:0.667 01:0.333    (3)\n"
       "2:ind3      \t 00:0.667 01:0.333    (3)\n"},
      // ind12 contains ind1: the report lists each once, under its own name.
      {"a name containing another",
       "s 1 2\n(s2 s2)\n4 pop\n"
       "ind1:a    AC GT\n"
       "ind1:b    AA GA\n"
       "ind12:a   AC GT\n"
       "ind12:b   AA GA\n",
       2, {0, 1}, 1.0f, {{"01", 1}},
       "1:ind1      \t 01:1.000    (1)\n"
       "1:ind12     \t 01:1.000    (1)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    data_fixture f;
    f.opt.haplotyping = 1;
    f.read(c.infile);
    ASSERT_EQ(f.d.individual_count[0], c.individuals);
    f.wd.haplotyping_report = 1;
    f.wd.datasource = &f.d;
    std::vector<individual> store;
    for (long i : c.stored) {
      individual rec = f.d.individuals[0][i];
      rec.subloci = 2;
      rec.phase_samples = c.samples;
      for (const auto &str : c.strings) insert_hash(str.first, 2, str.second, rec.phase_counter, rec.phase_counter_size);
      store.push_back(rec);
    }
    f.w.haplotype_store = {store};
    f.w.haplotype_count = {static_cast<long>(store.size())};
    f.w.outfile = std::tmpfile();
    print_haplotype_stat(&f.w, &f.d);
    EXPECT_EQ(file_text(f.w.outfile), std::string("Haplotype states and probabilities\n"
                                                  "----------------------------------\n"
                                                  "Locus: 1\n") +
                                          c.rows + "\n");
  }
}

// Phase strings recorded over every individual of the chain's locus.
long recorded_strings(const world *w) {
  long total = 0;
  for (long i = 0; i < w->wdata->numindividuals; ++i) {
    const individual &rec = w->wdata->individuals[i];
    std::vector<std::string> keys;
    std::vector<long> counts;
    long n = 0;
    show_hash(rec.phase_counter, rec.phase_counter_size, rec.subloci, keys, counts, &n);
    for (long c : counts) total += c;
  }
  return total;
}

TEST(HaplotypeReport, SavedRecordsKeepTheirCountersAcrossReplicates) {
  prepared_run r(kPhaseSettings, kPhaseInfile);
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  for (int step = 0; step < 60; ++step) swap_haplotypes(w);
  EXPECT_EQ(recorded_strings(w), 60);
  // A second replicate's set-up rebuilds the records: counters stay.
  setup_locus(0, w, r.o, r.d);
  for (long i = 0; i < w->wdata->numindividuals; ++i) EXPECT_EQ(w->wdata->individuals[i].phase_samples, 0.0f);
  EXPECT_EQ(recorded_strings(w), 60);
  const long count = w->wdata->numindividuals;
  save_haplotypes(w, 0);
  reset_haplotypes(w, 0);
  EXPECT_EQ(w->wdata->numindividuals, 0);
  EXPECT_EQ(w->wdata->individuals, nullptr);
  ASSERT_EQ(static_cast<long>(w->haplotype_store[0].size()), count);
  EXPECT_EQ(w->haplotype_count[0], count);
}

}  // namespace
