#!/bin/sh
# A first build on a machine without the test packages: configuring leaves the tests out
# and says so, asking for the tests insists on them, and a configure that failed does not
# stop the next `make` from configuring again; without the build's own libtelnet it stops
# in words. The packages' absence is simulated: pkg-config looks in a place that holds
# only the build packages' files (libtelnet's, libsodium's and SQLite's), or nothing, and CMake is told not to look for GoogleTest.
#   configure_test.sh <source directory>
set -eu
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# pkg-config that knows only the build packages.
mkdir "$work/pc"
cp "$(pkg-config --variable=pcfiledir libtelnet)/libtelnet.pc" "$work/pc/"
cp "$(pkg-config --variable=pcfiledir libsodium)/libsodium.pc" "$work/pc/"
cp "$(pkg-config --variable=pcfiledir sqlite3)/sqlite3.pc" "$work/pc/"

# 1. Without the test packages the program is configured alone.
if PKG_CONFIG_LIBDIR="$work/pc" cmake -S "$source" -B "$work/alone" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/alone.txt" 2>&1; then
    grep -q "Building the program without its tests" "$work/alone.txt" ||
        fail "no word that the tests are left out: $(cat "$work/alone.txt")"
    [ ! -e "$work/alone/tests" ] || fail "the tests were configured without their packages"
    [ -e "$work/alone/cmake_install.cmake" ] || fail "no build files without the test packages"
else
    fail "configuring without the test packages failed: $(cat "$work/alone.txt")"
fi

# 2. Asking for the tests (as make test does) insists on their packages.
if PKG_CONFIG_LIBDIR="$work/pc" cmake -S "$source" -B "$work/insist" -DQUANDRIX_TESTS=ON \
        > "$work/insist.txt" 2>&1; then
    fail "the tests were asked for and their package is missing, yet configuring succeeded"
else
    grep -q "The tests need libvterm" "$work/insist.txt" ||
        fail "no clear word of the missing package: $(cat "$work/insist.txt")"
fi

# 3. After a failed configure, the next make configures again.
if PKG_CONFIG_LIBDIR="$work/pc" make -s -C "$source" BUILD="$work/again" \
        TESTS=ON configure > "$work/first.txt" 2>&1; then
    fail "the first configure should have failed: $(cat "$work/first.txt")"
fi
[ -e "$work/again/CMakeCache.txt" ] || fail "the failed configure left no cache (nothing tested)"
if make -s -C "$source" BUILD="$work/again" configure > "$work/second.txt" 2>&1; then
    [ -e "$work/again/cmake_install.cmake" ] ||
        fail "make did not configure again after the failed configure: $(cat "$work/second.txt")"
else
    fail "the configure after the failed one failed: $(cat "$work/second.txt")"
fi

# 4. Without libtelnet, which the program itself needs, configuring stops and says so.
if PKG_CONFIG_LIBDIR=/nonexistent cmake -S "$source" -B "$work/notelnet" \
        -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/notelnet.txt" 2>&1; then
    fail "configuring without libtelnet succeeded"
else
    grep -q "The program needs libtelnet" "$work/notelnet.txt" ||
        fail "no clear word of the missing libtelnet: $(cat "$work/notelnet.txt")"
fi

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
