#!/bin/sh
# Runs every example in DIR with RUNNER and compares what it prints, byte for byte, with its
# .out file; it feeds the example its .in file, passes its .flags and gives its window the key
# presses of its .keys file, where they exist.
# Usage: run_examples.sh DIR RUNNER
set -u
# the hardware engine only where this user may open it; elsewhere corvex-run chooses itself
[ -w /dev/kvm ] || unset CORVEX_RUN_ENGINE
# headless, as the outputs compare: on a desktop the window examples would wait for its keyboard
unset DISPLAY WAYLAND_DISPLAY
dir=$1
runner=$2
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
status=0
count=0
for bas in "$dir"/*.bas; do
    name=${bas%.bas}
    flags=""
    [ -f "$name.flags" ] && flags=$(cat "$name.flags")
    keys=""
    [ -f "$name.keys" ] && keys="--keys-file $name.keys"
    input=/dev/null
    [ -f "$name.in" ] && input=$name.in
    # shellcheck disable=SC2086 # the flags and the key option are words
    "$runner" $keys "$bas" $flags <"$input" >"$tmp"
    st=$?
    if [ "$st" -ne 0 ] || ! cmp -s "$tmp" "$name.out"; then
        echo "example $(basename "$bas") (status $st) printed:"
        cat "$tmp"
        echo "--- expected:"
        cat "$name.out"
        status=1
    fi
    count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no examples in $dir"; exit 1; }
echo "$count examples as expected"
exit $status
