#!/bin/sh
# Packages the VS Code extension as BUILD/editors/corvexbasic.vsix, offline, with the vsce of
# BUILD/editors (tools/editor-deps.sh installs it).   tools/package-vsix.sh BUILD_DIR
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
stage=$build/editors/vscode-stage
rm -rf "$stage"
mkdir -p "$stage"
cp -R "$root/editors/vscode/." "$stage/"
cp "$root/LICENSE" "$stage/LICENSE"
cd "$stage"
"$build/editors/node_modules/.bin/vsce" package --allow-missing-repository --skip-license \
    -o "$build/editors/corvexbasic.vsix" >/dev/null
echo "$build/editors/corvexbasic.vsix"
