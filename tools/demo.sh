#!/bin/sh
# Compiles an example and shows the generated assembly and what fasm makes of it.
set -e
build=${1:-build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== examples/sum.bas"
cat examples/sum.bas
"$build/corvex-basic" examples/sum.bas "$out/sum.asm"
echo "== generated assembly (body)"
sed -n '/^mov esp,0x9FFFF$/,/^INTERNAL_app_exit:$/p' "$out/sum.asm"
fasm "$out/sum.asm" "$out/sum.bin" >/dev/null
echo "== fasm assembled a $(wc -c <"$out/sum.bin")-byte Corvex image starting with $(head -c 8 "$out/sum.bin")"
