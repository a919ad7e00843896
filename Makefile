# The front door. `make run` and `make test` install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ARGS ?=
STAMP ?=
COMMIT ?=
BUILT ?=
STAMP_FLAGS := -DZAVRO_STAMP="$(STAMP)" -DZAVRO_COMMIT="$(COMMIT)" -DZAVRO_BUILT="$(BUILT)"

.PHONY: run test build bench clean deps

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVRO_TESTS=OFF $(STAMP_FLAGS)
	cmake --build build/release -j $(JOBS) --target zavro-python

run: build
	./build/release/zavro-python $(ARGS)

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAVRO_SANITIZE=ON -DZAVRO_WERROR=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAVRO_TESTS=OFF -DZAVRO_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*/*_bench; do echo "== $$b"; "$$b" || exit 1; done
	@echo "== bench/terminal/cat_in_tmux.sh"; bash bench/terminal/cat_in_tmux.sh build/bench/zavro-python

clean:
	rm -rf build
