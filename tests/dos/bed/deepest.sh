# deepest.sh -- what the tables of memory.sh, toolittle.sh, hole.sh and
# stack.sh share, sourced by them and no table of its own: the deepest walk
# that a DOS path holds, and HOLD.COM or HOLE.COM to leave VORN.COM a
# chosen block.

# chain L -- on L:, 32 levels of one-letter folders, 66 characters with
# the drive, each with a DEEP.TXT
chain() {
	local path= n
	for n in $(seq 32); do
		path=$path/L
		dirs "$1" "$path"
		files "$1" "$path/DEEP.TXT"
	done
}

# deepest L SUFFIX -- a walk of L:'s chain: every DEEP.TXT, deepest last,
# each line with SUFFIX, and the closing message
deepest() {
	local path=$1: n
	for n in $(seq 32); do
		path=$path'\L'
		echo "$path\\DEEP.TXT$2"
	done
	echo "$CLOSING"
}

# leave TOOL -- the bed's program TOOL (HOLD or HOLE) where the batch runs
# it, and least, the smallest block in bytes that VORN.COM runs in, from
# its link
leave() {
	tool "$1"
	least=$((0x$(nm "$(dirname "$com")/dos/vorn.elf" |
		awk '$3 == "vorn_needpara" { print $1 }') * 16))
}
