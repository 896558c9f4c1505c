# Listing: paths, order of drives and directories, what is never found.

floppy a
hdd c
hdd d

files a /JUNK.A
dirs c /SUB /JUNK.DIR /HIDDEN /SUB/INNER
files c /JUNK.TXT /KEEP.TXT /junk /SUB/JUNK.C /SUB/INNER/JUNK.1 \
	/JUNK.DIR/JUNK.X /JUNK.DIR/OTHER /HID.JNK /SYS.JNK /RO.JNK \
	/HIDDEN/JUNK.IN
attrib c +h /HID.JNK
attrib c +s /SYS.JNK
attrib c +r /RO.JNK
attrib c +h /HIDDEN
files d /JUNK.D

run "one drive, its tree depth first" "c: junk.*" "" <<END
c:\\JUNK.TXT
c:\\SUB\\JUNK.C
c:\\SUB\\INNER\\JUNK.1
c:\\JUNK.DIR\\JUNK.X
$CLOSING
END

run "upper case kept as typed, /L lists" "C: junk.* /L" "" <<END
C:\\JUNK.TXT
C:\\SUB\\JUNK.C
C:\\SUB\\INNER\\JUNK.1
C:\\JUNK.DIR\\JUNK.X
$CLOSING
END

run "hidden and system entries never found, read-only ones are" \
	"c: *.jnk" "" <<END
c:\\RO.JNK
$CLOSING
END

run "a directory that matches is walked, never listed" "c: junk.dir" "" <<END
$CLOSING
END

run "drives in the order named" "d: c: junk.?" "" <<END
d:\\JUNK.D
c:\\SUB\\JUNK.C
c:\\SUB\\INNER\\JUNK.1
c:\\JUNK.DIR\\JUNK.X
$CLOSING
END

run "a drive named twice is searched twice" "c C: junk.c" "" <<END
c:\\SUB\\JUNK.C
C:\\SUB\\JUNK.C
$CLOSING
END

# The probe finds A:, C:, D:, the mounted folder E: and DOSBox's own Z:;
# no name there matches junk.*.
run "no drive named: every installed drive, floppies first" "junk.*" "" <<END
A:\\JUNK.A
C:\\JUNK.TXT
C:\\SUB\\JUNK.C
C:\\SUB\\INNER\\JUNK.1
C:\\JUNK.DIR\\JUNK.X
D:\\JUNK.D
$CLOSING
END

# The bed's own drives, which the harness says in one place.
run "no drive named: the bed's own drives too" "*.com" "" <<END
$BEDCOMS
$CLOSING
END

run "arguments in double quotes" '"d:" "junk.*"' "" <<END
d:\\JUNK.D
$CLOSING
END

run "a quote ends the argument before it" 'd:"junk.d"' "" <<END
d:\\JUNK.D
$CLOSING
END

run "'*' alone matches names without a dot" "c: *" "" <<END
c:\\JUNK
c:\\JUNK.DIR\\OTHER
$CLOSING
END

run "a search that matches nothing still signs off" "d: nothing.*" "" <<END
$CLOSING
END

finishes "output to NUL" "junk.*"

# Output to a file goes out in blocks of 512 bytes: this is more than one.
many=$(for i in 1 2 3 4 5 6 7 8; do
	printf '%s\n' 'c:\JUNK.TXT' 'c:\SUB\JUNK.C' 'c:\SUB\INNER\JUNK.1' \
		'c:\JUNK.DIR\JUNK.X'
done)
run "output longer than one buffer" "c: c: c: c: c: c: c: c: junk.*" "" <<END
$many
$CLOSING
END
