# Thin front for CMake. Only `make test` and `make demo` install what a fresh machine lacks;
# `make` and `make build` never do.
BUILD ?= build
JOBS ?= $(shell nproc)

SANITIZE_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0
# warnings are errors in the test builds (and so in CI), not in a user's plain build
WERROR ?= OFF

.PHONY: all deps build sanitize test fuzz fuzz-smoke bench demo package vsix clean

all: build

deps:
	@sh tools/install-deps.sh

# the release build's configuration, after the check that its tools are there
CONFIGURE = sh tools/need-tools.sh && cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCORVEX_WERROR=$(WERROR) >/dev/null

build:
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# The whole suite, then the whole suite again on an AddressSanitizer and UBSan build; the second
# runs even when the first fails, and either failing fails the target.
test: deps
	@$(MAKE) --no-print-directory build sanitize WERROR=ON
	@sh tools/editor-deps.sh $(BUILD) || : # when npm cannot be reached, its one line, and the grammar test skips
	@sh tools/kvm-note.sh
	@status=0; \
	(cd $(BUILD) && ctest -j $(JOBS) --output-on-failure) || status=1; \
	(cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest -j $(JOBS) --output-on-failure) || status=1; \
	exit $$status

sanitize:
	@sh tools/need-tools.sh
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEX_SANITIZE=ON \
		-DCORVEX_WERROR=$(WERROR) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) -- --no-print-directory

# Fuzzing for as long as you like: make fuzz FUZZ_SECONDS=3600 FUZZ_JOBS=14
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
fuzz:
	@sh tools/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The bounded run of CI.
fuzz-smoke:
	@ENGINE_SECONDS=20 sh tools/fuzz.sh 60 4

# Speed and memory against tcc, the I/O floors and fasm: make bench BENCH_ARGS="--sizes 1M,16M"
BENCH_ARGS ?= --callgrind
bench:
	@which tcc qemu-i386 >/dev/null || sh tools/install-deps.sh bench
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVEX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory
	@$(BUILD)/bench/bench $(BENCH_ARGS)
	@$(BUILD)/bench/call_path_bench
	@$(BUILD)/bench/lsp_bench
	@sh bench/runner_bench.sh $(BUILD)
	@sh bench/startup_bench.sh $(BUILD)
	@python3 bench/dap_bench.py $(BUILD)
	@sh bench/profile_bench.sh $(BUILD)

# only the compiler and the runner, which are all the demo runs
demo: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD) -j $(JOBS) --target corvex-basic corvex-run -- --no-print-directory
	@sh tools/demo.sh $(BUILD)

# The Debian package, in $(BUILD): make package
package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls $(CURDIR)/$(BUILD)/*.deb

# The VS Code extension, packaged offline: make vsix
vsix:
	@mkdir -p $(BUILD)
	@sh tools/package-vsix.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz
