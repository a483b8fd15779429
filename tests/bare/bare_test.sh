#!/bin/sh
# The Debian package on a bare Debian 12, as a sysop's new machine has it: a minbase tree
# (debootstrap --variant=minbase bookworm, made once in BASE and copied afresh for every
# run), where the package goes in with dpkg -i and its dependencies with apt-get -f
# install, as the sysop guide says. Then the programs run there: the door loads and says
# what is missing, quandrix-node opens a names store (SQLite) and lists it, and the web
# page's link reaches console-data's font. Needs root, debootstrap and the
# Debian mirror (debootstrap's own, or MIRROR); make bare-test runs it.
#   bare_test.sh <package> <base tree> <run tree>
set -eu
deb=$1
base=$2
tree=$3
[ "$(id -u)" -eq 0 ] || { echo "bare_test: needs root (debootstrap and chroot)" >&2; exit 1; }
command -v debootstrap > /dev/null || { echo "bare_test: needs debootstrap (tools/install-deps --bare)" >&2; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ ! -x "$base/usr/bin/apt-get" ]; then
    rm -rf "$base"
    mkdir -p "$(dirname "$base")"
    echo "== debootstrap --variant=minbase bookworm $base"
    debootstrap --variant=minbase bookworm "$base" ${MIRROR:+"$MIRROR"} > "$base.log" 2>&1 ||
        { echo "bare_test: debootstrap failed, see $base.log" >&2; exit 1; }
fi
rm -rf "$tree"
cp -a "$base" "$tree"
cp "$deb" "$tree/tmp/quandrix.deb"

# In a mount namespace of its own, so that /proc in the tree goes when the run ends.
unshare --mount --propagation private sh -eu -c '
tree=$1
mount -t proc proc "$tree/proc"
chroot "$tree" /bin/sh -eu -c "
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin
echo == dpkg -i, which stops at the missing dependencies
dpkg -i /tmp/quandrix.deb || true
echo == apt-get -f install
apt-get update -q
apt-get -f install -y -q --no-install-recommends
"' sh "$tree" > "$tree.log" 2>&1 || fail "installing failed: $(tail -n 20 "$tree.log")"
status=$(chroot "$tree" dpkg-query -W -f='${Status}' quandrix 2> /dev/null || true)
[ "$status" = "install ok installed" ] || fail "the package is not installed: '$status' (see $tree.log)"

# in_tree <command>: runs the command in the tree, standard input and output its own.
in_tree() { chroot "$tree" /usr/bin/env -i PATH=/usr/bin:/bin /bin/sh -c "$1"; }
out=$(in_tree 'quandrix; echo "status $?"' 2>&1)
case "$out" in
    *"No Configuration file has been specified!"*"status 1") ;;
    *) fail "the door did not start and say what is missing: $out" ;;
esac
in_tree 'mkdir -p /srv/doors/quandrix && cp /usr/share/quandrix/* /srv/doors/quandrix/ &&
    printf "DROPFILE= on the command line\nBare Machine BBS\nSam\nSysop\n" > /srv/doors/quandrix/quandrix.cfg &&
    mkdir -m 0700 /var/lib/quandrix'
out=$(in_tree 'quandrix-node names list --dir=/var/lib/quandrix; echo "status $?"' 2>&1)
case "$out" in
    *"status 0") ;;
    *) fail "quandrix-node did not list the new names store: $out" ;;
esac
[ -f "$tree/usr/share/quandrix-web/default8x16.psf.gz" ] ||
    fail "the web page's font default8x16.psf.gz does not resolve"

[ "$failures" -eq 0 ] && echo "ok: the package installs and runs on a bare Debian 12 ($tree)"
[ "$failures" -eq 0 ]
