/* Code at 0x02000000 and data at 0x10000000, as the console lays out a main module. */
ENTRY(main)
SECTIONS {
  . = 0x02000000;
  .text : { *(.text .text.*) }
  . = ALIGN(64);
  INCLUDE imports.ld
  . = 0x10000000;
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}
