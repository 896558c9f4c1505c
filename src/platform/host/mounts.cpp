/*
 * mounts.cpp -- the folders of each drive in which another mount's mount
 * point lies.
 *
 * A drive is one mount, as a DOS drive is one disk.  No open ever crosses
 * into another mount (paths.cpp), so a folder below a mount point is
 * never entered; a listing must also never deliver the mount point
 * itself.  Looking at every entry a listing delivers costs a statx each,
 * and mount points inside a drive are rare, so the layer keeps one table
 * of the folders that hold one, each by its host path below its drive's
 * folder, and only their listings look at each entry (search.cpp).
 *
 * The table is filled from one of two sources.  Where the kernel answers
 * listmount and statmount (Linux 6.8 on), they name the mounts below each
 * drive's own mount and where each one is mounted; where it does not,
 * /proc/self/mountinfo names every mount point.  A drive whose folder
 * cannot be placed among those names, or whose folders do not fit in
 * the table, and every drive where neither source can be had, has each
 * entry of each listing looked at, so nothing is ever left unchecked.
 *
 * Reading the table takes a few calls, too many for every search, so it
 * is read again at the search of a drive's root, which begins each walk,
 * at the first search after a question, which may have waited for
 * minutes, and otherwise at most once in MOUNTLAG less a tick of the
 * coarse clock: a search that begins MOUNTLAG or more after a mount was
 * made sees it.  Until then the table may miss a mount point: one made
 * since, or one whose folder, or a folder above it, has been renamed
 * since, for the table holds the folder by its old path.  A listing may
 * then deliver the mount point, which no open or removal crosses.
 */
#include "host.h"
#include "layer.h"
#include "mountcalls.h"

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

/*
 * The kernel's calls for a mount's ID, the mounts below it and where one
 * is mounted, which this system's headers may be too old to declare:
 * statx's STATX_MNT_ID_UNIQUE, listmount(2) and statmount(2) with the
 * first version of their request and STATMOUNT_MNT_POINT.  Where the
 * calls' numbers are not known, and on x32, the table comes from
 * mountinfo alone (-1).
 */
constexpr bool ASKED = mountcalls::KNOWN && !mountcalls::X32;
constexpr long NR_STATMOUNT = ASKED ? mountcalls::STATMOUNT : -1;
constexpr long NR_LISTMOUNT = ASKED ? mountcalls::LISTMOUNT : -1;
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

/*
 * The table: for each folder that holds a mount point, its drive, the
 * length of its path below the drive's folder, and that path ("." for
 * the drive's folder itself), one after another.  No search reaches a
 * folder whose path is longer than a DOS path's folders, so none is kept.
 */
constexpr size_t TABLE = host::MOUNTTABLE;
constexpr size_t FOLDERMAX = sizeof(host::HostPath::dir) - 1;
static_assert(FOLDERMAX <= 255, "a folder's length in one byte");
constexpr size_t NOENTRY = TABLE;

unsigned char table[TABLE];
size_t used;
size_t lastof[NDRIVES];		/* where the drive's last folder begins */
bool held[NDRIVES];		/* the table holds a folder of the drive */
bool unsure[NDRIVES];		/* the table cannot say: look at each entry */

/* The table's answer when it last changed, to tell the next change by,
 * and how many changes there have been. */
unsigned char lasttable[TABLE];
size_t lastused;
bool lastunsure[NDRIVES];
unsigned long changes;

/* mountinfo is read in blocks of whole lines; a line longer than one
 * cannot be read, and the table cannot be had from it. */
constexpr size_t INFOBLOCK = 65536;
constexpr const char *MOUNTINFO = "/proc/self/mountinfo";
char info[INFOBLOCK];

bool unsaid;			/* listmount is missing or refused here */
long long pollgap;		/* ns from one reading to the next, at least */
long long polled;		/* the coarse clock when last read */
bool waited;			/* a question has waited since */
bool unknown;			/* the machine is new: not read yet */
char where[NDRIVES][PATH_MAX];	/* each drive's folder, as the kernel names it */
size_t wherelen[NDRIVES];	/* 0: not placed yet */

