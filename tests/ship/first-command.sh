#!/usr/bin/env bash
# first-command.sh -- the README's first set-up command still builds and
# runs vorn after the tests' configure has failed in the same build
# folder, as it does where GoogleTest is missing.  Run on a copy of the
# tracked tree, so that the checkout's own build/ is left alone.
#
#   first-command.sh SOURCE-DIR
#
# Skipped (status 77) without git, unless VORN_REQUIRE_TOOLS=1 makes that
# a failure.
set -u

src=$1
# The packages are there, since this runs in a build; the line is the rest.
INSTALL='scripts/install-packages program && '

. "$(dirname "$0")/need.sh"
need git

line=$(grep -E '^    scripts/install-packages ' "$src/README.md" | head -1)
line=${line#    }
if [ "${line#"$INSTALL"}" = "$line" ]; then
	echo "FAIL: the README's first command does not begin with $INSTALL:"
	echo "    $line"
	exit 1
fi
line=${line#"$INSTALL"}

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-first-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$src" && git ls-files -z | xargs -0 cp --parents -t "$work") || exit 1
cd "$work" || exit 1

# GoogleTest looked for where there is none, as on a machine without
# libgtest-dev: the configure fails, with the tests switched on in the
# cache.
if cmake -S . -B build -DBUILD_TESTING=ON -DCMAKE_FIND_ROOT_PATH=/nonexistent \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY >configure.log 2>&1 ||
    ! grep -q 'Could NOT find GTest' configure.log; then
	echo "FAIL: the tests' configure did not fail for want of GoogleTest"
	sed 's/^/    /' configure.log | tail -20
	exit 1
fi
echo "ok   the tests' configure fails without GoogleTest"

if ! bash -c "set -e; $line" >first.log 2>&1; then
	echo "FAIL: after it, the README's first command fails: $line"
	sed 's/^/    /' first.log | tail -20
	exit 1
fi
got=$(grep -E '^C:\\' first.log | sort)
want=$(printf '%s\n' 'C:\DOS\JUNK.BAK' 'C:\GAMES\JUNK.DIR\JUNK.SAV' 'C:\JUNK.TXT')
if [ "$got" != "$want" ] || [ "$(tail -1 first.log | cut -c1-5)" != "vorn " ]; then
	echo "FAIL: the README's first command ran, but vorn printed:"
	sed 's/^/    /' first.log | tail -8
	exit 1
fi
echo "ok   then the README's first command builds vorn and finds the sample's junk"
