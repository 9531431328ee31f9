# Front door: `make demo` and `make test` work on a fresh Debian machine.
PACKAGES := g++ make cmake pkg-config zlib1g-dev libhpdf-dev libgtest-dev libgmock-dev libbenchmark-dev poppler-utils \
  clang
# clang: its libFuzzer builds the fuzz harnesses (fuzz/) that `make test` checks.
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTBUILD := build/test
SANBUILD := build/sanitize
FUZZBUILD := build/fuzz

.PHONY: all deps demo test test-sanitize fuzz-seeds bench bench-compare clean

all: demo

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = "0" ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages. Please run:"; \
	    echo "  sudo apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

# Optimised and guided by a profile of a short training run (cmake/pgo-build.sh).
$(RELEASE)/tolvary: deps
	PGO_CMAKE_ARGS=-DTOLVARY_TESTS=OFF cmake/pgo-build.sh . $(RELEASE) $(JOBS) tolvary

demo: $(RELEASE)/tolvary
	cd examples && ./run-demo.sh ../$(RELEASE)/tolvary

test: deps
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	@# A private scratch folder per run, so two runs on one machine never share files.
	scratch=$$(mktemp -d) && cd $(TESTBUILD) && TEST_TMPDIR=$$scratch/ ctest --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$scratch; exit $$rc
	$(MAKE) --no-print-directory fuzz-seeds

# The fuzz harnesses as libFuzzer binaries (clang, AddressSanitizer, UBSan),
# each run once over its seed inputs; fuzz/run_fuzz.sh fuzzes for longer.
fuzz-seeds: deps
	cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTOLVARY_TESTS=OFF -DTOLVARY_SANITIZE=ON -DTOLVARY_FUZZ=ON >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS) --target data_reader_fuzz parmfile_fuzz bayesallfile_fuzz
	@# A user error leaves the reader's records behind by design (the harness
	@# jumps out of the reader), so leaks are not findings here.
	cd $(FUZZBUILD)/fuzz && export ASAN_OPTIONS=detect_leaks=0 && \
	  ./data_reader_fuzz -runs=0 $(CURDIR)/tests/data/infile.* $(CURDIR)/tests/data/qa_* >seeds.log 2>&1 && \
	  ./parmfile_fuzz -runs=0 $(CURDIR)/fuzz/corpus/parmfile >>seeds.log 2>&1 && \
	  ./bayesallfile_fuzz -runs=0 $(CURDIR)/fuzz/corpus/bayesallfile >>seeds.log 2>&1 || { tail -40 seeds.log; exit 1; }
	@echo "fuzz harnesses built and their seeds pass"

# The whole suite built with AddressSanitizer and UBSan (leak detection on),
# in its own tree.
test-sanitize: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVARY_SANITIZE=ON >/dev/null
	cmake --build $(SANBUILD) -j $(JOBS)
	scratch=$$(mktemp -d) && cd $(SANBUILD) && TEST_TMPDIR=$$scratch/ ctest --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$scratch; exit $$rc

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTOLVARY_TESTS=OFF -DTOLVARY_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	@if [ -x build/bench/tolvary_bench ]; then build/bench/tolvary_bench; else echo "no benchmarks yet"; fi

# Steps per second of this tree against the commit the speed work started
# from, both built with the same benchmark (bench/baseline/compare.sh).
bench-compare: deps
	JOBS=$(JOBS) bench/baseline/compare.sh

clean:
	rm -rf build
