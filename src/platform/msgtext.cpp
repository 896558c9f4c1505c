/*
 * msgtext.cpp -- how much of the closing message's block VORN.COM's file
 * holds: the text and its terminating zero, scrambled, and how long the
 * block is.  The startup zeroes the rest of the block with the BSS; the
 * printed text ends at its zero, so the rest is never read.
 *
 * The program module itself is compiled here, so the figures follow its
 * text; this object is never linked, the build only reads its two symbols
 * for the link (cmake/dos-symbols.cmake).
 */
#define main vorn_main_unused
#include "../vorn.cpp"

/* vorn_msgtext_figures -- the figures as absolute symbols */
extern "C" void vorn_msgtext_figures()
{
	asm(".globl vorn_msgtext, vorn_msgsize\n\t"
	    ".set vorn_msgtext, %c0\n\t"
	    ".set vorn_msgsize, %c1"
	    :
	    : "i"(TextLength(ClosingText()) + 1), "i"(sizeof msg));
}
