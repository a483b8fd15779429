#!/bin/sh
# The names ctest gives the tests of this build: each parameterized test is named by its
# name generator, with nothing of gtest's printed parameter (a byte dump with pointers).
#   test_names_test.sh <build directory>
set -eu
names=$(ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p')
[ "$(printf '%s\n' "$names" | grep -c '/')" -gt 0 ] || { echo "FAIL: no parameterized test listed (nothing checked)"; exit 1; }
bad=$(printf '%s\n' "$names" | grep -E '#|GetParam|/[0-9]+$' || true)
[ -z "$bad" ] || { echo "FAIL: test names without a name of their own:"; echo "$bad"; exit 1; }
echo ok
