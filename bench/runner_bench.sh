#!/bin/sh
# corvex-run's figures (never part of the test suite): the sieve with and without --trace, a
# BASIC loop of a million passes, a program writing a million bytes, and the host memory of a
# self-modifying loop at the default budget; then a loop of 10^7 passes (3 * 10^7 instructions,
# its store on a page of its own or on the code's page) on each engine, beside the same
# instructions as a static 32-bit Linux program, run by the processor itself and by qemu-i386
# where it is installed, and a loop of 10^9 passes the same ways, taking turns, with the loop at
# the same place in its 64-byte line in the image and in the Linux program, at two places (the
# processor's front end cares where a loop lies); then, on each engine, the BASIC loop with its build, mandel.bas, a
# million console calls, and how long an endless loop takes to be stopped. Prints wall time and
# peak memory (median of RUNS runs). Usage:
#   bench/runner_bench.sh [BUILD_DIR] [RUNS]
set -eu
build=${1:-build}
runs=${2:-5}
runner=$build/corvex-run
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/sieve.sh"
# the sieve of the examples, over a larger range so the run is long enough to time
write_sieve "$tmp/sieve.bas" 200000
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

# The store loop: "add [x],ecx / dec ecx / jnz" 10^7 times, x at 0x3000 (a page of its own) or
# just after the code (the page the code is on), then the exit call.
# A fourth argument goes before the loop, which otherwise starts at 0x29.
loop_image() {
    passes=${3:-10000000}
    cat >"$tmp/loop.asm" <<ASM
bits 32
org 0
db 'CORVEX01'
dd 1, start, image_end, 0x100000, 0xFFFF0, 0, 0
start:
    mov ecx, $passes
${4:-}
again:
    add [$1], ecx
    dec ecx
    jnz again
    mov eax, -1
    int 0x40
near_x: dd 0
image_end:
ASM
    nasm -f bin -o "$2" "$tmp/loop.asm"
}
loop_image 0x3000 "$tmp/apart.bin"
loop_image near_x "$tmp/same.bin"
loop_image 0x3000 "$tmp/long.bin" 1000000000
loop_image 0x3000 "$tmp/long_at_45.bin" 1000000000 "times 28 nop"

# The same loop for qemu-i386: a static ELF that ends with the exit system call.
qemu_loop=""
if command -v qemu-i386 >/dev/null && command -v ld >/dev/null; then
    elf_loop() {
    cat >"$tmp/loop_elf.asm" <<ASM
bits 32
global _start
section .bss
x: resd 1
section .text align=64
_start:
    mov ecx, $1
${3:-}
again:
    add [x], ecx
    dec ecx
    jnz again
    mov eax, 1
    xor ebx, ebx
    int 0x80
ASM
    nasm -f elf32 -o "$tmp/loop_elf.o" "$tmp/loop_elf.asm" &&
        ld -m elf_i386 -static -o "$2" "$tmp/loop_elf.o"
    }
    elf_loop 10000000 "$tmp/loop_elf" && elf_loop 1000000000 "$tmp/long_elf" &&
        elf_loop 1000000000 "$tmp/long_elf_at_29" "times 36 nop" && qemu_loop=$tmp/loop_elf
fi

# one row per "title=command": the median and the fastest wall seconds of $runs runs, the commands
# taking turns, so that a machine whose speed drifts slows each of them alike
in_turns() {
    : >"$tmp/turns"
    for _ in $(seq "$runs"); do
        for entry in "$@"; do
            /usr/bin/time -o "$tmp/one" -f "%e" sh -c "${entry#*=}" >/dev/null 2>/dev/null || true
            echo "${entry%%=*}=$(tail -n 1 "$tmp/one")" >>"$tmp/turns"
        done
    done
    for entry in "$@"; do
        title=${entry%%=*}
        grep -F "$title=" "$tmp/turns" | sed 's/.*=//' | sort -n | awk -v n="$runs" -v t="$title" \
            'NR == 1 { low = $1 } NR == int((n + 1) / 2) { mid = $1 }
             END { printf "| %s | %s s (%s s) |\n", t, mid, low }'
    done
}

