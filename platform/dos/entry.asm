; SPDX-License-Identifier: MIT
;
; Where DOS starts ALPHAMSG.COM: offset 100h, with CS=DS=ES=SS and SP near
; FFFEh, but with the direction flag undefined. The entry moves SP to the
; program's own stack, clears the direction flag and falls into START,
; which the link places right after it (the layout check makes sure).
;
; 8086 instructions only, as in all of the image.

        cpu 8086
        bits 16

; Every segment of the image in one group, in the order they are laid
; out, so that one offset reaches code and data alike, as a .COM needs.
; The stack comes last, outside the file, on a word boundary: an 8086
; takes two bus cycles for each word it pushes to an odd address. nasm
; reads alignment only as align=N (a bare "word" is taken and ignored).
segment _TEXT   align=1 public class=CODE
segment CONST   align=1 public class=DATA
segment CONST2  align=1 public class=DATA
segment _DATA   align=1 public class=DATA
segment _BSS    align=1 public class=BSS
segment STACK   align=2 public class=BSS
group DGROUP _TEXT CONST CONST2 _DATA _BSS STACK

STACK_BYTES equ 1024

segment _TEXT
        ; The PSP: DOS's, not part of the file.
        resb 100h
global entry, entry_end
entry:
..start:
        mov sp, stack_top
        cld
entry_end:

segment _BSS
; Where the file ends: no initialised byte lies beyond this.
global image_end
image_end:

; Real BIOSes push over 100 bytes for a teletype call that scrolls, and the
; interrupts that come inside it more.
segment STACK
global stack_bottom, stack_top
stack_bottom:
        resb STACK_BYTES
stack_top:
