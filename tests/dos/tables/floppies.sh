# Two diskette drives: B: is a drive of its own, found and searched.

floppy a
floppy b
hdd c

files a /JUNK.A
dirs b /SUB
files b /JUNK.B /SUB/JUNK.SUB

run "no drive named: A:, B: and C:" "junk.*" "" <<END
A:\\JUNK.A
B:\\JUNK.B
B:\\SUB\\JUNK.SUB
$CLOSING
END

run "B: named" "b: a: junk.*" "" <<END
b:\\JUNK.B
b:\\SUB\\JUNK.SUB
a:\\JUNK.A
$CLOSING
END

run "removal on B:" "b: junk.* /D" "" <<END
b:\\JUNK.B ... deleted
b:\\SUB\\JUNK.SUB ... deleted
$CLOSING
END

remains a <<END
::/JUNK.A
END

remains b <<END
::/SUB/
END
