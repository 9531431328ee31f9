// libFuzzer harness over the parmfile reader: every input must either be
// read into the option record or end in a user error (exit status 1);
// nothing may crash, hang, allocate without bound or touch memory out of
// bounds. Built by CMake (fuzz/CMakeLists.txt); run with fuzz/run_fuzz.sh.
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/options.h"
#include "config/parmfile.h"
#include "harness.h"

namespace {

// The reader opens the parmfile by name: one scratch file per process.
const std::string &scratch_name() {
  static const std::string name = "/tmp/tolvary_parmfile_fuzz_" + std::to_string(getpid());
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
  if (!write_scratch(scratch_name(), bytes, size)) return 0;
  options *o = nullptr;
  create_options(&o);
  init_options(o);
  o->parmfile_name = scratch_name();
  run_guarded([&] { read_options_master(o); });
  if (o->parmfile_handle != nullptr) std::fclose(o->parmfile_handle);
  o->parmfile_handle = nullptr;
  if (o->seedfile_handle != nullptr) std::fclose(o->seedfile_handle);
  o->seedfile_handle = nullptr;
  destroy_options(o);
  delete o;
  return 0;
}
