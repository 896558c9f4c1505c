# skip.sh -- what the DOS tests' scripts share before a bed starts: the
# tools' folders, and the one way to say that a test cannot run here.
# Sourced by harness.sh and fdinst.sh.

# fsck.fat is in /usr/sbin, which a normal user's PATH leaves out.
PATH=$PATH:/usr/sbin:/sbin

SKIP=77

# skip REASON -- end the run as skipped, or as failed when tools are required
skip() {
	if [ "${VORN_REQUIRE_DOSBOX:-}" = 1 ] || [ "${VORN_REQUIRE_TOOLS:-}" = 1 ]; then
		echo "FAIL: $1" >&2
		exit 1
	fi
	echo "SKIP: $1"
	exit $SKIP
}
