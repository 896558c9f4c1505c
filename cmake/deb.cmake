# deb -- a Debian package of the host build, made by CPack's DEB
# generator: `cmake --build build --target package` writes
# build/vorn_VERSION_ARCH.deb.  It holds the stripped program, its manual
# page and the licence, with what Debian asks of a package around them.
# Its one date is the release's (cmake/release-date.cmake), which the
# package's files and its changelog carry.

set(VORN_DEB_MAINTAINER "the vorn developers <vorn@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

# What Debian asks for beyond `cmake --install`: the page compressed, the
# licence as doc/vorn/copyright and a changelog.  Only the package installs
# them, at its own install step, where the release's date is known.
install(CODE "
  set(SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
  set(VORN_DEB_WORK \"${CMAKE_BINARY_DIR}/deb\")
  set(VORN_DEB_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(VORN_DEB_DOCDIR \"${CMAKE_INSTALL_DATAROOTDIR}/doc/vorn\")
  set(VORN_DEB_VERSION \"${PROJECT_VERSION}\")
  set(VORN_DEB_MAINTAINER \"${VORN_DEB_MAINTAINER}\")
  include(\"${CMAKE_SOURCE_DIR}/cmake/deb-files.cmake\")"
  COMPONENT debian EXCLUDE_FROM_ALL)

# What the package is made with, beyond CMake and binutils; its tests look
# for them when they run.
set(VORN_DEB_TOOLS dpkg-shlibdeps git)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "find files by a wildcard pattern on DOS drives, and remove them")
set(CPACK_PACKAGE_DESCRIPTION [[
vorn walks every directory of each DOS drive from the root down and
prints the full path of every file that matches a wildcard pattern; on
request it removes the matches, asking for each one or not.
.
This is its host build, which runs on Linux and treats host folders as
the drives of a simulated DOS machine.  VORN.COM, the same program for
DOS, is built from the same source.]])
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VORN_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# dpkg-shlibdeps (dpkg-dev) names the libraries that vorn links with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The program and the Debian files, one package; the plain page of
# `cmake --install` stays out, its compressed copy goes in.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_DEBIAN_PACKAGE_NAME vorn)
# Read by cpack at each run: the release's date, exported to CPack.
set(CPACK_VORN_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/deb-date.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
