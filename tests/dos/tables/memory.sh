# Little memory, as resident programs leave it: at the need and above it
# VORN.COM works, the deepest walk included (toolittle.sh: below it).
# HOLD.COM stays resident and leaves the next program a chosen block, and
# each HOLD keeps its memory for good, so the cases come with less memory
# each time.

hdd c
hdd d
. "$BED/deepest.sh"
leave HOLD
chain d
files d /KEEP.TXT

Q=" --- Are you sure? Y/N"

run "64 KB: the deepest walk" "d: deep.txt" "" < <(deepest d "")

dos "HOLD $((least + 4096))"
run "4 KB above the need: the deepest walk" "d: deep.txt" "" \
	< <(deepest d "")

dos "HOLD $least"
run "at the need: the deepest walk" "d: deep.txt" "" < <(deepest d "")
run "at the need: the deepest walk asks" "d: deep.txt /C" \
	"$(printf 'n%.0s' $(seq 32))" < <(deepest d "$Q ... not deleted")
run "at the need: the deepest walk removes" "d: deep.txt /D" "" \
	< <(deepest d " ... deleted")

# What is left: the folders and KEEP.TXT.
left() {
	local path= n
	for n in $(seq 32); do
		path=$path/L
		echo "::$path/"
	done
	echo ::/KEEP.TXT
}
remains d < <(left)
