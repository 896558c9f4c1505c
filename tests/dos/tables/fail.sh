# Drive A: with no diskette: DOS asks its own question, Abort, Ignore,
# Retry or Fail, and F fails the search there; the run goes on with the
# next drive and signs off.

hdd c
hdd d
files c /JUNK.C
files d /JUNK.D

answer f

run "F: the next drive, then the closing message" "junk.*" "" <<END
C:\\JUNK.C
D:\\JUNK.D
$CLOSING
END

run "and a run after it" "d: junk.*" "" <<END
d:\\JUNK.D
$CLOSING
END
