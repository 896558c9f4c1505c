# dos-symbols.cmake -- a linker script that gives each of SYMBOLS the
# value that OBJECT gives it as an absolute symbol:
#
#   cmake -DNM=nm -DOBJECT=x.o "-DSYMBOLS=a;b" -DOUT=x.ld -P dos-symbols.cmake
execute_process(COMMAND ${NM} ${OBJECT} OUTPUT_VARIABLE syms
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${OBJECT} failed")
endif()
set(script "/* From ${OBJECT}; made by the build. */\n")
foreach(symbol ${SYMBOLS})
  if(NOT syms MATCHES "(^|\n)([0-9a-f]+) A ${symbol}\n")
    message(FATAL_ERROR "${OBJECT} gives no absolute ${symbol}")
  endif()
  string(APPEND script "${symbol} = 0x${CMAKE_MATCH_2};\n")
endforeach()
file(WRITE ${OUT} "${script}")
