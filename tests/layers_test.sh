#!/bin/sh
# tools/check-layers on this tree, which must pass, and on a scratch tree with one fault of
# each kind planted, each of which it must name: a system header, a sleep and a real clock
# in src/game, a routine of 81 lines; and what it must let be: the same in src/drivers/ and
# in comments and strings, a routine of 80 lines.
#   layers_test.sh <source directory> <python3>
set -eu
source=$1
python=$2
check=$source/tools/check-layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$python" "$check" "$source" || fail "the tree itself breaks the layering"

mkdir -p "$work/src/game" "$work/src/drivers" "$work/apps/quandrix"
cat > "$work/src/game/planted.cpp" <<'CODE'
#include <unistd.h>

#include <chrono>
#include <thread>

// Not a fault: <sys/stat.h>, sleep_for and steady_clock::now() in a comment.
const char* kText = "#include <fcntl.h> std::this_thread::sleep_for";
void Wait() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
long Now() { return std::chrono::system_clock::now().time_since_epoch().count(); }
CODE
cat > "$work/src/drivers/allowed.cpp" <<'CODE'
#include <unistd.h>
void Wait() { ::usleep(100); }
CODE
# A routine of 81 lines and one of 80.
routine() {
    echo "int $1() {"
    i=2
    while [ "$i" -lt "$2" ]; do echo "    int a$i = $i;"; i=$((i + 1)); done
    echo "}"
}
{ routine TooLong 81; routine LongEnough 80; } > "$work/apps/quandrix/lengths.cpp"

status=0
"$python" "$check" "$work" > "$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a planted fault passed"
expect() { grep -qF -- "$1" "$work/out" || fail "not named: $1"; }
refuse() { ! grep -qF -- "$1" "$work/out" || fail "named, though no fault: $1"; }
expect "src/game/planted.cpp:1: includes the system header <unistd.h>"
expect "src/game/planted.cpp:8: sleeps"
expect "src/game/planted.cpp:9: reads the real clock"
expect "apps/quandrix/lengths.cpp:1: TooLong runs 81 lines"
refuse "planted.cpp:6"
refuse "planted.cpp:7"
refuse "src/drivers/"
refuse "LongEnough"
[ "$failures" -eq 0 ] || { cat "$work/out"; exit 1; }
echo ok
