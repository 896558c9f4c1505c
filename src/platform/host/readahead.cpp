/*
 * readahead.cpp -- folders' listings read ahead of the walk on helper
 * threads, so that a search finds its folder read already.
 *
 * The program walks one folder at a time on one thread, and DOS answers
 * each of its searches in turn; this is the host layer's own way of
 * answering them sooner, and only the host build has it.  Once a walk
 * has shown that its tree is large or its disk slow, helpers read the
 * listings of the folders it will enter next, nearest first in the
 * walk's own order, into slots of a fixed size, and the search of such
 * a folder takes its listing from there, a block at a time.  What a
 * search does with a listing, and every look it takes at an entry,
 * stays as it was (search.cpp).
 *
 * Nothing read ahead is taken on its word:
 * - a helper opens a folder by its path from the drive's root, where
 *   the walk opens it from its parent, but with openat2 through no link,
 *   into no other mount and never out of the drive, so it reads nothing
 *   the walk could not; where openat2 is missing, nothing is read ahead;
 * - it keeps a listing only of a folder whose times are older than the
 *   clock it read before it looked, so any later change to the folder,
 *   however soon, gives it other times;
 * - the walk opens the folder from its parent's open search as always,
 *   and uses the listing only while the name, looked at in the parent
 *   it holds, is still that folder with the same modification and
 *   change times; otherwise it reads the folder itself;
 * - a question, which may wait for minutes, and each change the mount
 *   table shows drop every listing read before them, and a search part
 *   way through one goes on from its own handle.
 * On a drive whose listings may make inode numbers up nothing is read
 * ahead.  The helpers block every signal, hold one descriptor each, of
 * those the start found to spare beyond the walk's own, and are stopped
 * at the end of each drive's walk and on every way out.
 *
 * The walk's order is planned as a tree of the folders known ahead of
 * it: the walk's own path, and below and after it the sub-folders that
 * the listings read so far hold, in listing order.  A helper takes the
 * first folder in that order, from the walk's place on, that is not
 * read yet, or whose sub-folders are not known yet; the tree forgets
 * each folder that the walk has passed.
 */
#include "host.h"
#include "layer.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using host::MAXHELPERS;

constexpr int NSLOTS = 256;		/* listings read ahead at once, at most */
constexpr int FASTSLOTS = 64;		/* on a fast disk, where a helper's scan
					 * past them holds the lock */
constexpr size_t SLOTBYTES = 32768;	/* a listing of up to four of a search's
					 * blocks: larger are not kept */
constexpr size_t HELPERBUF = 8192;	/* a helper's block for listings not kept */
constexpr int NNODES = 32768;		/* folders planned ahead at once */
constexpr int SCANMAX = 4096;		/* folders looked at for a helper's next */
constexpr int BATCH = 8;		/* jobs a helper takes at once */
constexpr int MAXKIDS = 4096;		/* sub-folders planned from a batch */
constexpr size_t PATHMAX = sizeof(host::HostPath::dir);
constexpr const char *HELPERNAME = "vorn ahead";

/* When a walk has shown that read-ahead pays: so many folders entered
 * from their parents, or so long since its root's search, looked at
 * every CLOCKEVERY folders; or, looked at the SLOWFROM'th folder and
 * each power of two after it, a wait for the disk on one folder in
 * SLOWWAITS or more, a slow disk, which is looked for at every start.
 * A wait of the walk is a voluntary switch of its thread: it runs on a
 * hot tree without one. */
constexpr long STARTDIRS = 512;
constexpr long long STARTNS = 15000000;
constexpr long CLOCKEVERY = 16;
constexpr long SLOWFROM = 32;
constexpr long SLOWWAITS = 4;
/* Helpers at most, on a machine with a core beside the walk's.  On a fast
 * disk each needs a core of its own, and more of them only wake each
 * other; on a slow one each mostly waits for its disk, and how many
 * reads the disk takes at once decides, not the cores. */
constexpr int FASTHELPERS = 2;
constexpr int SLOWHELPERS = MAXHELPERS;

enum : uint8_t {
	UNREAD,		/* to be read */
	READING,	/* a helper reads it */
	READ,		/* its listing waits in a slot */
	TAKEN,		/* the walk has entered it */
	FAILED,		/* not read ahead: the walk reads it itself */
};

