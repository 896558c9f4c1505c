#!/usr/bin/env bash
# target.sh -- build a target of the build folder for the tests that read
# what it makes, once the tools that it needs are here.  Without one the
# run is skipped (status 77), unless VORN_REQUIRE_TOOLS=1 makes that a
# failure; the tests that read the target's files skip or fail the same way.
#
#   target.sh CMAKE BUILD-DIR TARGET TOOL...
set -u

cmake=$1 build=$2 target=$3
shift 3
. "$(dirname "$0")/need.sh"
need "$@"
exec "$cmake" --build "$build" --target "$target"
