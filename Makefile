# The two commands a newcomer needs: `make run` and `make test`. Both install
# whatever is missing first (scripts/setup.sh is quick when nothing is).

BUILD      ?= build
TEST_BUILD ?= build-test
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
WIN_BUILD  ?= build-windows
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20

.PHONY: all setup build run test test-linux test-windows fuzz bench clean windows

all: build

setup:
	@bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/plugin_github --mcp

# The Linux suite, then the Windows suite; both run, and a failure in either
# fails the whole.
test: setup
	@status=0; \
	$(MAKE) --no-print-directory test-linux || status=1; \
	$(MAKE) --no-print-directory test-windows || status=1; \
	exit $$status

# Every Linux test runs under AddressSanitizer and UndefinedBehaviorSanitizer.
test-linux: setup
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Windows build's tests, under Wine (a prefix of its own in the build
# folder). The Linux test build, when there, is compared against byte for
# byte. Under load Wine now and then fails to start a program at all (exit
# status 1, nothing printed, seen about once a run); a test file that fails
# runs once more, and fails the suite only when it fails again.
test-windows: setup
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=scripts/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DVT_LINUX_BUILD_DIR=$(abspath $(TEST_BUILD)) >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --repeat until-pass:2

# The Windows executable, cross-built with mingw-w64: $(WIN_BUILD)/plugin_github.exe
windows: setup
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=scripts/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target plugin_github

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_FUZZ=ON -DVT_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: setup windows
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF -DVT_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash scripts/bench.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WIN_BUILD)

# The settings page through a real CGI host (Apache mod_cgi) on a local port;
# prints the URL to open. PAGE_PASSWORD sets the node password, PAGE_PORT a
# fixed port (0: any free one).
PAGE_PORT ?= 0
PAGE_PASSWORD ?=
.PHONY: page
page: build
	python3 tests/peers/cgi_host.py $(BUILD)/plugin_github --port $(PAGE_PORT) $(if $(PAGE_PASSWORD),--password '$(PAGE_PASSWORD)')
