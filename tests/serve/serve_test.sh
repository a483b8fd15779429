#!/bin/sh
# make serve's script: the three doors of a demo game directory on 127.0.0.1, one service
# behind them, announced in three lines, each answering its own client (the telnet
# client, the ssh client with a new key, the web page and its font over HTTP), and all
# stopped by Ctrl-C (SIGINT to its process group), callers' sessions included.
#   serve_test.sh <source directory> <build directory>
set -eu
source=$1
build=$2
for p in /usr/sbin/sshd ssh telnet /usr/bin/python3; do
    command -v "$p" > /dev/null 2>&1 || { echo "$p is missing: skipped"; exit 77; }
done
work=$(mktemp -d)
chmod 0755 "$work"
serve=""
trap '[ -n "$serve" ] && /bin/kill -s TERM -- "-$serve" 2> /dev/null; rm -rf "$work"' EXIT
# A caller gone before its keyboard is written must fail the test, not kill this script
# before it stops the service.
trap '' PIPE
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$source/tools/make-demo" "$work/demo"
# The programs beside the demo, where the doors' account may reach them: a checkout under
# root's home (0700 on Debian) is closed to it.
mkdir "$work/bin"
cp "$build/quandrix" "$build/quandrix-node" "$work/bin/"
# In a process group of its own, as in a terminal, and hearing SIGINT (which sh has
# background commands ignore).
setsid env --default-signal=INT "$source/tools/serve" "$work/bin" "$work/demo" "$work/state" \
    > "$work/out" 2> "$work/err" &
serve=$!
tries=0
until [ -f "$work/out" ] && [ "$(wc -l < "$work/out")" -ge 3 ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$serve" 2> /dev/null; then
        echo "FAIL: serve did not announce its doors: $(cat "$work/out" "$work/err")"
        exit 1
    fi
    sleep 0.1
done

# Exactly the three lines.
account=$(if [ "$(id -u)" -eq 0 ]; then echo quandrix; else id -un; fi)
telnet_port=$(sed -n 's/^telnet: telnet 127\.0\.0\.1 \([0-9]*\)$/\1/p' "$work/out")
ssh_port=$(sed -n "s/^ssh: ssh -p \([0-9]*\) $account@127\.0\.0\.1\$/\1/p" "$work/out")
web_port=$(sed -n 's|^web: http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/out")
[ "$(wc -l < "$work/out")" -eq 3 ] && [ -n "$telnet_port" ] && [ -n "$ssh_port" ] &&
    [ -n "$web_port" ] || fail "not the three lines: $(cat "$work/out")"

# Each door answers.
(sleep 3) | timeout 5 telnet 127.0.0.1 "$telnet_port" > "$work/telnet.txt" 2>&1 || true
grep -q "Your name:" "$work/telnet.txt" || fail "telnet: $(cat "$work/telnet.txt")"

# An sshd that is not root needs the terminals the system makes to be in the tty group
# (devpts mounted with gid=5): where they are not, serve says so and its ssh door cannot
# work, so only that is checked of it.
ssh_works=yes
if [ "$(id -u)" -ne 0 ] && ! /usr/bin/python3 -c '
import grp, os
master, slave = os.openpty()
raise SystemExit(os.fstat(slave).st_gid != grp.getgrnam("tty").gr_gid)'; then
    ssh_works=no
    grep -q "the ssh door will close every session: /dev/pts is not mounted with gid=" "$work/err" ||
        fail "serve did not say that its ssh door cannot work here: $(cat "$work/err")"
    echo "note: new terminals here are not in the tty group: the ssh door is not tried"
fi

ssh-keygen -q -t ed25519 -N '' -f "$work/key"
[ "$ssh_works" = no ] || (sleep 3) | timeout 5 ssh -tt -F /dev/null -p "$ssh_port" -i "$work/key" -o IdentitiesOnly=yes \
    -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
    -o LogLevel=ERROR "$account@127.0.0.1" > "$work/ssh.txt" 2>&1 || true
[ "$ssh_works" = no ] || grep -q "Your name:" "$work/ssh.txt" || fail "ssh: $(cat "$work/ssh.txt")"

/usr/bin/python3 - "$web_port" > "$work/web.txt" 2>&1 <<'PY' || fail "web: $(cat "$work/web.txt")"
import sys, urllib.request
base = "http://127.0.0.1:%s/" % sys.argv[1]
page = urllib.request.urlopen(base).read().decode()
assert "<title>Quandrix</title>" in page, page
font = urllib.request.urlopen(base + "default8x16.psf.gz").read()
assert font[:2] == b"\x1f\x8b", font[:16]
PY

# A caller playing when the sysop stops the service (its keyboard a FIFO held open here):
# signed in with a new key, so on a node. (Where the ssh door cannot give a terminal, the
# stop is tried without a caller.)
caller=""
if [ "$ssh_works" = yes ]; then
    mkfifo "$work/keyboard"
    ssh -tt -F /dev/null -p "$ssh_port" -i "$work/key" -o IdentitiesOnly=yes \
        -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
        -o LogLevel=ERROR "$account@127.0.0.1" < "$work/keyboard" > "$work/player.txt" 2>&1 &
    caller=$!
    exec 3> "$work/keyboard"
    tries=0
    until grep -q "Your name:" "$work/player.txt" || [ "$tries" -gt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
    printf 'Serve Player\r' >&3
    tries=0
    until [ -f "$work/state/service/node1/DOOR.SYS" ] || [ "$tries" -gt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
    [ -f "$work/state/service/node1/DOOR.SYS" ] || fail "the SSH caller took no node: $(cat "$work/player.txt")"
fi

# Ctrl-C stops everything it started.
/bin/kill -s INT -- "-$serve"
status=0
wait "$serve" || status=$?
serve=""
[ "$status" -eq 0 ] || fail "serve ended with status $status after Ctrl-C: $(cat "$work/err")"
sleep 0.5
for port in "$telnet_port" "$ssh_port" "$web_port"; do
    hex=$(printf '%04X' "$port")
    if grep -qE "^ *[0-9]+: 0100007F:$hex [0-9A-F:]+ 0A " /proc/net/tcp; then
        fail "port $port still listens after Ctrl-C"
    fi
done
left=$(ps -eo pid=,args= | grep -F "$work" | grep -v grep || true)
[ -z "$left" ] || fail "processes left after Ctrl-C: $left"
[ -z "$caller" ] || { exec 3>&-; kill "$caller" 2> /dev/null || true; }

[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
