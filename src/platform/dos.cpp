/*
 * dos.cpp -- the DOS services over INT 21h and INT 11h, for VORN.COM.
 *
 * A .COM runs with CS = DS = ES = SS, so every pointer the module hands
 * over is already an offset into the segment DOS expects.  The assembly
 * is all in the first few functions; every service above them is a few
 * lines that load registers, and result() alone reads the carry flag.
 */
#include "platform.h"
#include "tail.h"

/*
 * What the startup finds of standard output (crt0.S): whether it is a
 * device; and when it is a file that DOS's own entry for it describes,
 * its drive letter in lower case, else 0, and its 8.3 name as a search
 * delivers it.
 */
extern "C" {
bool vorn_outdevice;
char vorn_outdrive;
char vorn_outname[13];
}

namespace {

using dos::u16;

/* The registers a DOS call takes, and what DOS leaves in them. */
struct Regs {
	u16 ax, bx, cx, dx;
};

/* result -- a call's AX, or -1 when DOS set the carry flag */
int result(bool cf, u16 ax)
{
	return cf ? -1 : ax;
}

/*
 * int21 -- INT 21h with r loaded; r takes the answer.  Always inlined: r
 * is then the registers themselves, never a block in memory.
 */
[[gnu::always_inline]] inline int int21(Regs &r)
{
	bool cf;

	asm volatile("int $0x21"
	    : "=@ccc"(cf), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
	    :
	    : "memory");
	return result(cf, r.ax);
}

/* int11 -- the BIOS equipment word */
u16 int11()
{
	u16 ax;

	asm volatile("int $0x11" : "=a"(ax));
	return ax;
}

/* call -- a service that takes AX and DX (BX = CX = 0), answers in AX */
[[gnu::noinline]] int call(u16 ax, u16 dx)
{
	Regs r = { ax, 0, 0, dx };

	return int21(r);
}

/* near -- a pointer as the 16-bit offset DOS takes */
u16 near(const void *p)
{
	return (u16)(unsigned)p;
}

constexpr u16 STDIN = 0;
constexpr u16 STDOUT = 1;
constexpr u16 DEVICE = 0x80;	/* IOCTL 4400h: a character device */
constexpr u16 ISNUL = 0x04;	/* IOCTL 4400h, device: the NUL device */

/* devinfo -- IOCTL 4400h: the handle's device word, 0 on failure */
u16 devinfo(u16 handle)
{
	Regs r = { 0x4400, handle, 0, 0 };

	return int21(r) < 0 ? 0 : r.dx;
}

/* Standard output: a file is written in blocks, a device at once. */
constexpr u16 OUTBUF = 512;
char outbuf[OUTBUF];
u16 outlen;	/* 16 bits, as 40h takes it: no 32-bit arithmetic */

/*
 * The record of a removal: from the moment a file is gone to the end of
 * its line, the line must reach the output, whatever DOS does meanwhile.
 * remove() empties the buffer first, so that the line goes in whole, and
 * the line goes out at its end, where a break or DOS's Abort may come
 * next; a break before that end lets it out first (vorn_break).
 */
bool record;

/* The startup's way out once standard output has lost bytes (crt0.S). */
extern "C" [[noreturn]] void vorn_stopwrite();

/*
 * flushout -- write what the buffer holds to standard output.  A write
 * that DOS refuses or cuts short, as on a full disk, ends the run: one
 * that removes files must not go on once its record has a hole.  The
 * buffer stays until the call is over, for a break at its start writes it
 * out itself (vorn_break) before DOS's handler ends the run; then it goes,
 * so that a break while the fault's line goes out writes nothing more.
 */
void flushout()
{
	Regs r = { 0x4000, STDOUT, outlen, near(outbuf) };

	if (outlen != 0 && int21(r) != outlen) {
		outlen = 0;
		vorn_stopwrite();
	}
	outlen = 0;
	record = false;
}

/*
 * putchar -- one byte of text into the buffer, a line feed as CR LF: the
 * CR goes in through the same code, which is then there only once.
 */
void putchar(char c)
{
	if (c == '\n')
		putchar('\r');
	if (outlen == OUTBUF)
		flushout();
	outbuf[outlen++] = c;
	if (c == '\n' && record)
		flushout();
}

/* The entry that the last search delivered. */
const dos::ffblk *last;

/*
 * search -- 4Eh or 4Fh with the record ff as the DTA, so that each search
 * keeps its state in its own; 0 and an 8.3 name, else -1.  DOSBox's FAT
 * driver delivers a name without extension with a dot behind it.
 */
int search(dos::ffblk *ff, u16 ax, const char *path, u16 attrib)
{
	char *name = ff->ff_name, *end = name;
	Regs r = { ax, 0, attrib, near(path) };

	call(0x1a00, near(ff));
	if (int21(r) < 0)
		return -1;
	while (*end)
		end++;
	if (end != name && name[0] != '.' && end[-1] == '.')
		end[-1] = '\0';
	last = ff;
	return 0;
}

/*
 * isoutput -- whether path, the file that the last search delivered, is
 * the output's own: on its drive, with its name.  DOS would let it go
 * while the shell holds it open, and FreeDOS writes its entry back when
 * the shell closes it, so that a line saying it is gone would be false.
 */
bool isoutput(const char *path)
{
	const char *a = last->ff_name, *b = vorn_outname;

	if ((path[0] | 0x20) != vorn_outdrive)
		return false;
	while (*a != '\0' && *a == *b)
		a++, b++;
	return *a == *b;
}

} // namespace

