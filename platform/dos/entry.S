// DOS starts a .COM at offset 100h with CS=DS=ES=SS and SP near FFFEh, but
// defines neither ESP's upper half nor the direction flag. The program runs
// on its own stack, set here in full. START follows directly (the linker
// script places it and checks that it does), so there is no jump.

    .code16
    .section .text.entry, "ax"
    .globl _start, entry_end
_start:
    movl $stack_top, %esp
    cld
entry_end:

    .section .note.GNU-stack, "", @progbits
