#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -e
packages="cmake g++ make libgtest-dev fasm nasm libunicorn-dev pkg-config clang libclang-rt-14-dev dosbox vim libpng-dev zlib1g-dev console-setup-linux dpkg-dev file libsdl2-dev xvfb xdotool imagemagick"
[ "$1" = bench ] && packages="$packages tcc valgrind qemu-user binutils"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
# node and npm may come from another source than Debian's packages; only a missing command counts
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
