# try.sh -- what scripts/try-freedos and scripts/try-dosbox share, sourced
# after common.sh and before the bed: their command line, their refusals,
# the build they take VORN.COM from, the sample disk as D:, and the batch
# of one command that --run gives the bed.
#
# The build is VORN_BUILD, by default build/ in the checkout; VORN_COM,
# by default the build's VORN.COM, is the program put on the PATH.

me=${0##*/}
build=${VORN_BUILD:-$SOURCE/build}
com=${VORN_COM:-$build/VORN.COM}
tools=$build/dos
run=		# the command of --run; none for a person's session
OUT=TRY.TXT	# in the current folder of the batch: what it wrote
STATUS=TRY.ST	# there too: its status, once it has ended

# usage -- the command line, on standard error, and status 2
usage() {
	echo "usage: $me [--run COMMAND]" >&2
	exit 2
}

# refuse LINE -- end with LINE on standard error, and status 1
refuse() {
	echo "$me: $1" >&2
	exit 1
}

# try_args ARG... -- take the command line: nothing, or --run COMMAND
try_args() {
	case $# in
	0) ;;
	2) [ "$1" = --run ] && [ -n "$2" ] || usage; run=$2 ;;
	*) usage ;;
	esac
}

# wants TOOL PACKAGE -- refuse without TOOL, which Debian's PACKAGE gives
wants() {
	command -v "$1" >/dev/null 2>&1 ||
		refuse "no $1: scripts/install-packages try installs it ($2)"
}

# built -- refuse without the VORN.COM to try; work gets a copy of it
built() {
	if [ ! -f "$com" ]; then
		refuse "no $com: build it in $SOURCE with cmake -S . -B build && cmake --build build (or set VORN_COM=FILE)"
	fi
	cp "$com" "$work/VORN.COM" || exit 1
}

# sample -- D:, a hard disk of the bed's own kind holding a fresh copy of
# sample/disk, its files in the order of their names
sample() {
	bed_hdd d
	(LC_ALL=C && mcopy -s -i "$(bed_image d)" "$SOURCE"/sample/disk/* ::) ||
		exit 1
}

# greeting PATH END -- RUN.BAT for a person: VORN.COM on the PATH, which
# the batch sets to PATH, a word of what is where and how the session
# ENDs, and D: the current drive
greeting() {
	{
		printf '@ECHO OFF\r\nPATH %s\r\nECHO.\r\n' "$1"
		printf 'ECHO VORN.COM is on the PATH; D: is a copy of the sample disk.\r\n'
		printf 'ECHO Try VORN D: JUNK.* or VORN D: JUNK.* /C; %s ends the session.\r\n' "$2"
		printf 'ECHO.\r\nD:\r\n'
	} >"$work/RUN.BAT"
}

# once PATH -- RUN.BAT for --run: the command, with PATH as the PATH,
# input from NUL and output to OUT, then a line in STATUS for each
# ERRORLEVEL up to LEVELS that holds, the last one its status.  (DOS
# makes a redirection whether its IF holds or not, so each appends; and
# a batch line takes a shell like FreeCOM milliseconds to read, so the
# lines stop at LEVELS.)
LEVELS=16
once() {
	local n
	{
		printf '@ECHO OFF\r\nPATH %s\r\n' "$1"
		printf '%s < NUL > %s\r\n' "$run" "$OUT"
		printf 'ECHO 0 > %s\r\n' "$STATUS"
		for n in $(seq $LEVELS); do
			printf 'IF ERRORLEVEL %d ECHO %d >> %s\r\n' "$n" "$n" "$STATUS"
		done
	} >"$work/RUN.BAT"
}

# wrote RC -- after a --run start that ended with RC: what the command
# wrote, as it wrote it, on standard output, and its status as ours
# (LEVELS for any as high or higher); refuse when the batch did not
# reach its end
wrote() {
	local st
	bed_get "$OUT"
	bed_get "$STATUS"
	if [ ! -f "$work/$STATUS" ]; then
		[ "$1" -eq 124 ] && refuse "$BED_NAME did not end the command within its time"
		refuse "$BED_NAME did not end the command (status $1)"
	fi
	[ -f "$work/$OUT" ] && cat "$work/$OUT"
	st=$(tr -dc '0-9\n' <"$work/$STATUS" | grep . | tail -n 1)
	exit "${st:-1}"
}
