#!/usr/bin/env bash
# fdinst.sh -- the FreeDOS package VORN.ZIP through FreeDOS's own
# installer, FDINST, on the FreeDOS bed: installed from a diskette, run
# from the PATH, refused a second time, removed without a trace, and
# installed and removed again with the package's sources.  FDINST.EXE and
# FDNPKG.CFG come from the bed's folder, as its boot files do, and never
# enter the repository.
#
#   fdinst.sh VORN.ZIP TOOLS
#
# TOOLS is the folder of OFF.COM.  Each step is one boot of the same C:,
# set up as the installer asks (DOSDIR, TEMP, FDNPKG.CFG in %DOSDIR%\BIN);
# after each, FDINST's words, the files on C: and their bytes are compared
# and fsck.fat must find C: clean.  Skipped (status 77) without the bed's
# tools or files, or without VORN.ZIP, unless VORN_REQUIRE_DOSBOX=1 or
# VORN_REQUIRE_TOOLS=1 makes that a failure.
set -u
zip=$1
tools=$2
. "$(dirname "${BASH_SOURCE[0]}")/../dos/bed/common.sh"
. "$BED/bed-freedos.sh"

needs mformat mmd mcopy mdel mdir fsck.fat timeout unzip "${BED_TOOLS[@]}"
ready
[ -f "$zip" ] || skip "no $zip: the dist target makes it"

workdir fdinst
failed=0

# The package on a diskette under its own name, which FDINST takes for
# the package's; C: with the installer, its configuration and TEMP.
diskette a
bed_floppy a
mcopy -i "$(img a)" "$zip" ::/VORN.ZIP || exit 1
bed_hdd c
C=$(bed_image c)
mmd -i "$C" ::/FDOS ::/FDOS/BIN ::/TEMP ::/OUT &&
	mcopy -i "$C" "$freedos/FDINST.EXE" "$freedos/FDNPKG.CFG" ::/FDOS/BIN ||
	exit 1
# bed_start puts a VORN.COM in C:\, which is not on the PATH: the one
# that runs is the one FDINST installs.
if ! unzip -p "$zip" BIN/VORN.COM >"$work/VORN.COM" 2>/dev/null; then
	echo "FAIL: $zip holds no BIN/VORN.COM"
	exit 1
fi

# boot STEP LINES... -- boot C: into a batch of LINES, each one or more
# lines, with the installer's settings; check that it ran to its end and
# left C: clean
boot() {
	local step=$1
	shift
	# The last boot's own files go, for bed_start to put its own.
	mdel -i "$C" ::/VORN.COM ::/OFF.COM ::/CONFIG.SYS ::/AUTOEXEC.BAT \
		::/END.TXT 2>/dev/null
	rm -f "$work/END.TXT"
	own+=(::/END.TXT)
	{
		printf '%s\n' 'SET DOSDIR=C:\FDOS' 'SET TEMP=C:\TEMP' \
			'SET PATH=%DOSDIR%\BIN' "$@" 'echo end> END.TXT'
	} | sed 's/$/\r/' >"$work/RUN.BAT"
	bed_start
	bed_get END.TXT
	if [ ! -f "$work/END.TXT" ]; then
		echo "FAIL $step: FreeDOS did not finish the batch"
		sed 's/^/    /' "$work/qemu.log"
		exit 1
	fi
	if fsck.fat -n "$(bed_fs c)" >"$work/fsck.log" 2>&1; then
		echo "ok   $step: C: is clean to fsck.fat"
	else
		echo "FAIL $step: fsck.fat -n finds faults on C:"
		sed 's/^/    /' "$work/fsck.log"
		failed=1
	fi
}

# fdinst OUT ARGS -- a batch line running FDINST ARGS into C:\OUT\OUT.TXT,
# and one that adds "status not 0" to it when FDINST says it failed
fdinst() {
	printf 'FDINST %s > C:\\OUT\\%s.TXT\n' "$2" "$1"
	printf 'IF ERRORLEVEL 1 ECHO status not 0>> C:\\OUT\\%s.TXT\n' "$1"
}

# said STEP OUT -- C:\OUT\OUT.TXT is standard input, in host line ends
said() {
	local want=$work/$2.want got=$work/$2.TXT
	sed 's/$/\r/' >"$want"
	mcopy -i "$C" "::/OUT/$2.TXT" "$got" 2>/dev/null
	if cmp -s "$want" "$got"; then
		echo "ok   $1"
		return
	fi
	echo "FAIL $1: C:\\OUT\\$2.TXT"
	echo "  expected:"
	sed 's/^/    /' "$want"
	echo "  got:"
	if [ -f "$got" ]; then sed 's/^/    /' "$got"; else echo "    (none)"; fi
	failed=1
}

# holds STEP -- every entry of C: but the bed's own and the outputs is the
# sorted list on standard input
holds() {
	local want=$work/holds.want got=$work/holds.got
	sort >"$want"
	mdir -i "$C" -/ -b -a :: 2>/dev/null | sort | grep -v '^::/OUT/' |
		grep -vxF -f <(printf '%s\n' "${own[@]}") >"$got"
	if cmp -s "$want" "$got"; then
		echo "ok   $1"
		return
	fi
	echo "FAIL $1:"
	diff "$want" "$got" | sed 's/^/    /'
	failed=1
}