/* A folder of the plan; each is linked under its parent, in the order of
 * the parent's listing. */
struct Node {
	int up, first, last, next;	/* -1: none */
	int slot;			/* its listing, while READ */
	unsigned serial;		/* counts its reuses */
	unsigned mark;			/* the last scan that passed it */
	uint8_t state;
	bool expanded;			/* its sub-folders are planned */
	bool expanding;			/* a helper reads it for them */
	uint8_t len;
	uint16_t plen;			/* its path's length below the root */
	char name[13];
};

/* A listing read ahead, and the folder's identity and times when read;
 * the listing itself is in the slot's row of listings. */
struct Slot {
	int node;			/* -1: free, or dropped while read */
	bool reading;			/* a helper writes it */
	unsigned long epoch;
	long len;
	uint64_t ino;
	uint32_t devmajor, devminor;
	struct statx_timestamp mtime, ctime;
};

/* Work for a helper. */
struct Job {
	int node;
	unsigned serial;
	int slot;		/* -1: read only for its sub-folders */
	unsigned long epoch;
	int rootfd;
};

/* A helper's own: its batch of jobs and their paths, the sub-folders
 * each job's listing names, and a block for listings not kept. */
struct Helper {
	pthread_t thread;
	Job jobs[BATCH];
	char path[BATCH][PATHMAX];
	int kidfrom[BATCH + 1];		/* job k's are kids[kidfrom[k]...] */
	int nkids;
	char kids[MAXKIDS][13];
	alignas(8) char buf[HELPERBUF];
};

enum Phase { OFF, IDLE, ACTIVE };

/* The walk's own, read and written by its thread alone. */
Phase phase;
long long margin;		/* ns by which a folder kept must be older,
				 * beyond the clock's own steps: a test's */
long entered;			/* folders entered since the root's search */
long long began;		/* the monotonic clock at that search */
long waited;			/* and the walk's waits */
bool registered;		/* ahead_stop runs at exit */
unsigned long questions;
long reported;			/* of opened, added to the trace so far */
char walkdir[PATHMAX];		/* the folder the walk entered last */
int stack[dos::MAXDIR / 2 + 2];	/* its node and its ancestors', root first */
int depth;			/* stack[depth] is its node */
int nhelpers;

/* What is left of the last listing taken that did not fit a search's
 * block: the search it went to has it by its ticket, while no later
 * listing has taken its place. */
struct Rest {
	unsigned long ticket;	/* 0: none */
	long pos, len;
	alignas(8) char buf[SLOTBYTES];
};
Rest rest;
unsigned long tickets;

/* Shared, under mu. */
pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work = PTHREAD_COND_INITIALIZER;	/* helpers wait here */
pthread_cond_t done = PTHREAD_COND_INITIALIZER;	/* the walk waits here */
bool stopping;
bool unusable;			/* openat2 is refused: nothing more to read */
int rootfd = -1;
int at = -1;			/* the walk's node */
int waiters;			/* the walk waits for the helpers */
int idle;			/* helpers waiting for work */
int inflight;			/* jobs the helpers are doing */
unsigned long epoch;		/* listings of another are dropped */
unsigned scans;
long opened;			/* folders the helpers opened */
int freenode = -1;		/* the free nodes, through next */
int fresh;			/* nodes from here on never used since reset */
int freeslots[NSLOTS];
int nfreeslots;
int nslots = FASTSLOTS;		/* of them in use */
/* Touched only as they are used, so memory grows with the read-ahead's
 * reach, not with what is set aside for it. */
Node nodes[NNODES];
Slot slots[NSLOTS];
alignas(8) char listings[NSLOTS][SLOTBYTES];
Helper helpers[MAXHELPERS];

/* monotonic -- the monotonic clock in ns */
long long monotonic()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

/* waits -- how often the walk's thread has waited, by its own call */
long waits()
{
	struct rusage ru;

	return getrusage(RUSAGE_THREAD, &ru) == 0 ? ru.ru_nvcsw : 0;
}

/* begin -- what a walk shows begins to count from here */
void begin()
{
	entered = 0;
	began = monotonic();
	waited = waits();
}

/* ---- the plan, under mu ---- */

