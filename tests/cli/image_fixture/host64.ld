ENTRY(Reset)
SECTIONS {
    .text 0x400008000 : { KEEP(*(.vectors)) *(.text*) }
    .rodata 0x400009000 : { *(.rodata*) }
    .data 0x400010000 : AT(0x40000A000) { *(.data*) }
    .bss : { *(.bss*) }
    /DISCARD/ : { *(.note*) *(.eh_frame*) *(.comment) }
}
