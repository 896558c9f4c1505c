/*
 * crt0.S -- VORN.COM's entry: DOS jumps to offset 100h with CS = DS =
 * ES = SS and SP near the segment's top.
 *
 * The compiled code addresses the stack through ESP, so its high half
 * must be clear; and the BSS is not in the file, so it holds whatever
 * memory held before until it is zeroed here.
 */
	.code16gcc

	PSP_ENV = 0x2c		/* segment of the environment block */
	MAXSELF = 128		/* vorn_self's size */

	.section .text.start, "ax"
	.globl _start
_start:
	movzwl	%sp, %esp
	cld
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep stosb

	/*
	 * From DOS 3 on, the program's full path follows the environment:
	 * its strings end at an empty one, then a word count, then the path.
	 * Before DOS 3 vorn_self stays empty.
	 */
	movb	$0x30, %ah
	int	$0x21
	cmpb	$3, %al
	jb	3f
	movw	$vorn_self, %di
	pushw	%ds
	movw	PSP_ENV, %ds
	xorw	%si, %si
	jmp	2f
1:	lodsb
	orb	%al, %al
	jnz	1b
2:	lodsb
	orb	%al, %al
	jnz	1b
	lodsw
	movw	$MAXSELF - 1, %cx
1:	lodsb
	stosb
	orb	%al, %al
	loopnz	1b
	popw	%ds
	movb	$0, (%di)
3:
	/* Compiled code returns with retl, so it is called with calll. */
	calll	vorn_start

	.section .note.GNU-stack, "", @progbits
