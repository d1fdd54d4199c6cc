# SPDX-License-Identifier: MIT
# The image linked from objects with line numbers (IMAGE) and without them
# (PLAIN) must be the same file. If not, IMAGE is removed, so that no image
# whose bytes the line numbers changed is left under its name.
cmake_policy(VERSION 3.25)
file(REMOVE ${STAMP})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${PLAIN} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "the objects' line numbers change the image: ${IMAGE} and ${PLAIN} differ")
endif()
file(TOUCH ${STAMP})
