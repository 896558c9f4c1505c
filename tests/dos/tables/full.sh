# A full disk behind the output: the first write that DOS cuts short ends
# the run at once, in every mode and before any further removal, with
# status 2 and one line on standard error.  Each removal's line goes out
# at its end, so every file gone but the last has a whole " ... deleted"
# line; the last one's may be torn, and nothing after it is gone.  The
# matches are on the disk of the output, where DOSBox keeps both whole:
# empty files, so that a removal frees no room.

FREE=1536	# three clusters of the diskette
MATCHES=100

floppy a
hdd c
mkdir "$work/JUNKFOLD"
for n in $(seq -w 1 $MATCHES); do
	: >"$work/JUNKFOLD/F$n.JNK"
done
dirs a /JUNKFOLD
# In one call, in the glob's order, which is then the directory's.
mcopy -i "$(bed_image a)" "$work"/JUNKFOLD/* ::/JUNKFOLD || exit 1
# Room for the three outputs, FREE bytes each: a pad for the second and
# the third, which the batch removes before them, and the rest filled.
head -c $FREE /dev/zero >"$work/PAD"
mcopy -i "$(bed_image a)" "$work/PAD" ::/PAD1.DAT || exit 1
mcopy -i "$(bed_image a)" "$work/PAD" ::/PAD2.DAT || exit 1
free=$(mdir -i "$(bed_image a)" :: | sed -n 's/ bytes free$//p' | tr -d ' ')
head -c $((free - FREE)) /dev/zero >"$work/FILL"
mcopy -i "$(bed_image a)" "$work/FILL" ::/FILL.DAT || exit 1

Q=" --- Are you sure? Y/N"

# stream FIRST SUFFIX -- the output of a run over the matches from FIRST
# on, each line with SUFFIX, as DOS writes it, cut where the disk is full
stream() {
	local n
	for n in $(seq "$1" $MATCHES); do
		printf 'a:\\JUNKFOLD\\F%03d.JNK%s\r\n' "$n" "$2"
	done | head -c $FREE
}

fills "a listing stops" "a: *.jnk" "" 'A:\L.TXT' < <(stream 1 "")

# A line of 56 bytes: 27 go whole, and the 28th question is cut short
# when it goes out, before its removal.
dos 'DEL A:\PAD1.DAT'
fills "the questions stop before the next removal" "a: *.jnk /C" \
	"$(printf 'y%.0s' $(seq $MATCHES))" 'A:\C.TXT' \
	< <(stream 1 "$Q ... deleted")

# A line of 34 bytes: 45 go whole, and the 46th file is gone with its
# line torn.
dos 'DEL A:\PAD2.DAT'
fills "the removals stop at the first torn line" "a: *.jnk /D" "" \
	'A:\D.TXT' < <(stream 28 " ... deleted")

# F001 to F027 went at the questions, F028 to F073 without them.
left() {
	local n
	echo ::/FILL.DAT
	echo ::/JUNKFOLD/
	for n in $(seq 74 $MATCHES); do
		printf '::/JUNKFOLD/F%03d.JNK\n' "$n"
	done
}
remains a < <(left)
