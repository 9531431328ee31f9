#!/bin/sh
# Steps per second of one chain, this tree against an older commit, timed
# by the same benchmark (step_compare.cpp) built into each tree. The runs
# alternate between the builds, round after round.
#
#   bench/baseline/compare.sh [commit] [rounds]
#
# commit: the older tree (default: the code the speed work started from).
# Sizes: 8+8 tips x 500 sites and 64+64 x 2,000. The parmfile beside this
# script (the step benchmark's, with priors sized to these data) keeps
# both trees' chains in the same region: the same number of genealogy
# nodes per step, which is what a step's cost goes with. "off" runs this
# tree with the joint migration update turned off, the older tree's move
# set; "on" is this tree's default. This tree is built as `make demo` builds
# the program, guided by a training profile (cmake/pgo-build.sh);
# COMPARE_PGO=0 builds it as plain Release code like the older tree.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
base=${1:-2e812c9}
rounds=${2:-7}
out=$root/build/compare
launcher=
if command -v ccache >/dev/null 2>&1; then launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache; fi

for name in base new; do
  src=$out/$name/src
  rm -rf "$src"
  mkdir -p "$src"
  if [ "$name" = base ]; then
    git -C "$root" archive "$base" | tar -x -C "$src"
  else
    (cd "$root" && git ls-files -co --exclude-standard | tar -cf - -T -) | tar -x -C "$src"
  fi
  cp "$root/bench/baseline/step_compare.cpp" "$root/bench/step_run.h" "$src/bench/"
  if [ "$name" = new ] && [ "${COMPARE_PGO:-1}" = 1 ]; then
    rm -rf "$out/$name/build"
    PGO_CMAKE_ARGS="-DTOLVARY_TESTS=OFF -DTOLVARY_BENCH=ON" \
      "$src/cmake/pgo-build.sh" "$src" "$out/$name/build" "${JOBS:-8}" tolvary_bench >/dev/null
  else
    # (The older tree knows no TOLVARY_PGO; this one may have it cached.)
    pgo=; [ "$name" = new ] && pgo=-DTOLVARY_PGO=
    cmake -S "$src" -B "$out/$name/build" -DCMAKE_BUILD_TYPE=Release -DTOLVARY_TESTS=OFF \
      -DTOLVARY_BENCH=ON $pgo $launcher >/dev/null
    cmake --build "$out/$name/build" -j "${JOBS:-8}" --target tolvary_bench >/dev/null
  fi
done

# The three runs of a size go side by side, each on its own core, so that
# whatever the machine does at that moment (clock, other work) it does to
# all three; each round gives its own ratios, and the table their medians.
# COMPARE_CORES: the three cores to use (default 2 4 6).
set -- ${COMPARE_CORES:-2 4 6}
core0=$1 core1=$2 core2=$3
results=$out/results.txt
: >"$results"
for r in $(seq "$rounds"); do
  for size in 8 64; do
    i=0
    for run in base:0 new:0 new:1; do
      name=${run%:*}
      joint=${run#*:}
      STEP_COMPARE_DATA="$root/bench/data" STEP_COMPARE_PARMFILE="$root/bench/baseline/parmfile" \
        taskset -c "$(eval echo \$core$i)" "$out/$name/build/tolvary_bench" \
        --benchmark_filter="^BM_Step/$size/$joint/" --benchmark_format=json >"$out/run.$i.json" 2>/dev/null &
      i=$((i + 1))
    done
    wait
    line="$size"
    for i in 0 1 2; do
      rate=$(sed -n 's/.*"steps\/s": \([0-9.e+-]*\).*/\1/p' "$out/run.$i.json")
      nodes=$(sed -n 's/.*"nodes": \([0-9.e+-]*\).*/\1/p' "$out/run.$i.json")
      line="$line $rate $nodes"
    done
    echo "$line" >>"$results"
    echo "round $r, $size+$size: $line" >&2
  done
done

# Per size: the best round of each build (the machine's vCPUs are shared, so
# a run is slowed now and then by as much as 1.6x, and the fastest of several
# rounds is the one least disturbed), the ratios of the bests, and the
# medians of the rounds' own ratios.
awk -v base="$base" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    s = $1; k = ++n[s]
    if ($2 > b[s]) b[s] = $2
    if ($4 > off[s]) off[s] = $4
    if ($6 > on[s]) on[s] = $6
    roff[s, k] = $4 / $2; ron[s, k] = $6 / $2
    nodes[s] = sprintf("%.1f / %.1f / %.1f", $3, $5, $7)
  }
  END {
    printf "steps/s of one chain, best of %d rounds; ratio of the bests to the older tree (median of the rounds\x27 ratios)\n", n[8]
    printf "%-7s %14s %11s %15s %11s %15s   %s\n", "tips", "older " base, "this, off", "ratio", "this, on", "ratio",
      "nodes (older / off / on)"
    split("8 64", sizes, " ")
    for (i = 1; i <= 2; i++) {
      s = sizes[i]; c = n[s]
      for (k = 1; k <= c; k++) { x4[k] = roff[s, k]; x5[k] = ron[s, k] }
      printf "%-7s %14.0f %11.0f %6.2fx (%5.2fx) %11.0f %6.2fx (%5.2fx)   %s\n", s "+" s, b[s], off[s], off[s] / b[s],
        median(x4, c), on[s], on[s] / b[s], median(x5, c), nodes[s]
    }
  }' "$results"