/* reset -- forget every folder and listing */
void reset()
{
	freenode = -1;
	for (int i = 0; i < fresh; i++)
		nodes[i].serial++;
	fresh = 0;
	/* A slot a helper still writes is freed when it has done. */
	nfreeslots = 0;
	for (int i = NSLOTS - 1; i >= 0; i--) {
		slots[i].node = -1;
		if (!slots[i].reading && i < nslots)
			freeslots[nfreeslots++] = i;
	}
	at = -1;
}

/* dropslot -- give a node's listing's slot back */
void dropslot(Node &n)
{
	if (n.slot >= 0) {
		slots[n.slot].node = -1;
		freeslots[nfreeslots++] = n.slot;
		n.slot = -1;
	}
}

/* newnode -- a node for the folder name below up, unlinked; -1 if none
 * is free or its path would be too long */
int newnode(int up, const char *name, size_t len)
{
	size_t plen = up < 0 ? 0 : nodes[up].plen + (nodes[up].plen > 0) + len;
	if (plen >= PATHMAX || (freenode < 0 && fresh == NNODES))
		return -1;
	int i = freenode >= 0 ? freenode : fresh++;
	Node &n = nodes[i];
	if (i == freenode)
		freenode = n.next;
	n.up = up;
	n.first = n.last = n.next = -1;
	n.slot = -1;
	n.state = UNREAD;
	n.expanded = n.expanding = false;
	n.len = (uint8_t)len;
	n.plen = (uint16_t)plen;
	std::memcpy(n.name, name, len);
	n.name[len] = '\0';
	return i;
}

/* freetree -- give back a node and everything below it */
void freetree(int i)
{
	for (int k = nodes[i].first; k >= 0;) {
		int next = nodes[k].next;
		freetree(k);
		k = next;
	}
	Node &n = nodes[i];
	dropslot(n);
	n.serial++;
	n.next = freenode;
	freenode = i;
}

/* pathof -- node i's path below the root, "." for the root */
void pathof(int i, char *path)
{
	size_t end = nodes[i].plen;

	if (end == 0) {
		std::strcpy(path, ".");
		return;
	}
	path[end] = '\0';
	for (; nodes[i].up >= 0; i = nodes[i].up) {
		end -= nodes[i].len;
		std::memcpy(path + end, nodes[i].name, nodes[i].len);
		if (end > 0)
			path[--end] = '/';
	}
}

/* plan -- plan afresh from the walk's folder dir: its path alone, whose
 * folders' sub-folders are all still to be found; false if it will not
 * fit */
bool plan(const char *dir)
{
	reset();
	depth = 0;
	stack[0] = newnode(-1, ".", 1);
	nodes[stack[0]].state = TAKEN;
	if (std::strcmp(dir, ".") != 0)
		for (const char *e = dir; *e != '\0';) {
			size_t len = std::strcspn(e, "/");
			int up = stack[depth];
			int i = newnode(up, e, len);
			if (i < 0 || depth + 1 >= (int)(sizeof stack / sizeof *stack))
				return false;
			nodes[i].state = TAKEN;
			nodes[up].first = nodes[up].last = i;
			stack[++depth] = i;
			e += len;
			if (*e == '/')
				e++;
		}
	at = stack[depth];
	std::strcpy(walkdir, dir);
	return true;
}


/* farther -- a slot whose listing the current scan has not passed, and
 * so lies farther ahead than where it is; -1 if none */
int farther()
{
	for (int k = 0; k < NSLOTS; k++)
		if (!slots[k].reading && slots[k].node >= 0 &&
		    nodes[slots[k].node].mark != scans)
			return k;
	return -1;
}

/* evict -- the farther slot, its folder to be read again; -1 if none */
int evict()
{
	int k = farther();

	if (k >= 0) {
		Node &n = nodes[slots[k].node];
		n.state = UNREAD;
		n.slot = -1;
		slots[k].node = -1;
	}
	return k;
}

/* needsplan -- whether a helper should read node i for its sub-folders */
bool needsplan(const Node &n)
{
	return !n.expanded && !n.expanding &&
	    (n.state == TAKEN || n.state == FAILED);
}

/* reserve -- node i is a helper's to read, into slot (-1: for its
 * sub-folders alone) */
