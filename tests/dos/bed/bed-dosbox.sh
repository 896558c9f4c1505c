# bed-dosbox.sh -- the DOSBox test bed, sourced after common.sh by
# harness.sh and scripts/try-dosbox: DOSBox's own DOS, with the images
# mounted by IMGMOUNT and the work folder mounted as E:, which holds the
# batch, the answers and every output.
#
# DOSBox 0.74 damages a FAT image that it writes to after a removal on
# another image of the same session.  So nothing is written to an image
# but what a case removes, and a start may remove files on one image only
# (bed_changed): the fault can neither fail a case nor hide one.

config=()	# lines for CONFIG.SYS, which this bed refuses
mounts=()	# DOS commands that mount the images

BED_NAME=DOSBox
BED_TOOLS=(dosbox)

# bed_ready -- whether the bed has all it needs beyond its tools
bed_ready() {
	:
}

# bed_floppy L -- mount the diskette image of L:
bed_floppy() {
	mounts+=("imgmount $1 $(basename "$(img "$1")") -t floppy")
}

# bed_hdd L -- a blank 4 MB partitionless FAT disk as drive L:
bed_hdd() {
	mformat -C -T 8192 -h 16 -s 32 -i "$(img "$1")" :: || exit 1
	mounts+=("imgmount $1 $(basename "$(img "$1")") -t hdd -fs fat -size 512,32,16,16")
}

# bed_image L -- the image of L: as mtools takes it
bed_image() {
	img "$1"
}

# bed_tool FILE -- put the program FILE in the work folder, E:, where the
# batch runs
bed_tool() {
	cp "$1" "$work/" || exit 1
}

# bed_console -- refuse a case on the serial line: DOSBox has none here
bed_console() {
	echo "FAIL: a console case needs the FreeDOS bed" >&2
	return 1
}

# bed_answers -- refuse typed answers: DOSBox's DOS asks no questions
bed_answers() {
	echo "FAIL: typed answers need the FreeDOS bed" >&2
	return 1
}

# bed_breaks -- refuse a break: nothing types into DOSBox here
bed_breaks() {
	echo "FAIL: a break needs the FreeDOS bed" >&2
	return 1
}

# bed_boot [LINE...] -- the work folder ready for DOSBox: START.BAT, of
# the mounts, RUN.BAT and then each LINE, and dosbox.conf; dosbox, the
# command that starts it there, from the work folder
bed_boot() {
	local line
	if [ ${#config[@]} -gt 0 ]; then
		echo "FAIL: CONFIG.SYS lines need the FreeDOS bed" >&2
		return 1
	fi
	{
		for line in "${mounts[@]}"; do
			printf '%s\r\n' "$line"
		done
		cat "$work/RUN.BAT"
		for line in "$@"; do
			printf '%s\r\n' "$line"
		done
	} >"$work/START.BAT"
	cat >"$work/dosbox.conf" <<'EOF'
[sdl]
output=surface
[cpu]
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
EOF
	dosbox=(dosbox -conf dosbox.conf -noconsole -c "mount e $work" -c "e:"
		-c "START.BAT")
}

# bed_start -- run the batch in DOSBox, headless, to its end; its status
bed_start() {
	bed_boot exit || return 1
	# A question that never ends would fill the disk: cap files at 16 MB.
	(cd "$work" && ulimit -f 16384 && HOME="$work" SDL_VIDEODRIVER=dummy \
		SDL_AUDIODRIVER=dummy timeout 60 "${dosbox[@]}" >dosbox.log 2>&1)
}

# bed_get NAME -- nothing to fetch: DOS wrote NAME in the work folder
bed_get() {
	:
}

# bed_fs L -- a file holding the file system of L:, for fsck.fat
bed_fs() {
	img "$1"
}

# bed_fsck_own L -- whether the faults that fsck.fat found on L: (its
# report in $work/fsck.log) are all one that DOSBox makes itself: a write
# that a full disk stops at the end of a cluster leaves the file's size
# past its chain, as DOSBox's own ECHO >> does too.  It is passed over
# for the files that fills cases wrote on L:, and for nothing else.
bed_fsck_own() {
	local i out files=
	for i in "${!stops[@]}"; do
		out=${outs[$i]}
		[ "$(echo "${out:0:1}" | tr A-Z a-z)" = "$1" ] || continue
		out=${out:2}
		files="$files ${out//\\//}"
	done
	[ -n "$files" ] || return 1
	awk -v files="$files" '
		BEGIN { n = split(files, f, " "); for (i = 1; i <= n; i++) ok[f[i]] = 1 }
		NR == 1 || /^$/ || /^Leaving filesystem unchanged\.$/ ||
		    / files, [0-9]+\/[0-9]+ clusters$/ { next }
		/^\/[^ ]+$/ { file = $0; next }
		file in ok && /^  File size is [0-9]+ bytes, cluster chain length is [0-9]+ bytes\.$/ &&
		    $4 + 0 > $10 + 0 { size = $10; next }
		file in ok && $0 == "  Truncating file to " size " bytes." {
			own = 1
			next
		}
		{ bad = 1 }
		END { exit bad || !own }' "$work/fsck.log"
}

# bed_changed L... -- fail when files went from more than one image
bed_changed() {
	if [ $# -gt 1 ]; then
		echo "FAIL the table removes files on more than one image ($*):" \
			"DOSBox may damage them"
		return 1
	fi
}
