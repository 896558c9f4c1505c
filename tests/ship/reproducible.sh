#!/usr/bin/env bash
# reproducible.sh -- one commit gives one release, on any day and in any
# build folder: VORN.COM, the DOS release (VORN.ZIP, VORN.IMG) and the
# Debian package are made twice from the checkout, in two fresh build
# folders, with the clock (Debian's faketime) set years apart, and must
# be the same byte for byte.  Made a third time with SOURCE_DATE_EPOCH
# set, they carry that date instead of the commit's.
#
#   reproducible.sh CMAKE SOURCE-DIR TOOL...
#
# TOOL... are what the release is made with.  Without one of them or
# faketime the run is skipped (status 77), unless VORN_REQUIRE_TOOLS=1
# makes that a failure.
set -u

cmake=$1 src=$2
shift 2
EPOCH=1234567890	# SOURCE_DATE_EPOCH of the third build
EPOCH_DATE=2009-02-13 EPOCH_ZIP=20090213.233130
EPOCH_TAR='2009-02-13 23:31:30'

. "$(dirname "$0")/need.sh"
need faketime dpkg-shlibdeps dpkg-deb zipinfo unzip mdir "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# release DIR [COMMAND...] -- configure a fresh DIR and make the release
# there, each step run through COMMAND (faketime, env)
release() {
	local dir=$1 target
	shift
	"$@" "$cmake" -S "$src" -B "$dir" -DBUILD_TESTING=OFF \
		>"$dir.log" 2>&1 || return 1
	for target in all dist package; do
		"$@" "$cmake" --build "$dir" --target $target -j "$(nproc)" \
			>>"$dir.log" 2>&1 || return 1
	done
}

# files DIR -- what the release is, under the names it is compared by
files() {
	echo "$1/VORN.COM $1/dist/VORN.ZIP $1/dist/VORN.IMG" "$1"/vorn_*.deb
}

for run in "a|@2031-02-03 04:05:06" "b|@2036-07-08 19:10:11"; do
	dir=$work/${run%%|*} clock=${run#*|}
	if ! release "$dir" faketime -f "$clock"; then
		echo "FAIL the release did not build at $clock:"
		tail -20 "$dir.log" | sed 's/^/    /'
		exit 1
	fi
done

read -r -a a <<<"$(files "$work/a")"
read -r -a b <<<"$(files "$work/b")"
for i in "${!a[@]}"; do
	name=$(basename "${a[$i]}")
	if [ ! -f "${a[$i]}" ] || [ ! -f "${b[$i]}" ]; then
		echo "FAIL $name: not made"
		failed=1
	elif cmp -s "${a[$i]}" "${b[$i]}"; then
		echo "ok   $name: the same bytes, years apart"
	else
		echo "FAIL $name differs between the two builds:"
		cmp -l "${a[$i]}" "${b[$i]}" | head -5 | sed 's/^/    /'
		failed=1
	fi
done

# The third build: every date is SOURCE_DATE_EPOCH's.
c=$work/c
if ! release "$c" env SOURCE_DATE_EPOCH=$EPOCH; then
	echo "FAIL the release did not build with SOURCE_DATE_EPOCH:"
	tail -20 "$c.log" | sed 's/^/    /'
	exit 1
fi
unzip -p "$c/dist/VORN.ZIP" APPINFO/VORN.LSM >"$work/lsm"
unzip -p "$c/dist/VORN.ZIP" SOURCE/VORN/SOURCES.ZIP >"$work/sources.zip"
stamps=$(for z in "$c/dist/VORN.ZIP" "$work/sources.zip"; do
	TZ=UTC zipinfo -T "$z" | awk 'NF >= 8 && length($1) == 10 { print $7 }'
done | sort -u)
tars=$(dpkg-deb --fsys-tarfile "$c"/vorn_*.deb | TZ=UTC tar -tv --full-time |
	awk '{ print $4 " " $5 }' | sort -u)
floppy=$(MTOOLS_SKIP_CHECK=1 mdir -i "$c/dist/VORN.IMG" :: |
	awk '$1 == "VORN" && NF == 5 { print $4 " " $5 }' | sort -u)
changelog=$(dpkg-deb --fsys-tarfile "$c"/vorn_*.deb |
	tar -xO ./usr/share/doc/vorn/changelog.gz | gzip -dc | grep '^ -- ')
while IFS='|' read -r what got want; do
	if [ "$got" = "$want" ]; then
		echo "ok   $what: $want"
	else
		echo "FAIL $what: $got, not $want"
		failed=1
	fi
done <<END
LSM Entered-date with SOURCE_DATE_EPOCH|$(tr -d '\r' <"$work/lsm" | sed -n 's/^Entered-date: *//p')|$EPOCH_DATE
zip entry times with SOURCE_DATE_EPOCH|$stamps|$EPOCH_ZIP
floppy's file times with SOURCE_DATE_EPOCH|$floppy|2009-02-13 23:31
Debian package's file times with SOURCE_DATE_EPOCH|$tars|$EPOCH_TAR
Debian changelog's date with SOURCE_DATE_EPOCH|${changelog##*  }|Fri, 13 Feb 2009 23:31:30 +0000
END

[ $failed -eq 0 ] && echo "reproducible: every check passed"
exit $failed
