# bed-freedos.sh -- the FreeDOS test bed, sourced after common.sh by
# harness.sh, tests/ship/fdinst.sh, bench/dos-walk and scripts/try-freedos:
# the FreeDOS kernel and its shell booted in QEMU, without KVM, from
# images that mtools makes.  C: is the boot disk; it holds the batch (as
# AUTOEXEC.BAT), the answers and every output, and OFF.COM at the batch's
# end turns the machine off.
#
# The boot files come from VORN_FREEDOS, by default the shared folder
# beside the checkout, and must be those of freedos.sha256; they never
# enter the repository.
#
# The caller sets work (the folder of the run, with VORN.COM in it) and
# tools (the folder of OFF.COM), and may set what follows them here.

own=()		# C:'s files that are the bed's, as mdir -/ -b names them
config=()	# lines for CONFIG.SYS
answer=		# the key typed at DOS's own questions, if any
console=	# the case on the serial line, if any
breaks=		# the case that a break ends part-way, if any

BED_NAME=FreeDOS
BED_TOOLS=(qemu-system-i386 socat)
freedos=${VORN_FREEDOS:-$SOURCE/../shared/freedos}
# The files taken from that folder, with their sums and origins.
FREEDOS_SUMS=$BED/freedos.sha256

# A hard disk: 65 cylinders of 16 heads and 63 sectors, one FAT16
# partition from sector 63 to the end, which mtools finds at @@PART.
HDSIZE=$((65 * 16 * 63 * 512))
PART=$((63 * 512))
# The partition entry, active, type 04h, CHS 0/1/1 to 64/15/63, LBA 63
# and 65457 sectors.
PENTRY='\x80\x01\x01\x00\x04\x0f\x3f\x40\x3f\x00\x00\x00\xb1\xff\x00\x00'

BED_SECONDS=60	# a start that takes longer hangs
qdrives=()	# QEMU's -drive arguments
hdds=	# the letters of the hard disks

# bed_ready -- 0 when every file of freedos.sha256 is in the folder with
# its sum, and OFF.COM is there; else BED_MISSING says what is wrong, and
# the status is 1 for a file that the folder lacks, 2 for one that is not
# the file the list names (the tables expect those very files) or for no
# OFF.COM, which the build makes
bed_ready() {
	local sum name got
	while read -r sum name; do
		case $sum in '' | '#'*) continue ;; esac
		if [ ! -f "$freedos/$name" ]; then
			BED_MISSING="no $(realpath -m "$freedos/$name"): $FREEDOS_SUMS says where to get it (or set VORN_FREEDOS=DIR)"
			return 1
		fi
		got=$(sha256sum <"$freedos/$name")
		if [ "${got%% *}" != "$sum" ]; then
			BED_MISSING="$(realpath -m "$freedos/$name") is not the file that $FREEDOS_SUMS names: its sha256 differs"
			return 2
		fi
	done <"$FREEDOS_SUMS"
	if [ ! -f "$tools/OFF.COM" ]; then
		BED_MISSING="no $tools/OFF.COM: cmake --build makes it, with VORN.COM"
		return 2
	fi
}

# bed_floppy L -- attach the diskette image of L: as QEMU's drive A: or B:
bed_floppy() {
	local index
	case $1 in
	a) index=0 ;;
	b) index=1 ;;
	*) echo "FAIL: a diskette is A: or B:" >&2; exit 1 ;;
	esac
	qdrives+=(-drive "file=$(img "$1"),format=raw,if=floppy,index=$index")
}

# bed_hdd L -- a partitioned hard disk as C: (the boot disk) or D:
bed_hdd() {
	local f index
	f=$(img "$1")
	case $1 in
	c) index=0 ;;
	d) index=1 ;;
	*) echo "FAIL: a hard disk is C: or D:" >&2; exit 1 ;;
	esac
	truncate -s $HDSIZE "$f" &&
	printf "$PENTRY" | dd of="$f" bs=1 seek=446 conv=notrunc status=none &&
	printf '\x55\xaa' | dd of="$f" bs=1 seek=510 conv=notrunc status=none &&
	mformat -i "$f@@$PART" -T 65457 -h 16 -s 63 -H 63 :: || exit 1
	hdds+=$1
	qdrives+=(-drive "file=$f,format=raw,if=ide,index=$index")
	if [ "$1" = c ]; then
		bootable "$f"
	fi
}

