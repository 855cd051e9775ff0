#!/bin/sh
# Compiles a few of the examples, assembles them and runs them under corvex-run, showing each
# program's source and what it prints.
set -e
build=${1:-build}
run() {
    example=$1
    shift
    echo "== examples/$example.bas"
    cat "examples/$example.bas"
    echo "== corvex-run examples/$example.bas $*"
    if [ -f "examples/$example.in" ]; then
        "$build/corvex-run" "examples/$example.bas" "$@" <"examples/$example.in"
    else
        "$build/corvex-run" "examples/$example.bas" "$@"
    fi
    echo
}
run hello
run fizzbuzz
run gcd
run multab
run life
run dosclock -fdos-app