# median wall seconds of a command, and millions of instructions per second for 3 * 10^7; a run
# that its budget stopped (status 68) shows as such, with no rate
rate() {
    : >"$tmp/times"
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$tmp/one" -f "%e %x" "$@" >/dev/null 2>/dev/null || true
        tail -n 1 "$tmp/one" >>"$tmp/times"
    done
    grep -E '^[0-9.]+ [0-9]+$' "$tmp/times" | sort -n | awk -v n="$runs" \
        'NR == int((n + 1) / 2) {
            if ($2 == 68) printf "%s s, stopped by its budget", $1
            else printf "%s s, %d M insns/s", $1, ($1 > 0 ? 30 / $1 : 0) }'
}

echo
echo "| store loop, 3 * 10^7 instructions | time, rate |"
echo "|---|---|"
echo "| unicorn, store on its own page | $(rate "$runner" --engine unicorn --max-insns 100000000 "$tmp/apart.bin") |"
echo "| unicorn, store on the code's page | $(rate "$runner" --engine unicorn --max-insns 100000000 "$tmp/same.bin") |"
echo "| native, store on its own page | $(rate "$runner" --engine native --max-insns 1000000000 "$tmp/apart.bin") |"
echo "| native, store on the code's page | $(rate "$runner" --engine native --max-insns 1000000000 "$tmp/same.bin") |"
if [ -w /dev/kvm ]; then
    echo "| kvm, store on its own page | $(rate "$runner" --engine kvm --max-insns 1000000000 "$tmp/apart.bin") |"
    echo "| kvm, store on the code's page | $(rate "$runner" --engine kvm --max-insns 1000000000 "$tmp/same.bin") |"
    echo "| kvm, BASIC loop of 10^6 passes | $(measure "$runner" --engine kvm "$tmp/loop.bas") |"
fi
if [ -n "$qemu_loop" ]; then
    echo "| the processor, static 32-bit ELF | $(rate "$qemu_loop") |"
    echo "| qemu-i386, static ELF | $(rate qemu-i386 "$qemu_loop") |"
    echo
    echo "| store loop, 3 * 10^9 instructions, in turns | wall time: median (fastest) |"
    echo "|---|---|"
    native="$runner --engine native --max-insns 100000000000"
    in_turns "native engine, loop at 0x45=$native $tmp/long_at_45.bin" \
        "the processor, static 32-bit ELF, loop at 0x8049005=$tmp/long_elf" \
        "native engine, loop at 0x29=$native $tmp/long.bin" \
        "the processor, static 32-bit ELF, loop at 0x8049029=$tmp/long_elf_at_29" \
        "qemu-i386, static ELF=qemu-i386 $tmp/long_elf"
fi

# The same programs on each engine the machine has.
engines="unicorn native"
[ -w /dev/kvm ] && engines="$engines kvm"
root=$(cd "$(dirname "$0")/.." && pwd)
printf 'DO
' >"$tmp/endless.bas"
printf 'LABEL top
GOTO top
' >"$tmp/endless.bas"
echo
echo "| program | $(echo $engines | sed 's/ / | /g') |"
echo "|---|$(echo $engines | sed 's/[a-z]*/---|/g; s/ //g')"
row() {
    title=$1
    shift
    line="| $title |"
    for e in $engines; do line="$line $(measure "$runner" --engine "$e" "$@") |"; done
    echo "$line"
}
row "BASIC loop of 10^6 passes, build included" "$tmp/loop.bas"
row "examples/mandel.bas, build included" --no-window "$root/examples/mandel.bas"
row "10^6 console calls (PRINTCHAR), build included" "$tmp/million.bas"
runs=1 row "endless loop until status 68, default budget" "$tmp/endless.bas"
exit 0
