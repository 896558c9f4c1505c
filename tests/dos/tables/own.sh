# The output's own file among the matches.  DOS lets 21h/41h remove a
# file that the shell holds open for the output, and FreeDOS writes its
# entry back when the shell closes it, so it would be said to be gone and
# stay.  VORN.COM keeps it, its line says so, and the log in it is whole;
# every other match goes as asked.  The comparison is of the drive and
# the 8.3 name, as DOS's entry for the open file holds them, so a file of
# the same name in another folder of that drive is kept too.

hdd c
hdd d
dirs d /SUB
files d /A.TXT /KEEP.DAT /OLD.LOG /SUB/B.TXT /SUB/OUT.TXT /SUB/SAME.DAT

Q=" --- Are you sure? Y/N"

runto "/D keeps its own output" "d: *.txt /D" "" 'D:\OUT.TXT' <<END
d:\\A.TXT ... deleted
d:\\OUT.TXT ... cannot be deleted
d:\\SUB\\B.TXT ... deleted
d:\\SUB\\OUT.TXT ... cannot be deleted
$CLOSING
END

# The shell makes VORN.LOG in the entry that A.TXT left, before OLD.LOG.
runto "and so does /C" "D: *.log /C" "yy" 'D:\VORN.LOG' <<END
D:\\VORN.LOG$Q ... cannot be deleted
D:\\OLD.LOG$Q ... deleted
$CLOSING
END

# With the output on another drive, nothing of its name is kept.
runto "the output's name, on another drive" "d: same.dat /D" "" \
	'C:\SAME.DAT' <<END
d:\\SUB\\SAME.DAT ... deleted
$CLOSING
END

remains d <<END
::/KEEP.DAT
::/SUB/
::/SUB/OUT.TXT
END
