# Thin front for CMake. `make test` and `make demo` install what a fresh machine lacks first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo clean

all: build

deps:
	@sh tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

demo: build
	@sh tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
