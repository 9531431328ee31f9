// The likelihood speedups (matrices read where the cache keeps them, the
// proposal reading node blocks instead of copies, the vector and tip
// kernels, the vector log of the root sums) change no chain: from one seed,
// chains with and without them make the same decisions and carry the same
// values (ln P(D|G) to the rounding of its matrices and logs), update after
// update, under every kind of sequence model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bayes/bayes.h"
#include "common/model_fixture.h"
#include "data/likelihood.h"
#include "data/run_fixture.h"
#include "sampler/driver.h"
#include "sampler/mcmc1.h"
#include "sampler/proposal.h"
#include "sampler/world.h"

namespace {

std::string data_fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVARY_TEST_DATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Four sequences per population, 240 sites: a consensus, a variant per
// population and a few changes per sequence, some of them ambiguity codes.
std::string related_infile() {
  std::mt19937_64 rng(53);
  auto vary = [&rng](std::string s, unsigned one_in, const char* letters) {
    for (char& c : s)
      if (rng() % one_in == 0) c = letters[rng() % std::strlen(letters)];
    return s;
  };
  std::string consensus;
  for (int i = 0; i < 240; ++i) consensus.push_back("ACGT"[rng() % 4]);
  std::ostringstream f;
  f << "s 2 1 speedup trace\n240\n";
  for (int p = 0; p < 2; ++p) {
    const std::string pop = vary(consensus, 25, "ACGT");
    f << "4 pop" << p + 1 << "\n";
    for (int k = 0; k < 4; ++k) {
      std::string name = "p" + std::to_string(p + 1) + "s" + std::to_string(k + 1);
      name.resize(10, ' ');
      f << name << vary(vary(pop, 40, "ACGT"), 120, "RYN?-") << "\n";
    }
  }
  return f.str();
}

// Per update: the genealogy update's decision, the chain's ln P(D|G), the
// parameter update's decision and the parameters, every double as its bits.
// `halves`: the proposal's kept sibling halves on; *reads receives how many
// kept halves were read.
// `adopt`: the nodes take the accepted proposal's blocks (every block kept
// in path slots); `scratch`: they take those its scratch blocks and a few
// path slots hold; *adopted receives how many blocks they took.
std::vector<uint64_t> chain_trace(bool speedups, const std::string& settings, long steps, bool halves = true,
                                  long* reads = nullptr, bool adopt = true, long* adopted = nullptr,
                                  bool scratch = true) {
  likelihood_speedups = speedups;
  likelihood_sibling_halves = halves;
  const bool adopt_default = likelihood_adopt_blocks;
  const bool scratch_default = likelihood_adopt_scratch_blocks;
  likelihood_adopt_blocks = adopt;
  likelihood_adopt_scratch_blocks = scratch;
  std::vector<uint64_t> trace;
  {
    prepared_run r(settings, related_infile());
    if (r.prepared) {
      world* w = r.cold();
      for (long s = 0; s < steps; ++s) {
        trace.push_back(static_cast<uint64_t>(tree_update(w, w->G, 0)));
        trace.push_back(std::bit_cast<uint64_t>(w->likelihood[static_cast<size_t>(w->G)]));
        trace.push_back(static_cast<uint64_t>(bayes_update(w)));
        for (double v : w->param0) trace.push_back(std::bit_cast<uint64_t>(v));
      }
      if (reads != nullptr && w->proposal != nullptr) *reads = w->proposal->halves.reads;
      if (adopted != nullptr && w->proposal != nullptr) *adopted = w->proposal->blocks_adopted;
    }
  }
  likelihood_speedups = true;
  likelihood_sibling_halves = true;
  likelihood_adopt_blocks = adopt_default;
  likelihood_adopt_scratch_blocks = scratch_default;
  return trace;
}

struct model_case {
  const char* what;
  const char* settings;
};

// The sequence models both comparisons run.
const model_case kModelCases[] = {
    {"Jukes-Cantor", "datamodel=JC\n"},
    {"HKY, three rate categories", "datamodel=HKY\nttratio=3.0\nrates=3: 0.3 1.0 2.5\nprob-rates=3: 0.3 0.4 0.3\n"},
    {"F84, two rate categories, sequencing errors",
     "datamodel=F84\nttratio=2.0\nrates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\n"
     "seqerror-rate={0.01,0.02,0.01,0.03}\n"},
    {"Tamura-Nei, sequencing error estimated", "datamodel=TN\nseqerror-rate=Estimate:1\n"},
};

std::string trace_settings(const char* model) {
  return std::string("datatype=SequenceData\n") + model +
         "theta=OWN:{0.01 0.01}\nburn-in=10\nlong-inc=10\nlong-sample=100\n";
}

// The two traces of `updates` updates agree value for value; returns how
// many of the first trace's genealogy updates were accepted. `tolerance`:
// the relative tolerance of ln P(D|G), 0 for the same bits (every other
// value, the decisions among them, is compared bit for bit).
long expect_same_updates(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b, size_t updates,
                         double tolerance = 0.0) {
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a.size(), b.size());
  if (a.empty() || a.size() != b.size()) return 0;
  const size_t width = a.size() / updates;
  long accepted = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % width == 0) accepted += a[i] != 0;
    if (i % width == 1 && tolerance > 0.0) {
      const double x = std::bit_cast<double>(a[i]), y = std::bit_cast<double>(b[i]);
      if (std::fabs(x - y) <= tolerance * std::fabs(y)) continue;
    }
    if (a[i] != b[i]) {
      ADD_FAILURE() << "update " << i / width << " value " << i % width;
      break;
    }
  }
  return accepted;
}

// A site-category file for the 240 sites of related_infile: two categories
// of rates 1 and 3, in runs of 30 sites. One file per process, written once:
// ctest runs this file's tests side by side, and a file shared between them
// could be read while another process rewrites it.
std::string site_category_file() {
  static const struct written_file {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("tolvary_sitecats_240." + std::to_string(static_cast<long>(getpid()))))
                           .string();
    written_file() {
      std::ofstream f(path);
      f << "2 1.0 3.0\n";
      for (int i = 0; i < 240; ++i) f << ((i / 30) % 2 == 0 ? '1' : '2');
      f << "\n";
    }
    ~written_file() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } file;
  return file.path;
}

// The settings of an HKY chain with two rate categories over the two site
// categories of site_category_file().
const std::string& site_category_settings() {
  static const std::string settings =
      "datamodel=HKY\nrates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\ncategories=2:" + site_category_file() + "\n";
  return settings;
}

// The chain tests' model cases and the site categories.
std::vector<model_case> model_cases_with_site_categories() {
  std::vector<model_case> cases(std::begin(kModelCases), std::end(kModelCases));
  cases.push_back({"site categories", site_category_settings().c_str()});
  return cases;
}

// Sets the taking of the accepted proposal's blocks for one test (`slots`:
// every block of the climb kept; `scratch`: those its scratch blocks and a
// few path slots still hold), and back to what it was however the test ends.
struct taken_blocks {
  bool was = likelihood_adopt_blocks;
  bool was_scratch = likelihood_adopt_scratch_blocks;
  taken_blocks(bool slots, bool scratch) {
    likelihood_adopt_blocks = slots;
    likelihood_adopt_scratch_blocks = scratch;
  }
  ~taken_blocks() {
    likelihood_adopt_blocks = was;
    likelihood_adopt_scratch_blocks = was_scratch;
  }
};

// Clears the verification switch however a test ends.
struct verified_halves {
  verified_halves() { likelihood_verify_sibling_halves = true; }
  ~verified_halves() { likelihood_verify_sibling_halves = false; }
};

