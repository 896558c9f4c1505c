# Little memory, as resident programs leave it: at the need and above it
# VORN.COM works, the deepest walk included (toolittle.sh: below it).
# HOLD.COM stays resident and leaves the next program a chosen block, and
# each HOLD keeps its memory for good, so the cases come with less memory
# each time.

hdd c
hdd d
mcopy -i "$(bed_image c)" "$tools/HOLD.COM" :: || exit 1
own+=(::/HOLD.COM)

# The least block that VORN.COM runs in, in bytes, from its link.
least=$((0x$(nm "$(dirname "$com")/dos/vorn.elf" |
	awk '$3 == "vorn_needpara" { print $1 }') * 16))

# The deepest walk: 32 levels of one-letter folders, 66 characters.
chain=
for n in $(seq 32); do
	chain=$chain/L
	dirs d "$chain"
	files d "$chain/DEEP.TXT"
done
files d /KEEP.TXT

# deepest SUFFIX -- every DEEP.TXT, deepest last, each line with SUFFIX
deepest() {
	local chain=d: n
	for n in $(seq 32); do
		chain=$chain'\L'
		echo "$chain\\DEEP.TXT$1"
	done
	echo "$CLOSING"
}
Q=" --- Are you sure? Y/N"

run "64 KB: the deepest walk" "d: deep.txt" "" < <(deepest "")

dos "HOLD $((least + 4096))"
run "4 KB above the need: the deepest walk" "d: deep.txt" "" \
	< <(deepest "")

dos "HOLD $least"
run "at the need: the deepest walk" "d: deep.txt" "" < <(deepest "")
run "at the need: the deepest walk asks" "d: deep.txt /C" \
	"$(printf 'n%.0s' $(seq 32))" < <(deepest "$Q ... not deleted")
run "at the need: the deepest walk removes" "d: deep.txt /D" "" \
	< <(deepest " ... deleted")

# What is left: the folders and KEEP.TXT.
left() {
	local chain= n
	for n in $(seq 32); do
		chain=$chain/L
		echo "::$chain/"
	done
	echo ::/KEEP.TXT
}
remains d < <(left)
