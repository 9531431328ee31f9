// Builds small genealogies by hand for tests: tips, migration and divergence
// events on a branch, coalescences and the root, wired as the sampler wires
// them (rings, back links, top flags, times and branch lengths).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "sampler/tree.h"

namespace testing_genealogy {

// A lineage under construction: its node and the highest nodelet on its
// branch so far (the node itself or the last event node above it).
struct lineage {
  nodelet* node = nullptr;
  nodelet* end = nullptr;
};

struct builder {
  long numpop = 1;
  std::vector<nodelet*> nodep;
  nodelet* root = nullptr;
  long tips = 0;
  long interiors = 0;

  ~builder() {
    if (root != nullptr) free_tree(root, &root);
  }

  lineage tip(long pop, double time = 0.0) {
    nodelet* t = allocate_tip_node(tips, pop, numpop, "tip" + std::to_string(tips));
    t->tyme = time;
    nodep.push_back(t);
    ++tips;
    return {t, t};
  }

  // An event on the lineage's branch at `time`: going back in time the
  // lineage leaves its current population for `pop_above`.
  void event(lineage& l, double time, long pop_above, char type = 'm') {
    const long below = l.end->type == 'm' || l.end->type == 'd' ? l.end->pop : l.end->actualpop;
    nodelet* m = add_migration(l.end, type, pop_above, below, time - l.end->tyme);
    l.end = m;
  }

  lineage join(lineage a, lineage b, double time) {
    nodelet* p = allocate_ring('i', 3);
    const long pop = a.end->pop;
    set_pop(p, pop, pop);
    adjust_time(p, time);
    p->next->back = a.end;
    a.end->back = p->next;
    p->next->next->back = b.end;
    b.end->back = p->next->next;
    interior_tops.push_back(p);
    ++interiors;
    return {p, p};
  }

  // Adds the root above the MRCA, numbers the interior nodes after the tips
  // and sets top flags and branch lengths.
  nodelet* finish(lineage mrca) {
    root = allocatepoproot();
    set_pop(root, mrca.end->pop, mrca.end->pop);
    root->next->back = mrca.end;
    mrca.end->back = root->next;
    const double t = mrca.node->tyme + 10000.0;
    root->tyme = root->next->tyme = root->next->next->tyme = t;
    for (size_t i = 0; i < interior_tops.size(); ++i) {
      interior_tops[i]->number = tips + static_cast<long>(i);
      interior_tops[i]->sancost.assign(static_cast<size_t>(numpop), 0.0);
      nodep.push_back(interior_tops[i]);
    }
    set_top(mrca.node);
    set_v(mrca.node);
    return root;
  }

  nodelet* mrca() const { return crawlback(root->next); }

  std::vector<nodelet*> interior_tops;
};

// A random genealogy of n tips in one population (or several, with
// migration events on some branches): coalescence times increase by an
// exponential draw, pairs are chosen at random.
inline nodelet* random_genealogy(builder& b, long n, std::mt19937_64& rng, long numpop = 1,
                                 double migration_chance = 0.0) {
  b.numpop = numpop;
  std::vector<lineage> active;
  for (long i = 0; i < n; ++i) active.push_back(b.tip(i % numpop, 0.0));
  double t = 0.0;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::exponential_distribution<double> ex(1.0);
  while (active.size() > 1) {
    const double dt = ex(rng) * 0.2;
    // Move some lineages to population 0 through a migration event so that
    // every join is within one population.
    const size_t i = static_cast<size_t>(u(rng) * static_cast<double>(active.size())) % active.size();
    size_t j = static_cast<size_t>(u(rng) * static_cast<double>(active.size() - 1)) % (active.size() - 1);
    if (j >= i) ++j;
    for (size_t k : {i, j}) {
      lineage& l = active[k];
      if (l.end->pop != 0) {
        b.event(l, t + dt * 0.5, 0, 'm');
      } else if (numpop > 1 && u(rng) < migration_chance) {
        b.event(l, t + dt * 0.3, 1, 'm');
        b.event(l, t + dt * 0.6, 0, 'm');
      }
    }
    t += dt;
    lineage joined = b.join(active[i], active[j], t);
    if (i > j) {
      active.erase(active.begin() + static_cast<long>(i));
      active.erase(active.begin() + static_cast<long>(j));
    } else {
      active.erase(active.begin() + static_cast<long>(j));
      active.erase(active.begin() + static_cast<long>(i));
    }
    active.push_back(joined);
  }
  return b.finish(active[0]);
}

}  // namespace testing_genealogy
