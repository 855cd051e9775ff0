#!/bin/sh
# Makes the guide's picture of KCachegrind (docs/kcachegrind.png): the guide's squares.bas
# profiled, its profile opened on a virtual screen, the main program chosen and its source
# shown, the screen taken. Needs kcachegrind, xvfb, xdotool, imagemagick and dbus (not part of
# the tests: apt-get install kcachegrind). Usage: tools/profile_picture.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/corvex-guide.XXXXXX)
trap 'rm -rf "$work"' EXIT
# the guide's program, from its block that starts "REM squares.bas"
awk '/^```basic$/ { getline; if ($0 == "REM squares.bas") { on = 1 } }
     on && /^```$/ { exit }
     on { print }' "$root/docs/guide.md" >"$work/squares.bas"
cd "$work"
"$build/corvex-run" --profile squares.out squares.bas >/dev/null 2>&1
mkdir -p .config
printf '[TipOfDay]\nRunOnStart=false\n' >.config/kcachegrindrc
cat >shot.sh <<'SH'
kcachegrind squares.out >/dev/null 2>&1 &
pid=$!
sleep 8
w=$(xdotool search --name squares.out | head -1)
xdotool windowmove "$w" 0 0 windowsize "$w" 1200 720
sleep 2
xdotool mousemove 260 138 click 1
sleep 1
xdotool mousemove 717 99 click 1
sleep 2
import -window root shot.png
kill "$pid"
SH
HOME=$work XDG_RUNTIME_DIR=$work xvfb-run -a -s "-screen 0 1200x720x24" dbus-run-session \
    sh shot.sh 2>/dev/null
convert shot.png -colors 64 "PNG8:$root/docs/kcachegrind.png"
echo "docs/kcachegrind.png"
