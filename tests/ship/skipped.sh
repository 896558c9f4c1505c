#!/usr/bin/env bash
# skipped.sh -- scripts/skipped names each test that ctest skipped, with
# the reason it gave, in both forms: GoogleTest's and a script's.  A small
# project of its own, configured, built and tested in a scratch folder,
# gives it a real ctest log to read.
#
#   skipped.sh CMAKE CTEST SOURCE-DIR
set -u

cmake=$1
ctest=$2
src=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-skipped-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/p"
cat >"$work/p/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(skips LANGUAGES CXX)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(cases cases.cpp)
target_link_libraries(cases PRIVATE GTest::gtest_main)
gtest_discover_tests(cases)
add_test(NAME script.skips COMMAND sh -c
  "echo 'ok   a first step'; echo 'SKIP: no frob here'; exit 77")
set_tests_properties(script.skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME script.passes COMMAND sh -c "echo 'ok   Skipped: no, ran'")
END
cat >"$work/p/cases.cpp" <<'END'
#include <gtest/gtest.h>
TEST(Case, Passes) { EXPECT_EQ(1, 1); }
TEST(Case, SkipsWithAReason) { GTEST_SKIP() << "no widget here"; }
TEST(Case, SkipsSilently) { GTEST_SKIP(); }
END
if ! { "$cmake" -S "$work/p" -B "$work/b" && "$cmake" --build "$work/b"; } \
    >"$work/build.log" 2>&1; then
	echo "FAIL: the small project does not build"
	sed 's/^/    /' "$work/build.log" | tail -20
	exit 1
fi
"$ctest" --test-dir "$work/b" >"$work/ctest.log" 2>&1
if ! grep -q 'script.skips (Skipped)' "$work/ctest.log" ||
    ! grep -q 'Case.SkipsWithAReason (Skipped)' "$work/ctest.log"; then
	echo "FAIL: ctest did not skip the small project's tests"
	sed 's/^/    /' "$work/ctest.log"
	exit 1
fi

failed=0
got=$("$src/scripts/skipped" "$work/b" | sort)
want='Case.SkipsSilently: (no reason given)
Case.SkipsWithAReason: no widget here
script.skips: no frob here'
if [ "$got" = "$want" ]; then
	echo "ok   each skipped test and its reason, the passed ones left out"
else
	echo "FAIL: scripts/skipped said:"
	printf '%s\n' "$got" | sed 's/^/    /'
	echo "  for:"
	printf '%s\n' "$want" | sed 's/^/    /'
	failed=1
fi

if out=$("$src/scripts/skipped" "$work/p" 2>&1); then
	echo "FAIL: a folder where ctest never ran passes: $out"
	failed=1
else
	echo "ok   a folder where ctest never ran is refused: $out"
fi
exit $failed
