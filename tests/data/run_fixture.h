// A run prepared as main and the driver prepare it, from a parmfile and a
// data file given as texts, up to the start of the first replicate of locus
// 0: chains set up, start genealogies built with their likelihoods. The run
// files go to a scratch folder. For tests that need a real genealogy with
// data on it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/startup_fixture.h"
#include "config/options.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "foundation/files.h"
#include "sampler/driver.h"
#include "sampler/mcmc1.h"
#include "sampler/world.h"

struct prepared_run {
  std::vector<char> generator_text = std::vector<char>(80, '\0');
  universe chains = universe(1, nullptr);
  data *d = nullptr;
  options *o = nullptr;
  long nchains = 1;
  std::filesystem::path dir;

  // `settings`: parmfile lines after the fixed ones (menu, files, seed).
  prepared_run(const std::string &settings, const std::string &infile) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "tolvary_run.XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    std::ofstream(dir / "infile") << infile;
    std::ofstream(dir / "parmfile")
        << "################################################################\n"
        << "# Parmfile for Tolvary, prepared test run\n"
        << "menu=NO\nprogress=NO\ninfile=infile\noutfile=outfile\npdf-outfile=outfile.pdf\n"
        << "random-seed=OWN:4711\nprint-tree=NONE\nbayes-allfile=NO\n"
        << settings << "end\n";
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    prepared = startup::prepare_first_replicate(generator_text, chains, d, o, nchains, "parmfile");
    fs::current_path(here);
  }

  ~prepared_run() {
    exit_files(chains[0], d, o);
    generator = nullptr;
    destroy_data(d);
    free_universe(chains, o);
    delete d;
    destroy_options(o);
    delete o;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  world *cold() { return chains[0]; }

  // The chain's likelihood computed afresh from every node.
  static double full_likelihood(world *w) {
    set_tree_all_dirty(w->root);
    first_smooth(w, w->locus);
    return treelikelihood(w);
  }

  int prepared = 0;
};
