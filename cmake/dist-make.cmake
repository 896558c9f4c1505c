# dist-make -- make the DOS release in DIST from the built COM: the
# package tree and VORN.ZIP, and the floppy image VORN.IMG.  Every date in
# them is the release's (release-date.cmake) and every file's time and
# mode is set before it is archived, so that one commit and one set of
# tools give the same bytes on any day, in any build folder.
# Run as: cmake -DSOURCE_DIR=... -DDIST=... -DCOM=... -DVERSION=...
#               -DTOOLS=zip;mformat;mcopy;git -P dist-make.cmake

# The tools are looked for here, at each build, so that one installed
# after the configure step is found.
include(${CMAKE_CURRENT_LIST_DIR}/dist-tools.cmake)
vorn_dist_tools(missing ${TOOLS})
if(missing)
  message(FATAL_ERROR "dist: not installed: ${missing}")
endif()
set(ZIP ${VORN_TOOL_zip})
set(MFORMAT ${VORN_TOOL_mformat})
set(MCOPY ${VORN_TOOL_mcopy})
set(GIT ${VORN_TOOL_git})

include(${CMAKE_CURRENT_LIST_DIR}/release-date.cmake)
# zip and mtools write DOS times, which are local times: UTC's, here.
set(ENV{TZ} UTC)
# mtools: no configuration file to trust, and no long-name entries.
set(ENV{MTOOLS_SKIP_CHECK} 1)
set(ENV{MTOOLS_NO_VFAT} 1)

# run -- a command that must succeed, in the folder DIR
function(run dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(GET ARGN 0 what)
    message(FATAL_ERROR "dist: ${what} failed (${status})")
  endif()
endfunction()

# settle -- give files the release's time and a mode that no umask changed
function(settle mode)
  foreach(f ${ARGN})
    if(mode STREQUAL "755")
      file(CHMOD ${f} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${f} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
        WORLD_READ)
    endif()
  endforeach()
  if(ARGN)
    run(${DIST} touch -h -d @${VORN_EPOCH} ${ARGN})
  endif()
endfunction()

set(pkg ${DIST}/pkg)
set(tree ${DIST}/tree)
file(REMOVE_RECURSE ${pkg} ${tree})

# The source archive holds every file that git tracks, as the working
# tree has it, copied first so that the checkout's own times stay as they
# are.  It keeps the tree's own names, long ones too: it builds only on a
# host with CMake and g++, whose files name each other so.
execute_process(
  COMMAND ${GIT} -c core.quotePath=false ls-files -s
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR listing STREQUAL "")
  message(FATAL_ERROR "dist: ${SOURCE_DIR} is no git checkout: "
    "the source archive holds what git tracks")
endif()
string(REPLACE "\n" ";" listing "${listing}")
set(files "")
set(plain "")
set(programs "")
foreach(entry ${listing})
  # "MODE OBJECT STAGE<tab>PATH"
  if(NOT entry MATCHES "^(100644|100755) [0-9a-f]+ 0\t(.+)$")
    message(FATAL_ERROR "dist: the source archive takes plain files only: "
      "${entry}")
  endif()
  set(path ${CMAKE_MATCH_2})
  get_filename_component(dir ${tree}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE_DIR}/${path} ${tree}/${path} RESULT status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dist: cannot copy ${path}: ${status}")
  endif()
  list(APPEND files ${path})
  if(CMAKE_MATCH_1 STREQUAL "100755")
    list(APPEND programs ${tree}/${path})
  else()
    list(APPEND plain ${tree}/${path})
  endif()
endforeach()
settle(644 ${plain})
settle(755 ${programs})
file(MAKE_DIRECTORY ${pkg}/SOURCE/VORN)
run(${tree} ${ZIP} -q -X -D ${pkg}/SOURCE/VORN/SOURCES.ZIP ${files})

# The LSM entry and the guide: DOS text, so CR LF.
set(PROJECT_VERSION ${VERSION})
string(TIMESTAMP VORN_DATE "%Y-%m-%d" UTC)
configure_file(${SOURCE_DIR}/dist/VORN.LSM.in ${pkg}/APPINFO/VORN.LSM
  @ONLY NEWLINE_STYLE CRLF)
configure_file(${SOURCE_DIR}/dist/VORN.TXT.in ${pkg}/DOC/VORN/VORN.TXT
  @ONLY NEWLINE_STYLE CRLF)
file(MAKE_DIRECTORY ${pkg}/BIN)
file(COPY_FILE ${COM} ${pkg}/BIN/VORN.COM)

set(members APPINFO/VORN.LSM BIN/VORN.COM DOC/VORN/VORN.TXT
  SOURCE/VORN/SOURCES.ZIP)
list(TRANSFORM members PREPEND ${pkg}/ OUTPUT_VARIABLE paths)
settle(644 ${paths})

# zip adds to an archive that exists, so each one starts afresh.
file(REMOVE ${DIST}/VORN.ZIP.new)
run(${pkg} ${ZIP} -q -X -D ${DIST}/VORN.ZIP.new ${members})
file(RENAME ${DIST}/VORN.ZIP.new ${DIST}/VORN.ZIP)

# The floppy: its volume serial, which DOS's FORMAT makes from the clock,
# here from the release's date; mtools dates the label and the files
# with SOURCE_DATE_EPOCH, the release's date too.
math(EXPR serial "${VORN_EPOCH} & 0xFFFFFFFF" OUTPUT_FORMAT HEXADECIMAL)
string(REPLACE "0x" "" serial ${serial})
file(REMOVE ${DIST}/VORN.IMG.new)
run(${DIST} ${MFORMAT} -i ${DIST}/VORN.IMG.new -C -f 1440 -v VORN
  -N ${serial} ::)
run(${DIST} ${MCOPY} -i ${DIST}/VORN.IMG.new ${pkg}/BIN/VORN.COM
  ${pkg}/DOC/VORN/VORN.TXT ::/)
file(RENAME ${DIST}/VORN.IMG.new ${DIST}/VORN.IMG)
