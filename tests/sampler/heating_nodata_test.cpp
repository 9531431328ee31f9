// A run without data (NODATA) on a real data file, with heated chains and
// every prior kind of Theta: the cold chain must sample the joint prior,
// parameters from their prior and genealogies from the structured coalescent
// given the parameters. The data file is there so that any use of the data
// likelihood (in the swaps between chains, in a step that ignores the
// genealogy) pulls the cold chain towards the data.
//
// Data: two populations of four sequences, 400 sites, simulated with Theta
// 0.004 (tests/bayes/coalsim.h), so the data want genealogies about ten
// times shallower than the prior's (Theta up to 0.1).
//
// Reference: for every kept sample, one genealogy drawn by the tests' own
// simulator under the sample's parameters. The difference of TMRCA, tree
// length and migration count between the chain and the simulator has mean 0
// when the genealogies follow the structured coalescent; its standard error
// comes from batch means, as both series follow the autocorrelated
// parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bayes/bayes.h"
#include "bayes/coalsim.h"
#include "bayes/priors.h"
#include "data/run_fixture.h"
#include "sampler/driver.h"
#include "sampler/mcmc1.h"
#include "sampler/tree.h"
#include "common/batch_series.h"

namespace {

std::string simulated_infile() {
  const coalsim::model m{{0.004, 0.004}, {5.0, 5.0}};
  const int n[2] = {4, 4};
  return coalsim::datafile_text(m, n, 1, 400, 97);
}

// The prior of a position on a fine grid of its range, from the density the
// run uses: its mean and draws by the inverse of the cumulative sum.
struct prior_grid {
  double lo = 0, h = 0, mean = 0;
  std::vector<double> cdf;
  prior_grid(world *w, long pos) {
    const bayes *b = w->bayes;
    lo = b->min[pos];
    const long n = 100000;
    h = (b->max[pos] - lo) / static_cast<double>(n);
    double z = 0, m = 0;
    for (long i = 0; i < n; ++i) {
      const double x = lo + (static_cast<double>(i) + 0.5) * h;
      const double p = std::exp(log_prior_1[pos](w, pos, x));
      z += p;
      m += p * x;
      cdf.push_back(z);
    }
    mean = m / z;
    for (double &c : cdf) c /= z;
  }
  double draw(coalsim::rng &r) const {
    const size_t i = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), r.uniform()) - cdf.begin());
    return lo + (static_cast<double>(i) + r.uniform()) * h;
  }
};

// TMRCA, tree length and migration count of one simulated genealogy of 4 + 4
// tips.
using stats = coalsim::genealogy_stats;
stats simulate(const coalsim::model &m, coalsim::rng &r) {
  const int n[2] = {4, 4};
  return coalsim::simulate_stats(m, n, r);
}

struct nodata_case {
  const char *name;
  const char *theta_prior;
  const char *heating;
};

