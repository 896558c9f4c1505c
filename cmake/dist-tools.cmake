# dist-tools -- vorn_dist_tools(MISSING tool...): find each tool that the
# DOS release is made with, as VORN_TOOL_<tool>, and put those that are
# not installed in MISSING, as a list for a message ("zip, git").  A macro,
# so that the paths are the caller's; cmake/dist.cmake gives a notice at
# the configure step, cmake/dist-make.cmake stops the build.
macro(vorn_dist_tools missing)
  set(${missing} "")
  foreach(vorn_tool ${ARGN})
    find_program(VORN_TOOL_${vorn_tool} ${vorn_tool})
    if(NOT VORN_TOOL_${vorn_tool})
      list(APPEND ${missing} ${vorn_tool})
    endif()
  endforeach()
  string(REPLACE ";" ", " ${missing} "${${missing}}")
endmacro()