/* place -- where drive d's folder lies, as the kernel names paths;
 * false if it cannot be told */
bool place(int d)
{
	char link[32];
	ssize_t n;
	int fd = host::machine.root[d];

	std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
	n = readlink(link, where[d], sizeof where[d]);
	if (n <= 0 || (size_t)n >= sizeof where[d] || where[d][0] != '/')
		return false;
	where[d][n] = '\0';
	/*
	 * The name must lead back to the folder, on its mount: a folder
	 * deleted is named with " (deleted)" after it, and one outside
	 * this process's root by its path from the machine's root, which
	 * the mount points here are not named from.
	 */
	constexpr unsigned WANT = STATX_INO | STATX_MNT_ID;
	struct statx byname, byfd;
	if (statx(AT_FDCWD, where[d], AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
	    WANT, &byname) != 0 ||
	    statx(fd, "", AT_EMPTY_PATH, WANT, &byfd) != 0)
		return false;
	if (byname.stx_ino != byfd.stx_ino ||
	    byname.stx_dev_major != byfd.stx_dev_major ||
	    byname.stx_dev_minor != byfd.stx_dev_minor)
		return false;
	/* Before Linux 5.8 a bind of the folder elsewhere does not show. */
	if ((byname.stx_mask & byfd.stx_mask & STATX_MNT_ID) != 0 &&
	    byname.stx_mnt_id != byfd.stx_mnt_id)
		return false;
	wherelen[d] = (size_t)n;
	return true;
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

/* note -- put the folder that holds the mount point mp, of len bytes,
 * in the table, if it lies below drive d's placed folder */
void note(int d, const char *mp, size_t len)
{
	if (unsure[d] || !below(d, mp, len))
		return;
	size_t w = wherelen[d] == 1 ? 1 : wherelen[d] + 1;
	const char *folder = mp + w;
	size_t n = len - w;
	while (n > 0 && folder[n - 1] != '/')
		n--;
	if (n == 0) {
		folder = ".";	/* in the drive's folder itself */
		n = 1;
	} else {
		n--;	/* the slash */
	}
	if (n > FOLDERMAX)
		return;
	/* Mounts in one folder tend to come one after another. */
	size_t last = lastof[d];
	if (last != NOENTRY && table[last + 1] == n &&
	    std::memcmp(table + last + 2, folder, n) == 0)
		return;
	if (TABLE - used < 2 + n) {
		unsure[d] = true;
		return;
	}
	table[used] = (unsigned char)d;
	table[used + 1] = (unsigned char)n;
	std::memcpy(table + used + 2, folder, n);
	lastof[d] = used;
	held[d] = true;
	used += 2 + n;
}

/* clear -- an empty table, its drives not yet known to hold a mount */
void clear()
{
	used = 0;
	for (int d = 0; d < NDRIVES; d++) {
		lastof[d] = NOENTRY;
		held[d] = false;
		unsure[d] = false;
	}
}

/* missing -- whether a call's failure says the kernel has no such call
 * for us: it lacks it, or a filter or a policy refuses it */
bool missing(int e)
{
	return e == ENOSYS || e == EPERM;
}

/* pointed -- note where the mount with this ID is mounted, for drive d;
 * false if statmount turns out missing */
bool pointed(int d, uint64_t id)
{
	alignas(MountStat) static char buf[sizeof(MountStat) + PATH_MAX];
	MountStat *sm = (MountStat *)buf;
	MountRequest req = { sizeof req, 0, id, MNT_POINT };

	if (syscall(NR_STATMOUNT, &req, sm, sizeof buf, 0) != 0) {
		if (missing(errno))
			return false;
		/* Unmounted since it was listed, or else no telling. */
		if (errno != ENOENT)
			unsure[d] = true;
		return true;
	}
	if ((sm->mask & MNT_POINT) == 0 || sm->mnt_point >= sizeof buf -
	    sizeof *sm) {
		unsure[d] = true;
		return true;
	}
	const char *mp = sm->str + sm->mnt_point;
	size_t len = strnlen(mp, sizeof buf - sizeof *sm - sm->mnt_point);
	/* Only a drive whose mount holds another is placed. */
	if (wherelen[d] == 0 && !place(d))
		unsure[d] = true;
	else
		note(d, mp, len);
	return true;
}

/* listed -- note the mount points below drive d's mount, which has the
 * unique ID mnt; false if listmount or statmount turns out missing */
bool listed(int d, uint64_t mnt)
{
	uint64_t ids[LISTED];
	MountRequest req = { sizeof req, 0, mnt, 0 };

	for (;;) {
		long n = syscall(NR_LISTMOUNT, &req, ids, LISTED, 0);
		if (n < 0) {
			if (missing(errno))
				return false;
			unsure[d] = true;
			return true;
		}
		for (long i = 0; i < n && !unsure[d]; i++)
			if (!pointed(d, ids[i]))
				return false;
		if (unsure[d] || (size_t)n < LISTED)
			return true;
		req.param = ids[n - 1];
	}
}

/* bylistmount -- fill the table from listmount and statmount; false
 * where the kernel does not answer them for us */
bool bylistmount()
{
	uint64_t mnt[NDRIVES];

	if (NR_LISTMOUNT < 0 || unsaid || host::knobs.no_listmount)
		return false;
	/* listmount takes the unique ID, which statx gives on the same
	 * kernels; where it gives none, the calls cannot be asked. */
	for (int d = 0; d < NDRIVES; d++) {
		struct statx sx;
		if (host::machine.root[d] < 0)
			continue;
		if (statx(host::machine.root[d], "", AT_EMPTY_PATH,
		    MNT_ID_UNIQUE, &sx) != 0 ||
		    (sx.stx_mask & MNT_ID_UNIQUE) == 0) {
			unsaid = true;
			return false;
		}
		mnt[d] = sx.stx_mnt_id;
	}
	for (int d = 0; d < NDRIVES; d++)
		if (host::machine.root[d] >= 0 && !listed(d, mnt[d])) {
			unsaid = true;
			return false;
		}
	return true;
}

/*
 * unescape -- decode in place the octal escapes that mountinfo writes
 * for the bytes that would break its fields and lines (\040 a blank,
 * \011 a tab, \012 a newline, \134 a backslash); the decoded length, 0
 * if an escape is broken
 */
size_t unescape(char *s, size_t n)
{
	size_t out = 0;

	for (size_t i = 0; i < n; i++) {
		if (s[i] != '\\') {
			s[out++] = s[i];
			continue;
		}
		if (n - i < 4)
			return 0;
		unsigned v = 0;
		for (size_t k = i + 1; k <= i + 3; k++) {
			if (s[k] < '0' || s[k] > '7')
				return 0;
			v = v * 8 + (unsigned)(s[k] - '0');
		}
		if (v == 0 || v > 0377)
			return 0;
		s[out++] = (char)v;
		i += 3;
	}
	return out;
}

/* mountline -- note the mount point of one line of mountinfo, its fifth
 * field, for every placed drive; false if the line has no such field */
bool mountline(char *line, char *end)
{
	char *f = line;

	for (int i = 0; i < 4; i++) {
		f = (char *)std::memchr(f, ' ', (size_t)(end - f));
		if (f == nullptr)
			return false;
		f++;
	}
	char *e = (char *)std::memchr(f, ' ', (size_t)(end - f));
	if (e == nullptr)
		return false;
	size_t len = unescape(f, (size_t)(e - f));
	if (len == 0 || f[0] != '/')
		return false;
	for (int d = 0; d < NDRIVES; d++)
		if (host::machine.root[d] >= 0)
			note(d, f, len);
	return true;
}

/* bymountinfo -- fill the table from /proc/self/mountinfo; false if it
 * cannot be read whole */
bool bymountinfo()
{
	for (int d = 0; d < NDRIVES; d++)
		if (host::machine.root[d] >= 0 && wherelen[d] == 0 && !place(d))
			unsure[d] = true;
	int fd = open(MOUNTINFO, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	size_t have = 0;
	bool whole = false;
	for (;;) {
		ssize_t n = read(fd, info + have, sizeof info - have);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			/* Every line ends in a newline. */
			whole = n == 0 && have == 0;
			break;
		}
		char *p = info, *end = info + have + n, *nl;
		while ((nl = (char *)std::memchr(p, '\n', (size_t)(end - p))) !=
		    nullptr && mountline(p, nl))
			p = nl + 1;
		have = (size_t)(end - p);
		if (nl != nullptr || have == sizeof info)
			break;	/* a line of another form, or too long */
		std::memmove(info, p, have);
	}
	close(fd);
	return whole;
}

/* fill -- read the table from the first source that answers; where
 * none does, every drive looks at each entry */
void fill()
{
	for (int d = 0; d < NDRIVES; d++)
		wherelen[d] = 0;
	clear();
	if (!host::knobs.no_mounttable) {
		if (bylistmount()) {
			host::trace.listmounts++;
			return;
		}
		clear();
		if (bymountinfo()) {
			host::trace.mountinfos++;
			return;
		}
	}
	for (int d = 0; d < NDRIVES; d++)
		unsure[d] = true;
}

/* rescan -- read the table afresh, and count it a change when its
 * folders, or the drives it cannot speak for, are not the last ones */
void rescan()
{
	unknown = false;
	fill();
	if (used == lastused && std::memcmp(table, lasttable, used) == 0 &&
	    std::memcmp(unsure, lastunsure, sizeof unsure) == 0)
		return;
	changes++;
	std::memcpy(lasttable, table, used);
	lastused = used;
	std::memcpy(lastunsure, unsure, sizeof unsure);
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

/* scanmounts -- the machine is new: its table is read at the first search */
void scanmounts()
{
	/* The clock lags real time by up to a tick: read that much sooner. */
	struct timespec tick;
	pollgap = 0;
	if (clock_getres(CLOCK_MONOTONIC_COARSE, &tick) == 0 &&
	    tick.tv_sec == 0 && tick.tv_nsec < MOUNTLAG_MS * 1000000L)
		pollgap = MOUNTLAG_MS * 1000000LL - tick.tv_nsec;
	polled = coarse();
	waited = false;
	unknown = true;
}

/* watchmounts -- read the table again at a root's search, after a
 * question, or once it is due */
void watchmounts(bool root)
{
	long long now = coarse();
	if (!unknown && !root && !waited && now >= 0 && polled >= 0 &&
	    now - polled < pollgap)
		return;
	polled = now;
	waited = false;
	rescan();
}

/* questioned -- a question has waited for a key, for as long as it
 * took: the next search reads the table again */
void questioned()
{
	waited = true;
}

/* mountgen -- a count that grows each time a reading of the table finds
 * its answer changed: what was read before may hold a mount point made
 * since */
unsigned long mountgen()
{
	return changes;
}

/* holdsmount -- whether a mount point may lie in the folder dir ("." or
 * a path below the drive's folder) of drive d */
bool holdsmount(int d, const char *dir)
{
	if (unknown)
		rescan();
	if (unsure[d] || host::knobs.no_mounttable)
		return true;
	if (!held[d])
		return false;
	size_t len = std::strlen(dir);
	for (size_t at = 0; at < used; at += 2 + table[at + 1])
		if (table[at] == d && table[at + 1] == len &&
		    std::memcmp(table + at + 2, dir, len) == 0)
			return true;
	return false;
}

} // namespace host
