#!/bin/sh
# The package as a new user meets it: a minimal Debian 12 root made with debootstrap from
# Debian's registry, the .deb installed there with apt (which brings what it depends on and
# nothing else), then, as a plain user of that root, the examples run from a copy of the
# package's examples folder (which only root may write). Slow (a few minutes, most of it the
# download), so it is not part of make test; bounded at 20 minutes. Needs root.
#   tools/clean-root-test.sh PACKAGE.deb [MIRROR]
set -eu
deb=$(realpath "${1:?the .deb to install}")
mirror=${2:-http://deb.debian.org/debian}
here=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "clean-root-test: needs root (debootstrap and chroot)"; exit 1; }
command -v debootstrap >/dev/null || { echo "clean-root-test: needs debootstrap (apt-get install debootstrap)"; exit 1; }
top=$(mktemp -d /var/tmp/corvex-root-XXXXXX)
root=$top/root
log=$top/log
cleanup() {
    mountpoint -q "$root/proc" && umount "$root/proc"
    # never across a mount: a file system still mounted inside stays as it is
    rm -rf --one-file-system "$top"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
step() { echo "clean-root-test: $*"; }
in_root() { timeout 1200 chroot "$root" "$@"; }

step "making a minimal Debian 12 root with debootstrap (the download takes a minute or two)"
timeout 1200 debootstrap --variant=minbase bookworm "$root" "$mirror" >"$log" 2>&1 || {
    tail -20 "$log"; exit 1; }
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/corvex-basic.deb"
cp "$here/tests/run_examples.sh" "$root/tmp/run_examples.sh"
step "installing the package with apt, and what it depends on"
in_root apt-get update >>"$log" 2>&1 || { tail -20 "$log"; exit 1; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    /tmp/corvex-basic.deb >>"$log" 2>&1 || { tail -20 "$log"; exit 1; }
in_root useradd -m newcomer
step "running the examples as a plain user, from a copy of the package's examples"
in_root runuser -u newcomer -- sh -c 'cd && cp -r /usr/share/doc/corvex-basic/examples . &&
    sh /tmp/run_examples.sh examples corvex-run'
step "the package's own examples ran in a clean root"
