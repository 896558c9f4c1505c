#!/usr/bin/env bash
# harness.sh -- run VORN.COM in DOSBox on FAT images and compare its output
# byte for byte.
#
#   harness.sh VORN.COM CASES.sh
#
# CASES.sh is a table of cases in the words defined below: it makes the
# disks, then names each run with its command line, its answer bytes and
# the output it must give.  Every case of one file shares one DOSBox start,
# in its own temporary folder, so files run side by side under ctest -j.
# Without dosbox or mtools the run is skipped (status 77), unless
# VORN_REQUIRE_DOSBOX=1 makes that a failure.
set -u

SKIP=77
com=$1
table=$2

for tool in dosbox mformat mmd mcopy mattrib mdir timeout; do
	if ! command -v "$tool" >/dev/null 2>&1; then
		if [ "${VORN_REQUIRE_DOSBOX:-}" = 1 ]; then
			echo "FAIL: $tool is missing" >&2
			exit 1
		fi
		echo "SKIP: $tool is missing"
		exit $SKIP
	fi
done
if [ ! -f "$com" ]; then
	echo "FAIL: no $com" >&2
	exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-dos-XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$com" "$work/VORN.COM"

# What the program prints around a search, in host line ends.
USAGE=$'\nUsage: vorn [drives:] FilePattern [/option]\nexample: vorn a: c: junk.* /C'
CLOSING=$'\nvorn 1.0 -- finds files by a wildcard pattern on every drive, from the root down, and lists them or removes them.'

mounts=()	# DOS commands that mount the images
cases=()	# one DOS command line per case
names=()
remains=()	# drive letters whose files are checked after the run
failed=0

# img -- the image file of a drive letter
img() {
	echo "$work/$(echo "$1" | tr a-z A-Z).IMG"
}

# floppy L -- a blank 1.44 MB diskette as drive L:
floppy() {
	mformat -C -f 1440 -i "$(img "$1")" :: || exit 1
	mounts+=("imgmount $1 $(basename "$(img "$1")") -t floppy")
}

# hdd L -- a blank 4 MB partitionless FAT disk as drive L:
hdd() {
	mformat -C -T 8192 -h 16 -s 32 -i "$(img "$1")" :: || exit 1
	mounts+=("imgmount $1 $(basename "$(img "$1")") -t hdd -fs fat -size 512,32,16,16")
}

# dirs L PATH... -- directories on L:, each parent before its children
dirs() {
	local d=$1
	shift
	mmd -i "$(img "$d")" "${@/#/::}" || exit 1
}

# files L PATH... -- files on L: in this order, which is directory order
files() {
	local d=$1 f
	shift
	for f in "$@"; do
		printf '%s\n' "$f" >"$work/data"
		mcopy -i "$(img "$d")" "$work/data" "::$f" || exit 1
	done
}

# attrib L FLAGS PATH -- mattrib flags such as +h +s +r
attrib() {
	mattrib -i "$(img "$1")" $2 "::$3" || exit 1
}

# run NAME ARGS KEYS -- a case: VORN.COM ARGS with the answer bytes KEYS
# (a printf format, each byte one key; NUL for the NUL device) and the
# expected output, in host line ends, on standard input
run() {
	local i=${#cases[@]} input
	if [ "$3" = NUL ]; then
		input=NUL
	else
		printf -- "$3" >"$work/K$i.TXT"
		input=K$i.TXT
	fi
	names+=("$1")
	cases+=("VORN.COM $2 < $input > O$i.TXT")
	# Every line feed is CR LF on DOS; the text ends with one too.
	sed 's/$/\r/' >"$work/W$i.TXT"
}

# finishes NAME ARGS -- a case whose output goes to NUL: it only has to
# end, and the batch goes on behind it
finishes() {
	local i=${#cases[@]}
	names+=("$1")
	cases+=("VORN.COM $2 < NUL > NUL")
	: >"$work/W$i.none"
}

# remains L -- after the run, every entry of L: is the sorted list on stdin
remains() {
	remains+=("$1")
	sort >"$work/R$1.TXT"
}

# shown -- a file's bytes, CR and LF visible
shown() {
	od -An -c "$1" | sed 's/^/    /'
}

. "$table"

{
	for m in "${mounts[@]}"; do
		printf '%s\r\n' "$m"
	done
	for i in "${!cases[@]}"; do
		printf '%s\r\n' "${cases[$i]}"
		# The status is 0 on every path: any other shows in the output.
		[ -f "$work/W$i.none" ] ||
			printf 'if errorlevel 1 echo status not 0>> O%d.TXT\r\n' "$i"
	done
	printf 'echo end> END.TXT\r\nexit\r\n'
} >"$work/RUN.BAT"
cat >"$work/dosbox.conf" <<'EOF'
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
EOF

# A question that never ends would fill the disk: cap files at 16 MB.
(cd "$work" && ulimit -f 16384 && HOME="$work" SDL_VIDEODRIVER=dummy \
	SDL_AUDIODRIVER=dummy timeout 60 dosbox -conf dosbox.conf -noconsole \
	-c "mount e $work" -c "e:" -c "RUN.BAT" >dosbox.log 2>&1)
rc=$?
if [ $rc -ne 0 ] || [ ! -f "$work/END.TXT" ]; then
	echo "FAIL: DOSBox did not finish the batch (status $rc)"
	failed=1
fi

for i in "${!cases[@]}"; do
	name=${names[$i]}
	if [ -f "$work/W$i.none" ]; then
		continue
	fi
	if cmp -s "$work/W$i.TXT" "$work/O$i.TXT"; then
		echo "ok   $name"
		continue
	fi
	echo "FAIL $name: ${cases[$i]}"
	echo "  expected:"
	shown "$work/W$i.TXT"
	echo "  got:"
	if [ -f "$work/O$i.TXT" ]; then shown "$work/O$i.TXT"; else echo "    (no output file)"; fi
	failed=1
done

for d in "${remains[@]}"; do
	mdir -i "$(img "$d")" -/ -b -a :: | sort >"$work/M$d.TXT"
	if cmp -s "$work/R$d.TXT" "$work/M$d.TXT"; then
		echo "ok   what is left on $d:"
		continue
	fi
	echo "FAIL what is left on $d:"
	diff "$work/R$d.TXT" "$work/M$d.TXT" | sed 's/^/    /'
	failed=1
done

[ $failed -eq 0 ] && echo "$(basename "$table"): every case passed"
exit $failed
