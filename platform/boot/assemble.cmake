# SPDX-License-Identifier: MIT
# Assembles the boot code twice: its first sector checks the second against
# the 16-bit sum of its words, which nasm cannot take of its own output. The
# first assembly gives the second sector, the second passes its sum in and
# writes the map.
#
#   cmake -DNASM=nasm -DSOURCE=boot.asm -DOUT=boot.bin -DMAP=boot.map -P assemble.cmake
set(first ${OUT}.unsummed)
execute_process(
    COMMAND ${NASM} -f bin -w+all -DCODE_SUM=0 -o ${first} ${SOURCE}
    RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${first})
  message(FATAL_ERROR "nasm could not assemble ${SOURCE}")
endif()

# The second sector's words, little-endian, summed modulo 65536.
function(second_sector_sum file out_hex out_sum)
  file(READ ${file} hex OFFSET 512 LIMIT 512 HEX)
  string(LENGTH "${hex}" digits)
  if(NOT digits EQUAL 1024)
    file(REMOVE ${file})
    message(FATAL_ERROR "${file} has no whole second sector")
  endif()
  set(sum 0)
  foreach(at RANGE 0 1020 4)
    string(SUBSTRING "${hex}" ${at} 2 low)
    math(EXPR high_at "${at} + 2")
    string(SUBSTRING "${hex}" ${high_at} 2 high)
    math(EXPR sum "(${sum} + 0x${high}${low}) % 65536")
  endforeach()
  set(${out_hex} "${hex}" PARENT_SCOPE)
  set(${out_sum} ${sum} PARENT_SCOPE)
endfunction()

second_sector_sum(${first} code sum)
# An empty sector, as mformat leaves one, sums to 0 too: it would pass.
if(sum EQUAL 0)
  file(REMOVE ${first})
  message(FATAL_ERROR "the boot code's second sector sums to 0, as an empty one does: "
                      "change a byte of it")
endif()
execute_process(
    COMMAND ${NASM} -f bin -w+all -DCODE_SUM=${sum} -o ${OUT} --before "[map symbols ${MAP}]"
            ${SOURCE}
    RESULT_VARIABLE failed)
file(REMOVE ${first})
if(failed)
  message(FATAL_ERROR "nasm could not assemble ${SOURCE} with its sum")
endif()
second_sector_sum(${OUT} again sum_again)
if(NOT again STREQUAL code)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "the sum moved the boot code's second sector: it must stay in the first")
endif()
