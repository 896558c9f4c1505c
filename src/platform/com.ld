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
	/*
	 * The file ends inside msg, the closing message's block, which must
	 * therefore end .data: after its text and the text's zero the startup
	 * zeroes the block with the BSS.  msgtext.cpp gives the figures.
	 */
	ASSERT(msg + vorn_msgsize == ADDR(.data) + SIZEOF(.data),
	    "msg must end .data: the file ends inside it")
	__image_end = msg + vorn_msgtext;
	ASSERT(__image_end - 0x100 <= 3072, "VORN.COM must stay within 3072 bytes")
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
