/*
 * machine.cpp -- the simulated machine: its drives from the VORN_*
 * settings, the current drive and the BIOS equipment word.
 *
 * Each mounted drive is a host folder (VORN_DRIVE_A to VORN_DRIVE_Z),
 * opened once before main, and the host's limit on open files stands for
 * DOS's FILES=; a bad setting, or a limit too low for the deepest walk,
 * stops the run before the program sees it.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"
#include "tail.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace host {

Machine machine = { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 1, 5, 2, {}, 0, 0 };
Trace trace;
Knobs knobs;

} // namespace host

extern char **environ;

namespace {

using host::Machine;
using host::NDRIVES;

/* fail -- a fault of the setup: one line on standard error, status 2 */
__attribute__((format(printf, 1, 2))) int fail(const char *format, ...)
{
	va_list ap;

	va_start(ap, format);
	host::complain(format, ap);
	va_end(ap);
	return 2;
}

/*
 * freebelow -- how many descriptor numbers below limit are free, counted
 * up to want at least.  poll marks each closed number of a block
 * POLLNVAL, and the blocks are looked at from 0 up only until want are
 * found free: a process with a few descriptors open takes one call, how
 * ever high the limit (it may be a million), and only one that holds
 * nearly all of them is looked at to its limit.
 */
long freebelow(rlim_t limit, long want)
{
	constexpr int BLOCK = 256;
	struct pollfd block[BLOCK];
	long free = 0;

	for (rlim_t first = 0; first < limit && free < want; first += BLOCK) {
		int n = limit - first < (rlim_t)BLOCK ? (int)(limit - first) :
		    BLOCK;
		for (int i = 0; i < n; i++)
			block[i] = { (int)(first + i), 0, 0 };
		if (poll(block, (nfds_t)n, 0) < 0)
			return -1;
		for (int i = 0; i < n; i++)
			free += (block[i].revents & POLLNVAL) != 0;
	}
	return free;
}

/*
 * raisefiles -- as many handles as the host allows, DOS's FILES= set
 * as high as it goes; refuse to run when even that leaves too few free,
 * beside those open already, for the deepest walk, whose subtrees would
 * otherwise go unsearched.  Those free beyond it, up to one for each
 * helper there may be, are the read-ahead's, in spare.
 */
int raisefiles(int &spare)
{
	struct rlimit rl;

	if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
		rl.rlim_cur = rl.rlim_max;
		setrlimit(RLIMIT_NOFILE, &rl);
	}
	if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
		return fail("the limit on open files cannot be read: %s",
		    std::strerror(errno));
	long free = freebelow(rl.rlim_cur, host::WALKFILES + host::MAXHELPERS);
	if (free < 0)
		return fail("the open files cannot be counted: %s",
		    std::strerror(errno));
	if (free < host::WALKFILES)
		return fail("the limit on open files, %llu, leaves %ld free, "
		    "fewer than the %d that the deepest walk needs",
		    (unsigned long long)rl.rlim_cur, free, host::WALKFILES);
	free -= host::WALKFILES;
	spare = free < host::MAXHELPERS ? (int)free : host::MAXHELPERS;
	return 0;
}

/*
 * ownino -- whether listings of folder fd's filesystem give each file's
 * own inode number, the one a statx of it gives.  FAT and exFAT make one
 * up for a file not looked at yet, FUSE's filesystems may give none, so
 * only those known to keep it count.
 */
bool ownino(int fd)
{
	struct statfs sf;

	if (fstatfs(fd, &sf) != 0)
		return false;
	switch (sf.f_type) {
	case EXT4_SUPER_MAGIC:	/* ext2 and ext3 too */
	case XFS_SUPER_MAGIC:
	case BTRFS_SUPER_MAGIC:
	case F2FS_SUPER_MAGIC:
	case TMPFS_MAGIC:
		return true;
	default:
		return false;
	}
}

/*
 * setting -- the value of a setting in v, nullptr when it is unset;
 * false when it is set but empty, which is refused, for an empty
 * VORN_DRIVE_C taken as unset would make C: the current folder, and a
 * /D run's tree the current folder's
 */
bool setting(const char *name, const char *&v)
{
	v = std::getenv(name);
	return v == nullptr || *v != '\0';
}

/* misspelt -- the first variable named VORN_DRIVE... that names no
 * drive, which would otherwise leave its drive unset; nullptr if none */
