// libFuzzer harness over the data-file reader: every input must either be
// read or end in a user error (exit status 1); nothing may crash, hang or
// touch memory out of bounds. Built by CMake (fuzz/CMakeLists.txt); run
// with fuzz/run_fuzz.sh.
#include <cstdint>
#include <cstdio>

#include "config/options.h"
#include "data/data.h"
#include "data/datafile.h"
#include "data/datainput.h"
#include "data/individuals.h"
#include "data/mutationmodel.h"
#include "data/sequence.h"
#include "data/summary.h"
#include "harness.h"
#include "sampler/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  FILE *in = std::tmpfile();
  std::fwrite(bytes, 1, size, in);
  std::rewind(in);
  FILE *sink = std::fopen("/dev/null", "w");
  auto *opt = new options{};
  init_options(opt);
  opt->progress = 0;
  // The type letter of a header-less file comes from the parmfile.
  opt->datatype = size > 0 ? "sabmnuhf"[bytes[0] % 8] : 's';
  auto *wd = new worlddata{};
  auto *w = new world{};
  w->wdata = wd;
  w->cold = 1;
  w->outfile = sink;
  auto *d = new data{};
  d->infile = in;
  run_guarded([&] {
    get_new_data(in, d, opt, w);
    for (long l = 0; l < d->loci; ++l) {
      init_sequences_aliases(w, opt, d, l);
      set_subloci_frequencies_alleles(w, opt, d, l);
      finish_mutationmodel(w, d, opt, l);
      set_subloci_frequencies(w, opt, d, l);
      init_tbl(w, l);
    }
    print_data_summary(sink, w, opt, d);
    opt->print_data_flag = 1;
    print_data(w, opt, d);
    print_spectra(w, opt, d);
    for (long l = 0; l < d->loci; ++l) free_datapart(d, w, l);
  });
  data_forget(in);
  std::fclose(in);
  std::fclose(sink);
  // The records are whole after a user error too (only the reader's own
  // locals are skipped), so they are released either way.
  free_world_individuals(wd);
  delete d;
  delete w;
  delete wd;
  delete opt;
  return 0;
}
