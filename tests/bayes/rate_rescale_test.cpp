// Every update of the rate modifier rescales the node times. The tree
// length the sample file records must then be the rescaled genealogy's,
// whichever sampler moved the rate and whether the move was kept or taken
// back.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "bayes/bayes.h"
#include "bayes/coalsim.h"
#include "data/run_fixture.h"
#include "sampler/tree.h"

namespace {

std::string two_population_infile() {
  const coalsim::model m{{0.01, 0.01}, {5.0, 5.0}};
  const int n[2] = {4, 4};
  return coalsim::datafile_text(m, n, 2, 300, 57);
}

}  // namespace

TEST(RateModifier, RecordedTreeLengthIsTheRescaledGenealogys) {
  for (const char *sampler : {"METROPOLIS", "SLICE"}) {
    SCOPED_TRACE(sampler);
    testing::internal::CaptureStdout();
    prepared_run r(std::string("datatype=SequenceData\ndatamodel=JC\nmutation=ESTIMATE\nbayes-proposals= RATE ") +
                       sampler + "\nbayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\n",
                   two_population_infile());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.prepared);
    world *w = r.cold();
    ASSERT_TRUE(w->bayes->rate_on);
    long moved = 0;
    for (int i = 0; i < 600; ++i) {
      const double rate = w->wopt->mu_rates[w->locus];
      bayes_update(w);
      moved += w->wopt->mu_rates[w->locus] != rate;
      double full = 0.0;
      calc_treelength(crawlback(w->root->next), &full);
      const double recorded = chain_treelength(w);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(recorded), std::bit_cast<std::uint64_t>(full))
          << "update " << i << ": recorded " << recorded << ", genealogy " << full;
    }
    EXPECT_GT(moved, 10) << "the rate must move for the check to mean anything";
  }
}
