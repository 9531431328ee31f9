// The step benchmarks' run: related sequences of two populations, written
// from a fixed seed so that every run, and every tree the comparison builds,
// reads the same file, and one run prepared from them as main and the
// driver prepare it, up to the first sampling step of locus 0. Uses only
// the start-up calls every version of the program has.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../tests/common/startup_fixture.h"
#include "config/options.h"
#include "data/data.h"
#include "sampler/burnin.h"
#include "sampler/world.h"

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

// The program keeps its random stream and a few settings in globals, so a
// process prepares each size once. `datadir` holds the 8+8 infile; other
// sizes are written to the scratch folder. `before_burnin` may change the
// chain's settings.
struct step_run {
  std::vector<char> generator_text = std::vector<char>(80, '\0');
  universe chains = universe(1, nullptr);
  data *d = nullptr;
  options *o = nullptr;
  std::filesystem::path tmpdir;

  step_run(const std::filesystem::path &datadir, const std::filesystem::path &parmfile, long per_pop, long sites,
           const std::function<void(world *)> &before_burnin = {}) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "step_bench.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    tmpdir = tmpl;
    fs::path infile = datadir / "infile";
    if (per_pop != 8 || sites != 500) {
      infile = tmpdir / "infile";
      write_related_infile(infile, per_pop, sites);
    }
    const fs::path here = fs::current_path();
    // The report the run cannot do without goes to the scratch directory.
    fs::current_path(tmpdir);
    long nchains = 1;
    if (!startup::prepare_first_replicate(generator_text, chains, d, o, nchains, parmfile.string(),
                                          infile.string())) {
      std::fprintf(stderr, "locus 0 has nothing to run\n");
      std::exit(1);
    }
    if (before_burnin) before_burnin(chains[0]);
    burnin_chain(chains[0]);
    fs::current_path(here);
  }

  ~step_run() {
    std::error_code ec;
    std::filesystem::remove_all(tmpdir, ec);
  }
};
