#!/bin/sh
# Compiles the examples, assembles them and runs them under corvex-run, showing each program's
# source and what it prints.
set -e
build=${1:-build}
for example in hello primes factorial; do
    echo "== examples/$example.bas"
    cat "examples/$example.bas"
    echo "== corvex-run examples/$example.bas"
    "$build/corvex-run" "examples/$example.bas"
    echo
done
echo "== the same hello-world as a DOS program (corvex-run examples/hello.bas -fdos-app)"
"$build/corvex-run" examples/hello.bas -fdos-app