const char *misspelt()
{
	for (char **e = environ; *e != nullptr; e++) {
		const char *p = *e;
		if (std::strncmp(p, "VORN_DRIVE", 10) != 0)
			continue;
		if (p[10] != '_' || p[11] < 'A' || p[11] > 'Z' || p[12] != '=')
			return p;
	}
	return nullptr;
}

/* readsettings -- the machine from the environment */
int readsettings(Machine &m)
{
	char name[] = "VORN_DRIVE_?";
	int highest = -1;
	const char *v;

	if (const char *p = misspelt(); p != nullptr)
		return fail("%.*s is not a setting: VORN_DRIVE_A to VORN_DRIVE_Z "
		    "name the drives", (int)std::strcspn(p, "="), p);
	for (int d = 0; d < NDRIVES; d++) {
		name[11] = (char)('A' + d);
		if (!setting(name, v))
			return fail("%s is set but empty", name);
		if (v == nullptr)
			continue;
		int fd = open(v, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (fd < 0)
			return fail("%s=%s: %s", name, v, std::strerror(errno));
		m.root[d] = fd;
		highest = d;
	}
	if (highest < 0) {
		/* No drive named: C: is here, as find starts from ".". */
		m.root[2] = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (m.root[2] < 0)
			return fail("the current folder, C: with no drive set, "
			    "cannot be read: %s", std::strerror(errno));
		highest = 2;
	}

	if (!setting("VORN_FLOPPIES", v))
		return fail("VORN_FLOPPIES is set but empty");
	if (v != nullptr) {
		if (v[0] < '1' || v[0] > '4' || v[1] != '\0')
			return fail("VORN_FLOPPIES takes a number of diskette "
			    "drives from 1 to 4");
		m.floppies = v[0] - '0';
	} else {
		m.floppies = m.root[1] >= 0 ? 2 : 1;
	}

	if (!setting("VORN_LASTDRIVE", v))
		return fail("VORN_LASTDRIVE is set but empty");
	if (v != nullptr) {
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

	if (!setting("VORN_THREADS", v))
		return fail("VORN_THREADS is set but empty");
	m.threads = -1;
	if (v != nullptr) {
		char *end;
		errno = 0;
		long n = std::strtol(v, &end, 10);
		if (v[0] < '0' || v[0] > '9' || *end != '\0' || errno != 0 ||
		    n > host::MAXHELPERS)
			return fail("VORN_THREADS takes a number of helper "
			    "threads from 0 (none) to %d", host::MAXHELPERS);
		m.threads = (int)n;
	}

	for (int d = 0; d < NDRIVES; d++)
		m.ownino[d] = m.root[d] >= 0 && ownino(m.root[d]);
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

int handles()
{
	if (fcntl(1, F_GETFD) < 0)
		return fail("standard output is closed: it takes the run's "
		    "record");
	for (int fd = 0; fd <= 2; fd += 2) {
		if (fcntl(fd, F_GETFD) >= 0)
			continue;
		/* The lowest free number: fd itself, as those below are open. */
		int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
		if (got != fd) {
			int e = errno;
			if (got >= 0)
				close(got);
			return fail("/dev/null cannot stand in for a closed "
			    "standard %s: %s", fd == 0 ? "input" : "error",
			    std::strerror(e));
		}
	}
	return 0;
}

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
	int spare = 0;
	if (int rc = raisefiles(spare); rc != 0)
		return rc;

	for (int d = 0; d < NDRIVES; d++)
		m.root[d] = -1;
	int rc = readsettings(m);
	if (rc != 0) {
		for (int d = 0; d < NDRIVES; d++)
			if (m.root[d] >= 0)
				close(m.root[d]);
		return rc;
	}
	forget_searches();
	for (int d = 0; d < NDRIVES; d++)
		if (machine.root[d] >= 0)
			close(machine.root[d]);
	m.spare = spare;
	machine = m;
	scanmounts();
	return 0;
}

} // namespace host

namespace dos {

using host::machine;

int getdisk()
{
	return machine.current;
}

int setdisk(int drive)
{
	/* The last byte stays the letters' terminator. */
	if (host::trace.nselected < (int)sizeof host::trace.selected - 1)
		host::trace.selected[host::trace.nselected++] =
		    (char)('A' + (drive & 31));
	if (drive >= 0 && drive < NDRIVES && machine.root[drive] >= 0)
		machine.current = drive;
	return machine.lastdrive;
}

int biosequip()
{
	/* Bit 0: diskettes present; bits 7-6: their number less one. */
	return ((machine.floppies - 1) << 6) | 1;
}

} // namespace dos
