/* Code at 0x02000000, ordinary_run first; data at 0x10000000. */
ENTRY(ordinary_run)
SECTIONS {
  . = 0x02000000;
  .text : { *(.text.entry) *(.text .text.*) }
  . = 0x10000000;
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}
