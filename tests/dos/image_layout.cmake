# SPDX-License-Identifier: MIT
# Writes a header with where the linker put the image's end and its stack,
# read from the image's symbol table, so the emulator tests check the real
# bounds rather than a copy of them.
execute_process(COMMAND ${NM} -P ${ELF} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
foreach(name image_end stack_bottom stack_top)
  if(NOT symbols MATCHES "(^|\n)${name} [A-Za-z] ([0-9a-fA-F]+)")
    message(FATAL_ERROR "${ELF} has no symbol ${name}")
  endif()
  set(${name} "0x${CMAKE_MATCH_2}")
endforeach()
file(WRITE ${OUT}.tmp
  "#pragma once\n#include \"emulated_pc.h\"\n"
  "inline constexpr ImageLayout ALPHAMSG_LAYOUT{${image_end}, ${stack_bottom}, ${stack_top}};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