void reserve(Job &j, int i, int slot)
{
	Node &n = nodes[i];

	j.node = i;
	j.serial = n.serial;
	j.epoch = epoch;
	j.rootfd = rootfd;
	j.slot = slot;
	if (slot >= 0) {
		slots[slot].node = i;
		slots[slot].epoch = epoch;
		slots[slot].reading = true;
		n.state = READING;
	}
	if (!n.expanded)
		n.expanding = true;
	inflight++;
}

/*
 * pick -- reserve up to max jobs, the first folders in the walk's order,
 * from its place on, that are to be read or whose sub-folders are to be
 * planned, and return their number; with no jobs, only count them
 */
int pick(Job *jobs, int max)
{
	if (stopping || unusable || at < 0)
		return 0;
	scans++;
	int i = at, steps = 0, held = 0, got = 0;
	while (i >= 0 && steps++ < SCANMAX && got < max) {
		Node &n = nodes[i];
		n.mark = scans;
		if (n.state == READ && slots[n.slot].epoch != epoch) {
			/* Read before a question: to be read again. */
			dropslot(n);
			n.state = UNREAD;
		}
		if (n.state == UNREAD) {
			/* A nearer folder may take the slot of one farther. */
			int slot = nfreeslots > 0 ? freeslots[nfreeslots - 1] :
			    got == 0 ? farther() : -1;
			if (slot < 0)
				break;
			if (jobs != nullptr)
				reserve(jobs[got], i, nfreeslots > 0 ?
				    freeslots[--nfreeslots] : evict());
			got++;
		} else if (needsplan(n)) {
			if (jobs != nullptr)
				reserve(jobs[got], i, -1);
			got++;
		} else if ((n.state == READ || n.state == READING) &&
		    ++held >= nslots && nfreeslots == 0) {
			break;	/* past every slot's folder */
		}
		if (jobs == nullptr && got > 0)
			break;
		if (n.first >= 0) {
			i = n.first;
			continue;
		}
		/* Up to the next folder after this one's tree; a parent
		 * whose other sub-folders are not known is planned first. */
		for (; i >= 0; i = nodes[i].up) {
			if (nodes[i].next >= 0) {
				i = nodes[i].next;
				break;
			}
			int up = nodes[i].up;
			if (up >= 0 && needsplan(nodes[up]) && got < max) {
				if (jobs == nullptr)
					return 1;
				reserve(jobs[got++], up, -1);
			}
		}
	}
	return got;
}

/* addkids -- plan node i's sub-folders from job b's list: all of them,
 * or those after the last one planned already, which the walk entered */
void addkids(int i, const Helper &h, int b)
{
	Node &n = nodes[i];
	int k = h.kidfrom[b], end = h.kidfrom[b + 1];

	if (n.last >= 0) {
		const char *last = nodes[n.last].name;
		while (k < end && std::strcmp(h.kids[k], last) != 0)
			k++;
		k++;	/* past it; past the end when it is not there */
	}
	for (; k < end; k++) {
		int c = newnode(i, h.kids[k], std::strlen(h.kids[k]));
		if (c < 0)
			break;
		if (n.last >= 0)
			nodes[n.last].next = c;
		else
			n.first = c;
		n.last = c;
	}
}

/* ---- the helpers ---- */

/* olderthan -- whether a time read from the folder is before the clock
 * c, by more than the filesystem's steps and the settled margin: one
 * with whole seconds only may give a change in the same second the same
 * time */
bool olderthan(const struct statx_timestamp &t, const struct timespec &c,
    bool seconds)
{
	long long ns = (long long)t.tv_sec * 1000000000 + t.tv_nsec;
	long long now = (long long)c.tv_sec * 1000000000 + c.tv_nsec;

	return ns + (seconds ? 1000000000 : 0) + margin < now;
}

/* takekids -- the sub-folders a block of a listing names into h.kids */
void takekids(Helper &h, const char *buf, long n)
{
	for (long pos = 0; pos < n;) {
		const struct dirent64 *d = (const struct dirent64 *)(buf + pos);
		pos += d->d_reclen;
		if (d->d_type != DT_DIR || d->d_name[0] == '.')
			continue;
		size_t len = host::name83(d->d_name);
		if (len == 0)
			continue;
		if (h.nkids == MAXKIDS)
			return;	/* the walk plans the rest as it goes */
		std::memcpy(h.kids[h.nkids++], d->d_name, len + 1);
	}
}

