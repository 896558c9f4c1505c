# /C: one question per match, answered from a file of keys.

hdd c
dirs c /SUB
files c /JUNK.1 /JUNK.2 /JUNK.3 /JUNK.4 /JUNK.5 /JUNK.6 /JUNK.RO \
	/SUB/JUNK.7
attrib c +r /JUNK.RO

Q=" --- Are you sure? Y/N"

# A 0 byte, as the first of an extended key, is an answer like x; so is
# 03h, Ctrl-C, which 21h/07h hands over without a break.
run "y, Y, n, N, a wrong key, an extended key, Ctrl-C" "c: junk.* /C" \
	'yYnNxn\0Y\003yy' <<END
c:\\JUNK.1$Q ... deleted
c:\\JUNK.2$Q ... deleted
c:\\JUNK.3$Q ... not deleted
c:\\JUNK.4$Q ... not deleted
c:\\JUNK.5${Q}c:\\JUNK.5$Q ... not deleted
c:\\JUNK.6${Q}c:\\JUNK.6$Q ... deleted
c:\\JUNK.RO${Q}c:\\JUNK.RO$Q ... cannot be deleted
c:\\SUB\\JUNK.7$Q ... deleted
$CLOSING
END

run "the input ends after a wrong key: no to the rest" "c: junk.* /C" 'x' <<END
c:\\JUNK.3${Q}c:\\JUNK.3$Q ... not deleted
c:\\JUNK.4$Q ... not deleted
c:\\JUNK.5$Q ... not deleted
c:\\JUNK.RO$Q ... not deleted
$CLOSING
END

run "an empty answer file: no to every question" "c: junk.* /C" '' <<END
c:\\JUNK.3$Q ... not deleted
c:\\JUNK.4$Q ... not deleted
c:\\JUNK.5$Q ... not deleted
c:\\JUNK.RO$Q ... not deleted
$CLOSING
END

run "answers from NUL: no to every question" "c: junk.* /c" NUL <<END
c:\\JUNK.3$Q ... not deleted
c:\\JUNK.4$Q ... not deleted
c:\\JUNK.5$Q ... not deleted
c:\\JUNK.RO$Q ... not deleted
$CLOSING
END

remains c <<END
::/JUNK.3
::/JUNK.4
::/JUNK.5
::/JUNK.RO
::/SUB/
END
