#!/bin/sh
# What tools/install-deps installs, decided from what dpkg-query reports: here dpkg-query,
# id and apt-get are stand-ins on PATH, so nothing is installed for real.
#   install_deps_test.sh <path of tools/install-deps>
set -eu
script=$1
shims=$(mktemp -d)
trap 'rm -rf "$shims"' EXIT

# Every package is installed but those named in $MISSING.
cat > "$shims/dpkg-query" <<'SHIM'
#!/bin/sh
for package; do :; done
case " $MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
SHIM
cat > "$shims/apt-get" <<'SHIM'
#!/bin/sh
echo "apt-get $*" >> "$APT_LOG"
SHIM
cat > "$shims/id" <<'SHIM'
#!/bin/sh
echo "$FAKE_UID"
SHIM
chmod +x "$shims/dpkg-query" "$shims/apt-get" "$shims/id"
PATH="$shims:$PATH"
export PATH
[ "$(command -v apt-get)" = "$shims/apt-get" ] || { echo "the apt-get stand-in is not first on PATH"; exit 1; }

failures=0
# check <what> <missing> <uid> <argument> <expected status> <expected apt-get calls> [<expected output>]
check() {
    rm -f "$shims/apt.log"
    touch "$shims/apt.log"
    status=0
    output=$(MISSING=$2 FAKE_UID=$3 APT_LOG="$shims/apt.log" sh "$script" $4 2>&1) || status=$?
    calls=$(tr '\n' ';' < "$shims/apt.log")
    if [ "$status" != "$5" ] || [ "$calls" != "$6" ]; then
        echo "FAIL: $1: status $status (want $5), apt-get calls '$calls' (want '$6')"
        echo "$output"
        failures=$((failures + 1))
    elif [ -n "${7:-}" ] && ! printf '%s' "$output" | grep -qF -- "$7"; then
        echo "FAIL: $1: output lacks '$7':"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $1"
    fi
}

check "everything there" "" 0 "" 0 ""
check "the program's build does not need the test packages" \
    "libvterm-dev libgtest-dev libgmock-dev" 0 --build 0 ""
check "the tests install the missing test package" "libvterm-dev" 0 "" 0 \
    "apt-get update -q;apt-get install -y -q --no-install-recommends libvterm-dev;"
check "the program's build installs only what it needs" "cmake libvterm-dev" 0 --build 0 \
    "apt-get update -q;apt-get install -y -q --no-install-recommends cmake;"
check "the build needs libtelnet, the telnet client is for the tests" "libtelnet-dev telnet" 0 \
    --build 0 "apt-get update -q;apt-get install -y -q --no-install-recommends libtelnet-dev;"
check "the build needs zlib's static archive, for the program linked statically" "zlib1g-dev" 0 \
    --build 0 "apt-get update -q;apt-get install -y -q --no-install-recommends zlib1g-dev;"
check "not root: the command to run, and a stop" "g++ libgtest-dev" 1000 --build 1 "" \
    "sudo apt-get install -y --no-install-recommends g++"
check "make serve installs the doors' packages, not the tests'" "console-data libvterm-dev" 0 \
    --serve 0 "apt-get update -q;apt-get install -y -q --no-install-recommends console-data;"
check "the service's build needs SQLite and Boost" "libsqlite3-dev libboost1.81-dev nginx" 0 \
    --build 0 "apt-get update -q;apt-get install -y -q --no-install-recommends libsqlite3-dev libboost1.81-dev;"
check "make deb needs dpkg-shlibdeps, the program's build does not" "dpkg-dev" 0 --build 0 ""
check "make deb installs dpkg-dev" "dpkg-dev libvterm-dev" 0 --deb 0 \
    "apt-get update -q;apt-get install -y -q --no-install-recommends dpkg-dev;"
check "the tests install lintian" "lintian" 0 "" 0 \
    "apt-get update -q;apt-get install -y -q --no-install-recommends lintian;"
check "an unknown argument" "" 0 --everything 2 ""

[ "$failures" -eq 0 ]
