#!/bin/sh
# Builds the fuzz harnesses with clang's libFuzzer, AddressSanitizer and UBSan
# (build/fuzz) and runs one of them, or each in turn, for the given number of
# seconds (default 60) from its seed inputs. Usage:
#   fuzz/run_fuzz.sh [seconds] [data_reader|parmfile|bayesallfile]
# The working corpus and the log stay in $FUZZ_OUT (default
# /tmp/tolvary_fuzz/<harness>); a finding is left there as crash-*/leak-*.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
only=${2:-}
build=${FUZZ_BUILD:-$here/build/fuzz}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DTOLVARY_TESTS=OFF -DTOLVARY_SANITIZE=ON -DTOLVARY_FUZZ=ON >/dev/null
status=0
for name in data_reader parmfile bayesallfile; do
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  cmake --build "$build" -j "${JOBS:-4}" --target ${name}_fuzz >/dev/null
  out=${FUZZ_OUT:-/tmp/tolvary_fuzz}/$name
  mkdir -p "$out/corpus"
  case $name in
    data_reader) cp "$here"/tests/data/infile.* "$here"/tests/data/qa_* "$out/corpus/" ;;
    *) cp "$here"/fuzz/corpus/$name/* "$out/corpus/" ;;
  esac
  # A user error leaves the reader's records behind by design (the harness
  # jumps out of it), so leaks are not findings; the memory limit is.
  (cd "$out" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 "$build/fuzz/${name}_fuzz" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 corpus >fuzz.log 2>&1) || { status=1; echo "$name: FINDING"; tail -40 "$out/fuzz.log"; }
  echo "$name: $(grep -E '^stat::number_of_executed_units|^Done' "$out/fuzz.log" | tr '\n' ' ')"
done
exit $status
