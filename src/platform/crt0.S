/*
 * crt0.S -- VORN.COM's entry: DOS jumps to offset 100h with CS = DS =
 * ES = SS and SP near the segment's top.
 *
 * Before anything is pushed the stack goes to the top of the memory DOS
 * gave, where DOS itself puts it; DOSBox leaves it at FFFEh whatever it
 * gave, which may be over another program's memory.  The compiled code
 * uses 32-bit registers, so next the startup makes sure of a 386: an 8086
 * or 286 would hang on the first such instruction, and gets a line and
 * status 1 instead.  Then it makes sure of the memory: with less than the
 * deepest walk needs, the stack would grow down over the program's data,
 * so that too gets a line and status 1.  The compiled code addresses the
 * stack through ESP, so its high half must be clear; and the BSS is not in
 * the file, nor is the closing message's block past its text, so they hold
 * whatever memory held before until they are zeroed here.  Then the
 * startup finds out what standard output is, a device or a file and
 * which, and last, a break gets a handler that lets the output out.  The
 * way out after a failed write of the output is here too.
 */
	.code16gcc

	PSP_TOP = 0x02		/* the segment past the memory DOS gave */
	PSP_BREAK = 0x0e	/* DOS's INT 23h handler, restored at the end */
	PSP_ENV = 0x2c		/* segment of the environment block */
	FILE_DEVICE = 5		/* DOS's entry for a file: bits 0-5 its drive */
	FILE_NAME = 0x20	/* its 8.3 name, blank-padded, without the dot */
	MAXSELF = 128		/* vorn_self's size */

/* The memory VORN.COM needs, in KB, as its refusal says; com.ld checks it. */
#define NEEDKB 18
#define TEXT(x) #x
#define FIGURE(x) TEXT(x)
	.globl	vorn_needkb
	vorn_needkb = NEEDKB

	.section .text.start, "ax"
	.globl _start, vorn_386
_start:
	/*
	 * The stack, in the paragraphs DOS gave from the PSP on, which BX
	 * keeps for the memory check: below 64 KB, SP goes to their top, so
	 * that the first push takes their last word.  8086 code, as the
	 * processor check is.
	 */
	movw	PSP_TOP, %bx
	movw	%cs, %ax
	subw	%ax, %bx
	cmpb	$0x10, %bh
	jae	0f
	movw	%bx, %ax
	movb	$4, %cl
	shlw	%cl, %ax
	movw	%ax, %sp
0:
	/*
	 * The processor check.  Up to vorn_386 every instruction must run on
	 * an 8086: 16-bit pushes and pops only (pushfw, as .code16gcc makes a
	 * bare pushf 32-bit) and short jumps within this section (a long
	 * conditional jump is 0Fh 8xh).  FLAGS bits 12-15 always read back
	 * set on an 8086 or 186; bits 12-14 (IOPL and NT) always read back
	 * clear on a 286 in real mode.  Bit 15 reads clear on a 386 and a
	 * memory manager may hold the IOPL, so a 386 is any of bits 12-14
	 * that takes.  FLAGS are restored on either way out, and BX is
	 * left alone.
	 */
	pushfw
	pushfw
	popw	%ax
	andw	$0x0fff, %ax
	pushw	%ax
	popfw
	pushfw
	popw	%ax
	movw	%ax, %cx	/* keep IF and the rest for the next test */
	andw	$0xf000, %cx
	cmpw	$0xf000, %cx
	je	1f
	orw	$0x7000, %ax
	pushw	%ax
	popfw
	pushfw
	popw	%ax
#ifdef VORN_REFUSE_CPU
	/* The tests' variant: every processor reads back as a 286. */
	xorw	%ax, %ax
#endif
	testw	$0x7000, %ax
	jnz	2f
1:	popfw
	movw	$needs386, %dx
refuse:				/* the line at DX, then status 1 */
	movb	$0x09, %ah
	int	$0x21
	movw	$0x4c01, %ax
	int	$0x21
