#!/usr/bin/env bash
# harness.sh -- run VORN.COM on a DOS test bed, on FAT images, and compare
# its output byte for byte.
#
#   harness.sh BED VORN.COM TOOLS CASES.sh
#
# BED is dosbox (DOSBox's own emulated DOS, bed-dosbox.sh) or freedos (the
# FreeDOS kernel booted in QEMU, bed-freedos.sh); TOOLS is the folder that
# holds the beds' own programs (OFF.COM).  CASES.sh is a table of cases
# (tables/) in the words defined below: it makes the disks, then names
# each run with its command line, its answer bytes and the output it must
# give.  Every case
# of one file shares one start of the bed, in its own temporary folder, so
# files run side by side under ctest -j.  After the start every image is
# listed and checked with fsck.fat.  Without the bed's tools the run is
# skipped (status 77), unless VORN_REQUIRE_DOSBOX=1 or VORN_REQUIRE_TOOLS=1
# makes that a failure.
set -u
bed=$1
com=$2
tools=$3
table=$4
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

case $bed in
dosbox|freedos) . "$BED/bed-$bed.sh" ;;
*) echo "FAIL: no test bed $bed" >&2; exit 1 ;;
esac

needs mformat mmd mcopy mattrib mdir fsck.fat timeout "${BED_TOOLS[@]}"
ready
if [ ! -f "$com" ]; then
	echo "FAIL: no $com" >&2
	exit 1
fi

workdir "$bed"
cp "$com" "$work/VORN.COM"

# Where the beds rightly differ, in this one place.  A search without
# drive arguments takes every drive that DOS lets a program select, the
# bed's own among them.  DOSBox's are the work folder, mounted as E:, and
# its own Z:, both drives of its DOS.  FreeDOS stops at its LASTDRIVE, E:,
# which names no disk and cannot be selected, so it adds none: its own
# files are on C:.  BEDCOMS is what a search for *.COM finds of them; the
# tables' disks hold no .COM.  MDPATH is the longest folder path, drive
# included, that the bed's own MD makes.
case $bed in
dosbox)
	MDPATH=69
	BEDCOMS='E:\VORN.COM
Z:\COMMAND.COM
Z:\KEYB.COM
Z:\IMGMOUNT.COM
Z:\BOOT.COM
Z:\INTRO.COM
Z:\RESCAN.COM
Z:\LOADFIX.COM
Z:\MEM.COM
Z:\MOUNT.COM
Z:\MIXER.COM
Z:\CONFIG.COM'
	;;
freedos)
	MDPATH=66
	BEDCOMS='C:\COMMAND.COM
C:\VORN.COM
C:\OFF.COM'
	;;
esac

drives=()	# drive letters with an image, in the order made
cases=()	# one DOS command line per case
names=()
remains=()	# drive letters whose files are checked after the run
own=()		# the harness's files on the images, as mdir -/ -b names them
config=()	# lines for CONFIG.SYS, on a bed that reads one
afterwards=()	# checks of a table's own, once the bed has ended
answer=	# the key typed at DOS's own questions, if any
console=	# the case that runs on the serial line, if any
breaks=		# the case that a break ends part-way, if any
outs=()		# by case: the file on an image that its output goes to
stops=()	# the cases that a write fault must stop, by case
failed=0

# floppy L -- a blank 1.44 MB diskette as drive L:
floppy() {
	diskette "$1"
	bed_floppy "$1"
	drives+=("$1")
}

# hdd L -- a blank hard disk as drive L:, of the bed's own kind
hdd() {
	bed_hdd "$1"
	drives+=("$1")
}

# dirs L PATH... -- directories on L:, each parent before its children
dirs() {
	local d=$1
	shift
	mmd -i "$(bed_image "$d")" "${@/#/::}" || exit 1
}

# files L PATH... -- files on L: in this order, which is directory order
files() {
	local d=$1 f
	shift
	for f in "$@"; do
		printf '%s\n' "$f" >"$work/data"
		mcopy -i "$(bed_image "$d")" "$work/data" "::$f" || exit 1
	done
}

# attrib L FLAGS PATH -- mattrib flags such as +h +s +r
attrib() {
	mattrib -i "$(bed_image "$1")" $2 "::$3" || exit 1
}

# expect I -- the expected output of case I, from standard input
expect() {
	# Every line feed is CR LF on DOS; the text ends with one too.
	sed 's/$/\r/' >"$work/W$1.TXT"
	own+=("::/O$1.TXT")
}

# keys I KEYS -- input, the input of case I: a file of the answer bytes
# KEYS (a printf format, each byte one key), or NUL for the NUL device
keys() {
	input=NUL
	if [ "$2" != NUL ]; then
		printf -- "$2" >"$work/K$1.TXT"
		input=K$1.TXT
		own+=("::/$input")
	fi
}

# outto I OUT -- the output of case I goes to OUT, a file on an image
# (such as D:\LOG.TXT), and is taken from there after the run
outto() {
	local path=${2:3}
	outs[$1]=$2
	own+=("::/${path//\\//}")
}

