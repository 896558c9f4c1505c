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

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace host {

Machine machine = { { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 }, 1, 5, 2, {} };
Trace trace;
Knobs knobs;

} // namespace host

namespace {

using host::Machine;
using host::NDRIVES;

/* fail -- a setting's fault: one line on standard error, status 2 */
int fail(const char *what)
{
	std::fprintf(stderr, "vorn: %s\n", what);
	return 2;
}

/*
 * raisefiles -- as many handles as the host allows, DOS's FILES= set
 * as high as it goes; refuse to run when even that cannot hold the
 * deepest walk, whose subtrees would otherwise go unsearched in silence
 */
int raisefiles()
{
	struct rlimit rl;

	if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
		rl.rlim_cur = rl.rlim_max;
		setrlimit(RLIMIT_NOFILE, &rl);
	}
	if (getrlimit(RLIMIT_NOFILE, &rl) != 0 ||
	    rl.rlim_cur < (rlim_t)host::WALKFILES) {
		static char line[96];
		std::snprintf(line, sizeof line, "the limit on open files, "
		    "%llu, is below the %d that the deepest walk needs",
		    (unsigned long long)rl.rlim_cur, host::WALKFILES);
		return fail(line);
	}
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
	if (int rc = raisefiles(); rc != 0)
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
