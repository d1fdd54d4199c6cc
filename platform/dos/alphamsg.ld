/* SPDX-License-Identifier: MIT */
/* A .COM image: one segment, loaded at offset 100h, written as flat bytes. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    *(.text.entry)
    KEEP(*(.text.START))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  image_end = .;

  /* Beyond the image: DOS leaves this memory as it was, so nothing here
     may be read before it is written. */
  .bss (NOLOAD) : ALIGN(4) {
    stack_bottom = .;
    . += 1024;
    stack_top = .;
  }

  /* Kept only to be found empty: the program has no writable data, and
     nothing here would run start-up constructors. */
  .data : { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.* .preinit_array)) }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

ASSERT(START == entry_end, "START must follow the entry code, which falls into it")
ASSERT(SIZEOF(.data) == 0, "the program keeps no writable data of its own")
ASSERT(SIZEOF(.init_array) == 0, "no start-up constructor can run in the image")

ASSERT(stack_top <= 0xFFF0, "the image and its stack must fit below DOS's own stack")
