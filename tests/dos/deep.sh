# Paths at the edge of what DOS holds.

hdd c

# A tree deeper than a DOS path holds: a directory's path may have 63
# bytes, drive and colon included; one of 64 is named and not entered.
deep=/DEEP0001/DEEP0002/DEEP0003/DEEP0004/DEEP0005/DEEP0006
dirs c /DEEP0001 /DEEP0001/DEEP0002 /DEEP0001/DEEP0002/DEEP0003 \
	/DEEP0001/DEEP0002/DEEP0003/DEEP0004 \
	/DEEP0001/DEEP0002/DEEP0003/DEEP0004/DEEP0005 \
	$deep $deep/SIXSIX $deep/SEVENSE
files c $deep/DEEP.TXT $deep/SIXSIX/DEEP.TXT $deep/SEVENSE/DEEP.TXT
dos=${deep//\//\\}

run "a path of 63 bytes is walked, one of 64 is not" "c: deep.txt" "" <<END
c:$dos\\DEEP.TXT
c:$dos\\SIXSIX\\DEEP.TXT
c:$dos\\SEVENSE ... path too long, not searched
$CLOSING
END

run "removal reaches as deep as the walk" "c: deep.txt /D" "" <<END
c:$dos\\DEEP.TXT ... deleted
c:$dos\\SIXSIX\\DEEP.TXT ... deleted
c:$dos\\SEVENSE ... path too long, not searched
$CLOSING
END

remains c <<END
::/DEEP0001/
::/DEEP0001/DEEP0002/
::/DEEP0001/DEEP0002/DEEP0003/
::/DEEP0001/DEEP0002/DEEP0003/DEEP0004/
::/DEEP0001/DEEP0002/DEEP0003/DEEP0004/DEEP0005/
::$deep/
::$deep/SIXSIX/
::$deep/SEVENSE/
::$deep/SEVENSE/DEEP.TXT
END
