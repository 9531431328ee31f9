// libFuzzer harness over the re-summary of an old run: the input is read as
// its bayesallfile (model block, then the sample lines) and summarised into
// the posterior tables. Every input must either be summarised or end in a
// user error (exit status 1); nothing may crash, hang or touch memory out of
// bounds. Built by CMake (fuzz/CMakeLists.txt); run with fuzz/run_fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bayes/bayesallfile.h"
#include "bayes/reporter.h"
#include "config/options.h"
#include "data/data.h"
#include "foundation/znzlib.h"
#include "harness.h"
#include "sampler/world.h"

namespace {

// The reader opens the file by name: one scratch file per process.
const std::string &scratch_name() {
  static const std::string name = "/tmp/tolvary_allfile_fuzz_" + std::to_string(getpid());
  return name;
}

// What a read-summary run does: the model block, the population records,
// the chain, every sample line, then the posterior tables (into /dev/null).
void summarise(world *cold, options *o, data *d) {
  cold->bayesmdimfile = znzopen(o->bayesallfile_name.c_str(), "r", 0);
  if (cold->bayesmdimfile == nullptr) return;
  read_from_bayesmdim_minimal_info(cold->bayesmdimfile, cold, o, d, o->bayesallfile_name);
  const long numpop = d->numpop;
  o->sticksize.assign(static_cast<size_t>(numpop * numpop + 1), 0.0);
  o->population_relabel.clear();
  for (long i = 1; i <= numpop; ++i) o->population_relabel.push_back(i);
  o->population_relabel_count = numpop;
  o->relabelled_numpop = numpop;
  d->locus_weights.assign(static_cast<size_t>(d->loci + 1), 1.0);
  init_world(cold, d, o);
  std::vector<std::string> names = {o->bayesallfile_name};
  read_bayes_fromfile(cold->bayesmdimfile, cold, o, names, 1);
  bayes_stat(cold, d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (!write_scratch(scratch_name(), bytes, size)) return 0;
  FILE *sink = std::fopen("/dev/null", "w");
  options *o = nullptr;
  create_options(&o);
  init_options(o);
  o->progress = 0;
  o->read_summary = 1;
  o->datatype = 'g';
  o->bayes_allfile = 1;
  o->bayesallfile_name = scratch_name();
  data *d = nullptr;
  create_data(&d);
  world *cold = nullptr;
  create_world(&cold, 1);
  cold->cold = 1;
  cold->outfile = sink;
  run_guarded([&] { summarise(cold, o, d); });
  if (cold->bayesmdimfile != nullptr) Xznzclose(&cold->bayesmdimfile);
  cold->outfile = nullptr;
  std::fclose(sink);
  free_world(cold, o);
  destroy_data(d);
  delete d;
  destroy_options(o);
  delete o;
  return 0;
}
