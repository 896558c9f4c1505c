# common.sh -- what every script that starts a DOS bed shares, sourced
# before anything else: where the files are, the one way to say that a
# test cannot run here, the work folder and its images, and what VORN.COM
# prints around a search.  Sourced by harness.sh, tests/ship/fdinst.sh,
# tests/ship/try-scripts.sh, bench/dos-walk, scripts/try-freedos and
# scripts/try-dosbox.
#
# A script finds this file from its own place, ${BASH_SOURCE[0]}; from
# then on it names every file from BED (this folder: the harness, the
# beds, their helpers), TABLES (the tables of cases) or SOURCE (the
# checkout), which are found here the same way.

BED=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TABLES=$(cd "$BED/../tables" && pwd)
SOURCE=$(cd "$BED/../../.." && pwd)

# fsck.fat is in /usr/sbin, which a normal user's PATH leaves out.
PATH=$PATH:/usr/sbin:/sbin
# The beds' hard disks have a geometry that mtools would question.
export MTOOLS_SKIP_CHECK=1

SKIP=77

# skip REASON -- end the run as skipped, or as failed when tools are required
skip() {
	if [ "${VORN_REQUIRE_DOSBOX:-}" = 1 ] || [ "${VORN_REQUIRE_TOOLS:-}" = 1 ]; then
		echo "FAIL: $1" >&2
		exit 1
	fi
	echo "SKIP: $1"
	exit $SKIP
}

# needs TOOL... -- skip the run unless every TOOL is on the PATH
needs() {
	local tool
	for tool in "$@"; do
		command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
	done
}

# ready -- skip the run without a file that the bed needs beyond its
# tools, and fail it when one is there but not the one it needs
ready() {
	local rc=0
	bed_ready || rc=$?
	case $rc in
	0) ;;
	1) skip "$BED_MISSING" ;;
	*) echo "FAIL: $BED_MISSING" >&2; exit 1 ;;
	esac
}

# workdir NAME -- work, a fresh folder for this run, removed when it ends
workdir() {
	work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-$1-XXXXXX") || exit 1
	trap "rm -rf $(printf %q "$work")" EXIT
}

# img L -- the image file of drive L: in the work folder
img() {
	echo "$work/$(echo "$1" | tr a-z A-Z).IMG"
}

# diskette L -- a blank 1.44 MB diskette image of L:
diskette() {
	mformat -C -f 1440 -i "$(img "$1")" :: || exit 1
}

# What the program prints around a search, in host line ends, and on
# standard error when a write of its output fails.
WRITEFAILED='vorn: standard output: write failed, run stopped'
USAGE=$'\nUsage: vorn [drives:] FilePattern [/option]\nexample: vorn a: c: junk.* /C'
CLOSING=$'\nvorn 1.0 -- finds files by a wildcard pattern on every drive, from the root down, and lists them or removes them.'
