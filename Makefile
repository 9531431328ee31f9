# Front door: `make demo` and `make test` work on a fresh Debian machine.
PACKAGES := g++ make cmake pkg-config zlib1g-dev libhpdf-dev libgtest-dev libgmock-dev libbenchmark-dev poppler-utils
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTBUILD := build/test

.PHONY: all deps demo test bench clean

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

$(RELEASE)/tolvary: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DTOLVARY_TESTS=OFF >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

demo: $(RELEASE)/tolvary
	cd examples && ./run-demo.sh ../$(RELEASE)/tolvary

test: deps
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	@# A private scratch folder per run, so two runs on one machine never share files.
	scratch=$$(mktemp -d) && cd $(TESTBUILD) && TEST_TMPDIR=$$scratch/ ctest --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$scratch; exit $$rc

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTOLVARY_TESTS=OFF -DTOLVARY_BENCH=ON >/dev/null
	cmake --build build/bench -j $(JOBS)
	@if [ -x build/bench/tolvary_bench ]; then build/bench/tolvary_bench; else echo "no benchmarks yet"; fi

clean:
	rm -rf build
