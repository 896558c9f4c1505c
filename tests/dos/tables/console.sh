# /C on a real console device, COM1 for both input and output, answered
# as a person would: each key goes only once its question has come, so a
# question held back in a buffer never gets its answer and the run fails.
# What comes back must be the questions and verdicts alone: no key echoed.

hdd c
hdd d
files d /JUNK.1 /JUNK.2 /KEEP.TXT

Q=" --- Are you sure? Y/N"

console "a wrong key, Ctrl-C, y; then n" "d: junk.* /C" 'x\003yn' <<END
d:\\JUNK.1${Q}d:\\JUNK.1${Q}d:\\JUNK.1$Q ... deleted
d:\\JUNK.2$Q ... not deleted
$CLOSING
END

remains d <<END
::/JUNK.2
::/KEEP.TXT
END
