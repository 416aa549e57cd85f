# make test  — install what is missing, build the sanitized Debug configuration, run every test
# make bench — build and run the benchmarks, the team-server load test and the browser client's nudge timing (Release)
# make run    — build the app and the team server in Release and open the app (with a local team
#               server when none runs)
# make server — build the team server in Release and run it alone on ./data/workspace.json
# make fuzz  — build and run the fuzz targets (clang, libFuzzer), each for FUZZ_SECONDS

JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup test build-debug build-release build-fuzz bench fuzz run server clean

setup:
	@./scripts/setup

build-debug: setup
	@cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON >/dev/null
	@cmake --build $(DEBUG_DIR) -j $(JOBS)

# The fuzz targets share TEST_FUZZ_SECONDS, one after another, alongside the tests.
TEST_FUZZ_SECONDS ?= 60
test: build-debug build-fuzz
	@./scripts/fuzz $(FUZZ_DIR) $(TEST_FUZZ_SECONDS) --share > $(FUZZ_DIR)/fuzz.out 2>&1 & fuzz=$$!; \
	(cd $(DEBUG_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600); status=$$?; \
	wait $$fuzz || status=1; cat $(FUZZ_DIR)/fuzz.out; \
	echo "make test: build/ takes $$(du -sh build | cut -f1) ($(DEBUG_DIR) $$(du -sh $(DEBUG_DIR) | cut -f1))"; \
	exit $$status

CONFIGURE_RELEASE := cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=ON >/dev/null

build-release: setup
	@$(CONFIGURE_RELEASE)
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

bench: build-release
	@for b in $(RELEASE_DIR)/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	@./scripts/bench-server $(RELEASE_DIR)
	@./scripts/bench-mcp $(RELEASE_DIR)
	@CHROMIUM=/usr/bin/chromium node tests/browser/bench-nudge.js $(RELEASE_DIR)/tarvo-server

# The first run seeds the data file with the sample workspace. `make run` looks for a display
# before it installs or builds anything, and builds only the two programs it runs.
LISTEN ?= 127.0.0.1:8080
run:
	@./scripts/run-app --check-display $(RELEASE_DIR) $(LISTEN)
	@./scripts/setup
	@$(CONFIGURE_RELEASE)
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarvo-canvas tarvo-server
	@./scripts/run-app $(RELEASE_DIR) $(LISTEN)

server: setup
	@$(CONFIGURE_RELEASE)
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target tarvo-server
	@mkdir -p data && chmod 700 data
	@exec $(RELEASE_DIR)/tarvo-server --data data/workspace.json --listen $(LISTEN) --starter

build-fuzz: setup
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: build-fuzz
	@./scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf build
