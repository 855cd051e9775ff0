# Thin front for CMake. `make test` and `make demo` install what a fresh machine lacks first.
BUILD ?= build
JOBS ?= $(shell nproc)

SANITIZE_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp

.PHONY: all deps build sanitize test fuzz fuzz-smoke bench demo clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# The whole suite, then the whole suite again on an AddressSanitizer and UBSan build.
test: build sanitize
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure
	@cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest -j $(JOBS) --output-on-failure

sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEX_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) -- --no-print-directory

# Fuzzing for as long as you like: make fuzz FUZZ_SECONDS=3600 FUZZ_JOBS=14
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
fuzz:
	@sh tools/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The bounded run of CI.
fuzz-smoke:
	@sh tools/fuzz.sh 60 4

# Speed and memory against tcc, the I/O floor and fasm: make bench BENCH_ARGS="--sizes 1M,16M"
BENCH_ARGS ?= --callgrind
bench: build
	@which tcc >/dev/null || sh tools/install-deps.sh bench
	@$(BUILD)/bench/bench $(BENCH_ARGS)

demo: build
	@sh tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-fuzz