// The same for the check that no model field is written while a genealogy
// proposal holds the models fixed.
struct verified_fixed_models {
  verified_fixed_models() { likelihood_verify_fixed_models = true; }
  ~verified_fixed_models() { likelihood_verify_fixed_models = false; }
};

// The likelihood values agree to the plain and fast forms' tolerance (their
// matrices differ by rounding), every decision and parameter bit for bit.
TEST(LikelihoodSpeedups, ChainsWithAndWithoutThemAgreeUpdateForUpdate) {
  for (const auto& c : kModelCases) {
    SCOPED_TRACE(c.what);
    const std::string settings = trace_settings(c.settings);
    const long accepted = expect_same_updates(chain_trace(false, settings, 600), chain_trace(true, settings, 600), 600,
                                              testing_genealogy::kPlainFastTolerance);
    EXPECT_GT(accepted, 20) << "the genealogy must move for the comparison to mean anything";
  }
}

// The kept sibling halves of the proposal change no chain either: with them
// and without, the same decisions and values update after update, while
// every kept half read is checked against the half and the product formed
// afresh (a stale half ends the test process).
TEST(KeptSiblingHalves, ChainsWithAndWithoutThemAgreeAndEveryReadHalfIsFresh) {
  std::vector<model_case> cases = model_cases_with_site_categories();
  cases.push_back({"HKY, five rate categories",
                   "datamodel=HKY\nrates=5: 0.2 0.5 1.0 1.6 2.7\nprob-rates=5: 0.2 0.2 0.2 0.2 0.2\n"});
  cases.push_back({"mutation-rate modifier estimated",
                   "datamodel=HKY\nmutation=ESTIMATE\nbayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\n"});
  verified_halves verify;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = trace_settings(c.settings);
    long reads = 0;
    expect_same_updates(chain_trace(true, settings, 600, false), chain_trace(true, settings, 600, true, &reads), 600);
    EXPECT_GT(reads, 0) << "the kept halves must be read for the comparison to mean anything";
  }
}

// Whole steps as the driver makes them, every kind of update among them:
// heated chains that swap genealogies, the joint migration update, the rate
// modifier, sequencing errors estimated. Every kept half read is checked,
// and so is every model field the genealogy proposals hold fixed.
TEST(KeptSiblingHalves, EveryReadHalfIsFreshUnderHeatedSwappingChains) {
  const struct {
    const char* what;
    const char* settings;
  } cases[] = {
      {"four heated chains, swaps", "datamodel=HKY\nrates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\n"},
      {"heated chains, rate modifier, sequencing error estimated",
       "datamodel=TN\nseqerror-rate=Estimate:1\nmutation=ESTIMATE\nbayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\n"},
  };
  verified_halves verify;
  verified_fixed_models verify_models;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepared_run r(std::string("datatype=SequenceData\n") + c.settings +
                       "heating=YES:1:{1.0,1.5,3.0,1000000.0}\nheated-swap=YES\ntheta=OWN:{0.01 0.01}\n"
                       "burn-in=10\nlong-inc=10\nlong-sample=100\n",
                   related_infile());
    ASSERT_TRUE(r.prepared);
    ASSERT_EQ(r.nchains, 4);
    const long steps = 3000;
    for (long s = 0; s < steps; ++s) run_updates(r.chains.data(), r.nchains, r.o, 0, 1, s, steps);
    long reads = 0, swaps = 0;
    for (world* w : r.chains) {
      if (w->proposal != nullptr) reads += w->proposal->halves.reads;
      swaps += w->swapped;
    }
    EXPECT_GT(reads, 0);
    EXPECT_GT(swaps, 0) << "the chains must swap for the check to mean anything";
  }
}