# installed STEP MEMBER... -- each member of the package is on C: below
# DOSDIR with the package's bytes, and PACKAGES\VORN.LST lists them all
installed() {
	local step=$1 m lst=$work/VORN.LST
	shift
	for m in "$@"; do
		rm -f "$work/got"
		mcopy -i "$C" "::/FDOS/$m" "$work/got" 2>/dev/null
		if unzip -p "$zip" "$m" | cmp -s - "$work/got"; then
			echo "ok   $step: C:\\FDOS\\${m//\//\\} as in the package"
		else
			echo "FAIL $step: C:\\FDOS\\${m//\//\\} is not the package's"
			failed=1
		fi
	done
	rm -f "$lst"
	mcopy -i "$C" ::/FDOS/PACKAGES/VORN.LST "$lst" 2>/dev/null
	# FDINST lists the files in lower case, the last member first.
	if printf '%s\n' "$@" | tr '/A-Z' '\\a-z' | tac |
	    sed 's/^/C:\\FDOS\\/; s/$/\r/' | cmp -s - "$lst"; then
		echo "ok   $step: C:\\FDOS\\PACKAGES\\VORN.LST lists them"
	else
		echo "FAIL $step: C:\\FDOS\\PACKAGES\\VORN.LST:"
		if [ -f "$lst" ]; then sed 's/^/    /' "$lst"; else echo "    (none)"; fi
		failed=1
	fi
}

# bare -- what C: holds with the installer alone, before the package
bare() {
	cat <<END
::/FDOS/
::/FDOS/BIN/
::/FDOS/BIN/FDINST.EXE
::/FDOS/BIN/FDNPKG.CFG
::/TEMP/
END
}

# package -- what C: holds with the package installed, less its sources
package() {
	bare
	cat <<END
::/FDOS/APPINFO/
::/FDOS/APPINFO/VORN.LSM
::/FDOS/BIN/VORN.COM
::/FDOS/DOC/
::/FDOS/DOC/VORN/
::/FDOS/DOC/VORN/VORN.TXT
::/FDOS/PACKAGES/
::/FDOS/PACKAGES/VORN.LST
END
}

boot "install" "$(fdinst I1 'INSTALL A:\VORN.ZIP')" \
	'A:' 'VORN A: *.* > C:\OUT\R1.TXT' 'C:' \
	"$(fdinst I2 'INSTALL A:\VORN.ZIP')"
said "FDINST installs the package's three files, not its sources" I1 <<END
 doc\\vorn\\vorn.txt -> C:\\FDOS\\doc\\vorn\\
 bin\\vorn.com -> C:\\FDOS\\bin\\
 appinfo\\vorn.lsm -> C:\\FDOS\\appinfo\\
Package vorn installed: 3 files extracted, 0 errors.
END
said "the installed VORN.COM runs from the PATH" R1 <<END
A:\\VORN.ZIP
$CLOSING
END
said "a second install is refused" I2 <<END
Package vorn is already installed! You might want to use the 'update' action.
status not 0
END
installed "install" APPINFO/VORN.LSM BIN/VORN.COM DOC/VORN/VORN.TXT
package | holds "install: the package's files and its list, no more"

boot "remove" "$(fdinst X1 'REMOVE VORN')"
said "FDINST REMOVE VORN removes the three" X1 <<END
removing C:\\FDOS\\doc\\vorn\\vorn.txt
removing C:\\FDOS\\bin\\vorn.com
removing C:\\FDOS\\appinfo\\vorn.lsm
Package VORN has been removed.
END
{ bare; echo ::/FDOS/PACKAGES/; } |
	holds "remove: no file of the package and no VORN.LST left"

# The same installer told to install a package's sources too.
sed 's/^installsources 0/installsources 1/' "$freedos/FDNPKG.CFG" \
	>"$work/FDNPKG.CFG"
if ! grep -q '^installsources 1' "$work/FDNPKG.CFG"; then
	echo "FAIL: FDNPKG.CFG has no line 'installsources 0'"
	exit 1
fi
mdel -i "$C" ::/FDOS/BIN/FDNPKG.CFG &&
	mcopy -i "$C" "$work/FDNPKG.CFG" ::/FDOS/BIN || exit 1

boot "install with sources" "$(fdinst I3 'INSTALL A:\VORN.ZIP')"
said "with installsources 1, FDINST installs SOURCES.ZIP too" I3 <<END
 source\\vorn\\sources.zip -> C:\\FDOS\\source\\vorn\\
 doc\\vorn\\vorn.txt -> C:\\FDOS\\doc\\vorn\\
 bin\\vorn.com -> C:\\FDOS\\bin\\
 appinfo\\vorn.lsm -> C:\\FDOS\\appinfo\\
Package vorn installed: 4 files extracted, 0 errors.
END
installed "install with sources" APPINFO/VORN.LSM BIN/VORN.COM \
	DOC/VORN/VORN.TXT SOURCE/VORN/SOURCES.ZIP
{ package; printf '%s\n' ::/FDOS/SOURCE/ ::/FDOS/SOURCE/VORN/ \
	::/FDOS/SOURCE/VORN/SOURCES.ZIP; } |
	holds "install with sources: SOURCE\\VORN as well"

boot "remove with sources" "$(fdinst X2 'REMOVE VORN')"
said "FDINST REMOVE VORN removes the four" X2 <<END
removing C:\\FDOS\\source\\vorn\\sources.zip
removing C:\\FDOS\\doc\\vorn\\vorn.txt
removing C:\\FDOS\\bin\\vorn.com
removing C:\\FDOS\\appinfo\\vorn.lsm
Package VORN has been removed.
END
{ bare; echo ::/FDOS/PACKAGES/; } |
	holds "remove with sources: nothing of the package left"

[ $failed -eq 0 ] && echo "fdinst.sh on $BED_NAME: every step passed"
exit $failed
