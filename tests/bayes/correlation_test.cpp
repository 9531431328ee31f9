// The online autocorrelation and effective-sample-size estimator.
#include "bayes/correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bayes/bayes.h"
#include "foundation/tools.h"
#include "sampler/world.h"

namespace {

// Batch lag-one autocorrelation and ESS of a series.
void batch(const std::vector<double> &x, double *rho, double *ess) {
  const double n = (double)x.size();
  double m = 0.0;
  for (double v : x) m += v;
  m /= n;
  double s = 0.0, l = 0.0;
  for (size_t i = 0; i < x.size(); i++) {
    s += (x[i] - m) * (x[i] - m);
    if (i > 0) l += (x[i] - m) * (x[i - 1] - m);
  }
  *rho = s > 0 ? l / s : 1.0;
  *ess = (1.0 - *rho) * n / (1.0 + *rho);
}

std::vector<double> ar1(double phi, long n, uint32_t s) {
  sfmt_init_gen_rand(&sfmt_stream, s);
  std::vector<double> x(n);
  double v = 0.0;
  for (long i = 0; i < n; i++) {
    // Centred uniform noise is enough for an AR(1) with lag-one correlation phi.
    v = phi * v + (randum() - 0.5);
    x[i] = v;
  }
  return x;
}

}  // namespace

TEST(EssEstimator, MatchesBatchFormulasAndAr1) {
  for (double phi : {0.0, 0.5, 0.9, -0.3}) {
    const std::vector<double> x = ar1(phi, 20000, 99);
    ess_estimator e;
    ess_reset(&e, 1);
    double rho = 0, ess = 0;
    for (double v : x) {
      ess_begin_sample(&e);
      ess_add(&e, 0, v, &rho, &ess);
    }
    double brho, bess;
    batch(x, &brho, &bess);
    EXPECT_NEAR(rho, brho, 1e-9) << phi;
    EXPECT_NEAR(ess, bess, 1e-6 * bess + 1e-6) << phi;
    // Known value for AR(1): rho = phi, ESS = N (1 - phi) / (1 + phi).
    EXPECT_NEAR(rho, phi, 0.03) << phi;
    EXPECT_NEAR(ess / (20000.0 * (1 - phi) / (1 + phi)), 1.0, 0.12) << phi;
  }
}

TEST(EssEstimator, ConstantSeriesHasRhoOneAndNoSamples) {
  ess_estimator e;
  ess_reset(&e, 1);
  double rho = 0, ess = -1;
  for (int i = 0; i < 10; i++) {
    ess_begin_sample(&e);
    ess_add(&e, 0, 3.0, &rho, &ess);
  }
  EXPECT_EQ(rho, 1.0);
  EXPECT_EQ(ess, 0.0);
}

TEST(MaxEss, MinimumAndThreshold) {
  double m = 0;
  const double v[] = {25.0, 19.0, 40.0};
  EXPECT_EQ(max_ess(v, 3, &m, 20.0), 0);
  EXPECT_EQ(m, 19.0);
  EXPECT_EQ(max_ess(v, 1, &m, 20.0), 1);
  EXPECT_EQ(max_ess(v, 0, &m, 20.0), 1);
  EXPECT_EQ(m, 3.4028234663852886e38);
}

