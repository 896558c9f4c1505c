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
	/*
	 * VORN.COM stays within 3260 bytes.  This and the figure below hold
	 * for VORN.COM; STACK.COM, the tests' build that measures its stack,
	 * adds a probe (vorn_probe) and is larger.
	 */
	ASSERT(DEFINED(vorn_probe) || __image_end - 0x100 <= 3260,
	    "VORN.COM must stay within 3260 bytes")
	.bss (NOLOAD) : {
		__bss_start = .;
		*(.bss .bss.*) *(COMMON)
		__bss_end = .;
	}
	__zeroed = __bss_end - __image_end;	/* what the startup clears */
	/*
	 * The memory VORN.COM needs: the segment up to the end of the BSS,
	 * and the stack above it, which starts below the word that DOS leaves
	 * at the top of the memory it gave.  The startup refuses to run in
	 * fewer paragraphs than vorn_needpara.  VORN_STACK is the deepest
	 * walk's stack, 32 folders down, as STACK.COM measures it on FreeDOS
	 * (tests/dos/tables/stack.sh), and at least 1 KB more for interrupt
	 * handlers and resident programs that run on the same stack.  The
	 * refusal gives the need in KB, vorn_needkb: the need rounded up.
	 */
	VORN_STACK = 12544;
	vorn_needpara = (__bss_end + VORN_STACK + 2 + 15) / 16;
	ASSERT(DEFINED(vorn_probe) || (vorn_needpara * 16 <= vorn_needkb * 1024 &&
	    vorn_needpara * 16 > (vorn_needkb - 1) * 1024),
	    "the memory refusal must give the need in KB, rounded up")
	/* Constructors would never run: there must be none. */
	.init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
	ASSERT(SIZEOF(.init_array) == 0, "VORN.COM cannot run constructors")
	/DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
