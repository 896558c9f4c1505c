# VORN.COM: the program module over the DOS layer, built by the machine's
# own g++ as 16-bit real-mode code and laid out as a flat .COM image.

# Each size flag was chosen by building the whole image with it and
# without it (bench/com-size); bench/README.md keeps what each one saved
# when last measured, with the date.
set(VORN_DOS_FLAGS
  -m16 -march=i386 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -nostdlib -nostdinc
  -std=c++20 -Wall -Wextra -Werror -DVORN_DOS
  # Nothing here can provide a guard, thread-safe statics or a frame
  # pointer's use; and a copy loop must not become a call to itself.
  -fno-stack-protector -fno-threadsafe-statics -fomit-frame-pointer
  -fno-tree-loop-distribute-patterns
  # Size before speed, beyond -Os.
  -Oz
  # The whole program at once, at the link: a function called once goes
  # into its caller, constant arguments into clones, and every function
  # is local, so GCC passes arguments in registers by itself and drops
  # what nothing calls, as -mregparm=3 and -ffunction-sections with
  # --gc-sections did before (they now change nothing).
  -flto
  # No stack or data alignment beyond the ABI's.
  -mpreferred-stack-boundary=2 -malign-data=abi
  # GCC reckons code size as in 32-bit code, blind to the 66h and 67h
  # prefixes that -m16 puts on every 32-bit operation and address; these
  # passes made the image longer when each was chosen.
  -fno-expensive-optimizations -fno-tree-loop-optimize -fno-if-conversion
  -fno-shrink-wrap -fno-caller-saves)

set(VORN_DOS_INCLUDES -I${CMAKE_SOURCE_DIR}/src -I${CMAKE_SOURCE_DIR}/src/platform)
set(VORN_DOS_HEADERS
  ${CMAKE_SOURCE_DIR}/src/vorn.h
  ${CMAKE_SOURCE_DIR}/src/platform/platform.h
  ${CMAKE_SOURCE_DIR}/src/platform/tail.h)

set(VORN_DOS_OBJECTS)
foreach(src src/vorn.cpp src/platform/dos.cpp src/platform/string.cpp
    src/platform/tail.cpp)
  get_filename_component(name ${src} NAME_WE)
  set(obj ${CMAKE_BINARY_DIR}/dos/${name}.o)
  add_custom_command(
    OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
    COMMAND ${CMAKE_CXX_COMPILER} ${VORN_DOS_FLAGS} ${VORN_DOS_INCLUDES}
            -c ${CMAKE_SOURCE_DIR}/${src} -o ${obj}
    DEPENDS ${src} ${VORN_DOS_HEADERS} ${CMAKE_SOURCE_DIR}/cmake/dos.cmake
    COMMENT "Compiling ${src} for DOS")
  list(APPEND VORN_DOS_OBJECTS ${obj})
endforeach()

find_program(VORN_OBJCOPY NAMES objcopy REQUIRED)
find_program(VORN_NM NAMES nm REQUIRED)
set(VORN_LD_SCRIPT ${CMAKE_SOURCE_DIR}/src/platform/com.ld)

