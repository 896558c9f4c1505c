/*
 * mounts.cpp -- which drives hold another mount below their folder.
 *
 * A drive is one mount, as a DOS drive is one disk.  No open ever crosses
 * into another mount (paths.cpp), so a folder below a mount point is
 * never entered; a listing must also never deliver the mount point
 * itself, and looking at every folder it delivers would cost a statx
 * each.  Mount points inside a drive are rare, so the kernel's mount
 * table says which drives hold one: it is read at the first search, and
 * again whenever the kernel reports a change, and only those drives'
 * listings look at what they deliver.  A drive whose folder the table
 * cannot place counts as holding one.
 *
 * Where the kernel can say it (Linux 6.8 on), it is asked instead which
 * mounts hang below the drive's own, and where each one is mounted: a
 * drive whose mount has none below it holds none, in two calls, where
 * opening and reading the text of the table took a start a fifth of a
 * millisecond.  The table is read where those calls are missing or
 * refused, and polled then for the kernel's report of a change.
 *
 * Looking again at every search cost a walk of 5,000 folders 2% of its
 * time, so it is done at the search of a drive's root, which begins each
 * walk, at the first search after a question, which may have waited for
 * minutes, and otherwise at most once in MOUNTLAG less a tick of the
 * coarse clock: a search that begins MOUNTLAG or more after a mount was
 * made sees it.
 */
#include "host.h"
#include "layer.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using host::NDRIVES;

/* The table is read in blocks of this size; a line too long for one
 * leaves every drive counted as holding a mount. */
constexpr size_t TABLEBUF = 65536;
constexpr int MOUNTFIELD = 4;	/* ID, parent, device, root, mount point */
constexpr const char *DELETED = " (deleted)";

/*
 * The kernel's calls for a mount's ID, the mounts below it and where one
 * is mounted, which this system's headers may be too old to declare:
 * statx's STATX_MNT_ID_UNIQUE, listmount(2) and statmount(2) with the
 * first version of their request and STATMOUNT_MNT_POINT.  The calls'
 * numbers are those of the architectures that share one table.
 */
#if defined(__x86_64__) && !defined(__ILP32__) || defined(__i386__) || \
    defined(__aarch64__) || defined(__arm__) || defined(__riscv) || \
    defined(__loongarch__)
constexpr long NR_STATMOUNT = 457;
constexpr long NR_LISTMOUNT = 458;
#else
constexpr long NR_STATMOUNT = -1;	/* the table it is */
constexpr long NR_LISTMOUNT = -1;
#endif
constexpr unsigned MNT_ID_UNIQUE = 0x4000;
constexpr uint64_t MNT_POINT = 0x10;

struct MountRequest {		/* struct mnt_id_req, 24 bytes */
	uint32_t size;
	uint32_t spare;
	uint64_t mnt_id;
	uint64_t param;		/* listmount: the last ID had; statmount: what */
};

struct MountStat {		/* struct statmount, up to its strings */
	uint32_t size;
	uint32_t spare1;
	uint64_t mask;
	uint32_t ignored[22];	/* the superblock, IDs, flags */
	uint32_t mnt_root;
	uint32_t mnt_point;	/* where in str the mount point is */
	uint64_t spare2[50];
	char str[];
};
static_assert(offsetof(MountStat, mnt_point) == 108, "statmount layout");
static_assert(sizeof(MountStat) == 512, "statmount layout");

constexpr size_t LISTED = 64;	/* mount IDs a listmount call takes */

int table = -1;			/* /proc/self/mountinfo, polled for changes */
long long pollgap;		/* ns from one poll to the next, at least */
long long polled;		/* the coarse clock at the last poll */
bool waited;			/* a question has waited since */
bool unknown;			/* the machine is new: nothing looked at yet */
bool holds[NDRIVES];
char where[NDRIVES][PATH_MAX];	/* each drive's folder, as the table names it */
size_t wherelen[NDRIVES];	/* 0: not known */