# bootable IMG -- make the disk boot FreeDOS, as its SYS would
bootable() {
	local bs=$work/BOOT.SEC
	dd if="$freedos/mbr.bin" of="$1" bs=440 count=1 conv=notrunc \
		status=none || exit 1
	# FreeDOS's boot code around the BPB that mformat wrote; the code
	# reads the kernel from the BIOS drive at 24h, the first hard disk.
	dd if="$1" of="$bs" bs=512 skip=63 count=1 status=none &&
	dd if="$freedos/fat16.bin" of="$bs" bs=1 count=3 conv=notrunc \
		status=none &&
	dd if="$freedos/fat16.bin" of="$bs" bs=1 skip=62 seek=62 \
		conv=notrunc status=none &&
	printf '\x80' | dd of="$bs" bs=1 seek=36 conv=notrunc status=none &&
	dd if="$bs" of="$1" bs=512 seek=63 conv=notrunc status=none || exit 1
	# The boot code looks for the kernel in the root; the shell follows.
	mcopy -i "$1@@$PART" "$freedos/KERNEL.SYS" "$freedos/COMMAND.COM" :: ||
		exit 1
	own+=(::/KERNEL.SYS ::/COMMAND.COM)
}

# bed_image L -- the image of L: as mtools takes it
bed_image() {
	case $hdds in
	*$1*) echo "$(img "$1")@@$PART" ;;
	*) img "$1" ;;
	esac
}

# bed_tool FILE -- put the program FILE in C:'s root, where the batch runs
bed_tool() {
	mcopy -i "$(bed_image c)" "$1" :: || exit 1
	own+=("::/$(basename "$1")")
}

# bed_console -- the serial line is there for a console case
bed_console() {
	:
}

# bed_answers -- QEMU's monitor can type at DOS's own questions
bed_answers() {
	:
}

# bed_breaks -- QEMU's monitor can type Ctrl-C when the serial line says
bed_breaks() {
	:
}

# bed_boot [LINE...] -- C: ready to boot into the batch: a CONFIG.SYS of
# the config lines, an AUTOEXEC.BAT of RUN.BAT and then each LINE,
# VORN.COM, OFF.COM and the answer files; qemu, the command that boots
# it, as yet without a display
bed_boot() {
	local c=$(img c) line
	{
		printf 'SWITCHES=/N /F\r\nFILES=20\r\nBUFFERS=20\r\n'
		for line in "${config[@]}"; do
			printf '%s\r\n' "$line"
		done
		printf 'SHELL=C:\\COMMAND.COM C:\\ /E:1024 /P\r\n'
	} >"$work/CONFIG.SYS"
	{
		cat "$work/RUN.BAT"
		for line in "$@"; do
			printf '%s\r\n' "$line"
		done
	} >"$work/AUTOEXEC.BAT"
	mcopy -i "$c@@$PART" "$work/VORN.COM" "$tools/OFF.COM" \
		"$work/CONFIG.SYS" "$work/AUTOEXEC.BAT" :: || return 1
	own+=(::/VORN.COM ::/OFF.COM ::/CONFIG.SYS ::/AUTOEXEC.BAT)
	for line in "$work"/K*.TXT; do
		[ -f "$line" ] || continue
		mcopy -i "$c@@$PART" "$line" :: || return 1
	done
	qemu=(qemu-system-i386 -machine pc -m 16 -net none -no-reboot
		-boot order=c,menu=off
		-device isa-debug-exit,iobase=0xf4,iosize=0x04 "${qdrives[@]}")
}

