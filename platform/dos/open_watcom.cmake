# SPDX-License-Identifier: MIT
# Finds the Open Watcom toolchain as tools/open-watcom does (an installed
# one, else the project's cache), so that cmake --preset dos works alone
# once make dos has built it. Asked at every configure: the cache may have
# been built, moved or replaced since.
execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/tools/open-watcom --find
    OUTPUT_VARIABLE OPEN_WATCOM_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE found)
if(NOT found EQUAL 0)
  message(FATAL_ERROR
      "Open Watcom not found, neither installed (WATCOM set, its binl64 on PATH) nor in the "
      "project's cache: 'make dos' builds it (or run tools/open-watcom), then configure again.")
endif()
set(OPEN_WATCOM_WPP ${OPEN_WATCOM_ROOT}/binl64/wpp)
set(OPEN_WATCOM_WLINK ${OPEN_WATCOM_ROOT}/binl64/wlink)
set(OPEN_WATCOM_INCLUDE ${OPEN_WATCOM_ROOT}/h)
message(STATUS "Open Watcom: ${OPEN_WATCOM_ROOT}")
