# Too little memory: below what the deepest walk needs, VORN.COM says so
# in one line and ends with status 1 before it touches anything, a
# paragraph short of the need as much as far below it (memory.sh: at the
# need and above it).  HOLD.COM stays resident and leaves the next program
# a chosen block; each HOLD keeps its memory for good.

hdd c
hdd d
. "$BED/deepest.sh"
leave HOLD

dirs d /SUB
files d /JUNK.TXT /SUB/JUNK.TXT /KEEP.TXT

REFUSED="vorn needs 18 KB of memory
status not 0"

dos "HOLD $((least - 16))"
run "a paragraph short of the need: refused, nothing removed" \
	"d: *.* /D" "" <<<"$REFUSED"
run "nor asked about" "d: *.* /C" "yyy" <<<"$REFUSED"
run "nor listed" "d: *.*" "" <<<"$REFUSED"
run "a wrong command line: refused all the same" "d: *.* /X" "" \
	<<<"$REFUSED"

dos "HOLD 8192"
run "8 KB: refused" "d: *.* /D" "" <<<"$REFUSED"

remains d <<END
::/JUNK.TXT
::/KEEP.TXT
::/SUB/
::/SUB/JUNK.TXT
END
