#!/bin/sh
# Root's commands on a machine where the checkout is not root's, refused before they change
# anything: `sudo make install` before any make (a build/ made by root would stay root's),
# and `make serve` whose doors' account cannot reach the programs or the demo (a checkout
# under /root): no account made, no owner changed, no directory made.
#   root_commands_test.sh <source directory> <build directory>
set -eu
source=$1
build=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root to act on another user's checkout: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. sudo make install in another user's checkout with no build yet. The refusal comes
# before anything else, so the Makefile alone stands for the checkout.
mkdir "$work/checkout"
cp "$source/Makefile" "$work/checkout/"
chown -R 65534:65534 "$work/checkout"
if make -C "$work/checkout" install DESTDIR="$work/stage" > "$work/install.txt" 2>&1; then
    fail "make install as root built in another user's checkout: $(cat "$work/install.txt")"
else
    grep -q "build/ does not exist yet, and this checkout is nobody's" "$work/install.txt" &&
        grep -q "Build first as nobody (make), then run sudo make install" "$work/install.txt" ||
        fail "make install did not say why it refused: $(cat "$work/install.txt")"
fi
[ ! -e "$work/checkout/build" ] && [ ! -e "$work/stage" ] || fail "the refused make install made files"

# 2. make serve with everything in a directory only root may enter ($work is 0700).
chmod 0700 "$work"
mkdir "$work/bin"
cp "$build/quandrix" "$build/quandrix-node" "$work/bin/"
"$source/tools/make-demo" "$work/demo"
account_before=$(getent passwd quandrix || true)
(cd "$work/demo" && find . -exec stat -c '%n %u %g %a' {} + | sort) > "$work/demo-before.txt"
if "$source/tools/serve" "$work/bin" "$work/demo" "$work/state" > "$work/serve.txt" 2>&1; then
    fail "serve started though its account cannot reach its programs: $(cat "$work/serve.txt")"
else
    grep -q "cannot reach $work/bin/quandrix: put the checkout where other users may enter" \
        "$work/serve.txt" && grep -q "nothing was changed" "$work/serve.txt" ||
        fail "serve did not say why it refused: $(cat "$work/serve.txt")"
fi
[ "$(getent passwd quandrix || true)" = "$account_before" ] || fail "the refused serve made an account"
(cd "$work/demo" && find . -exec stat -c '%n %u %g %a' {} + | sort) > "$work/demo-after.txt"
cmp -s "$work/demo-before.txt" "$work/demo-after.txt" ||
    fail "the refused serve changed the demo: $(diff "$work/demo-before.txt" "$work/demo-after.txt")"
[ ! -e "$work/state" ] || fail "the refused serve made its state directory"

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
