# Drive A: with no diskette, answered A: DOS ends the process at once,
# before the closing message, and what waits in the buffer is lost; a
# removal's line has gone out before then.

hdd c
hdd d
files c /JUNK.C
files d /JUNK.D

answer a

run "A: the process ends at once" "c: a: d: junk.*" "" <<END
END

run "and a run after it" "d: junk.*" "" <<END
d:\\JUNK.D
$CLOSING
END

# On a console device every line goes out at once: C:'s match shows, and
# nothing after the question.
console "A: on the console, the lines before the question only" \
	"c: a: d: junk.*" "" <<END
c:\\JUNK.C
END

# A removal's line goes out at its end: the Abort that comes next cannot
# take it, and no file goes unrecorded.
run "A: after a removal, its line is out" "c: a: d: junk.* /D" "" <<END
c:\\JUNK.C ... deleted
END

remains c <<END
END
remains d <<END
::/JUNK.D
END