/* place -- where drive d's folder lies, as the kernel names paths */
void place(int d)
{
	char link[32];
	ssize_t n;

	wherelen[d] = 0;
	std::snprintf(link, sizeof link, "/proc/self/fd/%d",
	    host::machine.root[d]);
	n = readlink(link, where[d], sizeof where[d]);
	if (n <= 0 || (size_t)n >= sizeof where[d] || where[d][0] != '/')
		return;	/* outside this process's root, or too long */
	size_t tail = std::strlen(DELETED);
	if ((size_t)n >= tail &&
	    std::memcmp(where[d] + n - tail, DELETED, tail) == 0)
		return;	/* gone, or a folder named so: no telling */
	where[d][n] = '\0';
	wherelen[d] = (size_t)n;
}

/* below -- whether the mount point mp lies below drive d's folder: not
 * the folder itself, for a drive may be a mount's root */
bool below(int d, const char *mp, size_t len)
{
	size_t w = wherelen[d];

	if (w == 1)
		return len > 1;
	return len > w && std::memcmp(mp, where[d], w) == 0 && mp[w] == '/';
}

/* unescape -- a field of the table as the path it names: the kernel
 * writes a blank, tab, newline or backslash as \ooo; false if it does
 * not fit */
bool unescape(const char *f, size_t n, char *out, size_t size, size_t &len)
{
	len = 0;
	for (size_t i = 0; i < n; i++) {
		char c = f[i];
		if (c == '\\' && i + 3 < n && f[i + 1] >= '0' &&
		    f[i + 1] <= '3' && f[i + 2] >= '0' && f[i + 2] <= '7' &&
		    f[i + 3] >= '0' && f[i + 3] <= '7') {
			c = (char)((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 +
			    (f[i + 3] - '0'));
			i += 3;
		}
		if (len + 1 >= size)
			return false;
		out[len++] = c;
	}
	out[len] = '\0';
	return true;
}

/* mark -- count every drive whose folder holds the mount point of line */
void mark(const char *line, size_t n)
{
	const char *f = line, *end = line + n;
	char mp[PATH_MAX];

	for (int i = 0; i < MOUNTFIELD; i++) {
		f = (const char *)std::memchr(f, ' ', (size_t)(end - f));
		if (f == nullptr)
			return;	/* not a line of the table */
		f++;
	}
	const char *fe = (const char *)std::memchr(f, ' ', (size_t)(end - f));
	size_t len;
	bool known = unescape(f, (size_t)((fe ? fe : end) - f), mp, sizeof mp,
	    len);
	for (int d = 0; d < NDRIVES; d++) {
		if (host::machine.root[d] < 0 || holds[d] || wherelen[d] == 0)
			continue;
		holds[d] = !known || below(d, mp, len);
	}
}

/* readtable -- mark the drives that hold a mount; false if the table
 * could not be read to its end */
bool readtable()
{
	static char buf[TABLEBUF];
	size_t have = 0;

	if (lseek(table, 0, SEEK_SET) != 0)
		return false;
	for (;;) {
		ssize_t n = read(table, buf + have, sizeof buf - have);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		have += (size_t)n;
		size_t at = 0;
		for (const char *nl; (nl = (const char *)std::memchr(buf + at,
		    '\n', have - at)) != nullptr; at = (size_t)(nl - buf) + 1)
			mark(buf + at, (size_t)(nl - buf) - at);
		if (n == 0) {
			if (at < have)
				mark(buf + at, have - at);
			return true;
		}
		if (at == 0 && have == sizeof buf)
			return false;	/* a line longer than the buffer */
		std::memmove(buf, buf + at, have - at);
		have -= at;
	}
}

/* pointbelow -- whether the mount with this ID is mounted below drive
 * d's folder; false in known when the kernel does not say */
bool pointbelow(int d, uint64_t id, bool &known)
{
	alignas(MountStat) static char buf[sizeof(MountStat) + PATH_MAX];
	MountStat *sm = (MountStat *)buf;
	MountRequest req = { sizeof req, 0, id, MNT_POINT };

	known = true;
	if (syscall(NR_STATMOUNT, &req, sm, sizeof buf, 0) != 0) {
		/* Gone since it was listed: its going is a change polled for. */
		known = errno == ENOENT;
		return false;
	}
	if ((sm->mask & MNT_POINT) == 0 || sm->mnt_point >= sizeof buf -
	    sizeof *sm) {
		known = false;
		return false;
	}
	const char *mp = sm->str + sm->mnt_point;
	size_t len = strnlen(mp, sizeof buf - sizeof *sm - sm->mnt_point);
	if (wherelen[d] == 0)
		place(d);
	/* A folder that cannot be placed may hold it. */
	return wherelen[d] == 0 || below(d, mp, len);
}

/* bykernel -- whether drive d holds a mount, from the kernel's calls;
 * false in known where they are missing or refused */
bool bykernel(int d, bool &known)
{
	struct statx sx;
	uint64_t ids[LISTED];

	known = false;
	if (NR_LISTMOUNT < 0 ||
	    statx(host::machine.root[d], "", AT_EMPTY_PATH, MNT_ID_UNIQUE,
	    &sx) != 0 || (sx.stx_mask & MNT_ID_UNIQUE) == 0)
		return false;
	MountRequest req = { sizeof req, 0, sx.stx_mnt_id, 0 };
	for (;;) {
		long n = syscall(NR_LISTMOUNT, &req, ids, LISTED, 0);
		if (n < 0)
			return false;
		for (long i = 0; i < n; i++) {
			bool had;
			bool in = pointbelow(d, ids[i], had);
			if (!had)
				return false;
			if (in) {
				known = true;
				return true;
			}
		}
		if ((size_t)n < LISTED) {
			known = true;
			return false;
		}
		req.param = ids[n - 1];
	}
}

/* rescan -- which drives hold a mount, as the kernel says or as its
 * table reads now */
void rescan()
{
	bool known = !host::knobs.table;

	unknown = false;

	for (int d = 0; d < NDRIVES; d++) {
		holds[d] = false;
		wherelen[d] = 0;
	}
	for (int d = 0; d < NDRIVES && known; d++)
		if (host::machine.root[d] >= 0)
			holds[d] = bykernel(d, known);
	if (known)
		return;

	/* Opened before it is read: a change after is reported to the poll. */
	if (table < 0)
		table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
	host::trace.tablereads++;
	for (int d = 0; d < NDRIVES; d++) {
		holds[d] = false;
		if (host::machine.root[d] >= 0)
			place(d);
		if (host::machine.root[d] >= 0 && wherelen[d] == 0)
			holds[d] = true;
	}
	if (table < 0 || !readtable())
		for (int d = 0; d < NDRIVES; d++)
			holds[d] = true;
}

/* coarse -- the coarse monotonic clock in ns, read without a system
 * call; -1 if there is none */
long long coarse()
{
	struct timespec t;

	if (clock_gettime(CLOCK_MONOTONIC_COARSE, &t) != 0)
		return -1;
	return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

} // namespace

namespace host {

/* scanmounts -- which drives of the machine just built hold a mount */
void scanmounts()
{
	if (table >= 0)
		close(table);
	table = -1;
	/* The clock lags real time by up to a tick: poll that much sooner. */
	struct timespec tick;
	pollgap = 0;
	if (clock_getres(CLOCK_MONOTONIC_COARSE, &tick) == 0 &&
	    tick.tv_sec == 0 && tick.tv_nsec < MOUNTLAG_MS * 1000000L)
		pollgap = MOUNTLAG_MS * 1000000LL - tick.tv_nsec;
	polled = coarse();
	waited = false;
	/* The first search looks, and nothing needs to know before it. */
	unknown = true;
}

/* watchmounts -- look at the drives again, at a root's search, after a
 * question, or once it is due: ask the kernel, or read the table if the
 * kernel reports a change in it */
void watchmounts(bool root)
{
	long long now = coarse();

	if (!unknown && !root && !waited && now >= 0 && polled >= 0 &&
	    now - polled < pollgap)
		return;
	polled = now;
	waited = false;
	if (table < 0 || unknown) {
		rescan();
		return;
	}
	struct pollfd p = { table, POLLPRI, 0 };
	if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0)
		rescan();
}

/* questioned -- a question has waited for a key, for as long as it
 * took: the next search asks the kernel about the table */
void questioned()
{
	waited = true;
}

/* holdsmount -- whether a mount point may lie below drive d's folder */
bool holdsmount(int d)
{
	if (unknown)
		rescan();
	return holds[d];
}

} // namespace host
