/*
 * ticks.S -- TICKS.COM: the BIOS timer tick count, for timing commands
 * on DOS (bench/dos-walk).
 *
 *   TICKS      write the count at 0040:006Ch in decimal, and keep it
 *   TICKS N    status 1 while fewer than N ticks have passed since the
 *              count was kept; else write how many have, status 0
 *
 * The second form lets a batch file repeat a command until its time is
 * long enough to measure.  The count is kept in the BIOS's
 * intra-application area, which is there for passing such values
 * between programs.
 */
	.code16

	BIOSDATA = 0x40
	COUNT = 0x6c		/* ticks since midnight, 18.2 a second */
	KEPT = 0xf0		/* intra-application area */
	DAY = 0x1800b0		/* the count starts again from 0 at midnight */
	TAIL = 0x80		/* the command tail: its length, then its bytes */

	.section .text.start, "ax"
	.globl _start
_start:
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
3:
	movw	$BIOSDATA, %ax
	movw	%ax, %es
	/* The timer interrupt changes the count: read it whole. */
	cli
	movl	%es:COUNT, %eax
	sti
	testl	%ebx, %ebx
	jnz	4f
	movl	%eax, %es:KEPT
	jmp	print
4:	subl	%es:KEPT, %eax
	jnc	5f
	addl	$DAY, %eax
5:	cmpl	%ebx, %eax
	jae	print
	movw	$0x4c01, %ax
	int	$0x21

	/* EAX in decimal, then CR LF; the digits come lowest first. */
print:
	movl	$10, %ecx
	xorw	%di, %di
6:	xorl	%edx, %edx
	divl	%ecx
	pushw	%dx
	incw	%di
	testl	%eax, %eax
	jnz	6b
7:	popw	%dx
	addb	$'0', %dl
	movb	$0x02, %ah
	int	$0x21
	decw	%di
	jnz	7b
	movb	$0x02, %ah
	movb	$'\r', %dl
	int	$0x21
	movb	$0x02, %ah
	movb	$'\n', %dl
	int	$0x21
	movw	$0x4c00, %ax
	int	$0x21

	.section .note.GNU-stack, "", @progbits