2:	popfw
vorn_386:
	/*
	 * The memory check, before the BSS is touched: the paragraphs that
	 * DOS gave, from the PSP on, against the need (com.ld).
	 */
	movw	$needsmem, %dx
	cmpw	$vorn_needpara, %bx
	jb	refuse
	movzwl	%sp, %esp
	cld
	movw	$__image_end, %di
	movw	$__zeroed, %cx
	xorb	%al, %al
	rep stosb

	/*
	 * From DOS 3 on, the program's full path follows the environment:
	 * its strings end at an empty one, then a word count, then the path.
	 * Before DOS 3 vorn_self stays empty.
	 */
	movb	$0x30, %ah
	int	$0x21
	pushw	%ax		/* the version, for the file table below */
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
3:	popw	%cx

	/*
	 * Standard output: a device is written at once, a file in blocks
	 * (IOCTL 4400h).  A file may be among the matches, and is kept
	 * (dos.cpp's remove), so its drive and name are taken from the entry
	 * that DOS keeps for it: INT 2Fh 1220h gives handle 1's index in DOS's
	 * file table, 1216h the entry.  In DOS 4's layout, which FreeDOS keeps,
	 * its device word holds the drive in bits 0-5, and it holds the 8.3
	 * name blank-padded, kept here as a search delivers it.  Before DOS 4,
	 * or where DOS gives no entry, as DOSBox (DI stays 0), vorn_outdrive
	 * stays 0 and nothing is compared.
	 */
	movw	$0x4400, %ax
	movw	$1, %bx
	int	$0x21
	jc	4f
	testb	$0x80, %dl
	setnz	vorn_outdevice
	jnz	4f
	cmpb	$4, %cl
	jb	4f
	xorw	%di, %di
	movw	$0x1220, %ax
	int	$0x2f
	jc	4f
	movzbw	%es:(%di), %bx
	movw	$0x1216, %ax
	int	$0x2f
	jc	4f
	testw	%di, %di
	jz	4f
	movb	%es:FILE_DEVICE(%di), %dl
	leaw	FILE_NAME(%di), %si
	movw	$vorn_outname, %di
	pushw	%ds
	pushw	%es
	pushw	%ds
	popw	%es
	popw	%ds
	movw	$11, %cx
1:	cmpb	$3, %cl		/* the extension's dot, where there is one */
	jne	2f
	cmpb	$' ', (%si)
	je	2f
	movb	$'.', %al
	stosb
2:	lodsb
	cmpb	$' ', %al
	je	3f
	stosb
3:	loop	1b
	popw	%ds
	andb	$0x3f, %dl
	addb	$'a', %dl
	movb	%dl, vorn_outdrive
4:	pushw	%ds
	popw	%es
	/* The program's own INT 23h handler; DOS puts its own back at the end. */
	movw	$0x2523, %ax
	movw	$vorn_int23, %dx
	int	$0x21
#ifdef VORN_STACK_PROBE
	/* The tests' variant: the stack is measured (tests/dos/bed/stack.S). */
	callw	vorn_probe
#endif
	/* Compiled code returns with retl, so it is called with calll. */
	calll	vorn_start
	.size	_start, . - _start	/* so that nm, and bench/com-size, see it */

	/*
	 * A break, Ctrl-C or Ctrl-Break: DOS calls INT 23h at the start of a
	 * call, which may be the very write that would record a removal.
	 * vorn_break lets that line out; then DOS's own handler, the one it
	 * keeps in the PSP, ends the run as it would have.
	 */
vorn_int23:
	pushal			/* DS is the program's: DOS restores it */
	calll	vorn_break
	popal
	ljmpw	*%cs:PSP_BREAK
	.size	vorn_int23, . - vorn_int23

	/*
	 * Standard output has lost bytes (dos.cpp's flushout): the layer's
	 * one fault of its own, on standard error, which DOS's shells leave
	 * on the console, and status 2.  Not exit(), which would write again.
	 */
	.globl	vorn_stopwrite
vorn_stopwrite:
	movb	$0x40, %ah
	movw	$2, %bx
	movw	$writefailed_end - writefailed, %cx
	movw	$writefailed, %dx
	int	$0x21
	movw	$0x4c02, %ax
	int	$0x21
	.size	vorn_stopwrite, . - vorn_stopwrite

	.section .rodata.needs386, "a"
needs386:
	.ascii	"vorn needs a 386 or later\r\n$"	/* 09h stops at the $ */
needsmem:
	.ascii	"vorn needs ", FIGURE(NEEDKB), " KB of memory\r\n$"
writefailed:
	.ascii	"vorn: standard output: write failed, run stopped\r\n"
writefailed_end:

	.section .note.GNU-stack, "", @progbits