TEST(SingleChainVar, SharedTargetsFeedOneSlotOnce) {
  // Two populations with linked Thetas: slot 0 gets one value per sample,
  // slot 1 (linked to 0) nothing; the last slot the log likelihood.
  world w;
  worldoptions wo;
  bayes b;
  w.wopt = &wo;
  w.numpop = 2;
  w.numpop2 = 4;
  b.numpop2 = 4;
  bayes_alloc_arrays(&b, 4);
  for (long i = 0; i < 4; i++) b.map[i] = bayes_map{i, i};
  b.map[1].target = 0;
  w.bayes = &b;
  w.param0 = {1.0, 1.0, 5.0, 5.0};
  w.likelihood = {0.0};
  w.G = 0;
  std::vector<double> ac(5, 0.0), ess(5, 0.0);
  single_chain_var(&w, 0, nullptr, ac.data(), ess.data());  // creates the state
  single_chain_var(nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(single_chain_var(&w, 0, nullptr, ac.data(), ess.data()), 0.0);  // step 0: no sample
  const std::vector<double> x = ar1(0.5, 2000, 5);
  double out = 0;
  for (size_t i = 0; i < x.size(); i++) {
    w.param0[0] = w.param0[1] = x[i];
    w.likelihood[0] = -100.0 + x[(i + 7) % x.size()];
    single_chain_var(&w, (long)i + 1, &out, ac.data(), ess.data());
  }
  double brho, bess;
  batch(x, &brho, &bess);
  EXPECT_NEAR(ac[0], brho, 1e-9);
  EXPECT_NEAR(ess[0], bess, 1e-6 * bess);
  EXPECT_EQ(ess[1], 0.0);  // never fed
  EXPECT_GT(out, 0.0);
}

namespace {

// Initial-positive-sequence estimate of a series fed through the running
// estimator (batch means once the store is full).
double running_ips(const std::vector<double> &x) {
  ess_estimator e;
  ess_reset(&e, 1);
  for (double v : x) {
    ess_begin_sample(&e);
    ess_add(&e, 0, v, nullptr, nullptr);
  }
  return ess_ips(&e, 0);
}

// A slow AR(1) under white noise: the lag-one correlation is small, yet the
// slow part dominates the variance of the mean. Known ESS: n var / sigma^2 with
// sigma^2 = Va (1 + phi) / (1 - phi) + Vb.
std::vector<double> slow_plus_noise(long n, double phi, double noise, uint32_t seed,
                                    double *known) {
  sfmt_init_gen_rand(&sfmt_stream, seed);
  std::vector<double> x(static_cast<size_t>(n));
  double a = 0.0;
  for (long i = 0; i < n; ++i) {
    a = phi * a + (randum() - 0.5);
    x[static_cast<size_t>(i)] = a + noise * (randum() - 0.5);
  }
  const double va = (1.0 / 12.0) / (1.0 - phi * phi), vb = noise * noise / 12.0;
  *known = static_cast<double>(n) * (va + vb) / (va * (1.0 + phi) / (1.0 - phi) + vb);
  return x;
}

}  // namespace

// Geyer's initial positive sequence within 20% of the known ESS of AR(1)
// series, both on the raw samples (short series) and on the batch means the
// estimator keeps once it has more samples than batches.
TEST(EssIps, WithinTwentyPercentOfTheKnownValueOnAr1) {
  const struct {
    double phi;
    long n;
  } cases[] = {{0.0, 4000},   {0.5, 4000},   {0.0, 50000},  {0.5, 50000},
               {0.9, 50000},  {0.95, 100000}, {0.99, 400000}, {-0.3, 50000}};
  for (const auto &c : cases) {
    const std::vector<double> x = ar1(c.phi, c.n, 4242);
    const double known = static_cast<double>(c.n) * (1.0 - c.phi) / (1.0 + c.phi);
    EXPECT_NEAR(running_ips(x) / known, 1.0, 0.2) << "phi " << c.phi << " n " << c.n;
    EXPECT_NEAR(ess_of_series(x.data(), c.n) / known, 1.0, 0.2) << "phi " << c.phi << " n " << c.n;
  }
}

// Where the lag-one formula overstates (it reads only the first lag), the
// initial positive sequence finds the slow part.
TEST(EssIps, SlowComponentUnderNoiseIsNotOverstated) {
  double known = 0.0;
  const std::vector<double> x = slow_plus_noise(200000, 0.995, 8.0, 77, &known);
  double rho = 0.0, lag_one = 0.0;
  ess_estimator e;
  ess_reset(&e, 1);
  for (double v : x) {
    ess_begin_sample(&e);
    ess_add(&e, 0, v, &rho, &lag_one);
  }
  EXPECT_NEAR(ess_ips(&e, 0) / known, 1.0, 0.2) << known;
  EXPECT_GT(lag_one, 5.0 * known);  // what the report said before
}

// The store is bounded: however long the series, the batches stay within
// their fixed number and keep every sample (in whole batches).
TEST(EssIps, BatchStoreStaysBounded) {
  ess_estimator e;
  ess_reset(&e, 2);
  const long n = 123457;
  for (long i = 0; i < n; ++i) {
    ess_begin_sample(&e);
    ess_add(&e, 0, static_cast<double>(i % 7), nullptr, nullptr);
    ess_add(&e, 1, 1.0, nullptr, nullptr);
  }
  EXPECT_LE(e.batches[0], ESS_BATCHES);
  EXPECT_GE(e.batches[0], ESS_BATCHES / 2);
  EXPECT_EQ(e.batches[0] * e.batch_size[0] + e.partial_count[0], n);
  EXPECT_EQ(e.batch.size(), static_cast<size_t>(2 * ESS_BATCHES));
  // A slot that never changes has no effective samples.
  EXPECT_EQ(ess_ips(&e, 1), 0.0);
}
