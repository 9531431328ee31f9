// The slice step of the rate modifier on a heated chain: the chain's target
// is P(D|G)^heat P(G|parameters) p(parameters), so on a chain at a heat
// close to 0 the data no longer speak and the rate follows its prior (the
// genealogy's terms cancel against the Jacobian of the rescaled times).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/coalsim.h"
#include "bayes/priors.h"
#include "common/ks.h"
#include "data/run_fixture.h"

namespace {

// Two populations of four sequences of 400 sites: the data pin the rate
// modifier down to a narrow range.
std::string informative_infile() {
  const coalsim::model m{{0.01, 0.01}, {5.0, 5.0}};
  const int n[2] = {4, 4};
  return coalsim::datafile_text(m, n, 1, 400, 31);
}

}  // namespace

// The step once added the data likelihood untempered, so the hottest chain
// held the rate where the data put it; and a point below 0 made the
// Jacobian term a NaN that was taken as inside the slice, which held the
// rate at its lower bound about half of the time.
TEST(RateSliceStep, HotChainRateFollowsItsPrior) {
  testing::internal::CaptureStdout();
  prepared_run r(
      "datatype=SequenceData\ndatamodel=JC\nmutation=ESTIMATE\nbayes-proposals= RATE SLICE\n"
      "bayes-priors= RATE UNIFORMPRIOR: 0.1 10.0 1.0 1.0\nheating=YES:1:{1.0,1000000000.0}\n"
      "burn-in=10\nlong-inc=10\nlong-sample=100\n",
      informative_infile());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.prepared);
  ASSERT_EQ(r.nchains, 2);
  world *hot = r.chains[1];
  ASSERT_TRUE(hot->bayes->rate_on);
  const long d = hot->numpop2;
  ASSERT_EQ(hot->wopt->slice_sampling[2], 1);
  const double lo = hot->bayes->min[d], hi = hot->bayes->max[d];
  std::vector<double> draws;
  for (int i = 0; i < 12000; ++i) {
    double value = hot->wopt->mu_rates[hot->locus];
    expslice(&value, d, hot, log_prior_ratio[d]);
    if (i % 4 == 0) draws.push_back(hot->wopt->mu_rates[hot->locus]);
  }
  const double D = ks_distance(draws, [&](double x) { return (x - lo) / (hi - lo); });
  EXPECT_LT(D, 2.0 * ks_limit(draws.size())) << "from " << lo << " to " << hi;
}
