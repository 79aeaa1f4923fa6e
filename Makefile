# The two commands a newcomer needs: `make run` and `make test`. Both install
# whatever is missing first (scripts/setup.sh is quick when nothing is): `make
# run` only what building and running need, `make test` every test tool too.

VERSION    := $(shell cat VERSION)
BUILD      ?= build
TEST_BUILD ?= build-test
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-bench
WIN_BUILD  ?= build-windows
DIST_BUILD ?= build-dist
DIST       ?= dist
PREFIX     ?= /usr/local
DESTDIR    ?=
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 20

.PHONY: all setup setup-build setup-release setup-windows build run test test-linux test-windows test-dist \
	fuzz bench clean windows dist dist-linux install uninstall

all: build

setup:
	@bash scripts/setup.sh all
setup-build:
	@bash scripts/setup.sh build
setup-release:
	@bash scripts/setup.sh release
setup-windows:
	@bash scripts/setup.sh windows

build: setup-build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target plugin_github

run: build
	$(BUILD)/plugin_github --mcp

# The Linux suite, the Windows suite, then the release files; all run, and a
# failure in any fails the whole.
test: setup
	@status=0; \
	$(MAKE) --no-print-directory test-linux || status=1; \
	$(MAKE) --no-print-directory test-windows || status=1; \
	$(MAKE) --no-print-directory test-dist || status=1; \
	exit $$status

# Every Linux test runs under AddressSanitizer and UndefinedBehaviorSanitizer.
test-linux: setup
	cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVT_SANITIZE=ON >/dev/null
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Windows build's tests, under Wine (a prefix of its own in the build
# folder, with one wineserver for the run). The Linux test build, when
# there, is compared against byte for byte. A failure fails: nothing reruns.
test-windows: setup
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=scripts/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DVT_LINUX_BUILD_DIR=$(abspath $(TEST_BUILD)) >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS)
	cd $(WIN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The Windows executable, cross-built with mingw-w64: $(WIN_BUILD)/plugin_github.exe
windows: setup-windows
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=scripts/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WIN_BUILD) -j $(JOBS) --target plugin_github

# The release files in $(DIST)/: a Linux tarball and a Windows zip, each one
# stripped program with BearSSL and yyjson linked in and the README; an MCP
# bundle holding both; and their SHA256SUMS.
dist: dist-linux windows
	python3 scripts/dist.py --version $(VERSION) --linux $(DIST_BUILD)/plugin_github \
	  --windows $(WIN_BUILD)/plugin_github.exe --readme README.md --out $(DIST)

# The Linux release program: needs only the C library.
dist-linux: setup-release
	cmake -S . -B $(DIST_BUILD) -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF \
	  -DVT_YYJSON_SOURCE=$(abspath .deps/yyjson/src) >/dev/null
	cmake --build $(DIST_BUILD) -j $(JOBS) --target plugin_github

# The release files' tests: the files as a user gets them, against the
# development build of the Linux suite (make test-linux builds it).
# Wine starts without address-space randomisation, as in the Windows suite
# (CMakeLists.txt says why).
test-dist: setup dist
	cd $(TEST_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  VT_DIST_DIR=$(abspath $(DIST)) VT_VERSION=$(VERSION) PLUGIN_GITHUB=$(abspath $(TEST_BUILD))/plugin_github \
	  VT_SOURCE_DIR=$(CURDIR) VT_BUILD_DIR=$(abspath $(TEST_BUILD)) VT_WIN_BUILD_DIR=$(abspath $(WIN_BUILD)) \
	  setarch -R python3 $(CURDIR)/tests/dist/test_release.py

install: dist-linux
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 0755 -s $(DIST_BUILD)/plugin_github $(DESTDIR)$(PREFIX)/bin/plugin_github

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/plugin_github

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_FUZZ=ON -DVT_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: setup windows
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF -DVT_BENCH=ON >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash scripts/bench.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WIN_BUILD) $(DIST_BUILD) $(DIST)

# The settings page through a real CGI host (Apache mod_cgi) on a local port;
# prints the URL to open. PAGE_PASSWORD sets the node password, PAGE_PORT a
# fixed port (0: any free one).
PAGE_PORT ?= 0
PAGE_PASSWORD ?=
.PHONY: page
page: build
	python3 tests/peers/cgi_host.py $(BUILD)/plugin_github --port $(PAGE_PORT) $(if $(PAGE_PASSWORD),--password '$(PAGE_PASSWORD)')
