# dist-sources -- zip the files git tracks into OUT, rewriting OUT only
# when the archive changes, so that the package is remade only then.
# Run as: cmake -DSOURCE_DIR=... -DOUT=... -DZIP=... -DGIT=... -P this

execute_process(
  COMMAND ${GIT} ls-files
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE files
  RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR files STREQUAL "")
  message(FATAL_ERROR "dist: ${SOURCE_DIR} is no git checkout: "
    "the source archive lists what git tracks")
endif()
string(REPLACE "\n" ";" files "${files}")

# zip adds to an archive that exists, so it starts afresh each time.
set(fresh ${OUT}.new)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(REMOVE ${fresh})
execute_process(
  COMMAND ${ZIP} -q -X -D ${fresh} ${files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dist: zip failed (${status}) on the source tree")
endif()
file(COPY_FILE ${fresh} ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${fresh})
