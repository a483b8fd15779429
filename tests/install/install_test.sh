#!/bin/sh
# Installing as a sysop does: `make install` with DESTDIR and PREFIX, twice; the man page;
# `make deb`, and the package installed and removed with dpkg in a root of its own, next to
# a game directory made from the installed template, which the removal leaves alone.
#   install_test.sh <source directory> <build directory>
set -eu
source=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. A DESTDIR with a blank in it and a PREFIX that does not exist yet.
stage="$work/stage dir"
prefix=/opt/quandrix-new
if ! (umask 077 && make -s -C "$source" BUILD="$build" install DESTDIR="$stage" PREFIX="$prefix") \
        > "$work/install.txt" 2>&1; then
    fail "make install failed: $(cat "$work/install.txt")"
fi
root="$stage$prefix"
[ -x "$root/bin/quandrix" ] || fail "no program in bin"
cmp -s "$root/bin/quandrix" "$build/quandrix" || fail "bin/quandrix is not the program built"
[ -x "$root/bin/quandrix-node" ] || fail "no node program in bin"
[ -f "$root/share/quandrix-web/index.html" ] || fail "no web page in share/quandrix-web"
[ "$(readlink "$root/share/quandrix-web/default8x16.psf.gz")" = /usr/share/consolefonts/default8x16.psf.gz ] ||
    fail "the web page has no link to console-data's PC font"
[ -f "$root/share/man/man6/quandrix.6" ] || fail "no man page in share/man/man6"
diff -r "$source/share/quandrix" "$root/share/quandrix" > "$work/diff.txt" 2>&1 ||
    fail "share/quandrix is not the template game directory: $(cat "$work/diff.txt")"
[ -f "$root/share/doc/quandrix/sysop-guide.md" ] || fail "no sysop guide in share/doc"
[ ! -e "$work/opt" ] && [ ! -e "$prefix" ] || fail "something was installed outside DESTDIR"
(cd "$stage" && find . | sort) > "$work/first.txt"

# The modes: the program and the node program may be run by all, the template read by
# all and written by none, whatever the umask of the one who installs.
for f in bin/quandrix bin/quandrix-node share/quandrix; do
    [ "$(stat -c %a "$root/$f")" = 755 ] || fail "$f is $(stat -c %a "$root/$f"), not 755"
