#!/bin/sh
# The sysop guide's lines that make the direct service's account (section 6.1), run as a
# sysop would paste them: on a machine without the account, again on the same machine,
# and where the account exists without its home. Each time the account has its home, 0700
# and its own, and the game directory. The account, the home and the game directory here
# are stand-ins, so that the machine's own quandrix account is never touched.
#   guide_account_test.sh <sysop guide>
set -eu
guide=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root to make an account: skipped"; exit 77; }
work=$(mktemp -d)
account=qdguide$$
trap 'userdel "$account" 2> /dev/null || true; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The first block of commands after the heading of section 6.1, with the stand-ins.
awk '/^### 6\.1 /{found=1} found && /^```/{blocks++; next} found && blocks == 1 {print} blocks == 2 {exit}' \
    "$guide" > "$work/block"
grep -q useradd "$work/block" || fail "no useradd in the guide's section 6.1 (nothing tested)"
sed -i "s|/var/lib/quandrix|$work/home|g; s|/srv/doors/quandrix|$work/game|g; s/quandrix/$account/g; s/sudo //g" \
    "$work/block"
mkdir -p "$work/game"
touch "$work/game/sysop.cfg"

# check <what>: runs the block and looks at what it left.
check() {
    if ! sh -eu "$work/block" > "$work/out.txt" 2>&1; then
        fail "$1: the guide's lines failed: $(cat "$work/out.txt")"
        return
    fi
    getent passwd "$account" > /dev/null || fail "$1: no account"
    [ "$(stat -c '%U %a' "$work/home")" = "$account 700" ] ||
        fail "$1: the home is $(stat -c '%U %a' "$work/home" 2>&1), not the account's and 700"
    [ "$(stat -c %U "$work/game/sysop.cfg")" = "$account" ] || fail "$1: the game directory is not the account's"
}
check "on a machine without the account"
check "run again"
userdel "$account"
rm -rf "$work/home"
useradd --system --shell /bin/sh --home-dir "$work/home" --password '*' "$account"
check "an account made before, without its home"

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
