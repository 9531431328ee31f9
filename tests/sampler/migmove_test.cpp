// The joint update of M and the genealogy's migration events
// (sampler/migmove.h).
//
// Without data (NODATA, and data whose sites are all missing) a chain whose
// M moves only through this update, next to the genealogy update, must
// sample the joint prior: M from its prior, and TMRCA, tree length and
// migration count of the structured coalescent given M. The reference is
// the tests' own simulator (tests/bayes/coalsim.h) under M drawn from the
// prior (M at least 2, so that the TMRCA has a finite mean). Theta is held constant, so that a fault in the joint update cannot
// hide behind the ordinary parameter update.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bayes/bayes.h"
#include "bayes/coalsim.h"
#include "bayes/priors.h"
#include "data/run_fixture.h"
#include "foundation/random.h"
#include "sampler/driver.h"
#include "sampler/mcmc1.h"
#include "sampler/migmove.h"
#include "sampler/tree.h"
#include "common/batch_series.h"

namespace {

// Four sequences per population (or `per_pop`), 200 sites: simulated, or
// all missing.
std::string infile(bool missing, int per_pop = 4) {
  std::ostringstream f;
  const coalsim::model m{{0.01, 0.01}, {5.0, 5.0}};
  const int n[2] = {per_pop, per_pop};
  coalsim::rng r(31);
  const std::vector<std::string> seq = coalsim::sequences(coalsim::genealogy(m, n, r), 2 * per_pop, 200, r);
  f << "s 2 1 joint update\n200\n";
  for (int p = 0; p < 2; ++p) {
    f << per_pop << " pop" << p + 1 << "\n";
    for (int k = 0; k < per_pop; ++k) {
      std::string name = "p" + std::to_string(p + 1) + "i" + std::to_string(k + 1);
      name.resize(10, ' ');
      f << name << (missing ? std::string(200, '?') : seq[static_cast<size_t>(per_pop * p + k)]) << "\n";
    }
  }
  return f.str();
}

// TMRCA, tree length and migration count of one simulated genealogy of 4 + 4
// tips.
using stats = coalsim::genealogy_stats;
stats simulate(const coalsim::model &m, coalsim::rng &r) {
  const int n[2] = {4, 4};
  return coalsim::simulate_stats(m, n, r);
}

struct prior_case {
  const char *name;
  const char *settings;  // model and prior lines
  bool missing;          // all-missing data instead of NODATA
  // M positions the update moves (2 = M_2->1, 3 = M_1->2); the others stay
  // at their start value (0 or tied to the first)
  bool symmetric;
};

void check_prior(const prior_case &c) {
  SCOPED_TRACE(c.name);
  const std::string settings = std::string("datatype=SequenceData\ndatamodel=JC\n") + (c.missing ? "" : "NODATA=YES\n") +
                               "theta=OWN:{0.01 0.01}\n" + c.settings + "burn-in=10\nlong-inc=10\nlong-sample=100\n";
  prepared_run r(settings, infile(c.missing));
  ASSERT_TRUE(r.prepared);
  world *w = r.cold();
  ASSERT_TRUE(migmove_applies(w));
  ASSERT_EQ(w->bayes->map[0].target, BAYES_FIXED) << "Theta_1 must stay constant";
  const bayes *b = w->bayes;
  const double lo = b->min[2], hi = b->max[2];
  const long burn = 4000, steps = 60000, every = 5;
  coalsim::rng sim(2024);
  series m21, c_tmrca, c_len, c_mig, r_tmrca, r_len, r_mig;
  for (long s = 0; s < burn + steps; ++s) {
    tree_update(w, w->G, 0);
    migmove_update(w);
    if (s < burn || s % every != 0) continue;
    nodelet *mrca = crawlback(w->root->next);
    double len = 0.0;
    calc_treelength(mrca, &len);
    long mig = 0;
    count_migrations(mrca, &mig);
    const std::vector<double> &p = w->param0;
    m21.v.push_back(p[2]);
    c_tmrca.v.push_back(mrca->tyme);
    c_len.v.push_back(len);
    c_mig.v.push_back(static_cast<double>(mig));
    if (c.symmetric) {
      EXPECT_DOUBLE_EQ(p[2], p[3]);
    }
  }
  // The update keeps its bookkeeping: the time list and P(G|params).
  migmove_update(w);
  std::string why;
  EXPECT_TRUE(check_timelist(*w->treetimes, &why)) << why;
  EXPECT_NEAR(w->bayes->lnpgparam, probg_treetimes(w), 1e-8);
  // M uniform on [lo, hi]: its mean and its quartiles
  const double width = hi - lo;
  EXPECT_NEAR(m21.mean(), lo + 0.5 * width, 4.5 * m21.se()) << "M mean";
  for (double q : {0.25, 0.5, 0.75}) EXPECT_NEAR(m21.below(lo + q * width), q, 0.06) << "M quantile " << q;
  const double fixed21 = w->param0[3];  // M_1->2 when it does not move
  for (long i = 0; i < 200000; ++i) {
    const double m = lo + width * sim.uniform();
    const stats x = simulate({{0.01, 0.01}, {m, c.symmetric ? m : fixed21}}, sim);
    r_tmrca.v.push_back(x.tmrca);
    r_len.v.push_back(x.length);
    r_mig.v.push_back(x.migrations);
  }
  auto tol = [](const series &a, const series &b) { return 4.5 * std::hypot(a.se(), b.se()); };
  EXPECT_NEAR(c_tmrca.mean(), r_tmrca.mean(), tol(c_tmrca, r_tmrca)) << "TMRCA";
  EXPECT_NEAR(c_len.mean(), r_len.mean(), tol(c_len, r_len)) << "tree length";
  EXPECT_NEAR(c_mig.mean(), r_mig.mean(), tol(c_mig, r_mig)) << "migration events";
  std::printf("%s: M mean %.3f (prior %.3f), TMRCA %.5f vs %.5f, length %.5f vs %.5f, events %.3f vs %.3f, accepted %ld of %ld\n",
              c.name, m21.mean(), lo + 0.5 * width, c_tmrca.mean(), r_tmrca.mean(), c_len.mean(), r_len.mean(),
              c_mig.mean(), r_mig.mean(), w->migmove->accepted, w->migmove->tried);
}

}  // namespace