/*
 * readfolder -- read job k's folder: its sub-folders into h.kids, and
 * into its slot, if it has one, its listing with its identity and times.
 * Returns whether the slot holds a listing that may be used; opens is
 * 1 when the folder was opened.
 */
bool readfolder(Helper &h, int k, int &opens)
{
	const Job &j = h.jobs[k];
	struct open_how how;

	h.kidfrom[k] = h.nkids;
	opens = 0;
	std::memset(&how, 0, sizeof how);
	how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
	how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
	    RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
	int fd = (int)syscall(SYS_openat2, j.rootfd, h.path[k], &how,
	    sizeof how);
	if (fd < 0) {
		if (errno == ENOSYS || errno == EPERM) {
			pthread_mutex_lock(&mu);
			unusable = true;
			pthread_mutex_unlock(&mu);
		}
		h.kidfrom[k + 1] = h.nkids;
		return false;
	}
	opens = 1;
	/* The clock first: any change after it gives the folder times that
	 * are not older than it. */
	struct timespec c;
	struct statx sx;
	bool known = clock_gettime(CLOCK_REALTIME_COARSE, &c) == 0 &&
	    statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MTIME |
	    STATX_CTIME, &sx) == 0 && (sx.stx_mask & (STATX_INO | STATX_MTIME |
	    STATX_CTIME)) == (STATX_INO | STATX_MTIME | STATX_CTIME) &&
	    S_ISDIR(sx.stx_mode);
	Slot *s = j.slot >= 0 && known ? &slots[j.slot] : nullptr;
	char *buf = j.slot >= 0 ? listings[j.slot] : nullptr;
	long n = 1, len = 0, whole = -1;
	if (s != nullptr) {
		/* The whole listing in the slot, or none of it. */
		while ((n = syscall(SYS_getdents64, fd, buf + len,
		    SLOTBYTES - (size_t)len)) > 0) {
			takekids(h, buf + len, n);
			len += n;
		}
		if (n == 0)
			whole = len;
		else if (errno == EINVAL)	/* no room: read on for its kids */
			n = 1;
	}
	if (n > 0)
		while ((n = syscall(SYS_getdents64, fd, h.buf, sizeof h.buf)) > 0)
			takekids(h, h.buf, n);
	close(fd);
	h.kidfrom[k + 1] = h.nkids;
	if (whole <= 0)
		return false;
	/* A folder changed as the clock stood when it was looked at might
	 * change again with no change to its times. */
	bool seconds = sx.stx_mtime.tv_nsec == 0 && sx.stx_ctime.tv_nsec == 0;
	if (!olderthan(sx.stx_mtime, c, seconds) ||
	    !olderthan(sx.stx_ctime, c, seconds))
		return false;
	s->len = whole;
	s->ino = sx.stx_ino;
	s->devmajor = sx.stx_dev_major;
	s->devminor = sx.stx_dev_minor;
	s->mtime = sx.stx_mtime;
	s->ctime = sx.stx_ctime;
	return true;
}

/* finish -- record what a helper found for job k of its batch */
void finish(const Helper &h, int k, bool kept, int opens)
{
	const Job &j = h.jobs[k];

	opened += opens;
	inflight--;
	Node &n = nodes[j.node];
	if (j.slot >= 0)
		slots[j.slot].reading = false;
	if (n.serial != j.serial) {
		/* Passed by the walk, or planned afresh, meanwhile. */
		if (j.slot >= 0) {
			slots[j.slot].node = -1;
			freeslots[nfreeslots++] = j.slot;
		}
		return;
	}
	if (n.expanding) {
		/* As many as it found; a folder that would not open has
		 * none the walk could enter. */
		n.expanding = false;
		if (opens > 0)
			addkids(j.node, h, k);
		n.expanded = true;
	}
	if (j.slot < 0)
		return;
	if (n.state == READING && kept && j.epoch == epoch) {
		n.state = READ;
		n.slot = j.slot;
		return;
	}
	slots[j.slot].node = -1;
	freeslots[nfreeslots++] = j.slot;
	/* Read again after a question; otherwise the walk reads it. */
	if (n.state == READING)
		n.state = kept ? UNREAD : FAILED;
}

