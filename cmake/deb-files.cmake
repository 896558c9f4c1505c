# deb-files -- what Debian asks of the package beyond the program and its
# page: the page compressed, the licence as doc/vorn/copyright and a
# changelog, made in VORN_DEB_WORK and installed below the prefix.
# Included by the package's own install step (cmake/deb.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/release-date.cmake)
find_program(VORN_GZIP gzip)
if(NOT VORN_GZIP)
  message(FATAL_ERROR "deb: gzip is not installed")
endif()

# squeeze -- IN compressed as OUT, with no name or time in its header
function(squeeze in out)
  execute_process(COMMAND ${VORN_GZIP} -9 -n -c ${in} OUTPUT_FILE ${out}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "deb: gzip failed (${status}) on ${in}")
  endif()
endfunction()

set(work ${VORN_DEB_WORK})
file(MAKE_DIRECTORY ${work})
squeeze(${SOURCE_DIR}/man/vorn.1 ${work}/vorn.1.gz)
file(COPY_FILE ${SOURCE_DIR}/LICENSE ${work}/copyright)
string(TIMESTAMP when "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${work}/changelog
"vorn (${VORN_DEB_VERSION}) unstable; urgency=medium

  * vorn ${VORN_DEB_VERSION}, packaged from its source tree, whose git log
    is its history.

 -- ${VORN_DEB_MAINTAINER}  ${when}
")
squeeze(${work}/changelog ${work}/changelog.gz)

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VORN_DEB_MANDIR}/man1"
  TYPE FILE FILES ${work}/vorn.1.gz)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VORN_DEB_DOCDIR}"
  TYPE FILE FILES ${work}/copyright ${work}/changelog.gz)
