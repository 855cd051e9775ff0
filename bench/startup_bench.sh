#!/bin/sh
# corvex-run's start-up against qemu-i386 (never part of the test suite): the same machine, the
# same minute, the same loop of a shell starting each command ROUNDS times, as the median of RUNS
# such loops. Rows: corvex-run --version, a trivial Corvex image (its exit call), hello.bas with
# its build (compiler and assembler), and qemu-i386 running a trivial static 32-bit Linux
# program (the exit call); then each as a ratio to qemu-i386. Usage:
#   bench/startup_bench.sh [BUILD_DIR] [RUNS] [ROUNDS]
set -eu
build=${1:-build}
runs=${2:-7}
rounds=${3:-40}
runner=$(realpath "$build/corvex-run")
command -v qemu-i386 >/dev/null || { echo "startup bench skipped: no qemu-i386 (apt-get install qemu-user)"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
printf 'bits 32\nglobal _start\n_start:\n mov eax, 1\n xor ebx, ebx\n int 0x80\n' >exit.asm
nasm -f elf32 exit.asm -o exit.o
ld -m elf_i386 -static exit.o -o exit.elf
# CORVEX01, version 1, entry 0x24, end 0x2b, memory and stack, then mov eax,-1 / int 0x40
printf 'CORVEX01\001\000\000\000\044\000\000\000\053\000\000\000\000\000\001\000\000\000\001\000\000\000\000\000\000\000\000\000\270\377\377\377\377\315\100' >exit.img
printf 'INCLUDE RUNTIME.INC\nPRINTSTR("hello")\n' >hello.bas
"$runner" exit.img && qemu-i386 ./exit.elf && [ "$("$runner" hello.bas)" = hello ] || {
    echo "startup bench: a program did not run"; exit 1; }

# microseconds per start of a command, over one loop of $rounds starts
per_start() {
    start=$(date +%s%N)
    i=0
    while [ $i -lt "$rounds" ]; do
        "$@" >/dev/null 2>&1
        i=$((i + 1))
    done
    end=$(date +%s%N)
    echo $(((end - start) / rounds / 1000))
}

# the commands take turns, so that a change in the machine's load slows each alike; each run's
# ratios are taken within the run
: >rows
for _ in $(seq "$runs"); do
    q=$(per_start qemu-i386 ./exit.elf)
    v=$(per_start "$runner" --version)
    i=$(per_start "$runner" exit.img)
    h=$(per_start "$runner" hello.bas)
    echo "$q $v $i $h" >>rows
done
# the median of column c of the rows, and of its ratio to the first column
median() { awk -v c="$1" '{ print $c }' rows | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'; }
median_ratio() {
    awk -v c="$1" '{ printf "%.2f\n", $c / $1 }' rows | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2)'
}
echo "| start-up (median of $runs turns of $rounds starts) | time | / qemu-i386 |"
echo "|---|---|---|"
echo "| qemu-i386, trivial static program | $(median 1) us | 1.00 |"
echo "| corvex-run --version | $(median 2) us | $(median_ratio 2) |"
echo "| corvex-run, trivial image | $(median 3) us | $(median_ratio 3) |"
echo "| corvex-run hello.bas, with its build | $(median 4) us | $(median_ratio 4) |"