void check_joint_prior(const nodata_case &c, const std::string &infile) {
  SCOPED_TRACE(c.name);
  const std::string settings = std::string("datatype=SequenceData\ndatamodel=JC\nNODATA=YES\n") +
                               "bayes-priors= THETA " + c.theta_prior + "\n" +
                               "bayes-priors= MIG UNIFORMPRIOR: 0.0 20.0 2.0\n" + c.heating +
                               "burn-in=10\nlong-inc=10\nlong-sample=100\n";
  prepared_run r(settings, infile);
  ASSERT_TRUE(r.prepared);
  world **u = r.chains.data();
  world *cold = u[0];
  const long burn = 20000, steps = 150000, every = 10;
  coalsim::rng sim(12345);
  const prior_grid theta_prior(cold, 0), mig_prior(cold, 2);
  // Chain values (c_) and their differences to a genealogy simulated under
  // the sample's parameters (d_).
  // d_scaled weighs the TMRCA difference by Theta_1 + Theta_2 less its prior
  // mean: a genealogy that lags behind its parameters keeps the plain means
  // but loses its dependence on them.
  series c_tmrca, c_len, c_mig, d_tmrca, d_len, d_mig, d_scaled, theta;
  for (long s = 0; s < burn + steps; ++s) {
    run_updates(u, r.nchains, r.o, 0, 1, s, burn + steps);
    if (s < burn || s % every != 0) continue;
    nodelet *mrca = crawlback(cold->root->next);
    double len = 0.0;
    calc_treelength(mrca, &len);
    long mig = 0;
    count_migrations(mrca, &mig);
    const std::vector<double> &p = cold->param0;
    const stats at = simulate({{p[0], p[1]}, {p[2], p[3]}}, sim);
    c_tmrca.v.push_back(mrca->tyme);
    c_len.v.push_back(len);
    c_mig.v.push_back(static_cast<double>(mig));
    d_tmrca.v.push_back(mrca->tyme - at.tmrca);
    d_len.v.push_back(len - at.length);
    d_mig.v.push_back(static_cast<double>(mig) - at.migrations);
    d_scaled.v.push_back((mrca->tyme - at.tmrca) * (p[0] + p[1] - 2.0 * theta_prior.mean));
    theta.v.push_back(p[0]);
  }
  // The structured coalescent under parameters drawn from the prior.
  series r_tmrca, r_len, r_mig;
  for (long i = 0; i < 200000; ++i) {
    const coalsim::model m{{theta_prior.draw(sim), theta_prior.draw(sim)}, {mig_prior.draw(sim), mig_prior.draw(sim)}};
    const stats x = simulate(m, sim);
    r_tmrca.v.push_back(x.tmrca);
    r_len.v.push_back(x.length);
    r_mig.v.push_back(x.migrations);
  }
  auto tol = [](const series &a, const series &b) { return 4.5 * std::hypot(a.se(), b.se()); };
  EXPECT_NEAR(c_tmrca.mean(), r_tmrca.mean(), tol(c_tmrca, r_tmrca)) << "TMRCA";
  EXPECT_NEAR(c_len.mean(), r_len.mean(), tol(c_len, r_len)) << "tree length";
  EXPECT_NEAR(c_mig.mean(), r_mig.mean(), tol(c_mig, r_mig)) << "migration events";
  EXPECT_NEAR(d_tmrca.mean(), 0.0, 4.5 * d_tmrca.se()) << "TMRCA given the parameters";
  EXPECT_NEAR(d_len.mean(), 0.0, 4.5 * d_len.se()) << "tree length given the parameters";
  EXPECT_NEAR(d_mig.mean(), 0.0, 4.5 * d_mig.se()) << "migration events given the parameters";
  EXPECT_NEAR(d_scaled.mean(), 0.0, 4.5 * d_scaled.se()) << "TMRCA x (Theta_1 + Theta_2) given the parameters";
  EXPECT_NEAR(theta.mean(), theta_prior.mean, 4.5 * theta.se()) << "Theta_1";
}

}  // namespace

// Heated chains swap on the data likelihood only when there are data; a
// kernel that draws Theta from its prior still needs the genealogy's
// density in its acceptance.
TEST(NodataRun, ColdChainSamplesTheJointPriorWithEveryPriorKindAndHeating) {
  const std::string infile = simulated_infile();
  const nodata_case cases[] = {
      {"uniform, heated", "UNIFORMPRIOR: 0.0 0.1 0.01", "heating=YES:1:{1.0,3.0,1000000.0}\n"},
      {"exponential, heated", "EXPPRIOR: 0.0 0.03 0.1", "heating=YES:1:{1.0,3.0,1000000.0}\n"},
      {"exponential, one chain", "EXPPRIOR: 0.0 0.03 0.1", "heating=NO\n"},
      {"window exponential", "WEXPPRIOR: 0.0 0.03 0.1 0.02", "heating=YES:1:{1.0,3.0,1000000.0}\n"},
      {"gamma", "GAMMAPRIOR: 0.0 0.03 0.1 2.0", "heating=YES:1:{1.0,3.0,1000000.0}\n"},
  };
  for (const nodata_case &c : cases) check_joint_prior(c, infile);
}

// A list that does not begin at 1 used to run the cold chain at the first
// temperature's value as its heat (2.0 here): the chain the report reads is
// then not the posterior.
TEST(HeatingPrepare, ColdChainHasHeatOneAndTheOthersTheListsInverses) {
  testing::internal::CaptureStdout();
  prepared_run r("datatype=SequenceData\nheating=YES:1:{2.0 3 9 100}\nburn-in=10\nlong-inc=10\nlong-sample=100\n",
                 simulated_infile());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.prepared);
  ASSERT_EQ(r.nchains, 5);
  const double temperatures[] = {1.0, 2.0, 3.0, 9.0, 100.0};
  for (long i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.chains[i]->heat, 1.0 / temperatures[i]) << i;
}