# run NAME ARGS KEYS -- a case: VORN.COM ARGS with the answer bytes KEYS
# (see keys) and the expected output, in host line ends, on standard input
run() {
	local i=${#cases[@]} input
	keys "$i" "$3"
	names+=("$1")
	cases+=("VORN.COM $2 < $input > O$i.TXT")
	expect "$i"
}

# runto NAME ARGS KEYS OUT -- a case like run whose output goes to OUT, a
# file on an image (such as D:\LOG.TXT), where the search may meet it
runto() {
	local i=${#cases[@]} input
	keys "$i" "$3"
	names+=("$1")
	cases+=("VORN.COM $2 < $input > $4")
	outto "$i" "$4"
	sed 's/$/\r/' >"$work/W$i.OUT"
}

# prints NAME COMMAND -- a case of another program, such as a bed's own
# (tool): the output of the DOS command line COMMAND, with input from NUL,
# is compared with standard input, in host line ends
prints() {
	local i=${#cases[@]}
	names+=("$1")
	cases+=("$2 < NUL > O$i.TXT")
	expect "$i"
}

# fills NAME ARGS KEYS OUT -- a case like runto whose output fills the
# disk of OUT before the run ends: OUT must then hold the bytes on
# standard input, as DOS keeps them, CR LF and all.  The run must end with
# status 2 and its write fault's line on standard error, which ERRTO.COM
# puts in the case's own file, and which the batch follows there with a
# line for each ERRORLEVEL up to 3 that holds.
fills() {
	local i=${#cases[@]} input
	[ ${#stops[@]} -gt 0 ] || tool ERRTO
	keys "$i" "$3"
	names+=("$1")
	cases+=("ERRTO.COM O$i.TXT VORN.COM $2 < $input > $4")
	outto "$i" "$4"
	stops[$i]=1
	cat >"$work/W$i.OUT"
	printf '%s\n' "$WRITEFAILED" "status 1 or more" "status 2 or more" |
		expect "$i"
}

# finishes NAME ARGS -- a case whose output goes to NUL: it only has to
# end, and the batch goes on behind it
finishes() {
	local i=${#cases[@]}
	names+=("$1")
	cases+=("VORN.COM $2 < NUL > NUL")
	: >"$work/W$i.none"
}

# dos LINE -- a line of DOS's own, run as it stands in its place among the
# cases: what only DOS can make, such as folders made by its own MD
dos() {
	local i=${#cases[@]}
	names+=("$1")
	cases+=("$1")
	: >"$work/W$i.none"
}

# serialfree -- fail the table unless the one serial line is still free:
# a console case and a break case each take it
serialfree() {
	if [ -n "$console" ] || [ -n "$breaks" ]; then
		echo "FAIL: one serial line: one break or console case" >&2
		exit 1
	fi
}

# console NAME ARGS KEYS -- a case on the serial line, a console device for
# both input and output: each byte of KEYS is sent only once a question
# has arrived; all that comes back is compared with standard input
console() {
	local i=${#cases[@]}
	bed_console || exit 1
	serialfree
	console=$i
	printf -- "$3" >"$work/S$i.TXT"
	names+=("$1")
	cases+=("VORN.COM $2 > COM1 < COM1")
	expect "$i"
}

# breaks NAME ARGS -- a case that a break ends part-way: the batch says on
# the serial line that it begins, and once it has run a while Ctrl-C is
# typed, then N at every half second, for the shell's question whether to
# end the batch.  What it writes, to O<i>.TXT, is the table's to check
# (afterwards).
breaks() {
	local i=${#cases[@]}
	bed_breaks || exit 1
	serialfree
	breaks=$i
	names+=("$1")
	cases+=("VORN.COM $2 < NUL > O$i.TXT")
	: >"$work/W$i.none"
	own+=("::/O$i.TXT")
}

# tool NAME -- the bed's own program NAME.COM (TOOLS), where the batch
# runs it
tool() {
	bed_tool "$tools/$1.COM"
}

# config LINE -- a line for CONFIG.SYS, on a bed that boots from one
config() {
	config+=("$1")
}

# answer KEY -- type KEY, as QEMU's sendkey names it, at every question
# that DOS itself asks during the start
answer() {
	bed_answers || exit 1
	answer=$1
}

# remains L -- after the run, every entry of L: is the sorted list on stdin
remains() {
	remains+=("$1")
	sort >"$work/R$1.TXT"
}

# afterwards FUNC -- a check of the table's own: FUNC runs once the bed
# has ended and the outputs are compared, and its failure fails the table
afterwards() {
	afterwards+=("$1")
}

# listing L -- every entry of L: but the harness's own, sorted (mdir
# calls an empty disk an error; lists tells real ones)
listing() {
	mdir -i "$(bed_image "$1")" -/ -b -a :: 2>/dev/null | sort |
		grep -vxF -f <(printf '%s\n' "${own[@]}") || :
}

# batch -- the cases as DOS batch lines, each followed by its status check
batch() {
	local i n
	for i in "${!cases[@]}"; do
		[ "$i" = "$breaks" ] && printf 'echo go> COM1\r\n'
		printf '%s\r\n' "${cases[$i]}"
		# On a 386 the status is 0 on every path: any other shows in the output.
		if [ "$i" = "$console" ]; then
			printf 'if errorlevel 1 echo status not 0> COM1\r\n'
		elif [ -n "${stops[$i]:-}" ]; then
			for n in 1 2 3; do
				printf 'if errorlevel %d echo status %d or more>> O%d.TXT\r\n' \
					$n $n "$i"
			done
		elif [ -n "${outs[$i]:-}" ]; then
			printf 'if errorlevel 1 echo status not 0>> %s\r\n' "${outs[$i]}"
		elif [ ! -f "$work/W$i.none" ]; then
			printf 'if errorlevel 1 echo status not 0>> O%d.TXT\r\n' "$i"
		fi
	done
	printf 'echo end> END.TXT\r\n'
	own+=("::/END.TXT")
}

# shown -- a file's bytes, CR and LF visible
shown() {
	od -An -c "$1" | sed 's/^/    /'
}

# lists L -- whether mtools reads every directory of L: without a fault
lists() {
	local log=$work/mdir.log
	mdir -i "$(bed_image "$1")" -a :: >"$log" 2>&1 || return 1
	grep -q '^No files' "$log" && return 0
	mdir -i "$(bed_image "$1")" -/ -a :: >"$log" 2>&1 &&
		! grep -q -i error "$log"
}

. "$table"

for d in "${drives[@]}"; do
	listing "$d" >"$work/B$d.TXT"
done
batch >"$work/RUN.BAT"
bed_start
rc=$?
bed_get END.TXT
if [ $rc -ne 0 ] || [ ! -f "$work/END.TXT" ]; then
	if [ $rc -eq 124 ]; then
		echo "FAIL: $BED_NAME did not finish the batch: timed out"
	else
		echo "FAIL: $BED_NAME did not finish the batch (status $rc)"
	fi
	failed=1
fi

for i in "${!cases[@]}"; do
	name=${names[$i]}
	if [ -f "$work/W$i.none" ]; then
		continue
	fi
	[ "$i" = "$console" ] || bed_get "O$i.TXT"
	bad=0
	if [ -n "${outs[$i]:-}" ]; then
		out=${outs[$i]}
		drive=$(echo "${out:0:1}" | tr A-Z a-z)
		out=${out:3}
		mcopy -n -i "$(bed_image "$drive")" "::/${out//\\//}" \
			"$work/O$i.OUT" 2>/dev/null || :
		if ! cmp -s "$work/W$i.OUT" "$work/O$i.OUT"; then
			echo "FAIL $name: ${cases[$i]}: what ${outs[$i]} holds"
			echo "  expected:"
			shown "$work/W$i.OUT"
			echo "  got:"
			if [ -f "$work/O$i.OUT" ]; then shown "$work/O$i.OUT"; else echo "    (no such file)"; fi
			bad=1
		fi
	fi
	if [ -f "$work/W$i.TXT" ] && ! cmp -s "$work/W$i.TXT" "$work/O$i.TXT"; then
		echo "FAIL $name: ${cases[$i]}"
		echo "  expected:"
		shown "$work/W$i.TXT"
		echo "  got:"
		if [ -f "$work/O$i.TXT" ]; then shown "$work/O$i.TXT"; else echo "    (no output file)"; fi
		bad=1
	fi
	if [ $bad -eq 0 ]; then echo "ok   $name"; else failed=1; fi
done

# Each image must still read as a whole file system, whatever the cases
# did to it.
changed=()
for d in "${drives[@]}"; do
	if ! lists "$d"; then
		echo "FAIL image of $d: does not list"
		sed 's/^/    /' "$work/mdir.log"
		failed=1
	elif fsck.fat -n "$(bed_fs "$d")" >"$work/fsck.log" 2>&1; then
		echo "ok   image of $d: lists, and fsck.fat finds it clean"
	elif bed_fsck_own "$d"; then
		echo "ok   image of $d: lists, and fsck.fat finds only $BED_NAME's own fault:"
		sed 's/^/    /' "$work/fsck.log"
	else
		echo "FAIL image of $d: fsck.fat -n finds faults"
		sed 's/^/    /' "$work/fsck.log"
		failed=1
	fi
	listing "$d" | cmp -s - "$work/B$d.TXT" || changed+=("$d")
done
bed_changed "${changed[@]}" || failed=1

for d in "${remains[@]}"; do
	listing "$d" >"$work/M$d.TXT"
	if cmp -s "$work/R$d.TXT" "$work/M$d.TXT"; then
		echo "ok   what is left on $d:"
		continue
	fi
	echo "FAIL what is left on $d:"
	diff "$work/R$d.TXT" "$work/M$d.TXT" | sed 's/^/    /'
	failed=1
done

for check in "${afterwards[@]}"; do
	"$check" || failed=1
done

[ $failed -eq 0 ] && echo "$(basename "$table") on $BED_NAME: every case passed"
exit $failed
