#!/bin/sh
# A Release build guided by a profile of a training run: build with
# instrumentation, run tolvary on the example data (one chain, then four
# heated chains that swap), build again with the profile. Both builds
# optimise across files (link-time optimisation), so the profile also
# guides inlining from one subsystem into another.
#
#   cmake/pgo-build.sh <source dir> <build dir> <jobs> <target> [target ...]
#
# Other cmake options can be given in PGO_CMAKE_ARGS. With a compiler other
# than g++ the phases build plain Release code (CMakeLists.txt).
set -eu
src=$(cd "$1" && pwd)
build=$2
jobs=$3
shift 3
mkdir -p "$build"
build=$(cd "$build" && pwd)
profile=$build/pgo-profile
# No compiler cache: a cached object could carry another profile.
configure() {
  # shellcheck disable=SC2086
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOLVARY_PGO="$1" -DTOLVARY_PGO_DIR="$profile" \
    -DCMAKE_CXX_COMPILER_LAUNCHER= -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
    ${PGO_CMAKE_ARGS:-} >/dev/null
}
compile() {
  cmake --build "$build" -j "$jobs" --target "$@"
}
rm -rf "$profile"
configure generate
compile tolvary
train=$(mktemp -d)
trap 'rm -rf "$train"' EXIT
cp "$src/examples/parmfile" "$src/examples/infile" "$train/"
(
  cd "$train"
  "$build/tolvary" parmfile -nomenu >/dev/null
  sed -e 's/^heating=NO$/heating=YES:1:{1.0,1.5,3.0,1000000.0}/' -e 's/^progress=YES$/progress=NO/' parmfile >heated
  grep -q '^heating=YES' heated
  "$build/tolvary" heated -nomenu >/dev/null
)
configure use
compile "$@"
