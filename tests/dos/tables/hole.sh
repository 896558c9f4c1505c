# Little memory with another program's block right above it: VORN.COM's
# stack must stay inside the block DOS gave, wherever DOS starts it (DOSBox
# at SP = FFFEh, whatever it gave).  HOLE.COM leaves a free block of a
# chosen size below a block of its own that holds a pattern; HOLE.COM run
# again after the deepest walk says whether the pattern is whole.  At the
# need, and at 2048 paragraphs, where FFFEh is 32 KB past the block.

hdd c
hdd d
. "$BED/deepest.sh"
leave HOLE
chain d

Q=" --- Are you sure? Y/N"
WHOLE="HOLE: the block above is as it was"

dos "HOLE $least"
run "at the need: the deepest walk" "d: deep.txt" "" < <(deepest d "")
prints "the block above it is as it was" HOLE <<<"$WHOLE"

dos "HOLE $least"
run "at the need: the deepest walk asks" "d: deep.txt /C" \
	"$(printf 'n%.0s' $(seq 32))" < <(deepest d "$Q ... not deleted")
prints "the block above it is as it was, after the questions" HOLE \
	<<<"$WHOLE"

dos "HOLE 32768"
run "2048 paragraphs: the deepest walk" "d: deep.txt" "" < <(deepest d "")
prints "the block above them is as it was" HOLE <<<"$WHOLE"

dos "HOLE $least"
run "at the need: the deepest walk removes" "d: deep.txt /D" "" \
	< <(deepest d " ... deleted")
prints "the block above it is as it was, after the removals" HOLE \
	<<<"$WHOLE"

# What is left: the folders alone.
left() {
	local path= n
	for n in $(seq 32); do
		path=$path/L
		echo "::$path/"
	done
}
remains d < <(left)
