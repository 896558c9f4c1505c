/*
 * host.cpp -- the DOS services over host folders.
 *
 * Each mounted drive is a host folder (VORN_DRIVE_A to VORN_DRIVE_Z).  A
 * listing shows only what DOS could hold there: regular files and
 * directories with 8.3 names; everything else counts as hidden or system
 * and is never delivered.  No path ever leaves its drive's folder.
 */
#include "platform.h"
#include "host.h"
#include "tail.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int NDRIVES = 26;
constexpr int OUTBUF = 512;	/* as DOS's C runtimes buffer a file */

/* The simulated machine. */
struct Machine {
	int root[NDRIVES];	/* folder of each mounted drive, or -1 */
	int floppies;		/* diskette drives in the equipment word */
	int lastdrive;		/* logical drive count */
	int current;		/* 0 = A: */
};

Machine machine = { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 1, 5, 2 };

long nsearches;
void (*exit_hook)(int);
char selected[256];
int nselected;

/* Standard output. */
int outfd = 1;
bool outknown;		/* buffering decided for outfd */
bool outbuffered;
char outbuf[OUTBUF];
int outlen;

/* fail -- a setting's fault: one line on standard error, status 2 */
int fail(const char *what)
{
	std::fprintf(stderr, "vorn: %s\n", what);
	return 2;
}

/* is83 -- whether name fits DOS's 8.3 form, counted in bytes */
bool is83(const char *name)
{
	int base = 0, ext = -1;

	for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
		if (*p < 0x20 || *p == '\\' || *p == '/' || *p == ':')
			return false;
		if (*p == '.') {
			if (ext >= 0)
				return false;
			ext = 0;
		} else if (ext >= 0) {
			ext++;
		} else {
			base++;
		}
	}
	return base >= 1 && base <= 8 && (ext == -1 || (ext >= 1 && ext <= 3));
}

/* fcbform -- a name or mask in DOS's 11-byte blank-padded form */
void fcbform(const char *s, char out[11])
{
	int i = 0;

	std::memset(out, ' ', 11);
	/* "." and ".." are names of their own, not an extension. */
	if (std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) {
		std::memcpy(out, s, std::strlen(s));
		return;
	}
	for (; *s && *s != '.'; s++) {
		if (*s == '*') {
			for (; i < 8; i++)
				out[i] = '?';
			while (*s && *s != '.')
				s++;
			break;
		}
		if (i < 8)
			out[i++] = *s;
	}
	if (*s != '.')
		return;
	for (s++, i = 8; *s; s++) {
		if (*s == '*') {
			for (; i < 11; i++)
				out[i] = '?';
			break;
		}
		if (i < 11)
			out[i++] = *s;
	}
}

/* fcbmatch -- DOS's own mask rule: '?' takes any byte, blanks included */
bool fcbmatch(const char mask[11], const char name[11])
{
	for (int i = 0; i < 11; i++)
		if (mask[i] != '?' &&
		    dos::tolower((unsigned char)mask[i]) !=
		    dos::tolower((unsigned char)name[i]))
			return false;
	return true;
}

/*
 * A path split into its drive and the folders below the drive's root.
 * DOS paths never hold more than the host's path limit, so a fixed buffer
 * does: a longer path is no path at all.
 */
struct HostPath {
	int drive;
	char dir[PATH_MAX];	/* relative to the drive's folder, or "." */
	const char *last;	/* the final element, inside the caller's path */
};

