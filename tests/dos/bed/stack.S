/*
 * stack.S -- the probe of STACK.COM, the tests' build of VORN.COM that
 * measures its own stack (tests/dos/tables/stack.sh).
 *
 * The startup calls vorn_probe just before the program: it fills the room
 * between the BSS and the stack with a pattern and hooks INT 21h.  At the
 * end (4Ch) the hook finds the lowest byte that is no longer the pattern
 * and appends how far below the entry's stack pointer it lies to STACK.TXT
 * in the current folder, a line "stack: N bytes".  Whatever ran on the
 * stack during the run, DOS's entry to its calls and the interrupts that
 * came, is in the figure too.  The program's own output is untouched.
 */
	.code16

	PATTERN = 0xa5
	GAP = 32		/* left below the probe's own frame */

	.section .text.probe, "ax"
	.globl vorn_probe
vorn_probe:
	movw	%sp, %ax
	addw	$2, %ax		/* above the return address: the entry's */
	movw	%ax, top
	movw	$__bss_end, %di
	movw	%sp, %cx
	subw	$GAP, %cx
	subw	%di, %cx
	movb	$PATTERN, %al
	rep stosb
	movw	$0x3521, %ax
	int	$0x21
	movw	%bx, old21
	movw	%es, old21 + 2
	pushw	%ds
	popw	%es
	movw	$0x2521, %ax
	movw	$hook, %dx
	int	$0x21
	ret

hook:
	cmpb	$0x4c, %ah
	je	1f
	ljmp	*%cs:old21
1:	pushaw
	pushw	%ds
	pushw	%es
	pushw	%cs
	popw	%ds
	pushw	%cs
	popw	%es
	cld
	movw	$__bss_end, %di
	movw	top, %cx
	subw	%di, %cx
	movb	$PATTERN, %al
	repe scasb
	decw	%di
	movw	top, %ax
	subw	%di, %ax
	/* N in decimal, its digits built from the end. */
	movw	$digits_end, %di
	movw	$10, %cx
2:	xorw	%dx, %dx
	divw	%cx
	addb	$'0', %dl
	decw	%di
	movb	%dl, (%di)
	testw	%ax, %ax
	jnz	2b
	/* STACK.TXT, opened for writing at its end, or made. */
	movw	$0x3d01, %ax
	movw	$name, %dx
	call	dos
	jnc	3f
	movb	$0x3c, %ah
	xorw	%cx, %cx
	call	dos
	jc	4f
3:	movw	%ax, %bx
	movw	$0x4202, %ax
	xorw	%cx, %cx
	xorw	%dx, %dx
	call	dos
	movw	$label, %dx
	movw	$label_end - label, %cx
	call	write
	movw	%di, %dx
	movw	$digits_end, %cx
	subw	%di, %cx
	call	write
	movw	$suffix, %dx
	movw	$suffix_end - suffix, %cx
	call	write
	movb	$0x3e, %ah
	call	dos
	/* DOS gets its own INT 21h back before the program's memory goes. */
4:	pushw	%ds
	movw	$0x2521, %ax
	ldsw	old21, %dx
	pushfw
	lcallw	*%cs:old21
	popw	%ds
	popw	%es
	popw	%ds
	popaw
	ljmp	*%cs:old21

/* write -- CX bytes at DX to the handle in BX */
write:
	movb	$0x40, %ah
/* dos -- INT 21h past the hook */
dos:
	pushfw
	lcallw	*old21
	ret

name:	.asciz	"STACK.TXT"
label:	.ascii	"stack: "
label_end:
suffix:	.ascii	" bytes\r\n"
suffix_end:

	/* In the BSS, which the startup has cleared by now. */
	.section .bss.probe, "aw", @nobits
old21:	.space	4
top:	.space	2
digits:	.space	6
digits_end:

	.section .note.GNU-stack, "", @progbits