// After an accepted genealogy proposal the chain keeps the exact ln P(D|G)
// the proposal computed from its MRCA block where that block is the new
// genealogy's: the stored value must be the one a full recomputation from
// every node gives, bit for bit, accept after accept. Every data type and
// several sequence models; heated chains (every chain of the run is
// updated, so the hot ones accept often and the MRCA moves up and down);
// linked subloci; a rate category of rate 0, where the node kernels floor
// the columns no tree can explain and the proposal's block differs from the
// nodes'.
TEST(AcceptedProposal, StoredLikelihoodIsTheFullRecomputationAfterEveryAccept) {
  const std::string heated = "heating=YES:1:{1.0,1.5,3.0,1000000.0}\n";
  const struct {
    const char* what;
    std::string infile;
    std::string settings;
    bool reuses;  // the proposal's value is expected to be kept at some accept
  } cases[] = {
      {"Jukes-Cantor, heated chains", related_infile(), trace_settings("datamodel=JC\n") + heated, true},
      {"HKY, three rate categories", related_infile(), trace_settings(kModelCases[1].settings), true},
      {"F84, sequencing errors", related_infile(), trace_settings(kModelCases[2].settings), true},
      {"GTR (the general kernel)", related_infile(), trace_settings("datamodel=GTR\n"), true},
      {"a rate category of rate 0", related_infile(),
       trace_settings("datamodel=HKY\nrates=2: 0.0 1.0\nprob-rates=2: 0.5 0.5\n"), false},
      {"one population, two loci", data_fixture("qa_seq_s"), heated, true},
      {"ancestral sequences", data_fixture("qa_seq_f"), heated, true},
      {"SNPs", data_fixture("qa_snp_n"), heated, true},
      {"unlinked SNPs", data_fixture("qa_snp_u"), heated, true},
      {"linked subloci of two types", data_fixture("qa_mixed"), heated, true},
      {"alleles", data_fixture("qa_allele_a"), heated, true},
      {"microsatellites", data_fixture("qa_msat_m"), heated, true},
      {"Brownian microsatellites", data_fixture("qa_brown_b"), heated, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prepared_run r(c.settings, c.infile);
    ASSERT_TRUE(r.prepared);
    long accepts = 0, reused = 0;
    for (long s = 0; s < 300; ++s) {
      for (world* w : r.chains) {
        const size_t g = static_cast<size_t>(w->G);
        if (tree_update(w, w->G, 0)) {
          ++accepts;
          const double stored = w->likelihood[g];
          const double full = prepared_run::full_likelihood(w);
          if (std::bit_cast<uint64_t>(stored) != std::bit_cast<uint64_t>(full)) {
            ADD_FAILURE() << "step " << s << " heat " << w->heat << ": stored " << stored << " full " << full;
            return;
          }
        }
        bayes_update(w);
      }
    }
    for (world* w : r.chains)
      if (w->proposal != nullptr) reused += w->proposal->likelihood_reused;
    EXPECT_GT(accepts, 20) << "the genealogy must move for the check to mean anything";
    if (c.reuses) {
      EXPECT_GT(reused, 0) << "the proposal's value must be kept for the check to mean anything";
    }
  }
}

// The interior nodes at and below n (a top nodelet).
void interior_tops(nodelet* n, std::vector<nodelet*>& out) {
  if (n == nullptr || n->type != 'i') return;
  out.push_back(n);
  nodelet *a, *b;
  children(n, &a, &b);
  interior_tops(a, out);
  interior_tops(b, out);
}

// After an accepted genealogy proposal the nodes on the changed paths take
// the blocks the proposal's climb computed instead of recomputing them:
// every interior node's block and scales must then be what a full
// recomputation from every node gives, bit for bit, accept after accept,
// through each of the five ways a proposal can re-attach its lineage
// (proposal_case_of). Sequence models of the TN93 family take the blocks;
// the other data types, and subloci of mixed types, recompute as before.
// Both ways of taking them: every block of the climb kept in path slots, or
// those the two scratch blocks still hold at the end and the few a few path
// slots keep (longer climbs lose blocks, whose nodes are recomputed first).
TEST(AcceptedProposal, EveryNodeBlockIsTheFullRecomputationAfterEveryAccept) {
  const struct {
    const char* what;
    bool slots;
  } modes[] = {{"path slots", true}, {"the scratch blocks and a few path slots", false}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.what);
    const std::string heated = "heating=YES:1:{1.0,1.5,3.0,1000000.0}\n";
    const std::string& site_cats = site_category_settings();
    const struct {
      const char* what;
      std::string infile;
      std::string settings;
      int adopts;  // nodes take the climb's blocks: 1 some, 0 none (not of the TN93 family), -1 either
      bool one_slot = false;  // the proposal keeps at most one block besides its two scratch blocks
    } cases[] = {
        {"Jukes-Cantor, heated chains", related_infile(), trace_settings("datamodel=JC\n") + heated, 1},
        {"HKY, three rate categories, heated chains", related_infile(),
         trace_settings(kModelCases[1].settings) + heated, 1},
        {"F84, sequencing errors", related_infile(), trace_settings(kModelCases[2].settings), 1},
        {"Tamura-Nei, sequencing error and rate modifier estimated", related_infile(),
         trace_settings("datamodel=TN\nseqerror-rate=Estimate:1\nmutation=ESTIMATE\n"
                        "bayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\n") + heated,
         1},
        {"site categories", related_infile(), trace_settings(site_cats.c_str()), 1},
        {"one path slot: longer climbs lose blocks", related_infile(), trace_settings("datamodel=JC\n") + heated, 1,
         true},
        {"a rate category of rate 0", related_infile(),
         trace_settings("datamodel=HKY\nrates=2: 0.0 1.0\nprob-rates=2: 0.5 0.5\n") + heated, -1},
        {"SNPs", data_fixture("qa_snp_n"), heated, 1},
        {"unlinked SNPs", data_fixture("qa_snp_u"), heated, -1},
        {"linked subloci of two types", data_fixture("qa_mixed"), heated, 0},
        {"alleles", data_fixture("qa_allele_a"), heated, 0},
        {"Brownian microsatellites", data_fixture("qa_brown_b"), heated, 0},
    };
    taken_blocks on(mode.slots, true);
    bool case_adopted[5] = {false, false, false, false, false};
    for (const auto& c : cases) {
      if (c.one_slot && !mode.slots) continue;
      SCOPED_TRACE(c.what);
      prepared_run r(c.settings, c.infile);
      ASSERT_TRUE(r.prepared);
      long accepts = 0, adopted = 0;
      if (c.one_slot)
        for (world* w : r.chains) {
          proposal* p = chain_proposal(w);
          p->slot_x.resize(1);
          p->slot_scale.resize(1);
        }
      std::vector<nodelet*> tops;
      std::vector<std::vector<double>> before;
      for (long s = 0; s < 300; ++s) {
        for (world* w : r.chains) {
          const long adopted_before = w->proposal != nullptr ? w->proposal->blocks_adopted : 0;
          if (tree_update(w, w->G, 0)) {
            ++accepts;
            const proposal* p = w->proposal;
            if (p->blocks_adopted > adopted_before) case_adopted[p->last_case] = true;
            tops.clear();
            interior_tops(crawlback(w->root->next), tops);
            before.clear();
            for (nodelet* n : tops)
              for (size_t i = 0; i < n->x.size(); ++i) {
                before.push_back(n->x[i]);
                before.push_back(n->scale[i]);
              }
            const double stored = w->likelihood[static_cast<size_t>(w->G)];
            const double full = prepared_run::full_likelihood(w);
            if (std::bit_cast<uint64_t>(stored) != std::bit_cast<uint64_t>(full)) {
              ADD_FAILURE() << "step " << s << ": stored ln P(D|G) " << stored << ", recomputed " << full;
              return;
            }
            size_t k = 0;
            for (nodelet* n : tops)
              for (size_t i = 0; i < n->x.size(); ++i, k += 2)
                if (before[k] != n->x[i] || before[k + 1] != n->scale[i]) {
                  ADD_FAILURE() << "step " << s << " heat " << w->heat << ": node " << n->number << " sublocus " << i
                                << " differs from its recomputation (proposal case " << p->last_case << ")";
                  return;
                }
          }
          bayes_update(w);
        }
      }
      for (world* w : r.chains)
        if (w->proposal != nullptr) adopted += w->proposal->blocks_adopted;
      EXPECT_GT(accepts, 20) << "the genealogy must move for the check to mean anything";
      if (c.adopts == 1) {
        EXPECT_GT(adopted, 0) << "the nodes must take the climb's blocks for the check to mean anything";
      } else if (c.adopts == 0) {
        EXPECT_EQ(adopted, 0);
      }
    }
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(case_adopted[k]) << "no accept of proposal case " << k << " took blocks";
  }
}

