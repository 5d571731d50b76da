# A thin layer over CMake and Ninja. Every target first installs the Debian
# packages that are missing (see build-aux/install-deps).
#
#   make test    build under AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#                while the fuzz targets build, then every fuzz target over its seed corpus
#                and a fixed number of inputs
#                from a fixed seed (build-aux/run-fuzzers): the same commit passes or fails
#                every time. When a test fails, or a fuzz target does not build, there is no
#                fuzz run, and the last line says so ("fuzz run skipped: 3 tests failed")
#   make fuzz    build the libFuzzer targets of fuzz/ with clang (in build/fuzz)
#   make fuzz-explore
#                build them and fuzz each from a random seed for FUZZ_SECONDS (default 60);
#                new inputs are kept in build/fuzz/fuzz-findings/<target>/ for the corpus
#   make tsan    build under ThreadSanitizer, run the thread tests
#   make bench   build optimised and run the benchmarks
#   make format  lay every C++ file out as .clang-format says (the test command checks it)
#   make build   an optimised build of ORVClient, vantel and xvantel; the agent is started
#                in the foreground against the test relay on a loopback port, over a data
#                folder of its own (build/release/agent-run), printing its client log; it
#                runs the example site's action and answers a real-time query posted to the
#                relay; Ctrl+C stops the agent and then the relay

JOBS      ?= $(shell nproc)
GENERATOR := -G Ninja
WERROR    := $(if $(filter true,$(CI)),ON,OFF)
# The test and fuzz trees keep line tables alone (file and line in every backtrace and
# sanitizer report, no variables): a third of the size of full debugging information.
TEST_DEBUG := -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
FUZZ_DEBUG := -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
# The optimised programs too: a backtrace names file and line.
RELEASE_DEBUG := -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

# The repository stays as cloned: Python writes no __pycache__ beside the scripts it runs.
export PYTHONDONTWRITEBYTECODE := 1

# The compilers' temporary files (gcc's assembler input among them), and those of the build's
# relay and agent, go to build/tmp, not /tmp: a build writes nothing outside build/. The
# tests' run folder stays where every user reaches it (build-aux/with-temp-folder).
IN_BUILD_TMP := mkdir -p build/tmp && TMPDIR=$(CURDIR)/build/tmp

.PHONY: deps build test fuzz fuzz-explore tsan bench format clean

deps:
	@sh build-aux/install-deps

build: deps
	$(IN_BUILD_TMP) cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(RELEASE_DEBUG) -DORV_WERROR=$(WERROR) -DORV_BUILD_TESTS=OFF
	$(IN_BUILD_TMP) cmake --build build/release -j $(JOBS) \
	  --target vantel xvantel ORVClient orv_example_deployment
	$(IN_BUILD_TMP) sh build-aux/prepare-vantel-data build/release
	@echo "Starting the test relay and ORVClient; Ctrl+C stops both."
	@# exec: the script, which stops the agent and the relay on Ctrl+C, is make's child itself,
	@# and make says nothing of a run it ended that way.
	$(IN_BUILD_TMP) exec python3 testing/agent/orvclient_world.py build/release/programs/agent/ORVClient \
	  build/release/trust/example_deployment $(CURDIR) build/release/agent-run \
	  build/release/programs/query/vantel

test: deps
	$(IN_BUILD_TMP) cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug $(TEST_DEBUG) \
	  -DORV_SANITIZE=address,undefined -DORV_WERROR=$(WERROR) -DORV_BUILD_BENCHMARKS=ON \
	  -DORV_SHARED_TEST_LIBS=ON
	$(IN_BUILD_TMP) cmake --build build/test -j $(JOBS)
	@# The fuzz targets build at a lower priority while the tests run, their output in
	@# build/fuzz-build.log: the tests keep the processors they ask for. Where a test failed
	@# or a fuzz target did not build, the last line says that the fuzz run is skipped.
	@rm -f build/test/Testing/Temporary/LastTestsFailed.log
	@nice -n 10 $(MAKE) --no-print-directory fuzz > build/fuzz-build.log 2>&1 & fuzz=$$!; \
	  sh build-aux/with-temp-folder sh -c 'cd build/test && ctest -j $(JOBS) --output-on-failure'; \
	  tests=$$?; wait $$fuzz; built=$$?; \
	  if [ $$built -ne 0 ]; then cat build/fuzz-build.log; \
	    echo "make: the fuzz targets did not build (build/fuzz-build.log)" >&2; fi; \
	  sh build-aux/test-outcome $$tests $$built build/test/Testing/Temporary/LastTestsFailed.log \
	    build/test/Testing/Temporary/LastTest.log
	JOBS=$(JOBS) sh build-aux/with-temp-folder sh build-aux/run-fuzzers build/fuzz/fuzz

# The fuzz targets need clang's libFuzzer; the libraries carry its coverage hooks, ASan
# and UBSan. -O1 keeps the assertions (no NDEBUG) and runs fast enough to fuzz. The targets
# share the libraries' code as shared libraries, as the tests do.
fuzz: deps
	$(IN_BUILD_TMP) CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 $(FUZZ_DEBUG) \
	  -DORV_FUZZ=ON -DORV_SHARED_TEST_LIBS=ON -DORV_WERROR=$(WERROR) -DORV_BUILD_TESTS=OFF \
	  -DORV_BUILD_BENCHMARKS=OFF
	$(IN_BUILD_TMP) cmake --build build/fuzz -j $(JOBS) --target fuzzers

# Exploration, apart from the test command: random seeds, FUZZ_SECONDS per target.
fuzz-explore: fuzz
	JOBS=$(JOBS) FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) sh build-aux/run-fuzzers --explore build/fuzz/fuzz

tsan: deps
	$(IN_BUILD_TMP) cmake -S . -B build/tsan $(GENERATOR) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=thread -DORV_WERROR=$(WERROR) \
	  -DORV_BUILD_BENCHMARKS=OFF
	$(IN_BUILD_TMP) cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest -j $(JOBS) --output-on-failure --label-regex threads

bench: deps
	$(IN_BUILD_TMP) cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=ON
	$(IN_BUILD_TMP) cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_benchmark; do [ -x "$$b" ] && "$$b"; done; true

format: deps
	sh build-aux/check-format --fix .

clean:
	rm -rf build
