/*
 * console.cpp -- standard output, the key at a question and the end of
 * the process, as DOS and its C runtimes give them.
 *
 * Output to a device is written at once and output to a file goes out
 * in blocks, and all of it before a question waits for its key, so that
 * no one answers a question unseen; a key is read raw and unechoed;
 * every way out flushes.
 * Where DOS drops what a full disk will not take, the host ends the run
 * instead, with a line on standard error and status 2: its output is the
 * one record of what was removed.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

/* DOS's C runtimes buffer a file in 512 bytes; the host writes fewer,
 * larger blocks, and flushes before each removal so that a break loses
 * no more than on DOS. */
constexpr int OUTBUF = 65536;

void (*exit_hook)(int);

int outfd = 1;
bool outknown;		/* buffering decided for outfd */
bool outbuffered;
bool outfile;		/* outfd is a regular file: this one */
dev_t outdev;
ino_t outino;
bool errfile;		/* standard error is a regular file: this one */
dev_t errdev;
ino_t errino;
char outbuf[OUTBUF];
int outlen;

/* say -- one line of the host's on standard error, as printf makes it */
__attribute__((format(printf, 1, 2))) void say(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	host::complain(format, ap);
	va_end(ap);
}

/* decide -- buffer output to a file, write it straight to a device */
void decide()
{
	struct stat st;
	bool known = fstat(outfd, &st) == 0;

	outbuffered = !(known && S_ISCHR(st.st_mode));
	outfile = known && S_ISREG(st.st_mode);
	outdev = known ? st.st_dev : 0;
	outino = known ? st.st_ino : 0;
	errfile = fstat(2, &st) == 0 && S_ISREG(st.st_mode);
	errdev = errfile ? st.st_dev : 0;
	errino = errfile ? st.st_ino : 0;
	if (!outknown)
		std::atexit(host::flush);
	outknown = true;
}

/*
 * lost -- the output cannot be written: end the run at once, before
 * anything more is removed, for a run that removes files must not go on
 * once its record of them is lost
 */
[[noreturn]] void lost(int err)
{
	outlen = 0;	/* nothing of it goes out at the exit either */
	host::ahead_stop();
	host::letgo();
	host::fault("standard output", err, "run stopped");
	host::terminal_end();
	if (exit_hook != nullptr)
		exit_hook(2);
	_exit(2);
}

/* writeall -- write n bytes to outfd, waiting as long as it takes */
void writeall(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(outfd, p, n);
		if (w > 0) {
			p += w;
			n -= (size_t)w;
			continue;
		}
		if (w < 0 && errno == EINTR)
			continue;
		/* Output that does not block waits to take more. */
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			struct pollfd pf = { outfd, POLLOUT, 0 };
			poll(&pf, 1, -1);
			continue;
		}
		lost(w < 0 ? errno : EIO);
	}
}

/* put -- n bytes of program output */
void put(const char *p, size_t n)
{
	if (!outknown)
		decide();
	if (!outbuffered) {
		writeall(p, n);
		return;
	}
	while (n > 0) {
		size_t room = OUTBUF - outlen, k = n < room ? n : room;
		std::memcpy(outbuf + outlen, p, k);
		outlen += (int)k;
		p += k;
		n -= k;
		if (outlen == OUTBUF)
			host::flush();
	}
}

} // namespace

namespace host {

void set_output(int fd)
{
	flush();
	outfd = fd;
	decide();
}

void flush()
{
	if (outlen > 0)
		writeall(outbuf, (size_t)outlen);
	outlen = 0;
}

/* isoutput -- whether what lookat saw is the file that output or the
 * host's own faults go to, which must keep the run's record whatever it
 * matches */
bool isoutput(const struct statx &sx)
{
	if (!outknown)
		decide();
	dev_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
	return (outfile && sx.stx_ino == outino && dev == outdev) ||
	    (errfile && sx.stx_ino == errino && dev == errdev);
}

void complain(const char *format, va_list ap)
{
	std::fputs("vorn: ", stderr);
	std::vfprintf(stderr, format, ap);
	std::fputc('\n', stderr);
}

void fault(const char *what, int err, const char *then)
{
	say("%s: %s, %s", what, std::strerror(err), then);
}

void set_exit_hook(void (*hook)(int))
{
	exit_hook = hook;
}

} // namespace host

namespace dos {

int getch()
{
	unsigned char c;
	ssize_t n;

	/* The file is held first, as near its listing as can be, for the
	 * output may be slow to take what the question adds to it; until
	 * it has, the run is busy. */
	host::hold();
	host::flush();
	host::terminal_ask();
	for (;;) {
		n = read(0, &c, 1);
		if (n >= 0 || (errno != EINTR && errno != EAGAIN))
			break;
		/* Input that does not block waits for its key all the same. */
		struct pollfd pf = { 0, POLLIN, 0 };
		if (errno != EINTR)
			poll(&pf, 1, -1);
	}
	host::terminal_busy();
	host::questioned();
	host::ahead_questioned();
	return n == 1 ? c : NOKEY;
}

int printf(const char *format, ...)
{
	va_list ap;
	const char *p = format, *run = format;

	/* Only %s converts, as in VORN.COM: every other byte is text. */
	va_start(ap, format);
	for (; *p; p++) {
		if (p[0] != '%' || p[1] != 's')
			continue;
		put(run, (size_t)(p - run));
		const char *s = va_arg(ap, const char *);
		put(s, std::strlen(s));
		p++;
		run = p + 1;
	}
	put(run, (size_t)(p - run));
	va_end(ap);
	return 0;
}

void exit(int status)
{
	host::ahead_stop();
	host::letgo();
	host::flush();
	host::terminal_end();
	if (exit_hook != nullptr)
		exit_hook(status);
	std::exit(status);
}

} // namespace dos
