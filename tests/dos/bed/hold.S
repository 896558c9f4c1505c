/*
 * hold.S -- HOLD.COM: stay resident and leave the next program a chosen
 * amount of memory, as resident programs leave a user's DOS programs less
 * than 64 KB, for the FreeDOS test bed.
 *
 *   HOLD N     keep what lies below the last N bytes (rounded down to
 *              paragraphs) of the largest free block, and end resident
 *
 * DOS gives a .COM the largest free block, and puts its environment's copy
 * in the first block that holds it: HOLD frees its own environment first,
 * so that the next program's copy, as large when its name is as long,
 * takes that room.  The next .COM then gets a block of N bytes, and its
 * stack pointer lies at N - 2.  Each HOLD stays for good, so a batch asks
 * for less memory each time.  Status 1 and a line if N does not fit.
 */
	.code16

	TAIL = 0x80		/* the command tail: its length, then its bytes */
	TOP = 0x02		/* the segment past the memory DOS gave */
	ENV = 0x2c		/* the environment's segment */

	.section .text.start, "ax"
	.globl _start
_start:
	/* N: the tail's digits; any other byte is passed over. */
	xorw	%bx, %bx
	movw	$TAIL + 1, %si
	movb	TAIL, %cl
	xorb	%ch, %ch
	jcxz	3f
1:	lodsb
	subb	$'0', %al
	cmpb	$9, %al
	ja	2f
	cbw
	imulw	$10, %bx
	addw	%ax, %bx
2:	loop	1b
3:	shrw	$4, %bx
	/*
	 * Keep the paragraphs from this PSP up to the last N, less the one
	 * that the next block's own header takes.
	 */
	movw	TOP, %dx
	movw	%cs, %ax
	subw	%ax, %dx
	subw	%bx, %dx
	jb	fail
	decw	%dx
	cmpw	$(end - _start + 0x10f) >> 4, %dx
	jb	fail
	pushw	%dx
	movw	ENV, %es
	movb	$0x49, %ah
	int	$0x21
	popw	%dx
	movw	$0x3100, %ax
	int	$0x21

fail:	movw	$nofit, %dx
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4c01, %ax
	int	$0x21

nofit:	.ascii	"HOLD: that much memory is not free\r\n$"
end:

	.section .note.GNU-stack, "", @progbits
