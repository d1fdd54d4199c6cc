# SPDX-License-Identifier: MIT
# Writes SOURCE to OUT with its lines numbered down: line k of SOURCE
# becomes line 65535 - k, by a #line before it. Compiled with -d1 it makes
# the same code; where wpp's records of two lines fall on one offset it
# keeps the lower number, so this copy names the later line of the two
# where the source itself names the earlier (the recorder reads both).
# After a line that ends in a backslash no #line is put: it would join the
# line it continues. The build checks that the copy makes the same image.
cmake_policy(VERSION 3.25)
file(READ ${SOURCE} text)
set(numbered "")
set(line 1)
set(continued FALSE)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  if(end EQUAL -1)
    string(LENGTH "${text}" end)
    set(rest "")
  else()
    math(EXPR after "${end} + 1")
    string(SUBSTRING "${text}" ${after} -1 rest)
  endif()
  string(SUBSTRING "${text}" 0 ${end} current)
  math(EXPR down "65535 - ${line}")
  if(continued)
    string(APPEND numbered "${current}\n")
  else()
    string(APPEND numbered "#line ${down}\n${current}\n")
  endif()
  if(current MATCHES "\\\\$")
    set(continued TRUE)
  else()
    set(continued FALSE)
  endif()
  set(text "${rest}")
  math(EXPR line "${line} + 1")
endwhile()
file(WRITE ${OUT} "${numbered}")