/* helper -- a helper's life: read what the walk will need next, a batch
 * at a time, so that the helpers and the walk seldom meet at the lock */
void *helper(void *arg)
{
	Helper &h = *(Helper *)arg;

	pthread_mutex_lock(&mu);
	while (!stopping) {
		int n = pick(h.jobs, BATCH);
		if (n == 0) {
			idle++;
			if (waiters > 0)
				pthread_cond_broadcast(&done);
			pthread_cond_wait(&work, &mu);
			idle--;
			continue;
		}
		for (int k = 0; k < n; k++)
			pathof(h.jobs[k].node, h.path[k]);
		pthread_mutex_unlock(&mu);
		bool kept[BATCH];
		int opens[BATCH];
		h.nkids = 0;
		for (int k = 0; k < n; k++)
			kept[k] = readfolder(h, k, opens[k]);
		pthread_mutex_lock(&mu);
		for (int k = 0; k < n; k++)
			finish(h, k, kept[k], opens[k]);
		if (waiters > 0)
			pthread_cond_broadcast(&done);
	}
	pthread_mutex_unlock(&mu);
	return nullptr;
}

/* cores -- the processors this process may run on */
int cores()
{
	cpu_set_t set;

	if (sched_getaffinity(0, sizeof set, &set) != 0)
		return 1;
	return CPU_COUNT(&set);
}

/*
 * start -- plan from the walk's folder dir and start the helpers: as
 * many as the setting says, or as suit the cores and the disk, and no
 * more than there are descriptors to spare
 */
void start(int drive, const char *dir, bool slow)
{
	int want = host::machine.threads;

	if (want < 0) {
		int spare = cores() - 1;
		want = spare < 1 ? 0 : slow ? SLOWHELPERS :
		    spare < FASTHELPERS ? spare : FASTHELPERS;
	}
	if (want > host::machine.spare)
		want = host::machine.spare;
	phase = OFF;
	if (want <= 0)
		return;
	pthread_mutex_lock(&mu);
	nslots = slow ? NSLOTS : FASTSLOTS;
	bool planned = plan(dir);
	rootfd = host::machine.root[drive];
	stopping = false;
	unusable = false;
	epoch = host::ahead_epoch();
	margin = host::knobs.ahead_margin_ms * 1000000LL;
	pthread_mutex_unlock(&mu);
	if (!planned)
		return;
	if (!registered)
		std::atexit(host::ahead_stop);
	registered = true;

	/* Every signal stays the walk's: its handlers change the terminal. */
	sigset_t all, old;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &old);
	for (nhelpers = 0; nhelpers < want; nhelpers++) {
		if (pthread_create(&helpers[nhelpers].thread, nullptr, helper,
		    &helpers[nhelpers]) != 0)
			break;
		/* So that ps -L, a debugger and the tests tell them apart. */
		pthread_setname_np(helpers[nhelpers].thread, HELPERNAME);
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	host::trace.aheadhelpers = nhelpers;
	if (nhelpers > 0)
		phase = ACTIVE;
}

/* report -- add the helpers' opens to the trace */
void report()
{
	host::trace.aheadopens += opened - reported;
	reported = opened;
}

/* enter -- the walk enters node up's sub-folder leaf: its node, planned
 * or new, with every sub-folder of up before it forgotten; -1 if none */
int enter(int up, const char *leaf)
{
	Node &p = nodes[up];
	int i = p.first;

	while (i >= 0 && std::strcmp(nodes[i].name, leaf) != 0)
		i = nodes[i].next;
	if (i >= 0) {
		while (p.first != i) {
			int next = nodes[p.first].next;
			freetree(p.first);
			p.first = next;
		}
		return i;
	}
	/* Not planned: a kind of entry the helpers pass over, or more
	 * sub-folders than were planned.  Those before it are done. */
	while (p.first >= 0 && nodes[p.first].state == TAKEN) {
		int next = nodes[p.first].next;
		freetree(p.first);
		p.first = next;
	}
	if (p.first < 0)
		p.last = -1;
	i = newnode(up, leaf, std::strlen(leaf));
	if (i < 0)
		return -1;
	nodes[i].next = p.first;
	p.first = i;
	if (p.last < 0)
		p.last = i;
	return i;
}

