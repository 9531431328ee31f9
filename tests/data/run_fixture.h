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

#include "config/menu.h"
#include "config/options.h"
#include "config/parmfile.h"
#include "data/data.h"
#include "data/likelihood.h"
#include "foundation/files.h"
#include "sampler/driver.h"
#include "sampler/driver_services.h"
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
    myID = 0;
    numcpu = 1;
    simulator = 0;
    generator = generator_text.data();
    create_data(&d);
    create_world(&chains[0], 1);
    create_options(&o);
    init_options(o);
    o->parmfile_name = "parmfile";
    read_options_master(o);
    o->menu = set_usemenu(2, o->menu);
    get_menu(o, chains[0], d);
    nchains = number_of_chains(o);
    chains.resize(static_cast<size_t>(nchains), nullptr);
    init_files(chains[0], d, o);
    long finish_offset = 0;
    prepare_sampler(o, d, chains.data(), nchains, &finish_offset);
    long treepos = 0, increment = 0, steps = 0;
    prepared = prepare_replicate(0, 0, chains.data(), o, d, nchains, &treepos, &increment, &steps);
    if (prepared) prepare_chains(chains.data(), nchains, o, 0);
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
