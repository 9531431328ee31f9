// The program's start-up as main and the driver run it, for fixtures and
// benchmarks that need chains with a real genealogy on real data: option
// defaults, the parmfile, the data file, the chains, the run files, the
// sampler and the first replicate of locus 0 with its chains prepared.
// Shared by tests/data/run_fixture.h and bench/mcmcstep_bench.cpp; it needs
// no test framework.
#pragma once

#include <string>
#include <vector>

#include "config/menu.h"
#include "config/options.h"
#include "config/parmfile.h"
#include "data/data.h"
#include "foundation/files.h"
#include "sampler/driver.h"
#include "sampler/driver_services.h"
#include "sampler/world.h"

namespace startup {

// Runs the start-up in the current folder (the run files go there) from the
// parmfile `parmfile`; `infile`, when given, replaces the data file the
// parmfile names. The program's globals point into generator_text. Fills
// chains, d, o and nchains; returns whether locus 0 has anything to run
// (its chains are prepared only then).
inline int prepare_first_replicate(std::vector<char> &generator_text, universe &chains, data *&d,
                                   options *&o, long &nchains, const std::string &parmfile,
                                   const std::string &infile = "") {
  myID = 0;
  numcpu = 1;
  simulator = 0;
  generator = generator_text.data();
  create_data(&d);
  create_world(&chains[0], 1);
  create_options(&o);
  init_options(o);
  o->parmfile_name = parmfile;
  read_options_master(o);
  o->menu = set_usemenu(2, o->menu);
  if (!infile.empty()) o->infile_name = infile;
  get_menu(o, chains[0], d);
  nchains = number_of_chains(o);
  chains.resize(static_cast<size_t>(nchains), nullptr);
  init_files(chains[0], d, o);
  long finish_offset = 0;
  prepare_sampler(o, d, chains.data(), nchains, &finish_offset);
  long treepos = 0, increment = 0, steps = 0;
  const int prepared = prepare_replicate(0, 0, chains.data(), o, d, nchains, &treepos, &increment, &steps);
  if (prepared) prepare_chains(chains.data(), nchains, o, 0);
  return prepared;
}

}  // namespace startup
