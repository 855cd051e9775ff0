#!/bin/sh
# Packages the VS Code extension as BUILD/editors/corvexbasic.vsix, offline: a .vsix is a zip
# of the extension's files under extension/, with a manifest and a content-types list, which
# this script writes from package.json's fields; CMake makes the zip.
#   tools/package-vsix.sh BUILD_DIR
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
stage=$build/editors/vsix-stage
rm -rf "$stage"
mkdir -p "$stage/extension"
cp -R "$root/editors/vscode/." "$stage/extension/"
rm -f "$stage/extension/.vscodeignore"
cp "$root/LICENSE" "$stage/extension/LICENSE.txt"
# the language client and what it needs, when tools/editor-deps.sh has fetched them; the test
# tools stay out
if [ -d "$build/editors/node_modules/vscode-languageclient" ]; then
    cp -R "$build/editors/node_modules" "$stage/extension/node_modules"
    rm -rf "$stage/extension/node_modules/vscode-textmate" \
        "$stage/extension/node_modules/vscode-oniguruma" "$stage/extension/node_modules/.package-lock.json"
fi
# one field of package.json (a plain string at the top level)
field() {
    sed -n "s/^  \"$1\": \"\\(.*\\)\",\\{0,1\\}\$/\\1/p" "$root/editors/vscode/package.json" | head -1
}
name=$(field name)
version=$(field version)
publisher=$(field publisher)
display=$(field displayName)
description=$(field description)
engine=$(sed -n 's/.*"vscode": "\(.*\)".*/\1/p' "$root/editors/vscode/package.json" | head -1)
cat >"$stage/extension.vsixmanifest" <<XML
<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0" xmlns="http://schemas.microsoft.com/developer/vsx-schema/2011" xmlns:d="http://schemas.microsoft.com/developer/vsx-schema-design/2011">
  <Metadata>
    <Identity Language="en-US" Id="$name" Version="$version" Publisher="$publisher" />
    <DisplayName>$display</DisplayName>
    <Description xml:space="preserve">$description</Description>
    <Tags>corvexbasic,basic,__ext_bas</Tags>
    <Categories>Programming Languages,Snippets</Categories>
    <GalleryFlags>Public</GalleryFlags>
    <Properties>
      <Property Id="Microsoft.VisualStudio.Code.Engine" Value="$engine" />
      <Property Id="Microsoft.VisualStudio.Code.ExtensionDependencies" Value="" />
      <Property Id="Microsoft.VisualStudio.Code.ExtensionPack" Value="" />
      <Property Id="Microsoft.VisualStudio.Code.ExtensionKind" Value="workspace" />
      <Property Id="Microsoft.VisualStudio.Code.ExecutesCode" Value="true" />
      <Property Id="Microsoft.VisualStudio.Services.Content.Pricing" Value="Free"/>
    </Properties>
    <License>extension/LICENSE.txt</License>
  </Metadata>
  <Installation>
    <InstallationTarget Id="Microsoft.VisualStudio.Code"/>
  </Installation>
  <Dependencies/>
  <Assets>
    <Asset Type="Microsoft.VisualStudio.Code.Manifest" Path="extension/package.json" Addressable="true" />
    <Asset Type="Microsoft.VisualStudio.Services.Content.Details" Path="extension/README.md" Addressable="true" />
    <Asset Type="Microsoft.VisualStudio.Services.Content.License" Path="extension/LICENSE.txt" Addressable="true" />
  </Assets>
</PackageManifest>
XML
cat >"$stage/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension=".json" ContentType="application/json"/><Default Extension=".vsixmanifest" ContentType="text/xml"/><Default Extension=".js" ContentType="application/javascript"/><Default Extension=".txt" ContentType="text/plain"/><Default Extension=".md" ContentType="text/markdown"/></Types>
XML
out=$build/editors/corvexbasic.vsix
rm -f "$out"
cd "$stage"
cmake -E tar cf "$out" --format=zip extension.vsixmanifest "[Content_Types].xml" extension
echo "$out"
