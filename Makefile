# The two entry points: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh Debian 12 machine.
BUILD_DIR := build
VST3_DIR  := $(HOME)/.vst3
LV2_DIR   := $(HOME)/.lv2

# Paths inside the project count as relative for the compiler cache, so a
# fresh clone elsewhere reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)

# The compilation date that the framework compiles in is the last change of the
# version, so the same tree builds the same bundles.
export SOURCE_DATE_EPOCH ?= $(or $(shell git log -1 --format=%ct -- VERSION 2>/dev/null),0)

.PHONY: run test test-lifetime test-threads setup configure build bench dist packages lint format
.PHONY: configure-aarch64 aarch64

setup:
	scripts/setup.sh

configure: setup
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR)

# The aarch64 build, cross-compiled here: the bundles, the render tool and the
# engine's tests, which `make test` runs under qemu-user.
AARCH64_DIR := build-aarch64
AARCH64_TARGETS := Karvel_VST3 Karvel_LV2 KarvelRender karvel_engine_tests karvel_trig_tests karvel_engine_digest
configure-aarch64: setup
	@test -f $(AARCH64_DIR)/build.ninja || cmake -S . -B $(AARCH64_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake

aarch64: configure-aarch64
	nice cmake --build $(AARCH64_DIR) --target $(AARCH64_TARGETS)

run: build
	mkdir -p $(VST3_DIR) $(LV2_DIR)
	rm -rf $(VST3_DIR)/Karvel.vst3 $(LV2_DIR)/Karvel.lv2
	cp -RL $(BUILD_DIR)/Karvel.vst3 $(VST3_DIR)/Karvel.vst3
	cp -RL $(BUILD_DIR)/Karvel.lv2 $(LV2_DIR)/Karvel.lv2
	@echo "Installed $(VST3_DIR)/Karvel.vst3 and $(LV2_DIR)/Karvel.lv2 (`cat $(BUILD_DIR)/juce-version.txt`)"
	scripts/run-demo.sh

# The release archives: dist/Karvel-<version>-linux-x86_64.tar.gz and
# dist/Karvel-<version>-linux-aarch64.tar.gz with the bundles stripped (the
# VST3 bundle holds both architectures), and a -debug.tar.gz beside each with
# their debug information by build-id.
dist: build aarch64
	scripts/make-dist.sh $(BUILD_DIR) dist $(AARCH64_DIR)

# The packages: dist/karvel_<version>_amd64.deb and dist/karvel-<version>.x86_64.rpm
packages: build
	scripts/make-packages.sh $(BUILD_DIR) dist

test: build aarch64
	cd $(BUILD_DIR) && xvfb-run -a ctest --output-on-failure -j2
	$(MAKE) test-lifetime
	$(MAKE) lint

# Our own code (source/, tools/, tests/, bench/) checked without changing it:
# the layout by .clang-format, then .clang-tidy's checks on what the build compiles.
lint: build
	scripts/lint.sh $(BUILD_DIR)

# Lays our own code out by .clang-format; `make lint` then finds nothing to report.
format: setup
	scripts/format.sh

# The plug-in's own tests and the library unload again under AddressSanitizer
# and UndefinedBehaviorSanitizer, with the update check asking a local server.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test-lifetime: setup
	@test -f build-asan/build.ninja || cmake --preset asan
	$(SANITIZER_ENV) cmake --build build-asan --target karvel_tests karvel_engine_tests karvel_unload_tests
	cd build-asan && $(SANITIZER_ENV) xvfb-run -a ctest --output-on-failure -j2 -L 'unit|lifetime'

# Karvel side by side with peer plug-ins, the engine, the editor: bench/results/.
bench: configure
	scripts/setup-bench.sh
	cmake --build $(BUILD_DIR) --target Karvel_VST3 karvel_peer_bench karvel_bare_host_bench karvel_bench karvel_editor_bench karvel_load_bench
	BUILD_DIR=$(BUILD_DIR) bench/run.sh

# The concurrency and lifetime tests under ThreadSanitizer (build-tsan/, the
# `tsan` preset), so that a race or a sanitizer build that no longer starts
# shows on every run.
# JUCE 8.0.6's VST3 client destroys a MessageManagerLock's entry mutex still
# locked when it creates its component; a suppression would have ThreadSanitizer
# map the bundle's file to read its symbols, which keeps it mapped after the
# host has closed it and defeats the unload test. So the lifetime tests, the only
# ones that load the bundle, run with that one kind of report off; races are
# reported everywhere.
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
test-threads: setup
	@test -f build-tsan/build.ninja || cmake --preset tsan
	nice cmake --build build-tsan --target karvel_concurrency_tests karvel_unload_tests
	cd build-tsan && $(TSAN_ENV) xvfb-run -a ctest --output-on-failure -L concurrency
	cd build-tsan && $(TSAN_ENV):report_destroy_locked=0 xvfb-run -a ctest --output-on-failure -L lifetime

# The unit, lifetime, concurrency and load tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, then the same under ThreadSanitizer.
.PHONY: test-sanitize
SANITIZE_TARGETS := karvel_tests karvel_engine_tests karvel_unload_tests karvel_concurrency_tests karvel_load_tests
test-sanitize: setup
	@test -f build-asan/build.ninja || cmake --preset asan
	$(SANITIZER_ENV) nice cmake --build build-asan --target $(SANITIZE_TARGETS)
	cd build-asan && $(SANITIZER_ENV) xvfb-run -a ctest --output-on-failure -j2 -L 'unit|lifetime|concurrency|load'
	@test -f build-tsan/build.ninja || cmake --preset tsan
	nice cmake --build build-tsan --target $(SANITIZE_TARGETS)
	cd build-tsan && $(TSAN_ENV) xvfb-run -a ctest --output-on-failure -j2 -L 'unit|concurrency|load'
	cd build-tsan && $(TSAN_ENV):report_destroy_locked=0 xvfb-run -a ctest --output-on-failure -L lifetime

# The state restore under libFuzzer with ASan and UBSan (clang and lld, build-fuzz/):
# a one-minute run of each fuzzer, the chunk one from the seeds in
# tests/fuzz/corpus/, the LV2 one (through the LV2 binary) from tests/fuzz/lv2-corpus/.
.PHONY: test-fuzz
test-fuzz: setup
	@test -f build-fuzz/build.ninja || cmake --preset fuzz
	nice cmake --build build-fuzz --target karvel_state_fuzzer karvel_lv2_state_fuzzer
	cd build-fuzz && nice ctest --output-on-failure -L fuzz

# Which lines and branches of source/ the tests reach: the `coverage` preset's
# build (build-coverage/), its tests, and gcovr's report in
# build-coverage/coverage/ (index.html, summary.txt). Not part of `make test`.
.PHONY: coverage
coverage: setup
	scripts/coverage.sh
