# dist -- the DOS release: build/dist/VORN.ZIP, a package in the layout
# that FreeDOS's installers take, and build/dist/VORN.IMG, a 1.44 MB
# floppy holding the program and its guide.  Every name that the package
# installs and the floppy holds fits 8.3; the source archive inside the
# package keeps the tree's own names (cmake/dist-make.cmake says why).
# The release takes its one date from the commit, or SOURCE_DATE_EPOCH.

if(NOT TARGET vorn_com)
  message(STATUS "dist needs the DOS program: no target vorn_com")
  return()
endif()

set(VORN_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
# What the release is made with, beyond CMake and coreutils; the dist
# target and its tests look for them when they run.
set(VORN_DIST_TOOLS zip mformat mcopy git)

# Only a notice: nothing but the release needs these.
include(${CMAKE_SOURCE_DIR}/cmake/dist-tools.cmake)
vorn_dist_tools(missing ${VORN_DIST_TOOLS})
if(missing)
  message(STATUS "Only the DOS release (target dist) needs ${missing}, "
    "which this machine lacks")
endif()

add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DDIST=${VORN_DIST_DIR} -DCOM=${CMAKE_BINARY_DIR}/VORN.COM
          -DVERSION=${PROJECT_VERSION} "-DTOOLS=${VORN_DIST_TOOLS}"
          -P ${CMAKE_SOURCE_DIR}/cmake/dist-make.cmake
  COMMENT "Making the DOS release in ${VORN_DIST_DIR}"
  VERBATIM)
add_dependencies(dist vorn_com)
