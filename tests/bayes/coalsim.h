// Test helper: sequence data simulated under a structured coalescent with
// migration and Jukes-Cantor mutation, written as a data file.
//
// Time is in mutations per site: a pair of lineages in population j
// coalesces at rate 2/Theta_j, a lineage in population j moves (back in
// time) to population i at rate M_{i->j}, and every site mutates at rate 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace coalsim {

// Small deterministic generator (64-bit LCG, top 53 bits).
struct rng {
  uint64_t state;
  explicit rng(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
  }
  double exponential(double rate) { return -std::log(1.0 - uniform()) / rate; }
  int below(int n) { return static_cast<int>(uniform() * n) % n; }
};

struct model {
  double theta[2];  // Theta_1, Theta_2
  double mig[2];    // M_2->1 (into population 1), M_1->2 (into population 2)
};

struct node {
  int left = -1, right = -1;  // children; -1 for a sample
  double time = 0.0;
};

// One genealogy of n[0] + n[1] samples; the samples are nodes 0 .. n-1 in
// population order; returns the nodes, the root last. `migrations`, when
// given, receives the number of migration events.
inline std::vector<node> genealogy(const model &m, const int n[2], rng &r, long *migrations = nullptr) {
  std::vector<node> nodes(static_cast<size_t>(n[0] + n[1]));
  struct lineage { int node, pop; };
  std::vector<lineage> live;
  for (int p = 0; p < 2; ++p)
    for (int k = 0; k < n[p]; ++k) live.push_back({static_cast<int>(live.size()), p});
  double t = 0.0;
  if (migrations) *migrations = 0;
  while (live.size() > 1) {
    double k[2] = {0, 0};
    for (const lineage &l : live) k[l.pop] += 1;
    const double coal[2] = {k[0] * (k[0] - 1) / m.theta[0], k[1] * (k[1] - 1) / m.theta[1]};
    const double move[2] = {k[0] * m.mig[0], k[1] * m.mig[1]};
    const double total = coal[0] + coal[1] + move[0] + move[1];
    t += r.exponential(total);
    double u = r.uniform() * total;
    int pop = 0;
    bool coalesce = true;
    if (u < coal[0]) {
      pop = 0;
    } else if ((u -= coal[0]) < coal[1]) {
      pop = 1;
    } else if ((u -= coal[1]) < move[0]) {
      pop = 0;
      coalesce = false;
    } else {
      pop = 1;
      coalesce = false;
    }
    std::vector<size_t> in;
    for (size_t i = 0; i < live.size(); ++i)
      if (live[i].pop == pop) in.push_back(i);
    if (!coalesce) {
      if (migrations) ++*migrations;
      live[in[static_cast<size_t>(r.below(static_cast<int>(in.size())))]].pop = 1 - pop;
      continue;
    }
    const int a = r.below(static_cast<int>(in.size()));
    int b = r.below(static_cast<int>(in.size()) - 1);
    if (b >= a) ++b;
    node parent;
    parent.left = live[in[static_cast<size_t>(a)]].node;
    parent.right = live[in[static_cast<size_t>(b)]].node;
    parent.time = t;
    nodes.push_back(parent);
    const size_t hi = std::max(in[static_cast<size_t>(a)], in[static_cast<size_t>(b)]);
    const size_t lo = std::min(in[static_cast<size_t>(a)], in[static_cast<size_t>(b)]);
    live.erase(live.begin() + static_cast<long>(hi));
    live[lo].node = static_cast<int>(nodes.size()) - 1;
  }
  return nodes;
}

// TMRCA, tree length and migration count of one genealogy drawn for n[0] + n[1]
// tips.
struct genealogy_stats {
  double tmrca, length, migrations;
};

inline genealogy_stats simulate_stats(const model &m, const int n[2], rng &r) {
  long mig = 0;
  const std::vector<node> g = genealogy(m, n, r, &mig);
  double len = 0.0;
  for (size_t i = static_cast<size_t>(n[0] + n[1]); i < g.size(); ++i)
    for (int child : {g[i].left, g[i].right}) len += g[i].time - g[static_cast<size_t>(child)].time;
  return {g.back().time, len, static_cast<double>(mig)};
}

// Sequences of the samples under Jukes-Cantor along the genealogy.
inline std::vector<std::string> sequences(const std::vector<node> &nodes, int samples, int sites,
                                          rng &r) {
  static const char bases[] = "ACGT";
  std::vector<std::string> seq(nodes.size());
  seq.back().resize(static_cast<size_t>(sites));
  for (char &c : seq.back()) c = bases[r.below(4)];
  for (size_t i = nodes.size(); i-- > 0;) {
    const node &p = nodes[i];
    for (int child : {p.left, p.right}) {
      if (child < 0) continue;
      const double length = p.time - nodes[static_cast<size_t>(child)].time;
      // Probability that a site is redrawn uniformly over the four bases.
      const double redraw = 1.0 - std::exp(-4.0 * length / 3.0);
      std::string &s = seq[static_cast<size_t>(child)];
      s = seq[i];
      for (char &c : s)
        if (r.uniform() < redraw) c = bases[r.below(4)];
    }
  }
  seq.resize(static_cast<size_t>(samples));
  return seq;
}

// The text of a data file of `loci` loci of `sites` sites each, n[p]
// sequences per population.
inline std::string datafile_text(const model &m, const int n[2], int loci, int sites, uint64_t seed) {
  rng r(seed);
  std::vector<std::vector<std::string>> data;
  for (int l = 0; l < loci; ++l) data.push_back(sequences(genealogy(m, n, r), n[0] + n[1], sites, r));
  std::string text = "s 2 " + std::to_string(loci) + " simulated\n";
  for (int l = 0; l < loci; ++l) text += std::to_string(sites) + (l + 1 < loci ? " " : "\n");
  int first = 0;
  for (int p = 0; p < 2; ++p) {
    text += std::to_string(n[p]) + " pop" + std::to_string(p + 1) + "\n";
    for (int l = 0; l < loci; ++l)
      for (int k = 0; k < n[p]; ++k) {
        std::string name = "p" + std::to_string(p + 1) + "i" + std::to_string(k + 1);
        if (name.size() < 10) name.resize(10, ' ');
        text += name + data[static_cast<size_t>(l)][static_cast<size_t>(first + k)] + "\n";
      }
    first += n[p];
  }
  return text;
}

// Writes that data file to `path`.
inline void write_datafile(const std::string &path, const model &m, const int n[2], int loci,
                           int sites, uint64_t seed) {
  const std::string text = datafile_text(m, n, loci, sites, seed);
  FILE *f = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace coalsim
