/*
 * errto.S -- ERRTO.COM: run a program with its standard error in a file,
 * which DOS's shells cannot redirect, for the DOS test beds.
 *
 *   ERRTO FILE PROGRAM ARGS...
 *
 * makes FILE, puts it on handle 2, runs PROGRAM (its full name, such as
 * VORN.COM) with the tail " ARGS..." and the other handles as they are,
 * and ends with PROGRAM's status, for ERRORLEVEL to see.  Status 255 and
 * a line if FILE cannot be made or PROGRAM cannot be run.
 */
	.code16

	TAIL = 0x80		/* the command tail: its length, then its bytes */
	FCB1 = 0x5c		/* the two FCBs that DOS parsed from the tail */
	FCB2 = 0x6c

	.section .text.start, "ax"
	.globl _start
_start:
	/* A stack of its own, inside the memory that it keeps. */
	movw	$stack_top, %sp
	cld
	/* Keep the image alone, so that the program gets the rest. */
	movw	$__errto_end + 15, %bx
	shrw	$4, %bx
	movb	$0x4a, %ah
	int	$0x21
	/* FILE and PROGRAM, each ended with a zero in place of its blank. */
	movw	$TAIL + 1, %si
	movzbw	TAIL, %bx
	leaw	TAIL + 1(%bx), %bp	/* the tail's end, its CR */
	movb	$0x0d, (%bx, %si)
	call	word
	movw	%ax, %dx		/* FILE */
	call	word
	movw	%ax, program
	/* The program's tail: a blank, what is left, and the CR. */
	movw	$tail + 1, %di
	movw	%bp, %cx
	subw	%si, %cx
	movb	$0, tail		/* PROGRAM ended the tail */
	jb	1f
	movb	$' ', %al
	stosb
	rep movsb
	movw	%di, %ax
	subw	$tail + 1, %ax
	movb	%al, tail
1:	movb	$0x0d, %al
	stosb
	/* FILE on handle 2. */
	movb	$0x3c, %ah
	xorw	%cx, %cx
	int	$0x21
	jc	nofile
	movw	%ax, %bx
	movb	$0x46, %ah
	movw	$2, %cx
	int	$0x21
	jc	nofile
	movb	$0x3e, %ah
	int	$0x21
	/* The program, with this program's environment. */
	movw	%cs, tail_seg
	movw	%cs, fcb1_seg
	movw	%cs, fcb2_seg
	movw	$0x4b00, %ax
	movw	program, %dx
	movw	$block, %bx
	int	$0x21
	pushw	%cs
	popw	%ss
	movw	$stack_top, %sp
	pushw	%cs
	popw	%ds
	pushw	%cs
	popw	%es
	movw	$norun, %dx
	jc	fail
	movb	$0x4d, %ah
	int	$0x21
	movb	$0x4c, %ah
	int	$0x21

nofile:	movw	$nomake, %dx
fail:	movb	$0x09, %ah
	int	$0x21
	movw	$0x4cff, %ax
	int	$0x21

/* word -- at SI, past blanks, a word ended with a zero in place of the
 * blank or the CR that ends it: its start in AX, SI past the zero */
word:
1:	lodsb
	cmpb	$' ', %al
	je	1b
	cmpb	$0x09, %al
	je	1b
	leaw	-1(%si), %di
2:	cmpb	$0x0d, %al
	je	3f
	cmpb	$' ', %al
	je	3f
	cmpb	$0x09, %al
	je	3f
	lodsb
	jmp	2b
3:	movb	$0, -1(%si)
	movw	%di, %ax
	ret

/* 4B00h's parameter block: environment, tail and the two FCBs. */
block:	.word	0
	.word	tail
tail_seg:
	.word	0
	.word	FCB1
fcb1_seg:
	.word	0
	.word	FCB2
fcb2_seg:
	.word	0

nomake:	.ascii	"ERRTO: the file cannot be made\r\n$"
norun:	.ascii	"ERRTO: the program cannot be run\r\n$"

	.section .bss, "aw", @nobits
program:
	.space	2
tail:	.space	128
	.space	256
stack_top:
	.globl	__errto_end
__errto_end:

	.section .note.GNU-stack, "", @progbits
