#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing:
# quietly, a line for each step and a line of progress at least every five seconds while apt
# works; apt's own words are shown only when a step fails. A user who is not root needs sudo; without it the script names the
# command for root to run.
set -e
packages="cmake g++ make libgtest-dev valgrind fasm nasm libunicorn-dev pkg-config clang libclang-rt-14-dev dosbox vim libpng-dev zlib1g-dev console-setup-linux dpkg-dev file libsdl2-dev nlohmann-json3-dev xvfb xdotool imagemagick"
[ "${1:-}" = bench ] && packages="$packages tcc qemu-user binutils"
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
    echo "failed:"
    tail -n 30 "$log"
    exit 1
}

echo "updating the package lists"
$sudo apt-get update -q >"$log" 2>&1 || failed
echo "installing$missing"
# every five seconds a line of how far apt has got (packages fetched, unpacked, set up); apt's
# status kept apart from the pipe's
{
    st=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >"$log" 2>&1 || st=$?
    echo "$st" >"$log.status"
} &
pid=$!
started=$(date +%s)
waited=0
while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
    [ $((waited % 5)) -eq 0 ] || continue
    total=$(sed -n 's/^.* upgraded, \([0-9]*\) newly installed.*$/\1/p' "$log" | head -n 1)
    echo "  fetched $(grep -c '^Get:' "$log" || true)," \
        "unpacked $(grep -c '^Unpacking ' "$log" || true)," \
        "set up $(grep -c '^Setting up ' "$log" || true) of ${total:-?} packages" \
        "($(($(date +%s) - started)) s)"
done
wait "$pid" || true
[ "$(cat "$log.status")" = 0 ] || failed
echo "installed"
