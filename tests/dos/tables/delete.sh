# /D: matches go without a question; what may not go stays.

hdd c
dirs c /SUB /JUNK.DIR /HIDDEN
files c /JUNK.TXT /KEEP.TXT /JUNK.RO /SUB/JUNK.C /JUNK.DIR/JUNK.X \
	/JUNK.HID /JUNK.SYS /HIDDEN/JUNK.IN
attrib c +r /JUNK.RO
attrib c +h /JUNK.HID
attrib c +s /JUNK.SYS
attrib c +h /HIDDEN

run "delete every match, refuse the read-only one" "c: junk.* /D" "" <<END
c:\\JUNK.TXT ... deleted
c:\\JUNK.RO ... cannot be deleted
c:\\SUB\\JUNK.C ... deleted
c:\\JUNK.DIR\\JUNK.X ... deleted
$CLOSING
END

run "a second run meets only what stayed" "C: junk.* /d" "" <<END
C:\\JUNK.RO ... cannot be deleted
$CLOSING
END

# Directories stay, JUNK.DIR too; hidden and system files were never seen.
remains c <<END
::/HIDDEN/
::/HIDDEN/JUNK.IN
::/JUNK.DIR/
::/JUNK.HID
::/JUNK.RO
::/JUNK.SYS
::/KEEP.TXT
::/SUB/
END
