# The stack that the deepest walk takes, 32 levels down, in each mode, as
# STACK.COM measures it on the bed (stack.S): VORN.COM's reserve for its
# stack (VORN_STACK in com.ld) must hold it and 1 KB more, for interrupt
# handlers and resident programs that run on the same stack.  Run with
# STACK.COM in VORN.COM's place; its output is VORN.COM's.

MARGIN=1024

hdd c
hdd d
. "$BED/deepest.sh"

reserve=$((0x$(nm "$(dirname "$com")/stack.elf" |
	awk '$3 == "VORN_STACK" { print $1 }')))
own+=(::/STACK.TXT)

chain d

Q=" --- Are you sure? Y/N"

run "the deepest listing" "d: deep.txt" "" < <(deepest d "")
run "the deepest questions" "d: deep.txt /C" \
	"$(printf 'n%.0s' $(seq 32))" < <(deepest d "$Q ... not deleted")
finishes "the deepest listing, to the NUL device" "d: deep.txt"
run "the deepest removals" "d: deep.txt /D" "" < <(deepest d " ... deleted")

# measured -- each run's figure, within the reserve less the margin
measured() {
	local n runs=0 bad=0
	bed_get STACK.TXT
	while IFS= read -r line; do
		runs=$((runs + 1))
		n=${line#stack: }
		n=${n% bytes$'\r'}
		if [ $((n + MARGIN)) -le $reserve ]; then
			echo "ok   run $runs: $n bytes of stack, $reserve reserved"
		else
			echo "FAIL run $runs: $n bytes of stack leave less than" \
				"$MARGIN of the $reserve reserved"
			bad=1
		fi
	done <"$work/STACK.TXT"
	if [ $runs -ne ${#cases[@]} ]; then
		echo "FAIL $runs figures for ${#cases[@]} runs"
		bad=1
	fi
	return $bad
}
afterwards measured