/* splitpath -- check a DOS path and map it; false if it names nothing */
bool splitpath(const char *path, HostPath &hp)
{
	const char *p = path, *elem;
	size_t n = 0;

	hp.drive = machine.current;
	if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
	    p[1] == ':') {
		hp.drive = dos::tolower(p[0]) - 'a';
		p += 2;
	}
	if (machine.root[hp.drive] < 0)
		return false;
	/* Every walk starts at the root; a relative path does too. */
	if (*p == '\\')
		p++;
	for (;;) {
		elem = p;
		while (*p && *p != '\\')
			p++;
		if (*p == '\0')
			break;
		/* A folder on the way must be one a listing would deliver. */
		size_t len = (size_t)(p - elem);
		char name[16];
		if (len == 0 || len > 12)
			return false;
		std::memcpy(name, elem, len);
		name[len] = '\0';
		if (name[0] == '.' || !is83(name))
			return false;
		if (n + len + 2 > sizeof hp.dir)
			return false;
		if (n > 0)
			hp.dir[n++] = '/';
		std::memcpy(hp.dir + n, name, len);
		n += len;
		p++;
	}
	if (n == 0)
		hp.dir[n++] = '.';
	hp.dir[n] = '\0';
	hp.last = elem;
	return true;
}

/* opendirat -- open a folder below a drive's root, never through a link */
int opendirat(int root, const char *rel)
{
	static bool no_openat2;
	struct open_how how;
	int fd;

	if (!no_openat2) {
		std::memset(&how, 0, sizeof how);
		how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
		how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
		    RESOLVE_NO_MAGICLINKS;
		fd = (int)syscall(SYS_openat2, root, rel, &how, sizeof how);
		if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
			return fd;
		no_openat2 = true;
	}

	/* Without openat2: one element at a time, refusing links. */
	char elems[PATH_MAX];
	std::strcpy(elems, rel);
	fd = openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	for (char *e = std::strtok(elems, "/"); e != nullptr && fd >= 0;
	    e = std::strtok(nullptr, "/")) {
		if (std::strcmp(e, ".") == 0)
			continue;
		int next = openat(fd, e,
		    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		close(fd);
		fd = next;
	}
	return fd;
}

/* One getdents call takes in a folder of a few hundred entries. */
constexpr size_t DIRBUF = 32768;

/*
 * A search in progress.  The record's reserved bytes hold a pointer to it,
 * so every search has its own state and searches nest.
 */
struct Search {
	int fd;
	bool atroot;		/* "." and ".." exist below the root only */
	bool dirs;		/* attribute 10h asked for */
	bool every;		/* the mask takes any name: no need to test it */
	char mask[11];
	long pos, end;
	alignas(8) char buf[DIRBUF];
};

/* handle -- the search a record holds; the packed record may lie at any
 * address, so the pointer is copied in and out, never loaded in place */
Search *handle(const dos::ffblk *ff)
{
	Search *s;

	static_assert(sizeof s <= sizeof ff->ff_reserved, "room");
	std::memcpy(&s, ff->ff_reserved, sizeof s);
	return s;
}

/* sethandle -- store the search in the record */
void sethandle(dos::ffblk *ff, Search *s)
{
	std::memcpy(ff->ff_reserved, &s, sizeof s);
}

/* endsearch -- release a search's host handle */
void endsearch(dos::ffblk *ff)
{
	Search *s = handle(ff);

	if (s != nullptr) {
		close(s->fd);
		std::free(s);
		sethandle(ff, nullptr);
	}
}

/* deliverable -- whether a listing shows this entry, and as what */
bool deliverable(const Search *s, const char *name, unsigned char type,
    unsigned char &attrib)
{
	if (name[0] == '.') {
		bool dots = name[1] == '\0' ||
		    (name[1] == '.' && name[2] == '\0');
		if (!dots || s->atroot)
			return false;	/* hidden, or the root's own dots */
	} else if (!is83(name)) {
		return false;	/* a name DOS cannot hold */
	}
	if (type == DT_UNKNOWN) {
		struct stat st;
		if (fstatat(s->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			return false;
		type = S_ISDIR(st.st_mode) ? DT_DIR :
		    S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
	}
	if (type == DT_DIR) {
		if (!s->dirs)
			return false;
		attrib = dos::FA_DIREC;
	} else if (type == DT_REG) {
		attrib = dos::FA_ARCH;
	} else {
		return false;	/* links, devices, FIFOs, sockets: system */
	}
	if (s->every)
		return true;
	char fcb[11];
	fcbform(name, fcb);
	return fcbmatch(s->mask, fcb);
}

/* nextentry -- fill the record with the search's next entry, or end it */
int nextentry(dos::ffblk *ff)
{
	Search *s = handle(ff);

	if (s == nullptr)
		return -1;
	for (;;) {
		if (s->pos >= s->end) {
			long n = syscall(SYS_getdents64, s->fd, s->buf,
			    sizeof s->buf);
			if (n <= 0) {
				endsearch(ff);
				return -1;
			}
			s->pos = 0;
			s->end = n;
		}
		struct dirent64 *d = (struct dirent64 *)(s->buf + s->pos);
		s->pos += d->d_reclen;
		unsigned char attrib;
		if (!deliverable(s, d->d_name, d->d_type, attrib))
			continue;
		ff->ff_attrib = attrib;
		ff->ff_ftime = 0;
		ff->ff_fdate = 0;
		ff->ff_fsize = 0;
		std::strcpy(ff->ff_name, d->d_name);	/* 8.3: fits 13 */
		return 0;
	}
}

/* decide -- buffer output to a file, write it straight to a device */
void decide()
{
	struct stat st;

	outbuffered = !(fstat(outfd, &st) == 0 && S_ISCHR(st.st_mode));
	if (!outknown)
		std::atexit(host::flush);
	outknown = true;
}

/* writeall -- write n bytes to outfd; a failed write is dropped, as DOS */
void writeall(const char *p, size_t n)
{
	while (n > 0) {
		ssize_t w = write(outfd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return;
		p += w;
		n -= (size_t)w;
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

/* readsettings -- the machine from the environment */
int readsettings(Machine &m)
{
	char name[] = "VORN_DRIVE_?";
	int highest = -1;
	const char *v;

	for (int d = 0; d < NDRIVES; d++) {
		name[11] = (char)('A' + d);
		v = std::getenv(name);
		if (v == nullptr || *v == '\0')
			continue;
		int fd = open(v, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (fd < 0) {
			static char line[80];
			std::snprintf(line, sizeof line,
			    "%s takes the path of a folder to use as drive %c:",
			    name, 'A' + d);
			return fail(line);
		}
		m.root[d] = fd;
		highest = d;
	}
	if (highest < 0) {
		/* No drive named: C: is here, as find starts from ".". */
		m.root[2] = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (m.root[2] < 0)
			return fail("the current folder cannot be read as drive C:");
		highest = 2;
	}

	v = std::getenv("VORN_FLOPPIES");
	if (v != nullptr && *v != '\0') {
		if (v[0] < '1' || v[0] > '4' || v[1] != '\0')
			return fail("VORN_FLOPPIES takes a number of diskette "
			    "drives from 1 to 4");
		m.floppies = v[0] - '0';
	} else {
		m.floppies = m.root[1] >= 0 ? 2 : 1;
	}

	v = std::getenv("VORN_LASTDRIVE");
	if (v != nullptr && *v != '\0') {
		int c = dos::tolower((unsigned char)v[0]);
		if (c < 'a' || c > 'z' || v[1] != '\0')
			return fail("VORN_LASTDRIVE takes one drive letter, "
			    "A to Z");
		if (c - 'a' < highest)
			return fail("VORN_LASTDRIVE takes a letter no lower "
			    "than the highest mounted drive");
		m.lastdrive = c - 'a' + 1;
	} else {
		m.lastdrive = highest + 1 < 5 ? 5 : highest + 1;
	}

	m.current = 0;
	if (m.root[2] >= 0) {
		m.current = 2;
	} else {
		for (int d = 0; d < NDRIVES; d++)
			if (m.root[d] >= 0) {
				m.current = d;
				break;
			}
	}
	return 0;
}

} // namespace

namespace host {

int setup(int argc, char **argv)
{
	Machine m;

	/* A tail that DOS could not hold would also overflow 16-bit counts. */
	size_t tail = 0;
	for (int i = 1; i < argc && tail <= (size_t)dos::MAXTAIL; i++)
		tail += std::strlen(argv[i]) + (i > 1 ? 1 : 0);
	if (tail > (size_t)dos::MAXTAIL)
		return fail("the command line is longer than the 126 bytes "
		    "of a DOS command line");

	for (int d = 0; d < NDRIVES; d++)
		m.root[d] = -1;
	int rc = readsettings(m);
	if (rc != 0) {
		for (int d = 0; d < NDRIVES; d++)
			if (m.root[d] >= 0)
				close(m.root[d]);
		return rc;
	}
	for (int d = 0; d < NDRIVES; d++)
		if (machine.root[d] >= 0)
			close(machine.root[d]);
	machine = m;
	return 0;
}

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

long searches()
{
	return nsearches;
}

const char *selections()
{
	selected[nselected] = '\0';
	return selected;
}

void reset_trace()
{
	nsearches = 0;
	nselected = 0;
}

void set_exit_hook(void (*hook)(int))
{
	exit_hook = hook;
}

} // namespace host

namespace dos {

int getdisk()
{
	return machine.current;
}

int setdisk(int drive)
{
	if (nselected < (int)sizeof selected - 1)
		selected[nselected++] = (char)('A' + (drive & 31));
	if (drive >= 0 && drive < NDRIVES && machine.root[drive] >= 0)
		machine.current = drive;
	return machine.lastdrive;
}

int biosequip()
{
	/* Bit 0: diskettes present; bits 7-6: their number less one. */
	return ((machine.floppies - 1) << 6) | 1;
}

int findfirst(const char *path, ffblk *ff, int attrib)
{
	HostPath hp;

	nsearches++;
	sethandle(ff, nullptr);
	if (!splitpath(path, hp) || *hp.last == '\0')
		return -1;
	Search *s = (Search *)std::malloc(sizeof(Search));
	if (s == nullptr)
		return -1;
	s->fd = opendirat(machine.root[hp.drive], hp.dir);
	if (s->fd < 0) {
		std::free(s);
		return -1;
	}
	s->atroot = std::strcmp(hp.dir, ".") == 0;
	s->dirs = (attrib & FA_DIREC) != 0;
	fcbform(hp.last, s->mask);
	s->every = std::memcmp(s->mask, "???????????", 11) == 0;
	s->pos = s->end = 0;
	sethandle(ff, s);
	return nextentry(ff);
}

int findnext(ffblk *ff)
{
	return nextentry(ff);
}

int remove(const char *path)
{
	HostPath hp;
	struct stat st;

	if (!splitpath(path, hp))
		return -1;
	/* Only what a listing would deliver as a file can go. */
	if (hp.last[0] == '.' || !is83(hp.last))
		return -1;
	int dfd = opendirat(machine.root[hp.drive], hp.dir);
	if (dfd < 0)
		return -1;
	int rc = -1;
	if (fstatat(dfd, hp.last, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	    S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0)
		rc = unlinkat(dfd, hp.last, 0) == 0 ? 0 : -1;
	close(dfd);
	return rc;
}

int getch()
{
	unsigned char c;
	ssize_t n;
	struct termios old, raw;
	bool tty = tcgetattr(0, &old) == 0;

	if (tty) {
		/* One key, unechoed; Ctrl-C is a key like any other here. */
		raw = old;
		raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
		raw.c_cc[VMIN] = 1;
		raw.c_cc[VTIME] = 0;
		tcsetattr(0, TCSANOW, &raw);
	}
	do
		n = read(0, &c, 1);
	while (n < 0 && errno == EINTR);
	if (tty)
		tcsetattr(0, TCSANOW, &old);
	return n == 1 ? c : -1;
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
	host::flush();
	if (exit_hook != nullptr)
		exit_hook(status);
	std::exit(status);
}

} // namespace dos