// M moves only through the joint update; the genealogy update reshapes the
// genealogy under the current M.
TEST(JointMigrationUpdate, SamplesTheJointPriorWithoutData) {
  const prior_case cases[] = {
      {"one route, NODATA", "custom-migration={c * 0 c}\nmigration=OWN:{- 5 0 -}\nbayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n",
       false, false},
      {"symmetric, NODATA", "custom-migration={c s s c}\nbayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", false, true},
      {"symmetric, many migrations, NODATA",
       "custom-migration={c s s c}\nbayes-priors= MIG UNIFORMPRIOR: 100.0 1000.0 100.0\n", false, true},
      {"symmetric, all sites missing",
       "custom-migration={c s s c}\nbayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", true, true},
  };
  for (const prior_case &c : cases) check_prior(c);
}

namespace {

std::string strongly_structured_infile(uint64_t seed) {
  const coalsim::model m{{0.01, 0.01}, {2.0, 2.0}};
  const int n[2] = {8, 8};
  return coalsim::datafile_text(m, n, 1, 1000, seed);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Medians of M_2->1 and M_1->2 over the second half of `steps` updates from
// the start at the prior median (M 2,500 of the default prior 0-5,000,
// with a random start genealogy simulated under it), with the joint update
// at `share` of the parameter updates.
std::pair<double, double> medians_from_a_many_migrations_start(uint64_t seed, double share, long steps) {
  prepared_run r("datatype=SequenceData\ndatamodel=JC\nusertree=RANDOM\ntheta=PRIOR:50\nmigration=PRIOR:50\n"
                 "burn-in=10\nlong-inc=10\nlong-sample=100\n",
                 strongly_structured_infile(seed));
  if (!r.prepared) return {-1, -1};
  for (long c = 0; c < r.nchains; ++c) r.chains[static_cast<size_t>(c)]->wopt->migmove_share = share;
  world *w = r.cold();
  std::vector<double> m21, m12;
  for (long s = 0; s < steps; ++s) {
    run_updates(r.chains.data(), r.nchains, r.o, 0, 1, s, steps);
    if (s >= steps / 2 && s % 10 == 0) {
      m21.push_back(w->param0[2]);
      m12.push_back(w->param0[3]);
    }
  }
  return {median(m21), median(m12)};
}

}  // namespace

// Strongly structured data (Theta 0.01, M 2 both ways, 8 + 8 sequences of
// 1,000 sites) under the default priors, from the old default start among
// hundreds of migration events: without the joint update the chain stays at
// M in the thousands; with it, the chain comes down to the M the data hold.
TEST(JointMigrationUpdate, LeavesAManyMigrationsStart) {
  const long steps = 100000;
  const auto stuck = medians_from_a_many_migrations_start(5, 0.0, steps);
  const auto moved = medians_from_a_many_migrations_start(5, 0.1, steps);
  std::printf("M medians without the joint update %.1f / %.1f, with it %.1f / %.1f\n", stuck.first, stuck.second,
              moved.first, moved.second);
  EXPECT_GT(stuck.first, 500.0);
  EXPECT_GT(stuck.second, 500.0);
  EXPECT_LT(moved.first, 50.0);
  EXPECT_LT(moved.second, 50.0);
}

namespace {

// Per update: the accept decision, the free M and ln P(G|params) of the
// chain, with every double kept as its bits.
std::vector<double> joint_update_trace(bool speedups, const std::string &settings, const std::string &data, long steps) {
  const bool saved = migmove_speedups;
  migmove_speedups = speedups;
  std::vector<double> trace;
  {
    prepared_run r(settings, data);
    if (r.prepared) {
      world *w = r.cold();
      for (long s = 0; s < steps; ++s) {
        tree_update(w, w->G, 0);
        // one M at a time: the ratio of the rates changes between joint
        // updates, so tables kept from an earlier rate set would show
        bayes_update(w);
        trace.push_back(static_cast<double>(migmove_update(w)));
        trace.push_back(w->param0[2]);
        trace.push_back(w->param0[3]);
        trace.push_back(w->bayes->lnpgparam);
        trace.push_back(static_cast<double>(w->migration_count));
        trace.push_back(migmove_history_logdensity(w));
      }
    }
  }
  migmove_speedups = saved;
  return trace;
}

}  // namespace

namespace {

// `pops` populations (three unless given) of three sequences, for runs
// without data (the sequences only have to be readable).
std::string three_population_infile(int pops = 3) {
  std::ostringstream f;
  f << "s " << pops << " 1 " << (pops == 3 ? "three" : std::to_string(pops)) << " populations\n40\n";
  const char *bases = "ACGT";
  for (int p = 0; p < pops; ++p) {
    f << "3 pop" << p + 1 << "\n";
    for (int k = 0; k < 3; ++k) {
      std::string name = "q" + std::to_string(p + 1) + "i" + std::to_string(k + 1);
      name.resize(10, ' ');
      std::string seq;
      for (int i = 0; i < 40; ++i) seq += bases[(i * (p + 2) + k) % 4];
      f << name << seq << "\n";
    }
  }
  return f.str();
}

}  // namespace

// The update's shortcuts (ln rates, uniformization powers shared by
// branches that end in one population, log factorials, Poisson terms and
// matrix series cut where they stop changing a value, the unrolled forms
// for a known number of populations, a cherry's shared matrix and shared
// Poisson weights) must change nothing: from one seed the chain takes the
// same path, value for value, as with the plain computation. Few and many
// migration events, one free M and two (moved also one at a time by the
// ordinary parameter update), a route held at zero, and three populations.
// The closed-form matrices of two populations and the pruning's scaling
// by powers of two differ from the plain computation by rounding: every
// decision and every value that follows from the decisions alone (M,
// ln P(G|params), the event count) must still be the same bits, and the
// history's ln density, which sums the logs of the pruning's products, the
// same to 1e-13 relative (it differs by 3e-15 at most here: rounding near
// 1e-16 per branch, summed over a few dozen branches). The genealogy of
// 40 + 40 tips under few migrations carries tip probabilities far below
// 2^-16, where the pruning must rescale.
TEST(JointMigrationUpdate, TablesGiveThePlainValues) {
  struct table_case {
    const char *name;
    const char *settings;
    bool three;  // three populations without data
    int per_pop = 4;  // sequences per population (two populations)
    long steps = 400;
  };
  const table_case cases[] = {
      {"few events, one M", "theta=OWN:{0.01 0.01}\ncustom-migration={c s s c}\n"
                            "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", false},
      {"many events, two M", "theta=OWN:{0.01 0.01}\ncustom-migration={c * * c}\n"
                             "bayes-priors= MIG UNIFORMPRIOR: 100.0 1000.0 100.0\n", false},
      {"one route at zero", "theta=OWN:{0.01 0.01}\ncustom-migration={c * 0 c}\nmigration=OWN:{- 5 0 -}\n"
                            "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", false},
      {"three populations", "NODATA=YES\ntheta=OWN:{0.01 0.01 0.01}\ncustom-migration={c * * * c * * * c}\n"
                            "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", true},
      {"many tips, many events", "theta=OWN:{0.01 0.01}\ncustom-migration={c s s c}\n"
                                 "bayes-priors= MIG UNIFORMPRIOR: 100.0 1000.0 100.0\n", false, 40, 60},
  };
  for (const table_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string settings = std::string("datatype=SequenceData\ndatamodel=JC\n") + c.settings +
                                 "burn-in=10\nlong-inc=10\nlong-sample=100\n";
    const std::string data = c.three ? three_population_infile() : infile(false, c.per_pop);
    const std::vector<double> plain = joint_update_trace(false, settings, data, c.steps);
    const std::vector<double> fast = joint_update_trace(true, settings, data, c.steps);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), fast.size());
    long accepted = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      if (i % 6 == 0) accepted += plain[i] > 0.5;
      if (i % 6 == 5) {
        ASSERT_NEAR(fast[i], plain[i], 1e-13 * std::fabs(plain[i])) << "update " << i / 6 << " ln density";
        continue;
      }
      ASSERT_EQ(std::memcmp(&plain[i], &fast[i], sizeof(double)), 0) << "update " << i / 6 << " value " << i % 6;
    }
    EXPECT_GT(accepted, 0) << "the chain must move for the comparison to mean anything";
  }
}

