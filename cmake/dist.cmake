# dist -- the DOS release: build/dist/VORN.ZIP, a package in the layout
# that FreeDOS's installers take, and build/dist/VORN.IMG, a 1.44 MB
# floppy holding the program and its guide.  Every name a DOS user sees
# fits 8.3.

if(NOT TARGET vorn_com)
  message(STATUS "dist needs the DOS program: no target vorn_com")
  set(VORN_DIST OFF)
  return()
endif()

set(VORN_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VORN_DIST_PKG ${VORN_DIST_DIR}/pkg)
set(VORN_FLOPPY_KB 1440)

find_program(VORN_ZIP zip)
find_program(VORN_MFORMAT mformat)
find_program(VORN_MCOPY mcopy)
find_program(VORN_GIT git)

set(VORN_DIST_MISSING "")
foreach(tool VORN_ZIP VORN_MFORMAT VORN_MCOPY VORN_GIT)
  if(NOT ${tool})
    list(APPEND VORN_DIST_MISSING ${tool})
  endif()
endforeach()

if(VORN_DIST_MISSING)
  set(VORN_DIST OFF)
  string(REPLACE "VORN_" "" VORN_DIST_MISSING "${VORN_DIST_MISSING}")
  string(TOLOWER "${VORN_DIST_MISSING}" VORN_DIST_MISSING)
  string(REPLACE ";" ", " VORN_DIST_MISSING "${VORN_DIST_MISSING}")
  message(STATUS "dist needs ${VORN_DIST_MISSING}: the target only says so")
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E echo "dist needs ${VORN_DIST_MISSING}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()
set(VORN_DIST ON)

# The LSM entry and the guide: DOS text, so CR LF.
string(TIMESTAMP VORN_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/dist/VORN.LSM.in
  ${VORN_DIST_PKG}/APPINFO/VORN.LSM @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/dist/VORN.TXT.in
  ${VORN_DIST_PKG}/DOC/VORN/VORN.TXT @ONLY NEWLINE_STYLE CRLF)

set(VORN_COM_FILE ${CMAKE_BINARY_DIR}/VORN.COM)
set(VORN_PKG_COM ${VORN_DIST_PKG}/BIN/VORN.COM)
set(VORN_PKG_SOURCES ${VORN_DIST_PKG}/SOURCE/VORN/SOURCES.ZIP)
set(VORN_PKG_FILES
  APPINFO/VORN.LSM
  BIN/VORN.COM
  DOC/VORN/VORN.TXT
  SOURCE/VORN/SOURCES.ZIP)

add_custom_command(
  OUTPUT ${VORN_PKG_COM}
  COMMAND ${CMAKE_COMMAND} -E copy ${VORN_COM_FILE} ${VORN_PKG_COM}
  DEPENDS vorn_com ${VORN_COM_FILE}
  COMMENT "Placing VORN.COM in the package"
  VERBATIM)

# The source archive follows what git tracks now, so it is looked at on
# every build and rewritten only when it changes.
add_custom_target(vorn_dist_sources
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUT=${VORN_PKG_SOURCES} -DZIP=${VORN_ZIP} -DGIT=${VORN_GIT}
          -P ${CMAKE_SOURCE_DIR}/cmake/dist-sources.cmake
  BYPRODUCTS ${VORN_PKG_SOURCES}
  COMMENT "Zipping the source tree"
  VERBATIM)

# zip adds to an archive that exists, so each one starts afresh.
add_custom_command(
  OUTPUT ${VORN_DIST_DIR}/VORN.ZIP
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VORN_DIST_DIR}/VORN.ZIP
  COMMAND ${VORN_ZIP} -q -X -D ${VORN_DIST_DIR}/VORN.ZIP ${VORN_PKG_FILES}
  WORKING_DIRECTORY ${VORN_DIST_PKG}
  DEPENDS ${VORN_PKG_COM} ${VORN_PKG_SOURCES}
          ${VORN_DIST_PKG}/APPINFO/VORN.LSM ${VORN_DIST_PKG}/DOC/VORN/VORN.TXT
  COMMENT "Making the FreeDOS package VORN.ZIP"
  VERBATIM)

# mtools: no configuration file to trust, and no long-name entries.
add_custom_command(
  OUTPUT ${VORN_DIST_DIR}/VORN.IMG
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VORN_DIST_DIR}/VORN.IMG
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
          ${VORN_MFORMAT} -i ${VORN_DIST_DIR}/VORN.IMG -C -f ${VORN_FLOPPY_KB}
          -v VORN ::
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
          ${VORN_MCOPY} -i ${VORN_DIST_DIR}/VORN.IMG
          ${VORN_PKG_COM} ${VORN_DIST_PKG}/DOC/VORN/VORN.TXT ::/
  DEPENDS ${VORN_PKG_COM} ${VORN_DIST_PKG}/DOC/VORN/VORN.TXT
  COMMENT "Making the floppy image VORN.IMG"
  VERBATIM)

add_custom_target(dist
  DEPENDS ${VORN_DIST_DIR}/VORN.ZIP ${VORN_DIST_DIR}/VORN.IMG)
add_dependencies(dist vorn_dist_sources)
