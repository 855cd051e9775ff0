#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, when any is missing:
# quietly, a line for each step and a line of progress at least every five seconds while apt
# works; apt's own words are shown only when a step fails. A user who is not root needs sudo; without it the script names the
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
    echo "failed:"
    tail -n 30 "$log"
    exit 1
}

echo "updating the package lists"
$sudo apt-get update -q >"$log" 2>&1 || failed
echo "installing$missing"
# a line whenever apt gets further (packages fetched, unpacked, set up), and one at least every
# five seconds while a step takes its time; apt's status kept apart from the pipe's
{
    st=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >"$log" 2>&1 || st=$?
    echo "$st" >"$log.status"
} &
pid=$!
last=""
quiet=0
started=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    total=$(sed -n 's/^.* upgraded, \([0-9]*\) newly installed.*$/\1/p' "$log" 2>/dev/null | head -n 1)
    now="fetched $(grep -c '^Get:' "$log" 2>/dev/null || true), unpacked $(grep -c '^Unpacking ' "$log" 2>/dev/null || true), set up $(grep -c '^Setting up ' "$log" 2>/dev/null || true) of ${total:-?} packages"
    quiet=$((quiet + 1))
    if [ "$now" != "$last" ] || [ "$quiet" -ge 5 ]; then
        echo "  $now ($(($(date +%s) - started)) s)"
        last=$now
        quiet=0
    fi
done
wait "$pid" || true
[ "$(cat "$log.status")" = 0 ] || failed
echo "installed"
