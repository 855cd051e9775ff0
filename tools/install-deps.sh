#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing:
# quietly, one line for each step and a dot for each package set up; apt's own words are shown
# only when a step fails. A user who is not root needs sudo; without it the script names the
# command for root to run.
set -e
packages="cmake g++ make libgtest-dev fasm nasm libunicorn-dev pkg-config clang libclang-rt-14-dev dosbox vim libpng-dev zlib1g-dev console-setup-linux dpkg-dev file libsdl2-dev nlohmann-json3-dev xvfb xdotool imagemagick"
[ "${1:-}" = bench ] && packages="$packages tcc valgrind qemu-user binutils"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
# node and npm may come from another source than Debian's packages; only a missing command counts
command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
[ -z "$missing" ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "missing Debian packages:$missing"
        echo "as root, run: apt-get update && apt-get install -y$missing"
        exit 1
    fi
    sudo=sudo
fi
log=$(mktemp)
trap 'rm -f "$log" "$log.status"' EXIT

# Runs a step with its output in the log; shows it when the step fails.
failed() {
    echo " failed:"
    tail -n 30 "$log"
    exit 1
}

printf 'updating the package lists ...'
$sudo apt-get update -q >"$log" 2>&1 || failed
echo " done"
printf 'installing%s ' "$missing"
# a dot for each package dpkg sets up; apt's status kept apart from the pipe's
{
    st=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >"$log" 2>&1 || st=$?
    echo "$st" >"$log.status"
} &
pid=$!
shown=0
while kill -0 "$pid" 2>/dev/null; do
    done_now=$(grep -c '^Setting up ' "$log" 2>/dev/null || true)
    while [ "$shown" -lt "$done_now" ]; do
        printf '.'
        shown=$((shown + 1))
    done
    sleep 1
done
wait "$pid" || true
[ "$(cat "$log.status")" = 0 ] || failed
echo " done"
