#!/bin/sh
# Runs the compiler's, the runner's and the language server's fuzz targets, each for SECONDS of
# wall time on JOBS parallel workers, then the differential campaign of the engines (random
# images on the native engine against the emulator) for ENGINE_SECONDS (default SECONDS):
#   tools/fuzz.sh [SECONDS] [JOBS] [TARGETS]
# (default 60 seconds, 1 worker, "compiler runner lsp engines")
# The corpora grow in fuzz-out/; a crash stops its target with the input saved in fuzz-out/, and
# an image the engines disagree on is kept in fuzz-out/engines/.
set -e
seconds=${1:-60}
jobs=${2:-1}
targets=${3:-compiler runner lsp engines}
engine_seconds=${ENGINE_SECONDS:-$seconds}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/fuzz-out
cd "$root"
sh tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCORVEX_FUZZ=ON -DCORVEX_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)" -- --no-print-directory >/dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" -- --no-print-directory >/dev/null

# Seeds: every program and image of the test suite.
mkdir -p "$out/seeds/compiler" "$out/seeds/runner" "$out/corpus/compiler" "$out/corpus/runner" \
    "$out/seeds/lsp" "$out/corpus/lsp"
cp examples/*.bas "$out/seeds/compiler/"
cp fuzz/seeds/runner/* "$out/seeds/runner/" # hand-made: self-modifying code, segment loads
cp fuzz/seeds/lsp/* "$out/seeds/lsp/"       # hand-made: mistakes, messages, an example
CORVEX_SEED_DIR=$out/seeds/compiler CORVEX_RUNNER_SEED_DIR=$out/seeds/runner \
    build/tests/compiler_tests >/dev/null
CORVEX_SEED_DIR=$out/seeds/compiler CORVEX_RUNNER_SEED_DIR=$out/seeds/runner \
    build/tests/runner_tests --gtest_filter='Programs/EndToEnd*' >/dev/null

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp
cd "$out"
status=0
for target in $targets; do
    if [ "$target" = engines ]; then
        echo "== the engines against each other for ${engine_seconds}s on $jobs worker(s)"
        "$root/build/engine_diff" "$root/build/corvex-run" "$out/engines" \
            --seconds "$engine_seconds" --jobs "$jobs" >engines.log 2>&1 || status=1
        cat engines.log
        continue
    fi
    echo "== fuzzing the $target for ${seconds}s on $jobs worker(s)"
    # the compiler's dictionary; the runner's harness catches the emulator's own aborts
    extra="-handle_abrt=0"
    [ "$target" = compiler ] && extra="-dict=$root/fuzz/basic.dict"
    "$root/build-fuzz/${target}_fuzz" $extra -fork="$jobs" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/$target-" \
        "corpus/$target" "seeds/$target" >"$target.log" 2>&1 || status=1
    grep -E '^#[0-9]+' "$target.log" | tail -1
    grep -E 'ERROR|Test unit written' "$target.log" | head -5 || true
done
exit $status