// The blocks the nodes take change no chain: with and without them, the
// same decisions and values update after update, while every kept sibling
// half read is checked against the half formed afresh, so a node that took
// a block without its version moving (its kept halves then stale) ends the
// test process.
TEST(AcceptedProposal, ChainsWithAndWithoutTakenBlocksAgreeAndEveryReadHalfIsFresh) {
  const std::vector<model_case> cases = model_cases_with_site_categories();
  const struct {
    const char* what;
    bool slots, scratch;
  } modes[] = {{"path slots", true, false}, {"the scratch blocks and a few path slots", false, true}};
  verified_halves verify;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = trace_settings(c.settings);
    const std::vector<uint64_t> recomputed = chain_trace(true, settings, 600, true, nullptr, false, nullptr, false);
    for (const auto& mode : modes) {
      SCOPED_TRACE(mode.what);
      long reads = 0, adopted = 0;
      const std::vector<uint64_t> taken =
          chain_trace(true, settings, 600, true, &reads, mode.slots, &adopted, mode.scratch);
      expect_same_updates(recomputed, taken, 600);
      EXPECT_GT(reads, 0) << "the kept halves must be read for the check to mean anything";
      EXPECT_GT(adopted, 0) << "the nodes must take the climb's blocks for the check to mean anything";
    }
  }
}

