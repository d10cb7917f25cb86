#!/usr/bin/env bash
# Fetches the three open-licence fonts the interface embeds from the npm
# registry at pinned versions, checks every package and font file against its
# SHA-256, and leaves the fonts and their licence texts in build-deps/fonts
# (outside git). The build subsets and embeds them from there. Safe to re-run:
# files already present and matching their checksums are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

dest="${TROB_FONT_DIR:-build-deps/fonts}"
mkdir -p "$dest/licenses"

# package@version | package checksum | file inside the package | font checksum | installed name
fonts=(
    "@expo-google-fonts/space-grotesk@0.4.1|44757e49efef16db2fbecaaaa3201086dc7bba0def7221b794296bb9e6943795|700Bold/SpaceGrotesk_700Bold.ttf|8fb63865c6afd083723dc1775548306b7751f20397bebcb79646032c598c81b9|SpaceGrotesk-Bold"
    "@expo-google-fonts/bagel-fat-one@0.4.0|e9011f9a862a1eaa5577cc81df2527c75bbcc94b0864dc2d22aecfdfad86c58d|400Regular/BagelFatOne_400Regular.ttf|5c9db5a9c859b337de3b266f430ab03fc57d5d300d5e5e6362977bd72695583e|BagelFatOne-Regular"
    "@expo-google-fonts/barlow-condensed@0.4.1|8236de8212099408d4780e5af6aec8dc1c9cb0a78ff376cf76edd8c979c874d3|400Regular/BarlowCondensed_400Regular.ttf|dd8271eb0ced7add028539113155a99000c1e62dee2dc48a1b2765c00f4862ab|BarlowCondensed-Regular"
)

sha_ok() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for entry in "${fonts[@]}"; do
    IFS='|' read -r package packageSha inner fontSha name <<<"$entry"
    font="$dest/$name.ttf"
    licence="$dest/licenses/$name-OFL.txt"
    if sha_ok "$font" "$fontSha" && [ -s "$licence" ]; then
        continue
    fi
    tarball="$(cd "$work" && npm pack --silent "$package" | tail -n 1)"
    if ! sha_ok "$work/$tarball" "$packageSha"; then
        echo "fetch-fonts: $package does not match its pinned checksum" >&2
        exit 1
    fi
    mkdir -p "$work/$name"
    tar -xzf "$work/$tarball" -C "$work/$name" "package/$inner" package/LICENSE_FONT
    if ! sha_ok "$work/$name/package/$inner" "$fontSha"; then
        echo "fetch-fonts: $inner in $package does not match its pinned checksum" >&2
        exit 1
    fi
    cp "$work/$name/package/$inner" "$font"
    cp "$work/$name/package/LICENSE_FONT" "$licence"
    echo "fetch-fonts: $name from $package"
done
