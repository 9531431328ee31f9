// Cost of recording one sample's events (event histograms alone, and with the
// skyline) on a genealogy of 50 tips in two populations with 30 migrations.
#include <benchmark/benchmark.h>

#include "../tests/common/events_fixture.h"
#include "bayes/bayes.h"
#include "bayes/mighist.h"
#include "bayes/skyline.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace {

struct bench_chain {
  world w;
  worldoptions wo;
  worlddata wd;
  bayes b;
  events_test::hand_list events{2};

  explicit bench_chain(int skyline) {
    w.wopt = &wo;
    w.wdata = &wd;
    w.bayes = &b;
    w.numpop = 2;
    w.numpop2 = 4;
    w.loci = 1;
    w.in_last_chain = 1;
    wo.mighistogram = 1;
    wo.skyline = skyline;
    wo.eventbinsize = 0.001f;
    wd.skiploci.assign(2, 0);
    b.numparams = 4;
    for (long i = 0; i < 4; ++i) b.map.push_back({i, i});
    w.param0 = {0.01, 0.02, 100.0, 150.0};
    w.mig0list = {100.0, 150.0};
    setup_mighist(&w, nullptr);
    setup_expected_events(&w);
    // 25 tips per population at age 0, then alternating coalescences and
    // migrations until one lineage is left.
    long k[2] = {0, 0};
    // Every node is on the changed path, so the skyline takes every interval.
    auto add = [&](char type, double age, long from, long to) {
      events.add(type, age, from, to, {k[0], k[1]}, 1);
    };
    for (long i = 0; i < 50; ++i) {
      add('t', 0.0, i % 2, i % 2);
      k[i % 2] += 1;
    }
    double age = 0.0;
    long migrations = 0;
    while (k[0] + k[1] > 1) {
      age += 0.0005;
      if (migrations < 30 && k[1] > 0 && migrations % 2 == 0) {
        add('m', age, 0, 1);
        k[1] -= 1;
        k[0] += 1;
      } else {
        const long p = k[0] >= 2 ? 0 : 1;
        add('i', age, p, p);
        k[p] -= 1;
      }
      ++migrations;
    }
    add('r', age + 10000.0, 0, 0);
  }
  ~bench_chain() { destroy_mighist(&w); }
};

void BM_StoreEvents(benchmark::State &state) {
  bench_chain c(static_cast<int>(state.range(0)));
  for (auto _ : state) store_events(&c.w, &c.events.list);
  benchmark::DoNotOptimize(c.w.mighist[0].eventbins[0][0].events);
}
BENCHMARK(BM_StoreEvents)->Arg(0)->Arg(1);

}  // namespace