// The direct kernel calls and the root sums of one-category subloci change
// no chain: with them and through the general per-category code, the same
// decisions and values bit for bit, update after update, while every kept
// sibling half read is checked against the half formed afresh. The one-category cases take the
// direct calls (sequencing errors on the tips, estimated error rates and
// rate modifier rewriting the model between proposals); the cases of
// several rate or site categories must not.
TEST(OneCategoryPath, ChainsWithAndWithoutItAgreeBitForBit) {
  struct general_glue {
    general_glue() { likelihood_one_category_path = false; }
    ~general_glue() { likelihood_one_category_path = true; }
  };
  std::vector<model_case> cases = model_cases_with_site_categories();
  cases.push_back({"F84, the default model", ""});
  cases.push_back({"HKY, sequencing errors", "datamodel=HKY\nttratio=3.0\nseqerror-rate={0.01,0.02,0.01,0.03}\n"});
  cases.push_back({"HKY, mutation-rate modifier estimated",
                   "datamodel=HKY\nmutation=ESTIMATE\nbayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\n"});
  verified_halves verify;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = trace_settings(c.settings);
    std::vector<uint64_t> general;
    {
      general_glue off;
      general = chain_trace(true, settings, 600);
    }
    long reads = 0;
    const long accepted = expect_same_updates(general, chain_trace(true, settings, 600, true, &reads), 600);
    EXPECT_GT(reads, 0) << "the kept halves must be read for the comparison to mean anything";
    EXPECT_GT(accepted, 20) << "the genealogy must move for the comparison to mean anything";
  }
}

}  // namespace
