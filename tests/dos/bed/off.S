/*
 * off.S -- OFF.COM: write out DOS's buffers and end the machine, for the
 * FreeDOS test bed.
 *
 * QEMU started with "-device isa-debug-exit,iobase=0xf4" exits as soon as
 * port F4h is written, with status 1 for a 0; the images must be whole on
 * the host by then, hence the flush first.  On any other machine the port
 * does nothing and the program ends with status 1.
 */
	.code16

	EXITPORT = 0xf4

	.section .text.start, "ax"
	.globl _start
_start:
	movb	$0x0d, %ah		/* disk reset: flush every buffer */
	int	$0x21
	movw	$EXITPORT, %dx
	xorb	%al, %al
	outb	%al, %dx
	movw	$0x4c01, %ax
	int	$0x21

	.section .note.GNU-stack, "", @progbits
