#!/bin/sh
# Runs the vim plugin's test headless and prints its result.   vim_test.sh ROOT CORVEX_RUN
set -u
root=$1
runner=$2
result=$(mktemp)
trap 'rm -f "$result"' EXIT
timeout 120 vim -Nu NONE -i NONE -Es -c "let g:root='$root' | let g:runner='$runner' | let g:result='$result'" \
    -S "$root/tests/editors/vim_test.vim" </dev/null
cat "$result"
tail -1 "$result" | grep -q ', 0 failed$'