/* records -- how many bytes of the listing from, len long, fill a block
 * of size bytes with whole entries */
long records(const char *from, long len, size_t size)
{
	long n = 0;

	while (n < len) {
		const struct dirent64 *d = (const struct dirent64 *)(from + n);
		if ((size_t)(n + d->d_reclen) > size)
			break;
		n += d->d_reclen;
	}
	return n;
}

/* same -- whether a listing read ahead is of the folder that leaf names
 * in the folder upfd now, unchanged since it was read */
bool same(const Slot &s, int upfd, const char *leaf)
{
	struct statx sx;

	if (statx(upfd, leaf, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
	    STATX_TYPE | STATX_INO | STATX_MTIME | STATX_CTIME, &sx) != 0)
		return false;
	return S_ISDIR(sx.stx_mode) && !host::mountroot(sx) &&
	    sx.stx_ino == s.ino && sx.stx_dev_major == s.devmajor &&
	    sx.stx_dev_minor == s.devminor &&
	    sx.stx_mtime.tv_sec == s.mtime.tv_sec &&
	    sx.stx_mtime.tv_nsec == s.mtime.tv_nsec &&
	    sx.stx_ctime.tv_sec == s.ctime.tv_sec &&
	    sx.stx_ctime.tv_nsec == s.ctime.tv_nsec;
}

} // namespace

