#!/bin/sh
# Every program of the guide's code blocks compiles and runs as the guide shows it. A ```basic
# block whose first line is "REM NAME.bas" is saved as NAME.bas for the sessions after it; any
# other ```basic block must build and run with status 0 and say nothing on standard error. The
# commands of the ```console blocks run in order in one shell, in a folder that holds the saved
# programs and the examples, with the installed library's path replaced by the source tree's;
# each prints exactly the lines the guide shows under it (standard error included), and one
# shown without output must end with status 0. The README counts the examples right.
# BUILD is the folder of corvex-run and corvex-basic (an installation's bin too), EXAMPLES the
# examples the commands see (the source tree's unless given).
# Usage: guide_test.sh ROOT BUILD [EXAMPLES]
set -u
root=$1
build=$(cd "$2" && pwd)
examples=${3:-$root/examples}
[ -w /dev/kvm ] || unset CORVEX_RUN_ENGINE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/blocks" "$work/run"
ln -s "$examples" "$work/run/examples"
awk -v dir="$work/blocks" '
    /^```/ && open { open = 0; close(f); next }
    /^```/ { n++; f = sprintf("%s/%03d.%s", dir, n, substr($0, 4)); printf "" > f; open = 1; next }
    open { print > f }
' "$root/docs/guide.md"

status=0
fail() {
    printf '%s\n' "$1"
    status=1
}

# The ```basic blocks: saved under their names, or built and run here.
for block in "$work"/blocks/*.basic; do
    name=$(sed -n '1s/^REM \([A-Za-z0-9_]*\.bas\)$/\1/p' "$block")
    if [ -n "$name" ]; then
        cp "$block" "$work/run/$name"
        continue
    fi
    cp "$block" "$work/block.bas"
    if ! "$build/corvex-run" "$work/block.bas" </dev/null >"$work/out" 2>"$work/err" ||
        [ -s "$work/err" ]; then
        fail "the guide's program $(basename "$block") does not run:"
        cat "$block" "$work/err"
    fi
done

# The ```console blocks: one script, each command's output and status kept apart.
script=$work/script.sh
: >"$script"
n=0
for block in "$work"/blocks/*.console; do
    while IFS= read -r line; do
        case $line in
        '$ '*)
            n=$((n + 1))
            cmd=$(printf '%s\n' "${line#\$ }" |
                sed "s|/usr/local/share/corvex-basic/lib|$root/lib|g")
            printf '%s\n' "$cmd" >"$work/cmd.$n"
            printf '{ %s\n} >%s 2>&1 </dev/null; echo $? >%s\n' "$cmd" "$work/out.$n" \
                "$work/status.$n" >>"$script"
            : >"$work/expected.$n"
            ;;
        *) printf '%s\n' "$line" >>"$work/expected.$n" ;;
        esac
    done <"$block"
done
(cd "$work/run" && PATH="$build:$PATH" sh "$script")
i=1
while [ "$i" -le "$n" ]; do
    if [ -s "$work/expected.$i" ]; then
        cmp -s "$work/expected.$i" "$work/out.$i" ||
            fail "\$ $(cat "$work/cmd.$i") printed:
$(cat "$work/out.$i")
--- the guide shows:
$(cat "$work/expected.$i")"
    elif [ "$(cat "$work/status.$i")" != 0 ]; then
        fail "\$ $(cat "$work/cmd.$i") ended with status $(cat "$work/status.$i"):
$(cat "$work/out.$i")"
    fi
    i=$((i + 1))
done
[ "$n" -gt 0 ] || fail "no commands in the guide"
# the README's count of the examples
examples=$(ls "$root"/examples/*.bas | wc -l)
tr '\n' ' ' <"$root/README.md" | grep -q "holds $examples tested programs" ||
    fail "the README does not say \"$examples tested programs\" (examples/ has $examples)"
[ "$status" -eq 0 ] && echo "the guide's programs and $n commands as shown"
exit $status