done
for f in "$root"/share/quandrix/*; do
    [ "$(stat -c %a "$f")" = 644 ] || fail "$(basename "$f") is $(stat -c %a "$f"), not 644"
done

# The demo game directory is for its owner and group only, whatever the umask.
(umask 000 && "$source/tools/make-demo" "$work/demo")
[ -f "$work/demo/sysop.cfg" ] || fail "make-demo made no sysop.cfg"
open=$(find "$work/demo" -perm /o=rwx)
[ -z "$open" ] || fail "make-demo left files other users may use: $open"

# 2. A second install over the first works and installs the same files.
if ! make -s -C "$source" BUILD="$build" install DESTDIR="$stage" PREFIX="$prefix" \
        > "$work/again.txt" 2>&1; then
    fail "the second make install failed: $(cat "$work/again.txt")"
fi
(cd "$stage" && find . | sort) > "$work/second.txt"
cmp -s "$work/first.txt" "$work/second.txt" || fail "the second install left other files"

# 3. The man page renders without a warning and covers the command line and every
# environment variable the program reads.
page="$root/share/man/man6/quandrix.6"
if command -v man > /dev/null 2>&1; then
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" > "$work/man.txt" \
        2> "$work/man-warnings.txt" || fail "man -l failed: $(cat "$work/man-warnings.txt")"
    [ ! -s "$work/man-warnings.txt" ] || fail "man page warnings: $(cat "$work/man-warnings.txt")"
    for section in "COMMAND LINE" "KIT CONFIGURATION FILE" FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS; do
        grep -q "^$section" "$work/man.txt" || fail "no section $section in the man page"
    done
else
    fail "man is not installed (tools/install-deps installs man-db)"
fi
variables=$(grep -rhoE '(Get\(|getenv\(|environment_, )"[A-Z_]+"' "$source/src" | sed 's/[^"]*"//; s/"//' | sort -u)
[ -n "$variables" ] || fail "found no environment variable in the source (nothing tested)"
# The text as one line, blanks made single, so that a phrase broken across lines is found.
tr -s ' \n' '  ' < "$work/man.txt" > "$work/man-line.txt"
for word in $variables STDIO LOCAL SETUP DROPFILE= /%IRQ% LINTIX.ERR "journalctl -t quandrix"; do
    grep -qF -- "$word" "$work/man-line.txt" || fail "the man page does not mention $word"
done
# Where the guide is: the package's place, and make install's under its default PREFIX
# (share/doc/quandrix, as installed above). The example makes the game directory's parents.
grep -qF "in /usr/share/doc/quandrix/ where the Debian package installed them, or /usr/local/share/doc/quandrix/ after make install" \
    "$work/man-line.txt" || fail "the man page does not say where each install puts the guide"
grep -qF "mkdir -p /srv/doors/quandrix" "$work/man.txt" || fail "the man page's example lacks mkdir -p"

# 4. make deb; the package holds the same files under /usr and nothing that runs on
# install or removal.
if ! make -s -C "$source" BUILD="$build" deb > "$work/deb.txt" 2>&1; then
    fail "make deb failed: $(cat "$work/deb.txt")"
fi
deb=$(ls "$build"/packages/quandrix_*.deb 2> /dev/null | head -n 1)
if [ -z "$deb" ]; then
    fail "make deb made no package"
else
    dpkg-deb -c "$deb" > "$work/contents.txt"
    grep -q '^-rw-r--r-- .* ./usr/share/quandrix/sysop.cfg$' "$work/contents.txt" ||
        fail "the package's template sysop.cfg is not 0644: $(grep sysop.cfg "$work/contents.txt")"
    for f in ./usr/bin/quandrix ./usr/bin/quandrix-node ./usr/share/quandrix-web/index.html \
            ./usr/share/man/man6/quandrix.6.gz ./usr/share/doc/quandrix/copyright \
            ./usr/share/doc/quandrix/changelog.Debian.gz \
            ./usr/share/quandrix/sysop.cfg ./usr/share/doc/quandrix/sysop-guide.md; do
        grep -q " $f\$" "$work/contents.txt" || fail "the package lacks $f"
    done
    mkdir "$work/control"
    dpkg-deb -e "$deb" "$work/control"
    extra=$(cd "$work/control" && ls | grep -vxE 'control|md5sums' || true)
    [ -z "$extra" ] || fail "the package has maintainer scripts or conffiles: $extra"

    # Where the static archives are installed the door is linked statically, so that it
    # starts without loading libraries.
    mkdir "$work/files"
    dpkg-deb -x "$deb" "$work/files"
    needed=$(readelf -d "$work/files/usr/bin/quandrix" | grep -c '(NEEDED)' || true)
    archives=yes
    for a in libc.a libtelnet.a libz.a; do
        case "$(c++ -print-file-name=$a)" in /*) ;; *) archives=no ;; esac
    done
    if [ "$archives" = yes ] && [ "$needed" -ne 0 ]; then
        fail "the static archives are installed, yet the program loads $needed shared libraries"
    fi

    # Every shared library a packaged program loads, and every file outside the package a
    # link of it points to (the web page's xterm.js), belongs to a package it depends on.
    depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g' | tr -s ' ') "
    # owner <path>: the installed package that holds the path, without its architecture.
    owner() { dpkg -S "$1" 2> /dev/null | sed -n '1s/[:,].*//p'; }
    checked=0
    for program in "$work"/files/usr/bin/*; do
        [ -L "$program" ] && continue
        # The libraries as the build machine finds them (the program was built against them).
        for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            path=$(ldd "$program" | sed -n "s|^[[:space:]]*$library => \(/[^ ]*\) .*|\1|p")
            [ -n "$path" ] || { fail "$(basename "$program") needs $library, which is not found"; continue; }
            # Debian lists the file under /lib or /usr/lib, whichever ldd did not say.
            package=$(owner "*/$(basename "$(dirname "$path")")/$library")
            checked=$((checked + 1))
            case "$depends" in
                *" $package "*) ;;
                *) fail "$(basename "$program") needs $library of package '$package', which the package does not depend on:$depends" ;;
            esac
        done
    done
    [ "$checked" -gt 0 ] || fail "no packaged program loads a shared library (nothing checked)"
    for link in $(find "$work/files" -type l); do
        target=$(readlink "$link")
        case "$target" in /*) ;; *) continue ;; esac
        package=$(owner "$target")
        case "$depends" in
            *" $package "*) ;;
            *) fail "${link#"$work/files"} points to $target of package '$package', which the package does not depend on:$depends" ;;
        esac
    done

    # Debian's own check of the package finds no error.
    if command -v lintian > /dev/null 2>&1; then
        lintian --fail-on error "$deb" > "$work/lintian.txt" 2>&1 ||
            fail "lintian: $(grep -v '^running with root' "$work/lintian.txt")"
    else
        fail "lintian is not installed (tools/install-deps installs it)"
    fi

    # Installed and removed with dpkg in a root of its own: as root, or else as the root
    # of a user namespace, who owns the files there as dpkg makes them.
    # dpkg as root looks for the programs it runs (ldconfig, start-stop-daemon) on PATH,
    # which for a normal user lacks the sbin directories.
    PATH=/usr/local/sbin:/usr/sbin:/sbin:$PATH
    r="$work/root"
    mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates"
    : > "$r/var/lib/dpkg/status"
    if [ "$(id -u)" -eq 0 ]; then
        as_root=""
    elif unshare -r true 2> /dev/null; then
        as_root="unshare -r"
    else
        as_root=none
    fi
    if [ "$as_root" = none ]; then
        no_dpkg="dpkg -i and -r need root or a user namespace (unshare -r), and neither is here"
    elif $as_root dpkg --root="$r" --log="$work/dpkg.log" --force-depends -i "$deb" \
            > "$work/dpkg-i.txt" 2>&1; then
        [ -x "$r/usr/bin/quandrix" ] || fail "dpkg -i installed no program"
        # A sysop's game directory made from the template, with its own changes.
        mkdir -p "$r/srv/doors/quandrix"
        cp "$r/usr/share/quandrix/"* "$r/srv/doors/quandrix/"
        echo "the sysop's own line" >> "$r/srv/doors/quandrix/sysop.cfg"
        (cd "$r/srv" && find . -type f -exec md5sum {} + | sort) > "$work/game-before.txt"
        $as_root dpkg --root="$r" --log="$work/dpkg.log" -r quandrix > "$work/dpkg-r.txt" 2>&1 ||
            fail "dpkg -r failed: $(cat "$work/dpkg-r.txt")"
        [ ! -e "$r/usr/bin/quandrix" ] && [ ! -e "$r/usr/share/quandrix" ] ||
            fail "dpkg -r left the package's files"
        (cd "$r/srv" && find . -type f -exec md5sum {} + | sort) > "$work/game-after.txt"
        cmp -s "$work/game-before.txt" "$work/game-after.txt" ||
            fail "removing the package changed the sysop's game directory"
    else
        fail "dpkg -i failed: $(cat "$work/dpkg-i.txt")"
    fi
fi

if [ "$failures" -eq 0 ] && [ -n "${no_dpkg:-}" ]; then
    echo "everything else passed; skipped: $no_dpkg"
    exit 77
fi
[ "$failures" -eq 0 ] && echo "ok"
[ "$failures" -eq 0 ]