namespace host {

/* ahead_stop -- stop the helpers and forget what they read */
void ahead_stop()
{
	if (phase == ACTIVE) {
		pthread_mutex_lock(&mu);
		stopping = true;
		pthread_cond_broadcast(&work);
		pthread_mutex_unlock(&mu);
		for (int i = 0; i < nhelpers; i++)
			pthread_join(helpers[i].thread, nullptr);
		nhelpers = 0;
		pthread_mutex_lock(&mu);
		reset();
		pthread_mutex_unlock(&mu);
		report();
	}
	phase = OFF;
}

/* ahead_epoch -- what a listing kept by a search since must have been
 * read under: another after a question or a new look at the mounts */
unsigned long ahead_epoch()
{
	return questions + mountgen();
}

/* ahead_questioned -- a question has waited: drop every listing read
 * before it, and read ahead again from the walk's place */
void ahead_questioned()
{
	questions++;
	/* Its wait tells nothing of the tree or the disk. */
	if (phase == IDLE)
		begin();
	if (phase != ACTIVE)
		return;
	pthread_mutex_lock(&mu);
	epoch = ahead_epoch();
	pthread_cond_broadcast(&work);
	pthread_mutex_unlock(&mu);
}

/*
 * ahead -- a search begins the first reading of folder dir of a drive,
 * just opened from the parent folder upfd (-1: from the drive's root) as
 * leaf.  If the folder's listing was read ahead and is still the
 * folder's, copy its first block into buf, of size bytes, and return its
 * length, with in more the ticket of what is left of it for ahead_more,
 * or 0 when the block is the whole listing; -1 if the search is to read
 * the folder itself.
 */
long ahead(int drive, const char *dir, int upfd, const char *leaf,
    char *buf, size_t size, unsigned long &more)
{
	bool root = upfd < 0;

	more = 0;
	if (root && std::strcmp(dir, ".") == 0) {
		/* A walk of the drive begins. */
		ahead_stop();
		phase = IDLE;
		begin();
	}
	if (phase == OFF && knobs.ahead_now)
		phase = IDLE;
	if (phase == OFF || !machine.ownino[drive] || knobs.no_openat2 ||
	    machine.threads == 0)
		return -1;
	if (phase == IDLE) {
		entered++;
		bool large = entered >= STARTDIRS || (entered % CLOCKEVERY ==
		    0 && monotonic() - began >= STARTNS);
		/* A disk so slow that the clock comes first is slow too. */
		if (large || knobs.ahead_now || (entered >= SLOWFROM &&
		    (entered & (entered - 1)) == 0)) {
			bool slow = (waits() - waited) * SLOWWAITS >= entered;
			if (slow || large || knobs.ahead_now)
				start(drive, dir, slow || knobs.ahead_now);
		}
		return -1;
	}

	pthread_mutex_lock(&mu);
	report();
	epoch = ahead_epoch();
	/* The walk's place: a sub-folder of a folder on its path. */
	int up = -1, i = -1;
	size_t uplen = (size_t)(leaf - dir);
	uplen = uplen > 0 ? uplen - 1 : 0;
	if (!root && rootfd == machine.root[drive]) {
		int k = 0;
		if (uplen > 0) {
			for (size_t c = 0; c < uplen; c++)
				k += dir[c] == '/';
			k++;
		}
		if (k <= depth && (k == 0 ? true :
		    std::strncmp(walkdir, dir, uplen) == 0 &&
		    (walkdir[uplen] == '/' || walkdir[uplen] == '\0')))
			up = stack[k];
		if (up >= 0 && k + 1 < (int)(sizeof stack / sizeof *stack) &&
		    (i = enter(up, leaf)) >= 0) {
			depth = k + 1;
			stack[depth] = i;
		}
	}
	if (i < 0) {
		/* Not where the plan has the walk: plan again from here. */
		rootfd = machine.root[drive];
		if (!plan(dir))
			at = -1;
		pthread_cond_broadcast(&work);
		pthread_mutex_unlock(&mu);
		return -1;
	}
	std::strcpy(walkdir, dir);
	at = i;
	Node &n = nodes[i];
	if (knobs.ahead_wait) {
		/* For the tests: every listing that can be read ahead is. */
		if (n.state == READ && slots[n.slot].epoch != epoch) {
			dropslot(n);
			n.state = UNREAD;
		}
		waiters++;
		while ((n.state == UNREAD || n.state == READING) && !stopping &&
		    !unusable) {
			pthread_cond_broadcast(&work);
			pthread_cond_wait(&done, &mu);
		}
		waiters--;
	}
	/* One that a helper reads still the walk reads itself, as soon:
	 * the same blocks of the disk, with no wait for the helper. */
	long len = -1;
	const Slot *s = nullptr;
	if (n.state == READ) {
		s = &slots[n.slot];
		const char *from = listings[n.slot];
		if (s->epoch == epoch) {
			len = records(from, s->len, size);
			std::memcpy(buf, from, (size_t)len);
			if (len < s->len) {
				rest.len = s->len - len;
				std::memcpy(rest.buf, from + len,
				    (size_t)rest.len);
				rest.pos = 0;
				rest.ticket = more = ++tickets;
			}
		}
	}
	n.state = TAKEN;
	Slot check = {};
	if (len >= 0) {
		check.ino = s->ino;
		check.devmajor = s->devmajor;
		check.devminor = s->devminor;
		check.mtime = s->mtime;
		check.ctime = s->ctime;
	}
	dropslot(n);
	/* A batch's room, or a walk that has caught its helpers up. */
	if (idle > 0 && (nfreeslots >= BATCH || len < 0))
		pthread_cond_signal(&work);
	pthread_mutex_unlock(&mu);

	if (len < 0 || !same(check, upfd, leaf)) {
		if (more != 0)
			rest.ticket = more = 0;
		return -1;
	}
	trace.aheadused++;
	return len;
}

/* ahead_more -- the next block of what is left of the listing that a
 * search took with this ticket, into buf of size bytes: its length, 0
 * at the listing's end, -1 if a later listing has taken its place */
long ahead_more(unsigned long ticket, char *buf, size_t size)
{
	if (ticket != rest.ticket)
		return -1;
	long n = records(rest.buf + rest.pos, rest.len - rest.pos, size);
	std::memcpy(buf, rest.buf + rest.pos, (size_t)n);
	rest.pos += n;
	if (n == 0)
		rest.ticket = 0;
	return n;
}

/* ahead_idle -- wait until the helpers have nothing left to do within
 * reach of the walk's place, for the tests */
void ahead_idle()
{
	if (phase != ACTIVE)
		return;
	pthread_mutex_lock(&mu);
	epoch = ahead_epoch();	/* as the walk's next search has it */
	waiters++;
	while (inflight > 0 || pick(nullptr, 1) > 0) {
		pthread_cond_broadcast(&work);
		pthread_cond_wait(&done, &mu);
	}
	waiters--;
	report();
	pthread_mutex_unlock(&mu);
}

} // namespace host
