# com-image.cmake -- VORN.COM's file from its linked ELF file: the flat
# image that objcopy writes, cut at __image_end, where com.ld ends the
# file; the startup zeroes what lies past it.
#
#   cmake -DOBJCOPY=objcopy -DNM=nm -DELF=x.elf -DCOM=X.COM -P com-image.cmake
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${COM} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} -O binary ${ELF} failed")
endif()
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE syms)
if(NOT syms MATCHES "(^|\n)([0-9a-f]+) [A-Za-z] __image_end\n")
  message(FATAL_ERROR "${ELF} has no __image_end")
endif()
# The image is loaded at 100h, behind the program segment prefix.
math(EXPR bytes "0x${CMAKE_MATCH_2} - 0x100")
file(SIZE ${COM} whole)
if(bytes GREATER whole)
  message(FATAL_ERROR "__image_end lies past the end of ${COM}")
endif()
execute_process(COMMAND truncate -s ${bytes} ${COM} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "truncate ${COM} failed")
endif()
