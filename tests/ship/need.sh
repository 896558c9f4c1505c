# need.sh -- sourced by the ship tests' scripts: need TOOL... ends the run
# unless every TOOL is on the PATH, as skipped (status 77), or as failed
# when VORN_REQUIRE_TOOLS=1 says that every tool must be there.

need() {
	local tool
	for tool in "$@"; do
		command -v "$tool" >/dev/null 2>&1 && continue
		if [ "${VORN_REQUIRE_TOOLS:-}" = 1 ]; then
			echo "FAIL: $tool is needed: VORN_REQUIRE_TOOLS=1" >&2
			exit 1
		fi
		echo "SKIP: $tool is not installed"
		exit 77
	done
}
