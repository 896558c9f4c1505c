/*
 * mounts.cpp -- which drives may hold another mount below their folder.
 *
 * A drive is one mount, as a DOS drive is one disk.  No open ever crosses
 * into another mount (paths.cpp), so a folder below a mount point is
 * never entered; a listing must also never deliver the mount point
 * itself.  Looking at every entry a listing delivers costs a statx each,
 * and mount points inside a drive are rare, so where the kernel can say
 * it (listmount and statmount, Linux 6.8 on) it is asked which mounts
 * hang below each drive's own mount, and where each one is mounted: only
 * the listings of a drive that holds one look at their entries.  Where
 * those calls are missing or refused, or a drive's folder cannot be
 * placed, the drive counts as holding one, and its listings look at
 * every entry (search.cpp), so nothing is ever left unchecked.
 *
 * Asking takes two calls at least, too many for every search, so the
 * kernel is asked again at the search of a drive's root, which begins
 * each walk, at the first search after a question, which may have waited
 * for minutes, and otherwise at most once in MOUNTLAG less a tick of the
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
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using host::NDRIVES;

constexpr const char *DELETED = " (deleted)";

/*
 * The kernel's calls for a mount's ID, the mounts below it and where one
 * is mounted, which this system's headers may be too old to declare:
 * statx's STATX_MNT_ID_UNIQUE, listmount(2) and statmount(2) with the
 * first version of their request, LSMT_ROOT and STATMOUNT_MNT_POINT.
 * The calls' numbers are those of the architectures that share one table.
 */
#if defined(__x86_64__) && !defined(__ILP32__) || defined(__i386__) || \
    defined(__aarch64__) || defined(__arm__) || defined(__riscv) || \
    defined(__loongarch__)
constexpr long NR_STATMOUNT = 457;
constexpr long NR_LISTMOUNT = 458;
#else
constexpr long NR_STATMOUNT = -1;	/* every entry is looked at */
constexpr long NR_LISTMOUNT = -1;
#endif
constexpr unsigned MNT_ID_UNIQUE = 0x4000;
constexpr uint64_t MNT_POINT = 0x10;
constexpr uint64_t LSMT_ROOT = ~0ULL;	/* listmount: the mounts below / */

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

bool unsaid;			/* the calls are missing or refused here */
long long pollgap;		/* ns from one asking to the next, at least */
long long polled;		/* the coarse clock when last asked */
bool waited;			/* a question has waited since */
bool unknown;			/* the machine is new: nothing looked at yet */
unsigned long changes;		/* times its answer was not the last one */
bool holds[NDRIVES];
char where[NDRIVES][PATH_MAX];	/* each drive's folder, as the kernel names it */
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

/* What the kernel says of a drive. */
enum Answer { NONE, HOLDS, UNSAID };

/* missing -- whether a call's failure says the kernel has no such call
 * for us: it lacks it, or a filter or a policy refuses it */
bool missing(int e)
{
	return e == ENOSYS || e == EPERM;
}

/* pointbelow -- whether the mount with this ID is mounted below drive
 * d's folder */
Answer pointbelow(int d, uint64_t id)
{
	alignas(MountStat) static char buf[sizeof(MountStat) + PATH_MAX];
	MountStat *sm = (MountStat *)buf;
	MountRequest req = { sizeof req, 0, id, MNT_POINT };

	if (syscall(NR_STATMOUNT, &req, sm, sizeof buf, 0) != 0) {
		if (errno == ENOENT)
			return NONE;	/* unmounted since it was listed */
		unsaid = missing(errno);
		return UNSAID;
	}
	if ((sm->mask & MNT_POINT) == 0 || sm->mnt_point >= sizeof buf -
	    sizeof *sm)
		return UNSAID;
	const char *mp = sm->str + sm->mnt_point;
	size_t len = strnlen(mp, sizeof buf - sizeof *sm - sm->mnt_point);
	if (wherelen[d] == 0)
		place(d);
	/* A folder that cannot be placed may hold it. */
	if (wherelen[d] == 0)
		return UNSAID;
	return below(d, mp, len) ? HOLDS : NONE;
}

/* bykernel -- whether drive d holds a mount, as listmount and statmount
 * say; UNSAID where they do not */
Answer bykernel(int d)
{
	struct statx sx;
	uint64_t ids[LISTED];

	if (NR_LISTMOUNT < 0 || unsaid || host::knobs.no_listmount)
		return UNSAID;
	/* listmount takes the unique ID, which statx gives with it.  Where
	 * statx does not, listmount itself still says whether it is there,
	 * asked of the mounts below the root. */
	bool named = statx(host::machine.root[d], "", AT_EMPTY_PATH,
	    MNT_ID_UNIQUE, &sx) == 0 && (sx.stx_mask & MNT_ID_UNIQUE) != 0;
	MountRequest req = { sizeof req, 0, named ? sx.stx_mnt_id : LSMT_ROOT,
	    0 };
	for (;;) {
		long n = syscall(NR_LISTMOUNT, &req, ids, LISTED, 0);
		if (n < 0 || !named) {
			unsaid = n < 0 && missing(errno);
			return UNSAID;
		}
		for (long i = 0; i < n; i++)
			if (Answer a = pointbelow(d, ids[i]); a != NONE)
				return a;
		if ((size_t)n < LISTED)
			return NONE;
		req.param = ids[n - 1];
	}
}

/* rescan -- which drives hold a mount: those the kernel says hold one,
 * and those it says nothing of */
void rescan()
{
	unknown = false;
	bool changed = false;
	for (int d = 0; d < NDRIVES; d++) {
		wherelen[d] = 0;
		bool now = host::machine.root[d] >= 0 && bykernel(d) != NONE;
		changed |= now != holds[d];
		holds[d] = now;
	}
	changes += changed;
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
	/* The clock lags real time by up to a tick: ask that much sooner. */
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

/* watchmounts -- ask the kernel again at a root's search, after a
 * question, or once it is due; where it says nothing, every listing
 * looks at each entry already, and there is nothing to ask */
void watchmounts(bool root)
{
	if ((unsaid || host::knobs.no_listmount) && !unknown)
		return;
	long long now = coarse();
	if (!unknown && !root && !waited && now >= 0 && polled >= 0 &&
	    now - polled < pollgap)
		return;
	polled = now;
	waited = false;
	rescan();
}

/* questioned -- a question has waited for a key, for as long as it
 * took: the next search asks the kernel again */
void questioned()
{
	waited = true;
}

/* mountgen -- a count that grows each time a new look at the mount
 * table finds it changed: what was read before may hold a mount point
 * made since */
unsigned long mountgen()
{
	return changes;
}

/* holdsmount -- whether a mount point may lie below drive d's folder */
bool holdsmount(int d)
{
	if (unknown)
		rescan();
	return holds[d];
}

} // namespace host
