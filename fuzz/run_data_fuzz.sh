#!/bin/sh
# Builds the data-reader fuzzer with AddressSanitizer and UBSan and runs it
# over the test fixtures for the given number of seconds (default 60).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-/tmp/tolvary_data_fuzz}
mkdir -p "$out/corpus"
cp "$here"/tests/data/infile.* "$out/corpus/" 2>/dev/null || true
srcs=$(ls "$here"/src/foundation/*.cpp "$here"/src/data/*.cpp "$here"/src/config/options.cpp \
  "$here"/src/bayes/prior.cpp "$here"/src/pdf/pdf_data.cpp | grep -v -e likelihood -e kernels)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/src" "$here/fuzz/data_reader_fuzz.cpp" $srcs -lz -lhpdf -lm -o "$out/data_reader_fuzz"
cd "$out"
ASAN_OPTIONS=detect_leaks=0 ./data_reader_fuzz -max_total_time="${1:-60}" -timeout=5 \
  -max_len=4096 -print_final_stats=1 corpus >fuzz.log 2>&1 || { tail -40 fuzz.log; exit 1; }
tail -5 fuzz.log
