#!/usr/bin/env bash
# try-scripts.sh -- scripts/try-freedos or scripts/try-dosbox as a person
# runs them, headless through --run: one VORN command on the sample disk,
# with what it wrote compared byte for byte and its status; a removal
# there that leaves the checkout's sample/disk as it was and the next run
# a fresh copy; no folder left behind; and each refusal, one line on
# standard error with the status 1, before any boot.
#
#   try-scripts.sh BED BUILD
#
# BED is freedos or dosbox; BUILD the build folder (VORN.COM, and the DOS
# programs in dos/).  Skipped (status 77) without the bed's tools or
# files, unless VORN_REQUIRE_DOSBOX=1 or VORN_REQUIRE_TOOLS=1 makes that a
# failure.
set -u
bed=$1
build=$2
. "$(dirname "${BASH_SOURCE[0]}")/../dos/bed/common.sh"
tools=$build/dos
case $bed in
freedos) . "$BED/bed-freedos.sh"; emulator=qemu-system-i386 ;;
dosbox) . "$BED/bed-dosbox.sh"; emulator=dosbox ;;
*) echo "FAIL: no test bed $bed" >&2; exit 1 ;;
esac
needs mformat mcopy timeout "$emulator"
ready

try=$SOURCE/scripts/try-$bed
workdir try-$bed
failed=0
# Every folder that a script makes goes here, which must be empty after.
mkdir "$work/tmp"
export VORN_BUILD=$build

# tried NAME STATUS ARG... -- the script with ARGs must end with STATUS
# and write standard input, in host line ends, as DOS writes it, CR LF
# and all, and nothing on standard error
tried() {
	local name=$1 status=$2 rc
	shift 2
	sed 's/$/\r/' >"$work/want"
	TMPDIR=$work/tmp "$try" "$@" >"$work/got" 2>"$work/err"
	rc=$?
	if [ $rc -eq "$status" ] && cmp -s "$work/want" "$work/got" &&
	    [ ! -s "$work/err" ]; then
		echo "ok   $name"
		return
	fi
	echo "FAIL $name: $(basename "$try") $*: status $rc, not $status"
	echo "  expected:"
	od -An -c "$work/want" | sed 's/^/    /'
	echo "  got:"
	od -An -c "$work/got" | sed 's/^/    /'
	sed 's/^/    stderr: /' "$work/err"
	failed=1
}

# refused NAME ENV LINE ARG... -- the script with ARGs and the
# environment ENV (VAR=VALUE words, or "") must refuse: no output, status
# 1, and one line on standard error that holds LINE
refused() {
	local name=$1 env=$2 line=$3 rc
	shift 3
	# shellcheck disable=SC2086
	env $env TMPDIR="$work/tmp" "$try" "$@" >"$work/got" 2>"$work/err" \
		</dev/null
	rc=$?
	if [ $rc -eq 1 ] && [ ! -s "$work/got" ] &&
	    [ "$(wc -l <"$work/err")" -eq 1 ] &&
	    grep -qF -- "$(basename "$try"): $line" "$work/err"; then
		echo "ok   $name"
		return
	fi
	echo "FAIL $name: status $rc, and on standard error:"
	sed 's/^/    /' "$work/err"
	[ -s "$work/got" ] && sed 's/^/    stdout: /' "$work/got"
	failed=1
}

# sums -- every file below the checkout's sample disk with its sum
sums() {
	(cd "$SOURCE/sample/disk" && find . -type f -exec sha256sum {} + | sort)
}

sums >"$work/before"

tried "a listing of the sample disk" 0 --run 'VORN D: JUNK.*' <<END
D:\\JUNK.TXT
D:\\DOS\\JUNK.BAK
D:\\GAMES\\JUNK.DIR\\JUNK.SAV
$CLOSING
END

tried "a removal on the copy" 0 --run 'vorn d: junk.* /d' <<END
d:\\JUNK.TXT ... deleted
d:\\DOS\\JUNK.BAK ... deleted
d:\\GAMES\\JUNK.DIR\\JUNK.SAV ... deleted
$CLOSING
END

tried "the next run has a fresh copy" 0 --run 'VORN D: *.BAK' <<END
D:\\DOS\\JUNK.BAK
$CLOSING
END

# The build whose processor check always refuses: its status is passed on.
VORN_COM=$build/dos/REFUSE.COM tried "the command's status is the script's" \
	1 --run 'VORN D: JUNK.*' <<END
vorn needs a 386 or later
END

if sums | cmp -s - "$work/before"; then
	echo "ok   the checkout's sample disk is as it was"
else
	echo "FAIL the checkout's sample disk changed:"
	sums | diff "$work/before" - | sed 's/^/    /'
	failed=1
fi

# The refusals come before any disk is made.  A PATH of the tools the
# script needs but the emulator.
mkdir "$work/bin"
for tool in bash dirname basename mktemp realpath tr cat cp rm seq grep \
    tail sha256sum mformat mcopy; do
	ln -s "$(command -v "$tool")" "$work/bin/$tool" || exit 1
done
refused "no emulator" "PATH=$work/bin" \
	"no $emulator: scripts/install-packages try installs it" \
	--run 'VORN D: JUNK.*'
refused "no VORN.COM" "VORN_COM=$work/NONE.COM" \
	"no $work/NONE.COM: build it in $SOURCE with cmake" \
	--run 'VORN D: JUNK.*'
case $bed in
freedos)
	mkdir "$work/empty"
	refused "no FreeDOS files" "VORN_FREEDOS=$work/empty" \
		"no $work/empty/KERNEL.SYS: $BED/freedos.sha256 says where to get it" \
		--run 'VORN D: JUNK.*'
	refused "a session with no window and no terminal" "DISPLAY= WAYLAND_DISPLAY=" \
		"no window and no terminal to show DOS in"
	;;
dosbox)
	refused "a session with no display" "DISPLAY=" \
		"no display for DOSBox's window"
	;;
esac

if [ -z "$(ls -A "$work/tmp")" ]; then
	echo "ok   no folder left behind"
else
	echo "FAIL left behind: $(ls -A "$work/tmp")"
	failed=1
fi

[ $failed -eq 0 ] && echo "$(basename "$try"): every case passed"
exit $failed
