#!/bin/sh
# The sysop guide's lines that make the direct service's accounts (section 6.1), run as a
# sysop would paste them: on a machine without the accounts, again on the same machine,
# and where the SSH account exists already. Each time the three accounts are there and
# the game directory is the doors' account's. The accounts and the game directory here
# are stand-ins, so that the machine's own quandrix accounts are never touched.
#   guide_account_test.sh <sysop guide>
set -eu
guide=$1
[ "$(id -u)" -eq 0 ] || { echo "needs root to make an account: skipped"; exit 77; }
work=$(mktemp -d)
account=qdguide$$
remove_accounts() {
    for a in "$account" "$account-node" "$account-door"; do userdel "$a" 2> /dev/null || true; done
}
trap 'remove_accounts; rm -rf "$work"' EXIT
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
    for a in "$account" "$account-node" "$account-door"; do
        getent passwd "$a" > /dev/null || fail "$1: no account $a"
    done
    [ "$(stat -c %U "$work/game/sysop.cfg")" = "$account-door" ] ||
        fail "$1: the game directory is not the doors' account's"
}
check "on a machine without the accounts"
check "run again"
remove_accounts
useradd --system --shell /bin/sh --home-dir "$work/home" --password '*' "$account"
check "the SSH account made before"

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
