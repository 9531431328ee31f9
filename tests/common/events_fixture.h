// A cold chain with just what the event histograms and the skyline read:
// options, skip flags, an identity parameter map, the current parameters and
// the records themselves; and hand-made time lists of nodes with known types,
// ages, populations and lineage counts.
#pragma once

#include <deque>
#include <vector>

// file_text.h by its own folder: the benchmarks include this fixture too.
#include "file_text.h"
#include "bayes/bayes.h"
#include "bayes/mighist.h"
#include "bayes/skyline.h"
#include "sampler/speciate.h"
#include "sampler/tree.h"
#include "sampler/world.h"

namespace events_test {

// Bin width 0.5: ages and bin edges are exact in single precision.
constexpr float WIDTH = 0.5f;

struct event_chain {
  world w;
  worldoptions wo;
  worlddata wd;
  bayes b;
  std::vector<species> events;

  // numpop populations, `loci` loci, `divergences` divergence events (the
  // first from population 0 into population 1, i.e. 1 descends from 0).
  event_chain(long numpop, long loci, int skyline = 0, long divergences = 0) {
    w.wopt = &wo;
    w.wdata = &wd;
    w.bayes = &b;
    w.numpop = numpop;
    w.numpop2 = numpop * numpop;
    w.loci = loci;
    w.locus = 0;
    w.in_last_chain = 1;
    wo.mighistogram = 1;
    wo.mighistogram_all = 1;
    wo.skyline = skyline;
    wo.eventbinsize = WIDTH;
    wo.usem = 1;
    wd.skiploci.assign(static_cast<size_t>(loci + 1), 0);
    if (divergences > 0) {
      events.resize(static_cast<size_t>(divergences + 1));
      for (long k = 0; k < divergences; ++k) {
        events[static_cast<size_t>(k)].ordinal = k;
        events[static_cast<size_t>(k)].from = 0;
        events[static_cast<size_t>(k)].to = 1 + k;
        events[static_cast<size_t>(k)].Dmax = 100.0f;
      }
      w.species = events.data();
      w.nspecies = divergences;
      w.has_speciation = 1;
    }
    b.numpop2 = w.numpop2;
    b.numparams = w.numpop2 + 2 * divergences;
    for (long i = 0; i < b.numparams; ++i) b.map.push_back({i, i});
    w.param0.assign(static_cast<size_t>(b.numparams), 1.0);
    w.mig0list.assign(static_cast<size_t>(numpop), 0.0);
    setup_mighist(&w, nullptr);
    setup_expected_events(&w);
  }
  ~event_chain() { destroy_mighist(&w); }
  event_chain(const event_chain &) = delete;
  event_chain &operator=(const event_chain &) = delete;

  mighist &locus(long l) { return w.mighist[l]; }
  mighist_bin bin(long l, long position, long b) {
    return w.mighist[l].eventbins[static_cast<size_t>(position)][static_cast<size_t>(b)];
  }
};

// A time list built entry by entry, in the order given.
struct hand_list {
  std::deque<nodelet> nodes;
  std::deque<std::vector<long>> rows;
  timelist list;

  explicit hand_list(long numpop) { list.numpop = numpop; }

  // type 'i' coalescence, 'm' migration, 'd' divergence, 't' tip, 'r' root;
  // from is the older side, to the younger side of an event.
  hand_list &add(char type, double age, long from, long to, std::vector<long> row, int tagged = 0) {
    nodes.emplace_back();
    nodelet &n = nodes.back();
    n.type = type;
    n.tyme = age;
    n.pop = from;
    n.actualpop = to;
    n.tagged = tagged;
    n.top = 1;
    rows.push_back(std::move(row));
    timelist_entry e;
    e.eventnode = &n;
    e.age = age;
    e.from = from;
    e.to = to;
    e.lineages = rows.back().data();
    e.slice = static_cast<long>(list.entries.size());
    list.entries.push_back(e);
    list.used = static_cast<long>(list.entries.size());
    list.allocated = list.used;
    return *this;
  }
};

}  // namespace events_test
