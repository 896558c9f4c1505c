# The drives a real DOS has: its LASTDRIVE, and B: only with a second
# diskette drive.  Nothing here sends a key, so a run that touches B: and
# waits for DOS's "Insert diskette for drive B:" never ends, and fails.

floppy a
hdd c
hdd d

files a /JUNK.A
files c /JUNK.C
files d /JUNK.D

run "no drive named: A:, C: and D:, never B:" "junk.*" "" <<END
A:\\JUNK.A
C:\\JUNK.C
D:\\JUNK.D
$CLOSING
END

run "no drive named: no drive past D:" "*.com" "" <<END
$BEDCOMS
$CLOSING
END

# LASTDRIVE names the letters DOS keeps; those without a disk cannot be
# selected, so they are not installed.
run "E:, within LASTDRIVE, is not installed" "e: junk.*" "" <<END
Drive not installed
$USAGE
END

run "nor is Q:" "q: junk.*" "" <<END
Drive not installed
$USAGE
END

run "nor B: with one diskette drive" "b: junk.*" "" <<END
Drive not installed
$USAGE
END

remains a <<END
::/JUNK.A
END
