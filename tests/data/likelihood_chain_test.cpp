// The likelihood speedups (matrices read where the cache keeps them, the
// proposal reading node blocks instead of copies, the vector and tip
// kernels) change no chain: from one seed, chains with and without them
// make the same decisions and carry the same values, update after update,
// under every kind of sequence model.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "data/likelihood.h"
#include "data/run_fixture.h"
#include "sampler/mcmc1.h"
#include "sampler/world.h"

namespace {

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
std::vector<uint64_t> chain_trace(bool speedups, const std::string& settings, long steps) {
  likelihood_speedups = speedups;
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
    }
  }
  likelihood_speedups = true;
  return trace;
}

TEST(LikelihoodSpeedups, ChainsWithAndWithoutThemAgreeUpdateForUpdate) {
  const struct {
    const char* what;
    const char* settings;
  } cases[] = {
      {"Jukes-Cantor", "datamodel=JC\n"},
      {"HKY, three rate categories",
       "datamodel=HKY\nttratio=3.0\nrates=3: 0.3 1.0 2.5\nprob-rates=3: 0.3 0.4 0.3\n"},
      {"F84, two rate categories, sequencing errors",
       "datamodel=F84\nttratio=2.0\nrates=2: 0.5 1.5\nprob-rates=2: 0.5 0.5\n"
       "seqerror-rate={0.01,0.02,0.01,0.03}\n"},
      {"Tamura-Nei, sequencing error estimated", "datamodel=TN\nseqerror-rate=Estimate:1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string settings = std::string("datatype=SequenceData\n") + c.settings +
                                 "theta=OWN:{0.01 0.01}\nburn-in=10\nlong-inc=10\nlong-sample=100\n";
    const std::vector<uint64_t> plain = chain_trace(false, settings, 600);
    const std::vector<uint64_t> fast = chain_trace(true, settings, 600);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), fast.size());
    const size_t width = plain.size() / 600;
    long accepted = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (i % width == 0) accepted += plain[i] != 0;
      ASSERT_EQ(plain[i], fast[i]) << "update " << i / width << " value " << i % width;
    }
    EXPECT_GT(accepted, 20) << "the genealogy must move for the comparison to mean anything";
  }
}

}  // namespace
