#!/usr/bin/env bash
# Installs every build and test dependency from Debian's archive and the
# interface fonts from the npm registry (scripts/fetch-fonts.sh), then
# configures and builds the whole project (module library, plug-in formats,
# tests, benchmark), installs the VST3 and LV2 bundles into the user's plug-in
# folders (~/.vst3, ~/.lv2) and runs the benchmark once, writing its report
# to build/bench-report.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    libpng-dev libjpeg-dev
    libexpat1-dev # the parser of every outside XML (store/SafeXml)
    libgtest-dev libgmock-dev libbenchmark-dev
    lilv-utils liblilv-dev lv2-dev xvfb xauth libxtst-dev
    fonttools stress-ng
    gdb # the stress script's backtraces of a crashed run
    # Real LV2 hosts for the host-window tests (jalv embeds the editor through
    # suil, as Ardour does), a dummy JACK server for them and for the
    # Standalone's JACK backend, and the X tools that resize and grab windows.
    jackd2 libjack-jackd2-dev jalv libqt5x11extras5 xdotool x11-utils imagemagick
    # A window manager, as every desktop has, for the window tests' runs under one.
    openbox
)
# The fonts come from the npm registry; a machine whose Node.js already brings
# npm must not get Debian's, which conflicts with other Node.js builds.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash scripts/fetch-fonts.sh

build_dir="${TROB_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel "$(nproc)"

# Copy the freshly built bundles over any earlier install.
artefacts="$build_dir/TROB_artefacts/Release"
install_bundle() {
    local bundle="$1" dest="$2"
    mkdir -p "$dest"
    rm -rf "$dest/$(basename "$bundle")"
    cp -R "$bundle" "$dest/"
    echo "Installed $dest/$(basename "$bundle")"
}
install_bundle "$artefacts/VST3/TROB.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/TROB.lv2" "$HOME/.lv2"
echo "Standalone: $artefacts/Standalone/TROB"

if [ "${TROB_SKIP_BENCH:-0}" != "1" ]; then
    TROB_BUILD_DIR="$build_dir" bash scripts/bench.sh
fi
