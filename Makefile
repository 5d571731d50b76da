# A thin layer over CMake and Ninja. Every target first installs the Debian
# packages that are missing (see build-aux/install-deps).
#
#   make test    build under AddressSanitizer and UndefinedBehaviorSanitizer, run every test
#   make tsan    build under ThreadSanitizer, run the thread tests
#   make bench   build optimised and run the benchmarks
#   make build   a plain optimised build of the programs

JOBS      ?= $(shell nproc)
GENERATOR := -G Ninja
WERROR    := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps build test tsan bench clean

deps:
	@sh build-aux/install-deps

build: deps
	cmake -S . -B build/release $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORV_WERROR=$(WERROR) -DORV_BUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

test: deps
	cmake -S . -B build/test $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DORV_SANITIZE=address,undefined -DORV_WERROR=$(WERROR) -DORV_BUILD_BENCHMARKS=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest -j $(JOBS) --output-on-failure

tsan: deps
	cmake -S . -B build/tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORV_SANITIZE=thread -DORV_WERROR=$(WERROR) -DORV_BUILD_BENCHMARKS=OFF
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && ctest -j $(JOBS) --output-on-failure --label-regex threads

bench: deps
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	  -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_benchmark; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf build
