#!/bin/sh
# Installs the npm packages the editor tests need (the tokeniser VS Code uses, its regular
# expression engine, the language client the extension starts corvex-lsp through, whose
# vscode-jsonrpc the server's client test speaks, and the client library VS Code's debug adapters
# are tested with) into BUILD/editors, never into the home folder: npm's cache goes there too.
# Does nothing when they are in place. When the registry cannot be reached it says so in one
# line, after a short wait rather than npm's minutes of retries, and the grammar test skips.
#   tools/editor-deps.sh BUILD_DIR
set -e
dir=${1:?build folder}/editors
if [ -d "$dir/node_modules/vscode-textmate" ] && [ -d "$dir/node_modules/vscode-oniguruma" ] &&
    [ -d "$dir/node_modules/vscode-languageclient" ] &&
    [ -d "$dir/node_modules/@vscode/debugadapter-testsupport" ]; then
    exit 0
fi
command -v npm >/dev/null || {
    echo "editor tests skipped: node and npm are not installed"
    exit 1
}
mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || echo '{"name":"corvexbasic-editor-tests","private":true}' >package.json
if npm install --no-save --no-audit --no-fund --loglevel=error --cache "$PWD/.npm-cache" \
    --fetch-timeout=10000 --fetch-retries=1 --fetch-retry-mintimeout=2000 \
    --fetch-retry-maxtimeout=5000 vscode-textmate@9.4.0 vscode-oniguruma@2.0.1 \
    vscode-languageclient@8.1.0 \
    @vscode/debugadapter-testsupport@1.68.0 \
    >npm.log 2>&1; then
    exit 0
fi
registry=$(npm config get registry 2>/dev/null || echo "the npm registry")
echo "editor tests skipped: npm could not fetch its packages from $registry" \
    "(tools/editor-deps.sh; npm's words in $dir/npm.log)"
exit 1
