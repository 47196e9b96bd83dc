#!/usr/bin/env bash
# Installs the Debian packages a task needs, by group; idempotent: when everything is there it asks
# dpkg once and returns. Usage: bash scripts/setup.sh [--print] [group...] (default: test);
# --print only prints the packages of the groups, one a line.
#   run       build and run the program (scripts/run.sh)
#   site      build the report site
#   test      build everything and run every test (scripts/test.sh): run, site and the test tools
#   sanitize  the clang build with the sanitizers and libFuzzer and the format check
#             (scripts/ci-extra.sh), plus test
#   windows   the Windows cross-build, its Wine tests and the installer (scripts/*-windows.sh)
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source libcurl4-openssl-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev zlib1g-dev libdeflate-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libjack-jackd2-dev
    fonts-noto-core fonts-noto-mono
)
site_packages=(libcpp-httplib-dev libsqlite3-dev libpq-dev)
# The test tools: GoogleTest and Google Benchmark, a JACK server for the click's test, PostgreSQL
# for the site's shared store, a virtual display and clipboard, a browser for the report, and the
# package checkers. fonttools strips the embedded faces to what the program draws with (see
# resources/Fonts.cmake); it brings Python with SciPy and SymPy, 44 packages and about 470 MB, so
# a build for running the program alone embeds the faces whole instead.
test_packages=(
    fonttools libgtest-dev libbenchmark-dev jackd2 postgresql
    xvfb xauth xclip chromium
    lintian desktop-file-utils appstream dpkg-dev git
)
sanitize_packages=(clang libclang-rt-14-dev clang-format)
windows_packages=(
    build-essential cmake pkg-config ccache juce-modules-source
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev nsis
    wine64 xvfb xauth
)

print_only=false
if [ "${1:-}" = "--print" ]; then
    print_only=true
    shift
fi
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(test)
packages=()
for group in "${groups[@]}"; do
    case "$group" in
        run) packages+=("${run_packages[@]}") ;;
        site) packages+=("${site_packages[@]}") ;;
        test) packages+=("${run_packages[@]}" "${site_packages[@]}" "${test_packages[@]}") ;;
        sanitize)
            packages+=("${run_packages[@]}" "${site_packages[@]}" "${test_packages[@]}" "${sanitize_packages[@]}") ;;
        windows) packages+=("${windows_packages[@]}") ;;
        *)
            echo "setup.sh: unknown group '$group' (run, site, test, sanitize, windows)" >&2
            exit 2
            ;;
    esac
done

if $print_only; then
    printf '%s\n' "${packages[@]}" | sort -u
    exit 0
fi

# One dpkg query for all of them: it prints the installed ones and names the unknown ones on stderr.
installed="$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2> /dev/null || true)"
missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    if ! grep -qx "$p ii " <<< "$installed"; then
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
