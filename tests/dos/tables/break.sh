# A break part-way through a removal: Ctrl-C during a /D of 600 matches,
# with its output to a file, ends the run without the closing message; the
# files that are gone are those whose lines say " ... deleted", each line
# whole, and none that is left is said to be gone.  This is with BREAK
# off, as DOS starts; breakon.sh runs it with BREAK=ON.

MATCHES=600

hdd c
hdd d
mkdir "$work/JUNK"
for n in $(seq -w 1 $MATCHES); do
	: >"$work/JUNK/F$n.JNK"
done
: >"$work/JUNK/KEEP.TXT"
mcopy -s -i "$(bed_image d)" "$work/JUNK" :: || exit 1

breaks "Ctrl-C during /D" "d: *.jnk /D"

# recorded -- what the output says is gone is what is gone, part of it
recorded() {
	local out=$work/O$breaks.TXT bad=0 said gone
	bed_get "O$breaks.TXT"
	said=$work/said gone=$work/gone
	tr -d '\r' <"$out" | sed -n 's/^d:\\JUNK\\\(.*\) \.\.\. deleted$/\1/p' |
		sort >"$said"
	if tr -d '\r' <"$out" | grep -v '^d:\\JUNK\\F[0-9]*\.JNK \.\.\. deleted$'; then
		echo "FAIL lines above in the output are no whole removal line"
		bad=1
	fi
	if [ -n "$(tail -c 2 "$out" | tr -d '\r\n')" ]; then
		echo "FAIL the output ends inside a line"
		bad=1
	fi
	comm -23 <(cd "$work/JUNK" && ls | sort) \
		<(mdir -i "$(bed_image d)" -b ::/JUNK 2>/dev/null |
		sed 's|^::/JUNK/||' | sort) >"$gone"
	if ! cmp -s "$said" "$gone"; then
		echo "FAIL the files gone are not those said to be deleted:"
		diff "$said" "$gone" | sed 's/^/    /' | head -20
		bad=1
	fi
	if [ ! -s "$gone" ] || [ "$(wc -l <"$gone")" -ge $MATCHES ]; then
		echo "FAIL the break did not come part-way:" \
			"$(wc -l <"$gone") of $MATCHES gone"
		bad=1
	fi
	[ $bad -eq 0 ] && echo "ok   $(wc -l <"$gone") of $MATCHES gone," \
		"each on a whole line saying so"
	return $bad
}
afterwards recorded
