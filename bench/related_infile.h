// The step benchmarks' data: related sequences of two populations, written
// from a fixed seed so that every run, and every tree the comparison builds,
// reads the same file. Needs only the standard library.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Related sequences of two populations: a consensus, per population a
// variant of it, per population eight clades varying that, and each tip a
// few changes away from its clade (fixed seed, so every run has the same
// data).
inline void write_related_infile(const std::filesystem::path &file, long per_pop, long sites) {
  std::mt19937_64 rng(77);
  auto vary = [&rng](std::string s, unsigned one_in) {
    for (char &c : s)
      if (rng() % one_in == 0) c = "ACGT"[rng() % 4];
    return s;
  };
  std::string consensus;
  for (long i = 0; i < sites; ++i) consensus.push_back("ACGT"[rng() % 4]);
  std::ofstream out(file);
  out << "s 2 1 Two populations of " << per_pop << " related sequences, one locus of " << sites
      << " sites\n"
      << sites << "\n";
  const char *pops[2] = {"North", "South"};
  for (int p = 0; p < 2; ++p) {
    const std::string pop = vary(consensus, 60);
    std::vector<std::string> clades;
    for (int c = 0; c < 8; ++c) clades.push_back(vary(pop, 150));
    out << per_pop << " " << pops[p] << "\n";
    for (long t = 0; t < per_pop; ++t) {
      std::string name = std::string(p == 0 ? "no" : "so") + std::to_string(t + 1);
      name.resize(10, ' ');
      out << name << vary(clades[static_cast<size_t>(t % 8)], 400) << "\n";
    }
  }
}