# bed_start -- boot FreeDOS headless into the batch and wait for OFF.COM,
# which the batch ends with: 0 when it ran, else QEMU's status or
# timeout's
bed_start() {
	local pid rc
	bed_boot OFF.COM || return 1
	qemu+=(-display none)
	[ -n "$answer$breaks" ] &&
		qemu+=(-monitor "unix:$work/MON,server,nowait")
	[ -n "$console$breaks" ] &&
		qemu+=(-serial "unix:$work/SER,server,nowait")
	timeout $BED_SECONDS "${qemu[@]}" >"$work/qemu.log" 2>&1 &
	pid=$!
	[ -n "$answer" ] && typekeys "$pid" &
	[ -n "$breaks" ] && breakin "$pid" &
	[ -n "$console" ] && converse "$console"
	wait "$pid"
	rc=$?
	wait
	# OFF.COM's 0 at the exit port is QEMU's status 1.
	[ $rc -eq 1 ] && return 0
	return $rc
}

# sock PATH -- wait up to 10 s for QEMU to open the socket PATH
sock() {
	local n
	for n in $(seq 100); do
		[ -S "$1" ] && return 0
		sleep 0.1
	done
	echo "FAIL: QEMU opened no $1" >&2
	return 1
}

# typekeys PID -- type the answer key every half second while QEMU runs:
# FreeDOS empties the keyboard buffer before it asks, so the key must come
# after the question, and keys that no question takes do no harm
typekeys() {
	sock "$work/MON" || return
	while kill -0 "$1" 2>/dev/null; do
		echo "sendkey $answer"
		sleep 0.5
	done | socat - "UNIX-CONNECT:$work/MON" >/dev/null 2>&1
}

# breakin PID -- once the batch says on the serial line that the case
# begins, let it run for a second, type Ctrl-C, and then N at every half
# second while QEMU runs: the shell asks whether to end the batch once the
# program has ended, and keys that no question takes do no harm
breakin() {
	local word
	sock "$work/MON" && sock "$work/SER" || return
	read -r -N 2 word < <(socat -u "UNIX-CONNECT:$work/SER" - 2>/dev/null)
	[ "$word" = go ] || return
	sleep 1
	{
		echo "sendkey ctrl-c"
		while kill -0 "$1" 2>/dev/null; do
			sleep 0.5
			echo "sendkey n"
		done
	} | socat - "UNIX-CONNECT:$work/MON" >/dev/null 2>&1
}

# converse I -- case I's dialogue on the serial line: read what comes,
# send the next answer byte only once a question has come, keep the lot
converse() {
	local LC_ALL=C keys c last= n=0 k=0 out=$work/O$1.TXT pid
	keys=$(cat "$work/S$1.TXT")
	: >"$out"
	sock "$work/SER" || return
	coproc SERIAL { socat - "UNIX-CONNECT:$work/SER" 2>/dev/null; }
	pid=$SERIAL_PID
	# A question asked for ever ends at 64 KB; the line ends with QEMU.
	while [ $n -lt 65536 ] &&
	    IFS= read -r -d '' -n 1 -t $BED_SECONDS c <&"${SERIAL[0]}"; do
		printf '%s' "$c" >>"$out"
		n=$((n + 1))
		last=$last$c
		[ ${#last} -gt 3 ] && last=${last:1}
		if [ "$last" = Y/N ] && [ $k -lt ${#keys} ]; then
			printf '%s' "${keys:k:1}" >&"${SERIAL[1]}"
			k=$((k + 1))
		fi
	done
	kill "$pid" 2>/dev/null
}

# bed_get NAME -- copy C:\NAME into the work folder, if DOS made it
bed_get() {
	mcopy -i "$(img c)@@$PART" "::$1" "$work/$1" 2>/dev/null || :
}

# bed_fs L -- a file holding the file system of L:, for fsck.fat, which
# reads no partition table
bed_fs() {
	case $hdds in
	*$1*)
		dd if="$(img "$1")" of="$work/$1.FS" bs=512 skip=63 status=none
		echo "$work/$1.FS"
		;;
	*) img "$1" ;;
	esac
}

# bed_fsck_own L -- no fault that fsck.fat finds is FreeDOS's own
bed_fsck_own() {
	return 1
}

# bed_changed L... -- FreeDOS writes images without fault: any may change
bed_changed() {
	:
}
