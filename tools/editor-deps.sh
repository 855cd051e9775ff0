#!/bin/sh
# Installs the npm packages the editor tests need (the tokeniser VS Code uses, and its regular
# expression engine) into BUILD/editors, never into the home folder: npm's cache goes there too.
# Does nothing when they are in place.
#   tools/editor-deps.sh BUILD_DIR
set -e
dir=${1:?build folder}/editors
if [ -d "$dir/node_modules/vscode-textmate" ] && [ -d "$dir/node_modules/vscode-oniguruma" ]; then
    exit 0
fi
command -v npm >/dev/null || { echo "editor tests need node and npm"; exit 1; }
mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || echo '{"name":"corvexbasic-editor-tests","private":true}' >package.json
for attempt in 1 2 3; do # the registry may answer slowly now and then
    npm install --no-save --no-audit --no-fund --loglevel=error --cache "$PWD/.npm-cache" \
        vscode-textmate@9.4.0 vscode-oniguruma@2.0.1 >/dev/null && exit 0
    echo "npm install failed (attempt $attempt)"
    sleep 5
done
exit 1
