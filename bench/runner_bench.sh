#!/bin/sh
# corvex-run's figures (never part of the test suite): the sieve with and without --trace, a
# BASIC loop of a million passes, a program writing a million bytes, and the host memory of a
# self-modifying loop at the default budget. Prints wall time and peak memory (median of RUNS runs). Usage:
#   bench/runner_bench.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-5}
runner=$build/corvex-run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# the sieve of the examples, over a larger range so the run is long enough to time
cat >"$tmp/sieve.bas" <<'BAS'
DIM SIEVE(200000)
C=0
FOR I = 2 TO 199999
  IF SIEVE[I] EQ 0 THEN
    C=C+1
    J=I+I
    LABEL mark
    IF J LW 200000 THEN
      SIEVE[J]=1
      J=J+I
      GOTO mark
    ENDIF
  ENDIF
NEXT
BAS
printf 'S=0\nFOR I = 1 TO 1000000\n  S=S+I\nNEXT\n' >"$tmp/loop.bas"
printf 'INCLUDE RUNTIME.INC\nFOR I = 1 TO 1000000 PRINTCHAR(65) NEXT\n' >"$tmp/million.bas"
printf 'CORVEX01\001\000\000\000\044\000\000\000\056\000\000\000\000\000\001\000\000\000\001\000\000\000\000\000\000\000\000\000\376\005\053\000\000\000\260\000\353\366' >"$tmp/smc.bin"

# median wall seconds and peak KB of a command, over $runs runs
measure() {
    : >"$tmp/times"
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$tmp/one" -f "%e %M" "$@" >/dev/null 2>/dev/null || true
        cat "$tmp/one" >>"$tmp/times"
    done
    grep -E '^[0-9.]+ [0-9]+$' "$tmp/times" | sort -n | awk -v n="$runs" \
        'NR == int((n + 1) / 2) { printf "%s s / %d MB", $1, ($2 + 1023) / 1024 }'
}

echo "| program | corvex-run |"
echo "|---|---|"
echo "| sieve to 200000 | $(measure "$runner" "$tmp/sieve.bas") |"
echo "| sieve to 200000, --trace | $(measure "$runner" --trace "$tmp/sieve.bas") |"
echo "| BASIC loop of 10^6 passes | $(measure "$runner" "$tmp/loop.bas") |"
echo "| a million bytes of output | $(measure "$runner" "$tmp/million.bas") |"
echo "| self-modifying loop, default budget | $(runs=1 measure "$runner" "$tmp/smc.bin") |"