# How much of the closing message's block the file holds: the program
# module compiled once more, never linked, for two symbols that the link
# then reads from a script of their own.
set(VORN_MSGTEXT_OBJ ${CMAKE_BINARY_DIR}/dos/msgtext.o)
set(VORN_MSGTEXT_LD ${CMAKE_BINARY_DIR}/dos/msgtext.ld)
add_custom_command(
  OUTPUT ${VORN_MSGTEXT_LD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
  COMMAND ${CMAKE_CXX_COMPILER} ${VORN_DOS_FLAGS} -fno-lto ${VORN_DOS_INCLUDES}
          -c ${CMAKE_SOURCE_DIR}/src/platform/msgtext.cpp -o ${VORN_MSGTEXT_OBJ}
  COMMAND ${CMAKE_COMMAND} -DNM=${VORN_NM} -DOBJECT=${VORN_MSGTEXT_OBJ}
          "-DSYMBOLS=vorn_msgtext\;vorn_msgsize" -DOUT=${VORN_MSGTEXT_LD}
          -P ${CMAKE_SOURCE_DIR}/cmake/dos-symbols.cmake
  DEPENDS src/platform/msgtext.cpp src/vorn.cpp ${VORN_DOS_HEADERS}
          ${CMAKE_SOURCE_DIR}/cmake/dos-symbols.cmake
          ${CMAKE_SOURCE_DIR}/cmake/dos.cmake
  COMMENT "Measuring the closing message for the link")

# vorn_dos_link -- assemble the startup with the DEFINES given into crt0
# and link it with the objects, and any further OBJECTS, into the image
# com.  The compiler links, so that LTO compiles the program there; ld
# writes the ELF file elf (kept for nm and objdump), and com-image.cmake
# the flat image, which ends where com.ld says.
function(vorn_dos_link com elf crt0)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEFINES;OBJECTS")
  add_custom_command(
    OUTPUT ${crt0}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -x assembler-with-cpp ${arg_DEFINES}
            -c ${CMAKE_SOURCE_DIR}/src/platform/crt0.S -o ${crt0}
    DEPENDS src/platform/crt0.S
    COMMENT "Assembling ${crt0}")
  add_custom_command(
    OUTPUT ${com}
    # com.ld ends the file inside msg, so LTO must leave it a global.
    COMMAND ${CMAKE_CXX_COMPILER} ${VORN_DOS_FLAGS} -nostartfiles -static
            -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments
            -Wl,--oformat,elf32-i386 -Wl,--undefined=msg
            -T ${VORN_LD_SCRIPT} -o ${elf}
            ${crt0} ${VORN_DOS_OBJECTS} ${arg_OBJECTS} ${VORN_MSGTEXT_LD}
    COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${VORN_OBJCOPY} -DNM=${VORN_NM}
            -DELF=${elf} -DCOM=${com}
            -P ${CMAKE_SOURCE_DIR}/cmake/com-image.cmake
    DEPENDS ${crt0} ${VORN_DOS_OBJECTS} ${arg_OBJECTS} ${VORN_LD_SCRIPT}
            ${VORN_MSGTEXT_LD}
            ${CMAKE_SOURCE_DIR}/cmake/dos.cmake
            ${CMAKE_SOURCE_DIR}/cmake/com-image.cmake
    COMMENT "Linking ${com}")
endfunction()

vorn_dos_link(${CMAKE_BINARY_DIR}/VORN.COM ${CMAKE_BINARY_DIR}/dos/vorn.elf
  ${CMAKE_BINARY_DIR}/dos/crt0.o)
add_custom_target(vorn_com ALL DEPENDS ${CMAKE_BINARY_DIR}/VORN.COM)

# For the tests only: the same program with the processor check forced to
# refuse, so that the refusal can be seen on a 386.  It shares VORN.COM's
# objects, which are built once, there.
vorn_dos_link(${CMAKE_BINARY_DIR}/dos/REFUSE.COM
  ${CMAKE_BINARY_DIR}/dos/refuse.elf ${CMAKE_BINARY_DIR}/dos/crt0-refuse.o
  DEFINES -DVORN_REFUSE_CPU)
add_custom_target(vorn_com_refuse ALL
  DEPENDS ${CMAKE_BINARY_DIR}/dos/REFUSE.COM)
add_dependencies(vorn_com_refuse vorn_com)

# For the tests only, too: the same program with a probe that measures
# its stack (tests/dos/bed/stack.S), for tests/dos/tables/stack.sh.
set(VORN_PROBE_OBJ ${CMAKE_BINARY_DIR}/dos/stack.o)
add_custom_command(
  OUTPUT ${VORN_PROBE_OBJ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dos
  COMMAND ${CMAKE_CXX_COMPILER} -m16 -x assembler-with-cpp
          -c ${CMAKE_SOURCE_DIR}/tests/dos/bed/stack.S -o ${VORN_PROBE_OBJ}
  DEPENDS tests/dos/bed/stack.S
  COMMENT "Assembling the stack probe")
vorn_dos_link(${CMAKE_BINARY_DIR}/dos/STACK.COM
  ${CMAKE_BINARY_DIR}/dos/stack.elf ${CMAKE_BINARY_DIR}/dos/crt0-stack.o
  DEFINES -DVORN_STACK_PROBE OBJECTS ${VORN_PROBE_OBJ})
add_custom_target(vorn_com_stack ALL DEPENDS ${CMAKE_BINARY_DIR}/dos/STACK.COM)
add_dependencies(vorn_com_stack vorn_com)

# vorn_dos_tool -- the DOS program com, a flat .COM image as VORN.COM is,
# from the one assembler file src, laid out by tests/dos/bed/tool.ld:
# the beds' own programs and the benchmark's timer, which need no
# startup of VORN.COM's and no library.
function(vorn_dos_tool com src)
  get_filename_component(dir ${com} DIRECTORY)
  get_filename_component(file ${com} NAME)
  get_filename_component(stem ${src} NAME_WE)
  set(ld ${CMAKE_SOURCE_DIR}/tests/dos/bed/tool.ld)
  add_custom_command(
    OUTPUT ${com}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -x assembler-with-cpp
            -c ${src} -o ${dir}/${stem}.o
    COMMAND ${CMAKE_LINKER} -m elf_i386 --no-warn-rwx-segments
            --oformat elf32-i386 -T ${ld} -o ${dir}/${stem}.elf
            ${dir}/${stem}.o
    COMMAND ${VORN_OBJCOPY} -O binary ${dir}/${stem}.elf ${com}
    DEPENDS ${src} ${ld}
    COMMENT "Building ${file}")
endfunction()

# The DOS beds' own programs (tests/dos/bed/), built with VORN.COM, since
# scripts/try-freedos boots with OFF.COM too: OFF.COM ends a FreeDOS run,
# HOLD.COM leaves the next program a chosen amount of memory, HOLE.COM
# leaves it a chosen block below a block of its own and checks that one
# afterwards, ERRTO.COM puts a program's standard error in a file.
set(VORN_BED_PROGRAMS)
foreach(tool off hold hole errto)
  string(TOUPPER ${tool} name)
  vorn_dos_tool(${CMAKE_BINARY_DIR}/dos/${name}.COM
    ${CMAKE_SOURCE_DIR}/tests/dos/bed/${tool}.S)
  list(APPEND VORN_BED_PROGRAMS ${CMAKE_BINARY_DIR}/dos/${name}.COM)
endforeach()
add_custom_target(vorn_dos_tools ALL DEPENDS ${VORN_BED_PROGRAMS})
