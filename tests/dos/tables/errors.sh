# The command line: the usage text and every message, before any search.

hdd c
files c /JUNK.TXT

run "no argument: the usage alone" "" "" <<END
$USAGE
END

run "nothing but an option: the usage alone" "/C" "" <<END
$USAGE
END

run "an unknown option" "junk.* /X" "" <<END
Incorrect option
$USAGE
END

run "an option longer than two bytes" "junk.* /CD" "" <<END
Incorrect option
$USAGE
END

run "a slash alone" "junk.* /" "" <<END
Incorrect option
$USAGE
END

run "an option before the pattern" "/D junk.*" "" <<END
Too many options
$USAGE
END

run "two options" "junk.* /D /C" "" <<END
Too many options
$USAGE
END

run "a drive argument too long" 'c:\ junk.* /D' "" <<END
Drive specified incorrect
$USAGE
END

run "two bytes without a colon" "cx junk.* /D" "" <<END
Drive specified incorrect
$USAGE
END

run "a drive that is not there" "q: junk.* /D" "" <<END
Drive not installed
$USAGE
END

run "B: with one diskette drive in the equipment word" "b: junk.*" "" <<END
Drive not installed
$USAGE
END

run "the first faulty drive decides" "c: q: cx junk.* /D" "" <<END
Drive not installed
$USAGE
END

run "more drives than there are letters" \
	"c c c c c c c c c c c c c c c c c c c c c c c c c c c junk.* /D" "" <<END
Too many drives
$USAGE
END

remains c <<END
::/JUNK.TXT
END
