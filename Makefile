# The front door. Each target installs what is missing first: `make run` and
# `make build` what the editor needs, `make test` and `make bench` what the
# tests and benchmarks need as well.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ARGS ?=
STAMP ?=
COMMIT ?=
BUILT ?=
STAMP_FLAGS := -DZAVRO_STAMP="$(STAMP)" -DZAVRO_COMMIT="$(COMMIT)" -DZAVRO_BUILT="$(BUILT)"

.PHONY: run test tsan build bench fuzz clean deps deps-test build-test run-test build-tsan run-tsan

deps:
	@bash scripts/install-deps.sh

deps-test:
	@bash scripts/install-deps.sh test

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVRO_TESTS=OFF $(STAMP_FLAGS)
	cmake --build build/release -j $(JOBS) --target zavro-python

run: build
	./build/release/zavro-python $(ARGS)

test: deps-test
	@$(MAKE) --no-print-directory build-test run-test

# The steps of `make test` and `make tsan` apart, without installing first:
# CI builds for ThreadSanitizer beside make test.
build-test:
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAVRO_SANITIZE=ON -DZAVRO_WERROR=ON -DZAVRO_BENCH=ON
	cmake --build build/test -j $(JOBS)

run-test:
	ctest --test-dir build/test --output-on-failure -j $$(( $(JOBS) * 2 ))

# The components whose tasks share the most (the save's and the open's
# writers and readers, and the task helpers under them) under
# ThreadSanitizer, which reports any two tasks that touch the same memory
# without an order between them. Their tests are run by ctest, by their
# labels, each as soon as a processor is free.
TSAN_TESTS ?= base buffer
space := $(subst ,, )
tsan: deps-test
	@$(MAKE) --no-print-directory build-tsan run-tsan

build-tsan:
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAVRO_TSAN=ON -DZAVRO_WERROR=ON
	cmake --build build/tsan -j $(JOBS) --target $(addsuffix _test,$(TSAN_TESTS))

run-tsan:
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan --output-on-failure -j $$(( $(JOBS) * 2 )) \
	  -L '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$'

bench: deps-test
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVRO_TESTS=OFF -DZAVRO_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*/*_bench; do echo "== $$b"; "$$b" || exit 1; done
	@echo "== bench/terminal/cat_in_tmux.sh"; bash bench/terminal/cat_in_tmux.sh build/bench/zavro-python
	@echo "== bench/editor/big_file_in_tmux.sh"; bash bench/editor/big_file_in_tmux.sh build/bench/zavro-python
	@echo "== bench/app/syscalls_in_tmux.sh"; bash bench/app/syscalls_in_tmux.sh build/bench/zavro-python

# Fuzzing with libFuzzer (clang 16): every target for FUZZ_TIME seconds,
# FUZZ_JOBS at a time; each one's figures are printed as it ends.
FUZZ_TIME ?= 600
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?=
fuzz:
	@bash scripts/install-deps.sh fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 -DZAVRO_FUZZ=ON -DZAVRO_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	bash scripts/fuzz.sh build/fuzz $(FUZZ_TIME) $(FUZZ_JOBS) $(FUZZ_TARGETS)

clean:
	rm -rf build
