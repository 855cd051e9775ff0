#!/bin/sh
# The installation works from anywhere: installed into a fresh prefix, corvex-run finds the
# installed compiler and library from another folder, with only the prefix's bin (and the
# system's own folders, for the assemblers) on PATH. Usage: install_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
export PATH="$tmp/prefix/bin:/usr/bin:/bin"
docs=$tmp/prefix/share/doc/corvex-basic
for f in bin/corvex-basic bin/corvex-run bin/corvex-lsp share/man/man1/corvex-basic.1 share/man/man1/corvex-run.1 \
    share/corvex-basic/lib/corvex/RUNTIME.INC share/corvex-basic/lib/dos/RUNTIME.INC \
    share/doc/corvex-basic/guide.md share/doc/corvex-basic/LICENSE; do
    [ -f "$tmp/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
[ "$(corvex-run --lib-dir)" = "$(realpath "$tmp/prefix/share/corvex-basic/lib")" ] || {
    echo "corvex-run --lib-dir names $(corvex-run --lib-dir), not the installed library"; exit 1; }
sh "$(dirname "$0")/run_examples.sh" "$docs/examples" corvex-run
echo "installed toolchain ran the examples"
