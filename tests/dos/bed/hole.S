/*
 * hole.S -- HOLE.COM: leave the next program a free block of a chosen
 * size with a block of HOLE's own just above it, filled with a pattern,
 * and later check that pattern: whether a program that ran in the hole
 * kept to the memory DOS gave it.
 *
 *   HOLE N     the largest free block becomes one of N bytes (rounded down
 *              to paragraphs), and above it, up to the top of memory, a
 *              block of HOLE's own holds its mark and then the pattern;
 *              HOLE ends resident
 *   HOLE       run in that hole, once a program has: write how many
 *              bytes of the block above are no longer the pattern, then
 *              free that block and the resident HOLE, so that the memory
 *              is as before the first HOLE
 *
 * DOS gives a .COM the largest free block, and puts its environment's
 * copy in the first block that holds it: HOLE frees its own environment,
 * so that the next program's copy, as large when its name is as long,
 * takes that room and the program gets the hole.  HOLE runs on a stack in
 * its own image: the one DOS gives a .COM may lie above the hole, over
 * the very block it checks.  Status 1, and a line, when the memory is not
 * as HOLE must leave it or find it.
 */
	.code16

	TOP = 0x02		/* the segment past the memory DOS gave */
	ENV = 0x2c		/* the environment's segment */
	TAIL = 0x80		/* the command tail: its length, then its bytes */
	PATTERN = 0xa5
	MCB_OWNER = 1		/* in a block's header, the paragraph before it */
	MCB_SIZE = 3

	.section .text.start, "ax"
	.globl _start
_start:
	movw	$stack_top, %sp
	cld
	/* N: the tail's digits; any other byte is passed over. */
	xorl	%ebx, %ebx
	movw	$TAIL + 1, %si
	movzbw	TAIL, %cx
	jcxz	3f
1:	lodsb
	subb	$'0', %al
	cmpb	$9, %al
	ja	2f
	imull	$10, %ebx
	movzbl	%al, %eax
	addl	%eax, %ebx
2:	loop	1b
3:	shrl	$4, %ebx
	jz	check
	movw	%bx, hole
	movw	$__hole_end + 15, %bx
	shrw	$4, %bx
	movw	%bx, paras
	/* The environment goes first, so that the hole is all that is left. */
	movw	ENV, %es
	movb	$0x49, %ah
	int	$0x21
	/* Keep the image; then take the hole and, above it, all the rest. */
	pushw	%cs
	popw	%es
	movw	paras, %bx
	movb	$0x4a, %ah
	int	$0x21
	jc	nofit
	movw	hole, %bx
	movb	$0x48, %ah
	int	$0x21
	jc	nofit
	movw	%ax, %dx		/* the hole */
	movw	%cs, %cx
	addw	paras, %cx
	incw	%cx
	cmpw	%cx, %dx
	jne	nofit
	movw	$0xffff, %bx
	movb	$0x48, %ah
	int	$0x21
	movb	$0x48, %ah
	int	$0x21
	jc	nofit
	movw	%dx, %cx
	addw	hole, %cx
	incw	%cx
	cmpw	%cx, %ax
	jne	nofit
	/* The mark, then the pattern in every byte up to the block's end. */
	movw	%ax, %es
	movw	%bx, %dx		/* paragraphs */
	xorw	%di, %di
	movw	$mark, %si
	movw	$16, %cx
	rep movsb
	decw	%dx
	jz	4f
	movb	$PATTERN, %al
3:	movw	%es, %cx
	incw	%cx
	movw	%cx, %es
	xorw	%di, %di
	movw	$16, %cx
	rep stosb
	decw	%dx
	jnz	3b
4:	/* Free the hole: it must now be the largest free block. */
	movw	%cs, %ax
	addw	paras, %ax
	incw	%ax
	movw	%ax, %es
	movb	$0x49, %ah
	int	$0x21
	movw	$0xffff, %bx
	movb	$0x48, %ah
	int	$0x21
	cmpw	hole, %bx
	jne	nofit
	movw	paras, %dx
	movw	$0x3100, %ax
	int	$0x21

nofit:	movw	$nofit_text, %dx
fail:	movb	$0x09, %ah
	int	$0x21
	movw	$0x4c01, %ax
	int	$0x21

check:
	/* The block above this one, if it is HOLE's, by its mark. */
	movw	TOP, %ax
	incw	%ax
	movw	%ax, %es
	xorw	%di, %di
	movw	$mark, %si
	movw	$16, %cx
	repe cmpsb
	movw	$nomark_text, %dx
	jne	fail
	decw	%ax
	movw	%ax, %fs		/* its header */
	/*
	 * DOSBox's loader writes the 6 bytes from FFFAh of a .COM's segment
	 * before the program's first instruction, wherever its block ends:
	 * neither the program that ran here nor this one could keep them,
	 * so they are put back, not counted.
	 */
	movw	%cs, %bx
	addw	$0x0fff, %bx		/* the paragraph at FFF0h */
	movw	%bx, %cx
	subw	%ax, %cx
	jbe	1f
	cmpw	%fs:MCB_SIZE, %cx
	ja	1f
	movw	%bx, %gs
	movl	$PATTERN * 0x01010101, %gs:0x0a
	movw	$PATTERN * 0x0101, %gs:0x0e
1:	movw	%fs:MCB_SIZE, %dx
	/* Count the bytes past the mark that are not the pattern. */
	xorl	%ebp, %ebp
	decw	%dx
	jz	7f
	movw	%es, %ax
5:	incw	%ax
	movw	%ax, %es
	xorw	%di, %di
	movw	$16, %cx
6:	cmpb	$PATTERN, %es:(%di)
	je	8f
	incl	%ebp
8:	incw	%di
	loop	6b
	decw	%dx
	jnz	5b
7:	/* Free the block and the resident HOLE that owns it. */
	movw	%fs, %ax
	incw	%ax
	movw	%ax, %es
	pushw	%fs:MCB_OWNER
	movb	$0x49, %ah
	int	$0x21
	popw	%es
	movb	$0x49, %ah
	int	$0x21
	pushw	%ds
	popw	%es
	/* The line: as it was, or how many bytes changed. */
	movw	$same_text, %dx
	testl	%ebp, %ebp
	jz	fail_or_ok
	movl	%ebp, %eax
	movw	$digits_end, %di
	movl	$10, %ecx
9:	xorl	%edx, %edx
	divl	%ecx
	addb	$'0', %dl
	decw	%di
	movb	%dl, (%di)
	testl	%eax, %eax
	jnz	9b
	pushw	%di
	movw	$prefix_text, %dx
	movb	$0x09, %ah
	int	$0x21
	popw	%dx
	movb	$0x09, %ah
	int	$0x21
	movw	$changed_text, %dx
	jmp	fail
fail_or_ok:
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4c00, %ax
	int	$0x21

mark:	.ascii	"HOLE's own block"
nofit_text:
	.ascii	"HOLE: the memory is not laid out as HOLE needs\r\n$"
nomark_text:
	.ascii	"HOLE: no block of HOLE's above this one\r\n$"
same_text:
	.ascii	"HOLE: the block above is as it was\r\n$"
prefix_text:
	.ascii	"HOLE: $"
digits:	.ascii	"0000000000"
digits_end:
	.ascii	"$"
changed_text:
	.ascii	" bytes of the block above changed\r\n$"

	.section .bss, "aw", @nobits
hole:	.space	2
paras:	.space	2
	.space	256
stack_top:
	.globl	__hole_end
__hole_end:

	.section .note.GNU-stack, "", @progbits
