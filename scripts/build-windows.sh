#!/usr/bin/env bash
# Cross-builds Knobwright.exe and the window-free test programs for 64-bit Windows with Debian's
# MinGW-w64 into build-windows/. libpng and libjpeg for the target are built from Debian's source
# packages and GoogleTest from Debian's googletest sources, once, into build-windows/deps/.
# Arguments are passed to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows

root="$(pwd)"
build_dir="${KW_WINDOWS_BUILD_DIR:-build-windows}"
mkdir -p "$build_dir"
build_dir="$(cd "$build_dir" && pwd)"
deps="$build_dir/deps"
prefix="$deps/prefix"
toolchain="$root/cmake/MingwW64Toolchain.cmake"
jobs="${KW_JOBS:-2}"
export KW_WINDOWS_PREFIX="$prefix"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd .. && pwd)}"
export CCACHE_NOHASHDIR=1

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

ccache_args=()
if command -v ccache > /dev/null; then
    ccache_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Source packages come from the same archive as the installed packages: add its deb-src twin once.
fetch_sources() {
    local src="$deps/src"
    mkdir -p "$src"
    if ls "$src"/libpng1.6-*/CMakeLists.txt "$src"/libjpeg-turbo-*/CMakeLists.txt > /dev/null 2>&1; then
        return
    fi
    if ! apt-get source --print-uris -qq libpng1.6 > /dev/null 2>&1; then
        local list=/etc/apt/sources.list.d/knobwright-src.sources
        echo "Adding the archive's source entry: $list"
        sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources \
            | sed 's/^Types: deb$/Types: deb-src/' | grep -v '^#' | $sudo tee "$list" > /dev/null
        $sudo apt-get update -q
    fi
    (cd "$src" && apt-get source -q libpng1.6 libjpeg-turbo)
}

build_dep() {
    local name="$1" source_dir="$2"
    shift 2
    if [ -f "$deps/$name.done" ]; then
        return
    fi
    echo "Building $name for Windows"
    rm -rf "$deps/build-$name"
    cmake -S "$source_dir" -B "$deps/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${ccache_args[@]}" "$@" > /dev/null
    cmake --build "$deps/build-$name" --parallel "$jobs" > "$deps/build-$name.log"
    cmake --install "$deps/build-$name" > /dev/null
    touch "$deps/$name.done"
}

# Each step says how long it took, so cold and warm builds can be compared.
step_start=$SECONDS
step_done() {
    echo "build-windows: $1 took $((SECONDS - step_start)) s"
    step_start=$SECONDS
}

fetch_sources
step_done "fetching the sources"
jpeg_src="$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n1)"
build_dep libjpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# JUCE's JPEG code asks for the library's internals, as Debian's libjpeg62-turbo-dev ships them.
install -m 644 "$jpeg_src/jpegint.h" "$prefix/include/jpegint.h"
# JUCE includes jpeglib.h inside a namespace of its own after <windows.h>, and names
# that namespace's "boolean"; the library's header skips its typedef once rpcndr.h has made a global
# one. The same typedef (unsigned char) is harmless in both places, so make it unconditional.
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* boolean: see build-windows.sh */|' "$prefix/include/jconfig.h"
build_dep libpng "$(ls -d "$deps"/src/libpng1.6-*/ | head -n1)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
build_dep googletest /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON
step_done "libjpeg, libpng and GoogleTest for Windows (kept in $deps once built)"

cmake -S . -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKW_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE="${KW_BUILD_TYPE:-RelWithDebInfo}" \
    -DJUCE_DIR="$(dirname "$(dpkg -L juce-modules-source | grep '/JUCEConfig.cmake$' | head -n1)")" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" \
    -DKW_BUILD_SITE=OFF -DKW_BUILD_BENCH=OFF "$@" > /dev/null
step_done "configuring"
# The window-free test programs first, then the program with its own bundle, then the rest.
cmake --build "$build_dir" --parallel "$jobs" --target test_analysis
step_done "test_analysis"
cmake --build "$build_dir" --parallel "$jobs" --target test_records test_output
step_done "test_records and test_output"
cmake --build "$build_dir" --parallel "$jobs" --target Knobwright
step_done "Knobwright.exe"
cmake --build "$build_dir" --parallel "$jobs"
step_done "the rest"
