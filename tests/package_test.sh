#!/bin/sh
# The Debian package: its metadata names what the binaries need, it holds the installed files,
# and its files, extracted anywhere, run the examples. Usage: package_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >/dev/null)
deb=$(ls "$tmp"/pkg/*.deb)
info=$(dpkg-deb --info "$deb")
for want in "Package: corvex-basic" "Section: devel" "fasm" "nasm" "libunicorn2" "libc6" \
    "console-setup-linux"; do
    echo "$info" | grep -q "$want" || { echo "package metadata lacks $want"; echo "$info"; exit 1; }
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/corvex-basic ./usr/bin/corvex-run ./usr/bin/corvex-lsp ./usr/share/man/man1/corvex-run.1 \
    ./usr/share/corvex-basic/lib/corvex/RUNTIME.INC ./usr/share/doc/corvex-basic/guide.md; do
    echo "$contents" | grep -q " $f\$" || { echo "package lacks $f"; exit 1; }
done
dpkg -x "$deb" "$tmp/root"
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
sh "$(dirname "$0")/run_examples.sh" "$tmp/root/usr/share/doc/corvex-basic/examples" \
    "$tmp/root/usr/bin/corvex-run"
# the guide's commands, verbatim, with the package's programs and examples
sh "$(dirname "$0")/guide_test.sh" "$(dirname "$0")/.." "$tmp/root/usr/bin" \
    "$tmp/root/usr/share/doc/corvex-basic/examples"
echo "packaged toolchain ran the examples and the guide's commands"
