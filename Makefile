# make test  — install what is missing, build the sanitized Debug configuration, run every test
# make bench — build and run the benchmarks (Release)
# make fuzz  — build and run the fuzz targets (clang, libFuzzer)

JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz

.PHONY: setup test build-debug build-release bench fuzz clean

setup:
	@./scripts/setup

build-debug: setup
	@cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

test: build-debug
	@cd $(DEBUG_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

build-release: setup
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=ON >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

bench: build-release
	@for b in $(RELEASE_DIR)/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf build
