# Paths at the edge of what DOS holds, in folders that DOS's own MD makes.

hdd c

# mds PATH... -- make each folder with MD, parents first
mds() {
	local p
	for p in "$@"; do
		dos "MD $p"
	done
}

# Folder paths of 63, 64, 65 and 66 characters, drive and colon included,
# each with a matching file: the longest that MD makes on FreeDOS, and all
# are walked.  Where the bed's MD goes further (MDPATH, as DOSBox's does),
# a folder of 67 is named and not entered.
deep='C:\DEEP0001\DEEP0002\DEEP0003\DEEP0004\DEEP0005\DEEP0006'
edge=(SIXSIX SEVENSE EIGHTEIG NINEN.INE)
[ $MDPATH -ge 67 ] && edge+=(TENTEN.TEN)
mds 'C:\DEEP0001' 'C:\DEEP0001\DEEP0002' 'C:\DEEP0001\DEEP0002\DEEP0003' \
	'C:\DEEP0001\DEEP0002\DEEP0003\DEEP0004' \
	'C:\DEEP0001\DEEP0002\DEEP0003\DEEP0004\DEEP0005' "$deep"
for d in "${edge[@]}"; do
	mds "$deep\\$d"
	dos "ECHO deep> $deep\\$d\\DEEP.TXT"
done

# The deepest walk: 32 levels of one-letter folders make 66 characters;
# where the bed's MD makes a 33rd, it is named and not entered.
chain=C:
levels=32
[ $MDPATH -ge 68 ] && levels=33
for n in $(seq $levels); do
	chain=$chain'\L'
	mds "$chain"
	[ $n -le 32 ] && dos "ECHO deep> $chain\\DEEP.TXT"
done

dos=${deep#C:}
walked() {
	local d chain=c: n suffix=$1
	for d in SIXSIX SEVENSE EIGHTEIG NINEN.INE; do
		echo "c:$dos\\$d\\DEEP.TXT$suffix"
	done
	[ $MDPATH -ge 67 ] &&
		echo "c:$dos\\TENTEN.TEN ... path too long, not searched"
	for n in $(seq 32); do
		chain=$chain'\L'
		echo "$chain\\DEEP.TXT$suffix"
	done
	[ $MDPATH -ge 68 ] &&
		echo "$chain\\L ... path too long, not searched"
	echo "$CLOSING"
}

run "folders of 63 to 66 characters and 32 levels are walked" \
	"c: deep.txt" "" < <(walked "")

run "removal reaches as deep as the walk" "c: deep.txt /D" "" \
	< <(walked " ... deleted")

# What is left: the folders, and the file in the folder not entered.
left() {
	local p=/DEEP0001 n d
	for n in 2 3 4 5 6; do
		echo "::$p/"
		p=$p/DEEP000$n
	done
	echo "::$p/"
	for d in "${edge[@]}"; do
		echo "::$p/$d/"
	done
	[ $MDPATH -ge 67 ] && echo "::$p/TENTEN.TEN/DEEP.TXT"
	p=
	for n in $(seq $levels); do
		p=$p/L
		echo "::$p/"
	done
}
remains c < <(left)
