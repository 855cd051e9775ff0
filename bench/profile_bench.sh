#!/bin/sh
# What --profile costs (never part of the test suite): each program run plain and profiled on
# the native engine, build included, as the median wall time of RUNS runs, and the ratio. The
# programs: a BASIC loop of 10^9 passes, 2 * 10^8 passes over three lines of two instructions
# each (the counters weigh most there), the sieve to 10^7 (IF, GOTO and arrays), 2 * 10^7
# FUNCTION calls, and the examples' collatz.bas and mandel.bas. Usage:
#   bench/profile_bench.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-5}
runner=$build/corvex-run
root=$(dirname "$0")/..
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/sieve.sh"
printf 'S=0\nFOR I = 1 TO 1000000000\n  S=S+I\nNEXT\n' >"$tmp/loop.bas"
printf 'A=0\nB=0\nFOR I = 1 TO 200000000\n  A=I\n  B=A\n  A=B\nNEXT\n' >"$tmp/short.bas"
write_sieve "$tmp/sieve.bas" 10000000
cat >"$tmp/calls.bas" <<'BAS'
S=0
FOR I = 1 TO 20000000
  S=S+TWICE(I)
NEXT
END
FUNCTION TWICE(1)
  $0=$1+$1
END
BAS

# median wall seconds of a command over $runs runs, to the millisecond
median() {
    : >"$tmp/times"
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>/dev/null || true
        end=$(date +%s%N)
        echo $(((end - start) / 1000000)) >>"$tmp/times"
    done
    sort -n "$tmp/times" | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.3f", $1 / 1000 }'
}

echo "| program (native engine, build included) | plain | --profile | ratio |"
echo "|---|---|---|---|"
for prog in "$tmp/loop.bas" "$tmp/short.bas" "$tmp/sieve.bas" "$tmp/calls.bas" "$root/examples/collatz.bas" \
    "$root/examples/mandel.bas"; do
    plain=$(median "$runner" --engine native --no-window "$prog")
    profiled=$(median "$runner" --engine native --no-window --profile "$tmp/out" "$prog")
    ratio=$(echo "$plain $profiled" | awk '{ printf "%.2f", $2 / $1 }')
    echo "| $(basename "$prog") | $plain s | $profiled s | $ratio |"
done
