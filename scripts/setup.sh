#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Idempotent: when
# everything is there it only asks dpkg and returns.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source libcurl4-openssl-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev zlib1g-dev libdeflate-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libjack-jackd2-dev jackd2
    libcpp-httplib-dev libsqlite3-dev libpq-dev postgresql
    libgtest-dev libbenchmark-dev
    fonts-noto-core fonts-noto-mono fonttools
    xvfb xauth xclip
    chromium
    lintian desktop-file-utils
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest dpkg-dev
    clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; the answer does not matter here.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections 2>/dev/null || true
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