namespace {

// Settings of the chains below: two populations with few or many
// migration events (tips given per population), and three populations.
struct history_case {
  const char *name;
  const char *settings;
  int pops;     // populations; more than two: without data
  int per_pop;  // sequences per population (two populations)
  long steps;
};

const history_case kHistoryCases[] = {
    {"few events, one M", "theta=OWN:{0.01 0.01}\ncustom-migration={c s s c}\n"
                          "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", 2, 4, 300},
    {"many events, two M", "theta=OWN:{0.01 0.01}\ncustom-migration={c * * c}\n"
                           "bayes-priors= MIG UNIFORMPRIOR: 100.0 1000.0 100.0\n", 2, 4, 300},
    {"three populations", "NODATA=YES\ntheta=OWN:{0.01 0.01 0.01}\ncustom-migration={c * * * c * * * c}\n"
                          "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", 3, 3, 300},
    {"five populations", "NODATA=YES\ntheta=OWN:{0.01 0.01 0.01 0.01 0.01}\n"
                         "custom-migration={c * * * * * c * * * * * c * * * * * c * * * * * c}\n"
                         "bayes-priors= MIG UNIFORMPRIOR: 2.0 40.0 4.0\n", 5, 3, 200},
    {"many tips, many events", "theta=OWN:{0.01 0.01}\ncustom-migration={c s s c}\n"
                               "bayes-priors= MIG UNIFORMPRIOR: 100.0 1000.0 100.0\n", 2, 40, 40},
};

std::string history_settings(const history_case &c) {
  return std::string("datatype=SequenceData\ndatamodel=JC\n") + c.settings +
         "burn-in=10\nlong-inc=10\nlong-sample=100\n";
}

std::string history_data(const history_case &c) {
  return c.pops > 2 ? three_population_infile(c.pops) : infile(false, c.per_pop);
}

// Every nodelet ring of the genealogy, root first: kind, populations and
// the top nodelet's time, each double as its bits.
std::vector<double> genealogy_values(world *w) {
  std::vector<double> v;
  std::vector<nodelet *> pending{w->root};
  while (!pending.empty()) {
    nodelet *top = showtop(pending.back());
    pending.pop_back();
    v.push_back(top->type);
    v.push_back(static_cast<double>(top->pop));
    v.push_back(static_cast<double>(top->actualpop));
    v.push_back(top->tyme);
    if (top->type == 't') continue;
    for (nodelet *q = top->next; q != top; q = q->next)
      if (q->back != nullptr) pending.push_back(q->back);
  }
  return v;
}

bool same_values(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

// The update decides on the density of the proposed genealogy before it is
// written (from the chain's time list with the proposed events merged in):
// that value must be the one the written genealogy gives, to the bit, for
// histories drawn along a chain: few and many events, three and five
// populations, 40 + 40 tips with events on many branches.
TEST(JointMigrationUpdate, ProposedDensityIsTheWrittenGenealogys) {
  for (const history_case &c : kHistoryCases) {
    SCOPED_TRACE(c.name);
    prepared_run r(history_settings(c), history_data(c));
    ASSERT_TRUE(r.prepared);
    world *w = r.cold();
    long read = 0, with_events = 0;
    for (long step = 0; step < c.steps; ++step) {
      tree_update(w, w->G, 0);
      bayes_update(w);
      double listed = 0.0;
      bool was_read = false;
      const double written = migmove_drawn_logdensity(w, &listed, &was_read);
      if (!was_read) continue;
      ++read;
      with_events += w->migration_count > 0;
      ASSERT_EQ(std::memcmp(&listed, &written, sizeof(double)), 0)
          << "step " << step << ": " << listed << " from the list, " << written << " written";
    }
    EXPECT_GT(read, c.steps / 2) << "the update must decide from the list";
    EXPECT_GT(with_events, 0);
  }
}

// The update keeps its walk of the genealogy while the time list keeps its
// stamp (rejected genealogy updates, rejected joint updates; an accepted
// one brings the walk up to date): whenever it is used it must be the walk
// a fresh look at the genealogy gives, along chains of the table.
// (Without data nearly every genealogy update is accepted, so the walk is
// kept mostly in the runs with data.)
TEST(JointMigrationUpdate, KeptWalkIsTheGenealogysWalk) {
  long kept = 0;
  for (const history_case &c : kHistoryCases) {
    SCOPED_TRACE(c.name);
    prepared_run r(history_settings(c), history_data(c));
    ASSERT_TRUE(r.prepared);
    world *w = r.cold();
    long accepted = 0;
    for (long step = 0; step < c.steps; ++step) {
      tree_update(w, w->G, 0);
      if (step % 3 == 0) bayes_update(w);
      bool used = false;
      ASSERT_TRUE(migmove_kept_walk_is_current(w, &used)) << "step " << step;
      kept += used;
      accepted += migmove_update(w);
    }
    EXPECT_GT(accepted, 0);
  }
  EXPECT_GT(kept, 0) << "the kept walk must be used for the test to mean anything";
}

// A rejected update leaves the genealogy as it was: every node's
// populations and every time to the bit (putting the old events back must
// not move one by rounding), with or without the shortcuts. With the
// shortcuts the update decides from the chain's time list and writes
// nothing when it rejects; with the list's own shortcuts off it cannot read
// the list, so it writes the proposed history and puts the old one back.
TEST(JointMigrationUpdate, RejectedUpdateLeavesTheGenealogyAsItWas) {
  const bool saved = migmove_speedups, saved_bookkeeping = bookkeeping_speedups;
  struct mode {
    const char *name;
    bool speedups, bookkeeping;
  };
  const mode modes[] = {{", plain", false, true}, {", shortcuts", true, true},
                        {", shortcuts, written and put back", true, false}};
  for (const history_case &c : kHistoryCases) {
    for (const mode &m : modes) {
      SCOPED_TRACE(std::string(c.name) + m.name);
      migmove_speedups = m.speedups;
      bookkeeping_speedups = m.bookkeeping;
      prepared_run r(history_settings(c), history_data(c));
      ASSERT_TRUE(r.prepared);
      world *w = r.cold();
      long rejected = 0;
      for (long step = 0; step < c.steps; ++step) {
        tree_update(w, w->G, 0);
        bayes_update(w);
        const std::vector<double> before = genealogy_values(w);
        const long events = w->migration_count;
        if (migmove_update(w) != 0) continue;
        ++rejected;
        ASSERT_TRUE(same_values(before, genealogy_values(w))) << "step " << step;
        ASSERT_EQ(w->migration_count, events);
        ASSERT_EQ(probg_treetimes(w), w->bayes->lnpgparam);
      }
      EXPECT_GT(rejected, 0);
    }
  }
  migmove_speedups = saved;
  bookkeeping_speedups = saved_bookkeeping;
}

namespace {

// Backward rate sets of the parts below (row: the population a lineage
// leaves going back in time), each with its largest out rate 1, so that a
// branch of length L has L jumps expected by uniformization.
struct rate_case {
  const char *name;
  std::vector<double> rates;
};

const std::vector<rate_case> &rate_cases() {
  static const std::vector<rate_case> cases = {
      {"two, even", {0, 1, 1, 0}},
      {"two, uneven", {0, 1, 1e-4, 0}},
      {"two, one route closed", {0, 1, 0, 0}},
      {"three, one route closed", {0, 0.5, 0.5, 0.25, 0, 0, 0.3, 0.7, 0}},
      {"four, uneven", {0, 0.2, 0.3, 0.5, 0.01, 0, 0.001, 0.1, 0.6, 0.2, 0, 0.2, 1e-3, 1e-3, 1e-3, 0}},
  };
  return cases;
}

struct branch_draw {
  bool ok = false;
  std::vector<migr_table_entry> events;
  double next = 0.0;  // the stream's next number: how many the draw used
};

// `first`: the draw's first random number (the uniform of the jump count)
// when in [0, 1]; 1 is the largest the stream gives, with which the count
// walk passes every term. Below 0: the seed's own.
branch_draw draw_once(bool speedups, migmove &s, const std::vector<double> &rates, long low, long high,
                      double length, uint32_t seed, double first = -1.0) {
  const bool saved = migmove_speedups;
  migmove_speedups = speedups;
  sfmt_init_gen_rand(&sfmt_stream, seed);
  if (first >= 0.0) {
    if (sfmt_stream.idx >= SFMT_N32) {
      sfmt_gen_rand_all(&sfmt_stream);
      sfmt_stream.idx = 0;
    }
    // exact for a uniform of 2^-11 or more: its bits fit in the output
    sfmt_stream.state[sfmt_stream.idx / 2] =
        first >= 1.0 ? ~uint64_t{0} : static_cast<uint64_t>(std::ldexp(first, 64));
  }
  branch_draw d;
  d.ok = migmove_draw_branch(&s, rates, low, high, 0.25, 0.25 + length, 100000, &d.events);
  d.next = randum();
  migmove_speedups = saved;
  return d;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The path draw of one branch with its shortcuts (Poisson weights by their
// recurrence, terms computed only as far as they can change their total,
// powers of the jump matrix only as far as the draw needs them) against
// the plain draw: the same outcome, the same events to the bit and the
// same count of random numbers, for means of the jump count from 1e-6 to
// 900 (past 700 the weights keep their exp form), paths that must and need
// not move. The fast draws share one scratch, as the branches of an update
// do, so that weights kept from an earlier branch of the same or another
// mean show if they were used wrongly. A draw of the largest uniform walks
// past every term, where the weights' rounding alone picks the count (the
// total and the running remainder differ by it): there the fast draw must
// give a path that is whole, from `low` to `high` with its events in order
// on the branch, whenever the plain one does.
TEST(JointMigrationUpdate, BranchDrawGivesThePlainDraw) {
  const double means[] = {1e-6, 1e-3, 0.05, 0.7, 3.0, 12.0, 50.0, 400.0, 900.0};
  migmove kept;
  for (const rate_case &rc : rate_cases()) {
    const long n = static_cast<long>(std::lround(std::sqrt(static_cast<double>(rc.rates.size()))));
    for (double mean : means)
      for (long low = 0; low < n; ++low)
        for (long high : {low, (low + 1) % n})
          for (uint32_t seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(std::string(rc.name) + " mean " + std::to_string(mean) + " from " + std::to_string(low) +
                         " to " + std::to_string(high) + " seed " + std::to_string(seed));
            const bool top = seed == 40;
            migmove fresh;
            const branch_draw plain = draw_once(false, fresh, rc.rates, low, high, mean, seed, top ? 1.0 : -1.0);
            const branch_draw fast = draw_once(true, kept, rc.rates, low, high, mean, seed, top ? 1.0 : -1.0);
            ASSERT_EQ(plain.ok, fast.ok);
            if (top) {
              if (!fast.ok) continue;
              long at = low;
              double t = 0.25;
              for (const migr_table_entry &e : fast.events) {
                ASSERT_EQ(e.pop_below, at);
                ASSERT_NE(e.pop_above, at);
                ASSERT_TRUE(e.time >= t && e.time <= 0.25 + mean);
                at = e.pop_above;
                t = e.time;
              }
              ASSERT_EQ(at, high);
              continue;
            }
            ASSERT_TRUE(same_bits(plain.next, fast.next)) << "random numbers used";
            ASSERT_EQ(plain.events.size(), fast.events.size());
            for (size_t i = 0; i < plain.events.size(); ++i) {
              ASSERT_EQ(plain.events[i].pop_below, fast.events[i].pop_below);
              ASSERT_EQ(plain.events[i].pop_above, fast.events[i].pop_above);
              ASSERT_TRUE(same_bits(plain.events[i].time, fast.events[i].time));
            }
          }
  }
}

namespace {

// The distribution function of a branch's jump count (real and virtual
// jumps) as uniformization defines it, in long double: P(m) is
// Poisson(m; mean) [B^m]_{low,high} normalised, B = I + rates / omega,
// omega the largest out rate (1 in the rate cases). F[j] = P(count <= j).
std::vector<long double> jump_count_cdf(const std::vector<double> &rates, long low, long high, double mean,
                                        long upto) {
  const long n = static_cast<long>(std::lround(std::sqrt(static_cast<double>(rates.size()))));
  std::vector<long double> B(static_cast<size_t>(n * n), 0.0L);
  long double omega = 0.0L;
  for (long a = 0; a < n; ++a) {
    long double out = 0.0L;
    for (long k = 0; k < n; ++k)
      if (k != a) out += rates[static_cast<size_t>(a * n + k)];
    omega = std::max(omega, out);
  }
  for (long a = 0; a < n; ++a) {
    long double out = 0.0L;
    for (long k = 0; k < n; ++k)
      if (k != a) {
        B[static_cast<size_t>(a * n + k)] = rates[static_cast<size_t>(a * n + k)] / omega;
        out += rates[static_cast<size_t>(a * n + k)];
      }
    B[static_cast<size_t>(a * n + a)] = 1.0L - out / omega;
  }
  const long terms = static_cast<long>(mean + 12.0 * std::sqrt(mean) + 60.0);
  std::vector<long double> col(static_cast<size_t>(n), 0.0L), next(static_cast<size_t>(n));
  col[static_cast<size_t>(high)] = 1.0L;
  long double w = std::exp(-static_cast<long double>(mean)), total = 0.0L;
  std::vector<long double> F;
  for (long m = 0; m <= terms; ++m) {
    if (m > 0) {
      w *= static_cast<long double>(mean) / m;
      for (long a = 0; a < n; ++a) {
        long double x = 0.0L;
        for (long k = 0; k < n; ++k) x += B[static_cast<size_t>(a * n + k)] * col[static_cast<size_t>(k)];
        next[static_cast<size_t>(a)] = x;
      }
      col.swap(next);
    }
    total += w * col[static_cast<size_t>(low)];
    if (m <= upto) F.push_back(total);
  }
  for (long double &f : F) f /= total;
  return F;
}

}  // namespace

// Draws whose uniform falls next to a step of the jump count's
// distribution function, 2^-14 to 2^-36 below and above it: the fast draw
// settles most counts from a partial total with the rest bounded, and where
// the bounds do not settle it, it must go on to the whole total. Either way
// it must pick the count, and so the path, of the plain draw. A bound on
// the rest set too low, or a walk that trusted one side, picks the
// neighbouring count here.
TEST(JointMigrationUpdate, BranchDrawNextToACountBoundary) {
  const double means[] = {1e-3, 0.05, 0.7, 3.0, 12.0, 50.0, 400.0};
  const double offsets[] = {-0x1p-14, -0x1p-20, -0x1p-28, -0x1p-36, 0x1p-36, 0x1p-28, 0x1p-20, 0x1p-14};
  migmove kept;
  for (const rate_case &rc : rate_cases()) {
    const long n = static_cast<long>(std::lround(std::sqrt(static_cast<double>(rc.rates.size()))));
    for (double mean : means)
      for (long low = 0; low < n; ++low)
        for (long high : {low, (low + 1) % n}) {
          const long mode = static_cast<long>(mean);
          const std::vector<long double> F = jump_count_cdf(rc.rates, low, high, mean, mode + 3);
          for (long j : {0L, 1L, 2L, mode, mode + 1, mode + 3})
            for (double d : offsets) {
              const double first = static_cast<double>(F[static_cast<size_t>(j)]) + d;
              if (!(first >= 0x1p-11 && first < 1.0)) continue;
              SCOPED_TRACE(std::string(rc.name) + " mean " + std::to_string(mean) + " from " + std::to_string(low) +
                           " to " + std::to_string(high) + " count " + std::to_string(j) + " offset " +
                           std::to_string(std::log2(std::fabs(d))) + (d < 0 ? " below" : " above"));
              migmove fresh;
              const branch_draw plain = draw_once(false, fresh, rc.rates, low, high, mean, 7, first);
              const branch_draw fast = draw_once(true, kept, rc.rates, low, high, mean, 7, first);
              ASSERT_EQ(plain.ok, fast.ok);
              ASSERT_TRUE(same_bits(plain.next, fast.next)) << "random numbers used";
              ASSERT_EQ(plain.events.size(), fast.events.size());
              for (size_t i = 0; i < plain.events.size(); ++i) {
                ASSERT_EQ(plain.events[i].pop_above, fast.events[i].pop_above);
                ASSERT_TRUE(same_bits(plain.events[i].time, fast.events[i].time));
              }
            }
        }
  }
}

// The matrix exponential of the pruning, with the series stopped where no
// later term can change an entry, against all its terms: the same bits, for
// branches from 1e-7 to 20 expected jumps (no squaring to many), rate sets
// with closed routes (entries that stay zero) and uneven rates (entries
// far below one). Two populations have a closed form instead; it is
// checked below.
TEST(JointMigrationUpdate, TransitionMatrixGivesThePlainMatrix) {
  const double lengths[] = {1e-7, 1e-4, 3e-3, 0.02, 0.1, 0.124, 0.2, 1.0, 7.5, 20.0};
  for (const rate_case &rc : rate_cases()) {
    if (rc.rates.size() == 4) continue;
    for (double t : lengths) {
      SCOPED_TRACE(std::string(rc.name) + " length " + std::to_string(t));
      migmove s;
      std::vector<double> plain, fast;
      migmove_speedups = false;
      migmove_transition(&s, rc.rates, t, &plain);
      migmove_speedups = true;
      migmove_transition(&s, rc.rates, t, &fast);
      ASSERT_EQ(plain.size(), fast.size());
      for (size_t i = 0; i < plain.size(); ++i) ASSERT_TRUE(same_bits(plain[i], fast[i])) << "entry " << i;
    }
  }
}

namespace {

// exp(Q t) of two populations (a from 0 to 1, b from 1 to 0) in long
// double, 11 more bits than the update's doubles: by scaling and squaring
// of a Taylor series while the branch holds at most 40 relaxation times
// (few squarings, so it is still a reference to the double's last bit),
// and past that, where e^{-st} is below 1e-17, as the stationary rows
// (b, a) / s plus e^{-st} times the rest. (The update's own double series
// loses about one bit per squaring on an entry far below one: 1e-11
// relative at 1e4 expected jumps.)
std::vector<long double> reference_exp_2(long double a, long double b, long double t) {
  const long double s = a + b;
  if (s * t > 40.0L) {
    const long double e = std::exp(-s * t);
    return {(b + a * e) / s, a * (1.0L - e) / s, b * (1.0L - e) / s, (a + b * e) / s};
  }
  int squarings = 0;
  long double scale = t;
  while (2.0L * std::max(a, b) * scale > 0.0625L) {
    scale *= 0.5L;
    ++squarings;
  }
  const long double q[4] = {-a * scale, a * scale, b * scale, -b * scale};
  long double P[4] = {1, 0, 0, 1}, term[4] = {1, 0, 0, 1};
  for (int k = 1; k <= 30; ++k) {
    const long double next[4] = {(term[0] * q[0] + term[1] * q[2]) / k, (term[0] * q[1] + term[1] * q[3]) / k,
                                 (term[2] * q[0] + term[3] * q[2]) / k, (term[2] * q[1] + term[3] * q[3]) / k};
    for (int i = 0; i < 4; ++i) P[i] += term[i] = next[i];
  }
  for (int k = 0; k < squarings; ++k) {
    const long double sq[4] = {P[0] * P[0] + P[1] * P[2], P[0] * P[1] + P[1] * P[3], P[2] * P[0] + P[3] * P[2],
                               P[2] * P[1] + P[3] * P[3]};
    std::copy(sq, sq + 4, P);
  }
  return {P[0], P[1], P[2], P[3]};
}

}  // namespace

// Two populations: the pruning's matrices in closed form, against the
// reference above to a few ulps on every entry, exact zeros where a route
// is closed, rows that sum to one. Both routes closed, each one closed,
// rates far apart, and branches from 1e-12 to 1e4 expected jumps: a closed
// form that lost 1 - e^{-st} to cancellation on a short branch, or e^{-st}
// to 1 - (1 - e^{-st}) on a long one, or swapped the rates, fails here, and
// so does a series for 1 - e^{-st} cut short or with a wrong term (the
// lengths up to st = ln 2, where the series is used, and just past it).
// The bound is 8 ulps plus st ulps: the rounding of the product s t is
// carried into e^{-st} multiplied by st (the exponential's own condition),
// which no formula in doubles avoids. Entries below the double's range
// (e^{-1e4}) must come out as zero.
TEST(JointMigrationUpdate, TwoPopulationMatrixIsTheExponential) {
  std::vector<rate_case> cases;
  for (const rate_case &rc : rate_cases())
    if (rc.rates.size() == 4) cases.push_back(rc);
  cases.push_back({"two, both closed", {0, 0, 0, 0}});
  cases.push_back({"two, other route closed", {0, 0, 1, 0}});
  cases.push_back({"two, far apart", {0, 1e-9, 1, 0}});
  cases.push_back({"two, near even", {0, 1, 0.75, 0}});
  const double lengths[] = {1e-12, 1e-7, 1e-4, 3e-3, 0.02, 0.1, 0.124, 0.2, 0.35, 0.5, 0.6,
                            0.69, 0.6931, 0.6932, 0.7, 1.0, 7.5, 20.0, 300.0, 1e4};
  double worst = 0.0;
  for (const rate_case &rc : cases)
    for (double t : lengths) {
      SCOPED_TRACE(std::string(rc.name) + " length " + std::to_string(t));
      migmove s;
      std::vector<double> P;
      migmove_transition(&s, rc.rates, t, &P);
      const std::vector<long double> ref = reference_exp_2(rc.rates[1], rc.rates[2], t);
      const double bound = (8.0 + (rc.rates[1] + rc.rates[2]) * t) * 0x1p-53;
      ASSERT_EQ(P.size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        if (ref[i] == 0.0L || ref[i] < 1e-300L) {
          EXPECT_EQ(P[i], 0.0) << "entry " << i;
          continue;
        }
        const double rel = static_cast<double>(std::fabs((static_cast<long double>(P[i]) - ref[i]) / ref[i]));
        worst = std::max(worst, rel);
        EXPECT_LT(rel, bound) << "entry " << i << ": " << P[i] << " against " << static_cast<double>(ref[i]);
      }
      for (size_t row = 0; row < 2; ++row) EXPECT_NEAR(P[2 * row] + P[2 * row + 1], 1.0, 3e-16) << "row " << row;
    }
  std::printf("two populations: largest relative difference from the reference %.2e\n", worst);
}
