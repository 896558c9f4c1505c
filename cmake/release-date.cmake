# release-date -- VORN_EPOCH, the one date of a release, in seconds since
# 1970 UTC: SOURCE_DATE_EPOCH when it is set, else the time of the commit
# checked out in SOURCE_DIR, so that a build on any day gives the same
# bytes.  It is exported as SOURCE_DATE_EPOCH for the tools run after it
# (mtools, CPack), and string(TIMESTAMP) takes it from there too.
# Included by the release scripts, which set SOURCE_DIR.

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(VORN_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(how "SOURCE_DATE_EPOCH")
else()
  find_program(VORN_GIT git)
  if(NOT VORN_GIT)
    message(FATAL_ERROR "release: the date of a release is its commit's, "
      "and git is not installed (or set SOURCE_DATE_EPOCH)")
  endif()
  execute_process(
    COMMAND ${VORN_GIT} log -1 --format=%ct
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE VORN_EPOCH
    RESULT_VARIABLE status
    ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "release: ${SOURCE_DIR} is no git checkout with a "
      "commit, whose date the release takes (or set SOURCE_DATE_EPOCH)")
  endif()
  set(how "the commit's time")
endif()
if(NOT VORN_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "release: ${how} is no count of seconds: ${VORN_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${VORN_EPOCH})
unset(how)
