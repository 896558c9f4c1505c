/*
 * com.ld -- lay VORN.COM out as DOS loads it: one flat image at offset
 * 100h of its segment, behind the program segment prefix.
 */
OUTPUT_FORMAT(binary)
ENTRY(_start)

vorn_psp = 0;

SECTIONS
{
	. = 0x100;
	.text : { KEEP(*(.text.start)) *(.text .text.*) }
	.rodata : { *(.rodata .rodata.*) }
	.data : { *(.data .data.*) }
	/* The file ends with .data; the startup zeroes the rest. */
	.bss (NOLOAD) : {
		__bss_start = .;
		*(.bss .bss.*) *(COMMON)
		__bss_end = .;
	}
	/* Constructors would never run: there must be none. */
	.init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
	ASSERT(SIZEOF(.init_array) == 0, "VORN.COM cannot run constructors")
	/DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