namespace dos {

/* getdisk -- the current drive, 0 = A: */
int getdisk()
{
	return call(0x1900, 0) & 0xff;
}

/* setdisk -- select drive if DOS can; the logical drive count */
int setdisk(int drive)
{
	return call(0x0e00, (u16)drive) & 0xff;
}

/* biosequip -- the BIOS equipment word */
int biosequip()
{
	return int11();
}


/* findfirst -- the first entry that path and attrib select */
int findfirst(const char *path, ffblk *ff, int attrib)
{
	return search(ff, 0x4e00, path, (u16)attrib);
}

/* findnext -- the next entry of the search in ff */
int findnext(ffblk *ff)
{
	return search(ff, 0x4f00, nullptr, 0);
}

/*
 * remove -- delete the file that the last search delivered, named by
 * path, unless it is read-only; 0, else -1.  Its attribute comes from that
 * search, not from DOS resolving the path from the root once more.
 */
int remove(const char *path)
{
	flushout();
	/* DOSBox removes a read-only file; real DOS refuses, and so do we. */
	if ((last->ff_attrib & FA_RDONLY) || isoutput(path) ||
	    call(0x4100, near(path)) < 0)
		return -1;
	record = true;
	return 0;
}

/* getch -- one key, unechoed, or NOKEY */
int getch()
{
	u16 info = devinfo(STDIN);

	/*
	 * Past the end of redirected input 07h repeats a byte for ever, and
	 * from NUL it gives 0 for ever.  IOCTL 4406h takes the handle in BX,
	 * which call() leaves 0: standard input.
	 */
	if (info & DEVICE) {
		if (info & ISNUL)
			return NOKEY;
	} else if ((call(0x4406, 0) & 0xff) == 0) {
		return NOKEY;
	}
	return call(0x0700, 0) & 0xff;
}

/* printf -- text and %s only, to standard output */
int printf(const char *format, ...)
{
	__builtin_va_list ap;
	const char *p, *s;

	__builtin_va_start(ap, format);
	for (p = format; *p; p++) {
		if (p[0] == '%' && p[1] == 's') {
			for (s = __builtin_va_arg(ap, const char *); *s; s++)
				putchar(*s);
			p++;
		} else {
			putchar(*p);
		}
	}
	__builtin_va_end(ap);
	/*
	 * On a device a question must show before the key is read; a
	 * removal's line goes out whole, at its end.
	 */
	if (vorn_outdevice && !record)
		flushout();
	return 0;
}

/*
 * vorn_break -- from the startup's INT 23h handler, before DOS's own ends
 * the run: what waits in the buffer goes out, a removal's line with it.
 */
extern "C" void vorn_break()
{
	flushout();
}

/* exit -- write out standard output and end with status */
void exit(int status)
{
	flushout();
	call((u16)(0x4c00 | (status & 0xff)), 0);
	__builtin_unreachable();
}

} // namespace dos

/* What GCC may call for struct copies and clears, even freestanding. */
extern "C" {

/* memcpy -- n bytes forward */
void *memcpy(void *dst, const void *src, unsigned n)
{
	char *d = (char *)dst;
	const char *s = (const char *)src;

	while (n--)
		*d++ = *s++;
	return dst;
}

/* memmove -- n bytes, overlap allowed */
void *memmove(void *dst, const void *src, unsigned n)
{
	char *d = (char *)dst;
	const char *s = (const char *)src;

	if (d <= s)
		return memcpy(dst, src, n);
	while (n--)
		d[n] = s[n];
	return dst;
}

/* memset -- n bytes of c */
void *memset(void *dst, int c, unsigned n)
{
	char *d = (char *)dst;

	while (n--)
		*d++ = (char)c;
	return dst;
}

/* memcmp -- the sign of the first difference */
int memcmp(const void *a, const void *b, unsigned n)
{
	const unsigned char *p = (const unsigned char *)a;
	const unsigned char *q = (const unsigned char *)b;

	for (; n; n--, p++, q++)
		if (*p != *q)
			return *p - *q;
	return 0;
}

} // extern "C"

int main(int argc, char **argv);

/* The program segment prefix: the linker puts it at offset 0. */
extern "C" unsigned char vorn_psp[256];

/* The program's own path: the startup copies it from the environment. */
extern "C" char vorn_self[128];
char vorn_self[128];

namespace {

constexpr u16 PSP_TAIL = 0x80;	/* tail length, then the tail, then CR */

char *argv[dos::MAXARGS + 2];

} // namespace

/* vorn_start -- from the startup: the argument vector, main, the end */
extern "C" [[noreturn]] void vorn_start()
{
	unsigned len = vorn_psp[PSP_TAIL];
	int argc;

	argv[0] = vorn_self;
	/*
	 * Split in place: searches use their own records, never the default
	 * DTA that shares these bytes, and the CR after the tail may take
	 * the last terminator.
	 */
	if (len > (unsigned)dos::MAXTAIL)
		len = dos::MAXTAIL;
	/*
	 * At most MAXARGS arguments follow argv[0], so argv[argc] is always
	 * one the startup's clear of the BSS left null.
	 */
	argc = 1 + dos::splittail((char *)vorn_psp + PSP_TAIL + 1, len,
	    argv + 1, dos::MAXARGS);
	dos::exit(main(argc, argv));
}
