/*
 * tool.ld -- lay a bed's own program out as DOS loads a .COM: one flat
 * image at offset 100h of its segment, behind the program segment prefix.
 */
OUTPUT_FORMAT(binary)
ENTRY(_start)

SECTIONS
{
	. = 0x100;
	.text : { KEEP(*(.text.start)) *(.text .text.*) }
	.rodata : { *(.rodata .rodata.*) }
	.data : { *(.data .data.*) }
	.bss (NOLOAD) : { *(.bss .bss.*) }
	/DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
