#!/bin/sh
# Before a build: when a tool it needs is missing, one line that says which and what installs
# it, instead of the shell's "cmake: not found".
missing=
for tool in cmake c++; do
    command -v $tool >/dev/null 2>&1 || missing="$missing $tool"
done
[ -z "$missing" ] && exit 0
echo "make: the build needs${missing}, which this machine lacks: run 'make demo' or 'make test'" \
    "(they install what is missing), or 'sh tools/install-deps.sh'" >&2
exit 1
