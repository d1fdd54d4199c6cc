// SPDX-License-Identifier: MIT
//
// DOS starts a .COM at offset 100h with CS=DS=ES=SS and SP near FFFEh, but
// defines neither the direction flag nor what the processor is. The program
// is compiled for an 80386, so before its first 32-bit instruction the entry
// tells the processor apart with 8086 instructions only, and an older one is
// told so through DOS. START follows directly (the linker script places it
// and checks that it does), so there is no jump.
//
// ESP's upper half is left as DOS and each BIOS call leave it: the compiled
// code only touches the stack through SP.

    .code16
    .section .text.entry, "ax"
    .globl _start, entry_end
_start:
    movw $stack_top, %sp
    cld

    // Bits 12-15 of FLAGS: an 8086, 8088 or 80186 reads them back as ones
    // whatever is written; an 80286 in real mode as zeros; an 80386 keeps
    // what is written to bits 12-14. The flags DOS gave are put back at once.
    pushfw
    pushfw
    popw %ax
    orb $0x70, %ah
    pushw %ax
    popfw
    pushfw
    popw %ax
    popfw
    andb $0xF0, %ah
    js too_old
    jnz entry_end

    // Zeros: an 80286, or an 80386 in virtual-8086 mode, where a monitor may
    // keep POPF from changing IOPL and NT. The machine status word tells
    // them apart (protection enabled), and every 80286 has it.
    smsw %ax
    shrb $1, %al
    jc entry_end

    // Here, in the same section, so that every jump stays a short one: the
    // 8086 has no other conditional jump.
too_old:
    movw $needs_386, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
entry_end:

    .section .rodata.needs_386, "a"
needs_386:
    .ascii "ALPHAMSG needs an 80386 or later.\r\n$"

    .section .note.GNU-stack, "", @progbits
