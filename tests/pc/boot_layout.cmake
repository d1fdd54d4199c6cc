# SPDX-License-Identifier: MIT
# Writes a header with where nasm put the boot code's routines and how many
# sectors it claims, read from its map, so the tests use the real addresses.
file(READ ${MAP} map)
foreach(name wait_key first_sector_end code_end PROGRAM_SEGMENT CODE_SECTORS)
  # "VALUE  NAME" for constants, "REAL  VIRTUAL  NAME" for labels.
  if(NOT map MATCHES "\n *([0-9A-Fa-f]+) +([0-9A-Fa-f]+ +)?${name}\n")
    message(FATAL_ERROR "${MAP} has no symbol ${name}")
  endif()
  set(${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(WRITE ${OUT}.tmp
  "#pragma once\n#include \"pc_run.h\"\n"
  "inline constexpr BootLayout BOOT_LAYOUT{${wait_key}, ${first_sector_end}, ${code_end}, "
  "${PROGRAM_SEGMENT}, ${CODE_SECTORS}};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
