#!/usr/bin/env bash
# deb-install.sh -- the Debian package of the host build, installed on this
# machine as a user installs it: dpkg -i, then vorn from the PATH on the
# sample disk and its page through man, then dpkg -r, which must leave no
# file or folder of the package behind.  It changes the machine, so it
# needs root, and .ci/run runs it rather than ctest.
#
#   tests/ship/deb-install.sh BUILD-DIR
set -euo pipefail

build=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
failed=0

fail() {
	echo "FAIL $*"
	failed=1
}

if [ "$(id -u)" -ne 0 ]; then
	echo "deb-install: dpkg -i needs root" >&2
	exit 1
fi
if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -q ' installed$'; then
	echo "deb-install: a package vorn is installed here already;" \
		"this test would replace it" >&2
	exit 1
fi

if ! log=$(cmake --build "$build" --target package 2>&1); then
	printf '%s\n' "$log" >&2
	exit 1
fi
debs=("$build"/vorn_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
	echo "deb-install: not one vorn_*.deb in $build: ${debs[*]}" >&2
	exit 1
fi
deb=${debs[0]}

# What the package holds, "./usr/bin/vorn" as /usr/bin/vorn, and which of
# its folders the machine had before (/usr, /usr/share/man, ...).
mapfile -t paths < <(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' |
	sed 's|/$||')
had=()
for p in "${paths[@]}"; do
	[ -e "$p" ] || continue
	[ -d "$p" ] || fail "$p is on the machine before the install"
	had+=("$p")
done

dpkg -i "$deb" >/dev/null
# Whatever fails from here, the machine does not keep the package.
trap 'dpkg -r vorn >/dev/null 2>&1 || :' EXIT
if [ "$(command -v vorn)" = /usr/bin/vorn ]; then
	echo "ok   vorn is on the PATH: /usr/bin/vorn"
else
	fail "vorn on the PATH: $(command -v vorn || echo none)"
fi
# The installed program gives what the built one gives.
want=$(cd "$top" && VORN_DRIVE_C=sample/disk "$build/vorn" 'junk.b*')
got=$(cd "$top" && VORN_DRIVE_C=sample/disk vorn 'junk.b*' 2>&1) || :
if [ "$got" = "$want" ] && [ "${got%%$'\n'*}" = 'C:\DOS\JUNK.BAK' ]; then
	echo "ok   vorn on the sample disk"
else
	fail "vorn on the sample disk: $got"
fi
page=$(man -w vorn 2>&1) || :
if [ "$page" = /usr/share/man/man1/vorn.1.gz ]; then
	echo "ok   man -w vorn: $page"
else
	fail "man -w vorn: $page"
fi

dpkg -r vorn >/dev/null
trap - EXIT
if dpkg-query -W -f='${Status}' vorn 2>/dev/null | grep -q ' installed$'; then
	fail "dpkg -r left vorn installed"
fi
left=()
for p in "${paths[@]}"; do
	[ -e "$p" ] || continue
	printf '%s\n' "${had[@]}" | grep -qxF "$p" || left+=("$p")
done
for p in /var/lib/dpkg/info/vorn.*; do
	[ -e "$p" ] && left+=("$p")
done
if [ ${#left[@]} -eq 0 ]; then
	echo "ok   dpkg -r vorn left none of its ${#paths[@]} files and folders"
else
	fail "dpkg -r vorn left: ${left[*]}"
fi

[ $failed -eq 0 ] && echo "deb-install: installed, run and removed"
exit $failed
