# SPDX-License-Identifier: MIT
# How every source of the DOS image is compiled, the core's included: the
# host's own g++ with -m16 makes real-mode code for the 80386 and later.
#
# -O2 over -Os: with link-time optimisation it takes the teletype call into
# each loop, so the image is both smaller and faster. Nothing is aligned and
# the texts are packed: no byte of padding goes into a .COM. Without tree
# loop-header copying the walk over the four texts is not peeled, which
# saves bytes and costs nothing at run time.
set(ALPHAMSG_DOS_FLAGS
    -m16 -march=i386 -O2 -flto -fno-tree-ch
    -fno-align-functions -fno-align-jumps -fno-align-loops -fno-align-labels -malign-data=abi
    -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fomit-frame-pointer -mpreferred-stack-boundary=2 -mregparm=3
    -ffunction-sections -fdata-sections)
