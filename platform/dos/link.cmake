# SPDX-License-Identifier: MIT
# Links ALPHAMSG.COM with wlink in the build folder (WORK), checks its
# layout against the map, and writes where the image and its stack lie for
# the tests. Until every check has passed there is no image (neither COM
# nor linked.com, the link's own copy that COM must stay equal to): the build
# fails if
# - wlink warns at all: in a .COM it only warns of a segment relocation,
#   which no .COM can carry, and still writes the file;
# - START does not follow the entry, which falls into it;
# - the image has a segment beyond its code, constants and stack: writable
#   data, or the tables that would run start-up constructors;
# - the file holds anything but the bytes up to the end of the constants;
# - the image and its stack do not fit below FFF0h, under DOS's own stack.
cmake_policy(VERSION 3.25)
file(REMOVE ${COM} ${WORK}/linked.com)

set(link_files "")
foreach(object ${OBJECTS})
  list(APPEND link_files file ${object})
endforeach()
# Bare names: wlink cuts a file name at a space and takes no quoted one.
execute_process(
    COMMAND ${WLINK} option quiet format dos com name unchecked.com option start=entry
            option map=alphamsg.map ${link_files}
    WORKING_DIRECTORY ${WORK}
    OUTPUT_VARIABLE said ERROR_VARIABLE said
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR said MATCHES "(Warning|Error)!")
  message(FATAL_ERROR "wlink:\n${said}")
endif()
set(MAP ${WORK}/alphamsg.map)
set(IMAGE ${WORK}/unchecked.com)
file(READ ${MAP} map)

function(address_of symbol out)
  # "0000:0104      entry_end", with * or + after the address for
  # symbols that are not referenced, or only locally.
  if(NOT map MATCHES "\n([0-9a-f]+):([0-9a-f]+)[*+ ] +${symbol}\n")
    message(FATAL_ERROR "${MAP} names no symbol ${symbol}")
  endif()
  math(EXPR linear "0x${CMAKE_MATCH_1} * 16 + 0x${CMAKE_MATCH_2}")
  set(${out} ${linear} PARENT_SCOPE)
endfunction()

address_of(entry_end entry_end)
address_of(START_ start)
address_of(image_end image_end)
address_of(stack_bottom stack_bottom)
address_of(stack_top stack_top)

if(NOT start EQUAL entry_end)
  message(FATAL_ERROR "START must follow the entry code, which falls into it")
endif()

# Each segment line: name, class, group (none for a segment outside every
# group), address, size.
string(REGEX MATCHALL
       "\n[A-Za-z0-9_]+ +[A-Za-z0-9_]+ +([A-Za-z0-9_]+ +)?[0-9a-f]+:[0-9a-f]+ +[0-9a-f]+"
       segments "${map}")
set(expected _TEXT CONST CONST2 _DATA _BSS STACK)
set(found "")
foreach(line ${segments})
  string(REGEX MATCH "^\n([A-Za-z0-9_]+) .* ([0-9a-f]+)$" _ "${line}")
  set(name ${CMAKE_MATCH_1})
  math(EXPR size "0x${CMAKE_MATCH_2}")
  if(NOT name IN_LIST expected)
    message(FATAL_ERROR "the image has a segment ${name} (start-up constructors?)")
  endif()
  if(name MATCHES "^_(DATA|BSS)$" AND NOT size EQUAL 0)
    message(FATAL_ERROR "the program keeps no writable data of its own, yet ${name} has ${size} bytes")
  endif()
  list(APPEND found ${name})
endforeach()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the map lists the segments ${found}, not ${expected}: it is read wrongly")
endif()

file(SIZE ${IMAGE} image_bytes)
math(EXPR expected_bytes "${image_end} - 0x100")
if(NOT image_bytes EQUAL expected_bytes)
  message(FATAL_ERROR "the file has ${image_bytes} bytes, the code and constants ${expected_bytes}")
endif()
if(stack_bottom LESS image_end)
  message(FATAL_ERROR "the stack overlaps the image")
endif()
if(stack_top GREATER 0xFFF0)
  message(FATAL_ERROR "the image and its stack must fit below DOS's own stack, at FFF0h")
endif()

math(EXPR image_end "${image_end}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR stack_bottom "${stack_bottom}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR stack_top "${stack_top}" OUTPUT_FORMAT HEXADECIMAL)
file(WRITE ${LAYOUT_HEADER}
  "#pragma once\n#include \"emulated_pc.h\"\n"
  "inline constexpr ImageLayout ALPHAMSG_LAYOUT{${image_end}, ${stack_bottom}, ${stack_top}};\n")
file(COPY_FILE ${IMAGE} ${WORK}/linked.com)
file(COPY_FILE ${IMAGE} ${COM})
