# SPDX-License-Identifier: MIT
# The image linked from objects with line numbers (LINKED) and without them
# (PLAIN) must be the same file. If not, the image (IMAGE, the copy of
# LINKED under its name) is removed, so that no image whose bytes the line
# numbers changed is left under its name.
#
# IMAGE must also still be LINKED: one changed since the link (by hand, or
# by a tool) is not the build's, and is left for its owner to move away.
cmake_policy(VERSION 3.25)
file(REMOVE ${STAMP})
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${LINKED} ${PLAIN} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  file(REMOVE ${IMAGE} ${LINKED})
  message(FATAL_ERROR "the objects' line numbers change the image: ${LINKED} and ${PLAIN} differ")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${IMAGE} ${LINKED} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${IMAGE} is not the image the build linked: it was changed after the link. "
                      "Move it away (it is left as it is) and the build links it anew.")
endif()
file(TOUCH ${STAMP})
