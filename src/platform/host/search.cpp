/*
 * search.cpp -- DOS's find-first and find-next on host folders.
 *
 * A listing shows only what DOS could hold there: regular files and
 * directories with 8.3 names on the drive's own mount; everything else
 * counts as hidden or system and is never delivered.
 *
 * The walk reads a folder twice, and enters each sub-directory while its
 * parent's second reading is open.  So a folder is opened from its
 * parent's open search when there is one, and a listing read to its end
 * is rewound for its second reading rather than opened again.  A listing
 * comes in blocks, each from getdents64 or from the read-ahead
 * (readahead.cpp); one that came whole in one block is read again from
 * it.  After a question, which may wait for minutes, or a new mount, what
 * is left of a listing read ahead is dropped, and the search goes on from
 * its own handle, just after the last entry it took, as a plain reading
 * goes on past its block.
 *
 * A question is about the file a search delivered last.  From its first
 * key until the search moves on, that file is held open, if it is still
 * the one listed: while it is held its inode cannot be freed, so its
 * number cannot pass to a file made in its place, and a yes removes the
 * name only while the name still holds it.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/* One getdents call takes in a folder of a few hundred 8.3 entries; a
 * larger block would cost each level of a walk its pages, not its calls. */
constexpr size_t DIRBUF = 8192;

/*
 * A search in progress.  The record's reserved bytes hold a pointer to it,
 * so every search has its own state and searches nest.  While its folder
 * is open it is on the list of open searches, under its drive and host
 * path, where a search of a sub-directory finds it.
 */
struct Search {
	Search *older;		/* the next open search, or the next spare */
	Search *newer;
	int fd;
	int drive;		/* -1: of a machine since rebuilt */
	bool atroot;		/* "." and ".." exist below the root only */
	bool dirs;		/* attribute 10h asked for */
	bool every;		/* the mask takes any name: no need to test it */
	bool look;		/* a mount point may lie here: look at each entry */
	bool subs;		/* delivered a sub-directory: read again soon */
	bool again;		/* this is the folder's second reading */
	bool statfiles;		/* the listing gives no file's own inode */
	bool ahead;		/* this reading's entries come from the read-ahead */
	bool whole;		/* and buf holds its whole listing */
	bool served;		/* this reading has had buf's block */
	bool readfd;		/* fd has been read from its start */
	bool fileknown;		/* fileino is the last file's own */
	char letter;		/* the drive's letter, as the path gave it */
	char mask[11];
	char filename[13];	/* the last file delivered, "" before one */
	uint64_t fileino;	/* and its inode */
	long pos, end;
	long blocklen;		/* of buf's block from the read-ahead */
	unsigned long more;	/* the ticket of the rest of that listing */
	unsigned long epoch;	/* of the read-ahead when it was taken */
	off_t lastoff;		/* where the listing goes on after the last
				 * entry taken */
	size_t dirlen;
	char dir[sizeof(host::HostPath::dir)];
	alignas(8) char buf[DIRBUF];
};

Search *newest;		/* the open searches, newest first */
Search *kept;		/* read to its end, open for its second reading */
Search *spare;		/* blocks of ended searches, for the next ones */
Search *lastfile;	/* the open search that delivered a file last */

/* The file of the question under way. */
struct Held {
	const Search *search;	/* whose last file it is; nullptr: none */
	int fd;			/* -1: it was not the file listed */
	uint32_t major, minor;
	uint64_t ino;
};

Held held = { nullptr, -1, 0, 0, 0 };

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

/* rereads -- whether a search of hp's folder is s's second reading */
bool rereads(const Search *s, const host::HostPath &hp)
{
	return s->drive == hp.drive && std::strcmp(s->dir, hp.dir) == 0;
}

/*
 * parent -- the open search of the folder that holds dir, with dir's
 * last element in leaf; nullptr for the root, or when none is open.
 * The newest comes first: in a walk it is the parent.
 */
Search *parent(int drive, const char *dir, size_t len, const char *&leaf)
{
	size_t uplen = len;

	while (uplen > 0 && dir[uplen - 1] != '/')
		uplen--;
	leaf = dir + uplen;
	if (uplen > 0) {
		uplen--;	/* the slash */
	} else {
		if (std::strcmp(dir, ".") == 0)
			return nullptr;
		dir = ".";	/* an element of the root */
		uplen = 1;
	}
	for (Search *s = newest; s != nullptr; s = s->older)
		if (s->drive == drive && s->dirlen == uplen &&
		    std::memcmp(s->dir, dir, uplen) == 0)
			return s;
	return nullptr;
}

/* opensearch -- a search of hp's folder, opened from its parent's open
 * search if there is one, else from the drive's root */
Search *opensearch(const host::HostPath &hp)
{
	size_t len = std::strlen(hp.dir);
	Search *s = spare;
	const char *leaf;

	if (s != nullptr)
		spare = s->older;
	else if ((s = (Search *)std::malloc(sizeof(Search))) == nullptr)
		return nullptr;
	Search *up = parent(hp.drive, hp.dir, len, leaf);
	s->fd = up != nullptr ? host::openbelow(up->fd, leaf) :
	    host::opendirat(host::machine.root[hp.drive], hp.dir);
	if (s->fd < 0) {
		s->older = spare;
		spare = s;
		return nullptr;
	}
	s->drive = hp.drive;
	s->dirlen = len;
	std::memcpy(s->dir, hp.dir, len + 1);
	s->atroot = std::strcmp(hp.dir, ".") == 0;
	s->again = false;
	s->blocklen = host::ahead(hp.drive, hp.dir, up != nullptr ? up->fd :
	    -1, leaf, s->buf, sizeof s->buf, s->more);
	s->ahead = s->blocklen >= 0;
	s->readfd = false;
	s->whole = s->ahead && s->more == 0;
	s->epoch = host::ahead_epoch();
	s->newer = nullptr;
	s->older = newest;
	if (newest != nullptr)
		newest->newer = s;
	newest = s;
	return s;
}

/* release -- close a search's folder and keep its block for the next */
void release(Search *s)
{
	if (s == held.search)
		host::letgo();
	if (s == lastfile)
		lastfile = nullptr;
	if (s->newer != nullptr)
		s->newer->older = s->older;
	else
		newest = s->older;
	if (s->older != nullptr)
		s->older->newer = s->newer;
	close(s->fd);
	s->older = spare;
	spare = s;
}

/*
 * endreading -- the search in ff has read its folder to the end (whole)
 * or failed.  A folder that delivered a sub-directory is read again next,
 * so it stays open for that; any other listing kept so far closes.
 */
void endreading(dos::ffblk *ff, bool whole)
{
	Search *s = handle(ff);

	sethandle(ff, nullptr);
	if (kept != nullptr)
		release(kept);
	kept = nullptr;
	if (whole && s->subs && !s->again) {
		kept = s;
		return;
	}
	/* The walk of a drive ends with its root's last reading. */
	if (s->atroot)
		host::ahead_stop();
	release(s);
}

/* gone -- whether a look's or an open's failure says that the entry is
 * no part of the drive now: removed, put out of the way, a link, or on
 * another mount */
bool gone(int err)
{
	switch (err) {
	case ENOENT:
	case ENOTDIR:
	case ELOOP:
	case EXDEV:
	case ESTALE:
		return true;
	default:
		return false;
	}
}

/* The DOS form of a folder's path and one name in it, terminator
 * included: "C:\", the folder, a backslash and an 8.3 name. */
constexpr size_t DOSPATH = 3 + sizeof(host::HostPath::dir) + 13;

/* dosform -- the DOS path of the folder dir on drive letter, with name
 * after it unless that is nullptr: a backslash for each slash */
void dosform(char (&path)[DOSPATH], char letter, const char *dir,
    const char *name)
{
	size_t n = 3;

	path[0] = letter;
	path[1] = ':';
	path[2] = '\\';
	if (std::strcmp(dir, ".") != 0) {
		for (size_t i = 0; dir[i] != '\0'; i++)
			path[n++] = dir[i] == '/' ? '\\' : dir[i];
		if (name != nullptr)
			path[n++] = '\\';
	}
	if (name != nullptr) {
		size_t len = strnlen(name, 12);
		std::memcpy(path + n, name, len);
		n += len;
	}
	path[n] = '\0';
}

/* deliverable -- the length of an entry's name if a listing shows it,
 * and as what, with its inode if that is known; 0 if not */
size_t deliverable(const Search *s, const struct dirent64 *d,
    unsigned char &attrib, uint64_t &ino, bool &known)
{
	const char *name = d->d_name;
	unsigned char type = d->d_type;
	bool dots = false;
	size_t len;

	if (name[0] == '.') {
		dots = name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
		if (!dots || s->atroot)
			return 0;	/* hidden, or the root's own dots */
		len = name[1] == '\0' ? 1 : 2;
	} else if ((len = host::name83(name)) == 0) {
		return 0;	/* a name DOS cannot hold */
	}
	if (!s->every) {
		char fcb[11];
		host::fcbform(name, fcb);
		if (!host::fcbmatch(s->mask, fcb))
			return 0;
	}
	if (dots) {
		attrib = dos::FA_DIREC;
		return s->dirs ? len : 0;
	}
	if (type == DT_DIR && !s->dirs)
		return 0;
	if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN)
		return 0;	/* links, devices, FIFOs, sockets: system */
	if (!s->look && type != DT_UNKNOWN && !(type == DT_REG &&
	    s->statfiles)) {
		attrib = type == DT_DIR ? dos::FA_DIREC : dos::FA_ARCH;
		ino = d->d_ino;
		known = true;
		return len;
	}

	/* In a folder that holds a mount point, of a kind the listing left
	 * out, or a file whose inode the listing does not give. */
	struct statx sx;
	if (!host::lookat(s->fd, name, sx)) {
		int err = errno;
		if (gone(err))
			return 0;
		/* There, but not to be looked at, as in a folder that may
		 * be read but not searched: as the listing shows it.  A
		 * folder's opening then says why it goes unsearched, and a
		 * file whose inode the listing does not give stays; an entry
		 * whose kind the listing does not give is named here. */
		if (type == DT_UNKNOWN) {
			char path[DOSPATH];
			dosform(path, s->letter, s->dir, name);
			host::fault(path, err, "passed over");
			return 0;
		}
		attrib = type == DT_DIR ? dos::FA_DIREC : dos::FA_ARCH;
		ino = d->d_ino;
		known = !s->statfiles;
		return len;
	}
	if (host::mountroot(sx))
		return 0;	/* another mount's: no part of this drive */
	if (S_ISREG(sx.stx_mode)) {
		attrib = dos::FA_ARCH;
		ino = sx.stx_ino;
		known = true;
		return len;
	}
	if (!S_ISDIR(sx.stx_mode) || !s->dirs)
		return 0;
	attrib = dos::FA_DIREC;
	return len;
}

/*
 * unreadable -- one line on standard error for a folder that goes
 * unsearched, from its start or from where its reading failed, for a
 * reason of the host's own: permission, descriptors, memory, I/O.  One
 * that is gone, a link or another mount is no folder of the drive, and
 * the walk passes over it without a word, as over any DOS search that
 * finds nothing.
 */
void unreadable(char letter, const char *dir, int err, bool begun)
{
	char path[DOSPATH];

	if (gone(err))
		return;
	dosform(path, letter, dir, nullptr);
	host::fault(path, err, begun ? "not searched to its end" :
	    "not searched");
}

/* ownreading -- drop what is left of a listing read ahead and go on
 * from the search's own handle, just after the last entry taken; false
 * if the handle cannot be placed there */
bool ownreading(Search *s)
{
	s->ahead = s->whole = false;
	s->more = 0;
	s->pos = s->end = 0;
	/* ext4 keeps a hashed folder's place from a handle's first reading
	 * on: one first read at the listing's end reads nothing from its
	 * start again, as a second reading must. */
	if (!s->readfd && syscall(SYS_getdents64, s->fd, s->buf,
	    sizeof s->buf) < 0)
		return false;
	s->readfd = true;
	return lseek(s->fd, s->lastoff, SEEK_SET) >= 0;
}

/* nextblock -- the next block of s's listing into its buffer: its length,
 * 0 at the listing's end, -1 on a failure */
long nextblock(Search *s)
{
	if (s->ahead) {
		if (!s->served) {
			s->served = true;
			return s->blocklen;
		}
		if (s->more == 0)
			return 0;
		long n = host::ahead_more(s->more, s->buf, sizeof s->buf);
		if (n >= 0)
			return n;
		if (!ownreading(s))
			return -1;
	}
	s->readfd = true;
	return syscall(SYS_getdents64, s->fd, s->buf, sizeof s->buf);
}

/* nextentry -- fill the record with the search's next entry, or end it */
int nextentry(dos::ffblk *ff)
{
	Search *s = handle(ff);

	if (s == nullptr)
		return -1;
	/* Nothing read ahead before a question or a new mount is used after
	 * it. */
	if (s->ahead && s->epoch != host::ahead_epoch() && !ownreading(s)) {
		unreadable(s->letter, s->dir, errno, true);
		endreading(ff, false);
		return -1;
	}
	for (;;) {
		if (s->pos >= s->end) {
			long n = nextblock(s);
			if (n < 0)
				unreadable(s->letter, s->dir, errno, true);
			if (n <= 0) {
				endreading(ff, n == 0);
				return -1;
			}
			s->pos = 0;
			s->end = n;
		}
		struct dirent64 *d = (struct dirent64 *)(s->buf + s->pos);
		s->pos += d->d_reclen;
		s->lastoff = d->d_off;
		unsigned char attrib;
		uint64_t ino = 0;
		bool known = false;
		size_t len = deliverable(s, d, attrib, ino, known);
		if (len == 0)
			continue;
		if (attrib == dos::FA_DIREC && d->d_name[0] != '.')
			s->subs = true;
		ff->ff_attrib = attrib;
		ff->ff_ftime = 0;
		ff->ff_fdate = 0;
		ff->ff_fsize = 0;
		static_assert(sizeof ff->ff_name == 13, "8.3 and a terminator");
		std::memcpy(ff->ff_name, d->d_name, len + 1);
		if (attrib != dos::FA_DIREC) {
			/* The whole field, a length the compiler knows. */
			static_assert(sizeof s->filename == sizeof ff->ff_name);
			std::memcpy(s->filename, ff->ff_name, sizeof s->filename);
			s->fileino = ino;
			s->fileknown = known;
			lastfile = s;
		}
		return 0;
	}
}

} // namespace

namespace host {

/* delivered -- whether an open search of hp's folder delivered hp's
 * file last of its files, and if so what its name must still hold: the
 * file a question holds, or else the inode the listing gave */
bool delivered(const HostPath &hp, Listed &was)
{
	for (Search *s = newest; s != nullptr; s = s->older) {
		if (s->drive != hp.drive || std::strcmp(s->filename, hp.last) !=
		    0 || std::strcmp(s->dir, hp.dir) != 0)
			continue;
		if (s == held.search)
			was = { held.fd >= 0, true, held.major, held.minor,
			    held.ino };
		else
			was = { s->fileknown, false, 0, 0, s->fileino };
		return true;
	}
	return false;
}

/* hold -- a question about the last file delivered begins: hold that
 * file open while it is still the one listed, until the answer */
void hold()
{
	Search *s = lastfile;
	struct statx sx;

	/* A key that asks again leaves the question as it was. */
	if (held.search != nullptr || s == nullptr || s->filename[0] == '\0')
		return;
	held.search = s;
	held.fd = -1;
	if (!s->fileknown)
		return;
	int fd = openat(s->fd, s->filename, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return;
	if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &sx) == 0 &&
	    S_ISREG(sx.stx_mode) && sx.stx_ino == s->fileino) {
		held.fd = fd;
		held.major = sx.stx_dev_major;
		held.minor = sx.stx_dev_minor;
		held.ino = sx.stx_ino;
		return;
	}
	close(fd);
}

/* letgo -- the question is over, by its answer or the run's end */
void letgo()
{
	if (held.search == nullptr)
		return;
	if (held.fd >= 0)
		close(held.fd);
	held = { nullptr, -1, 0, 0, 0 };
}

/* forget_searches -- a rebuilt machine's drives are other folders: no
 * search open so far may be taken for a parent, or reread, or asked
 * about, and nothing read ahead is theirs */
void forget_searches()
{
	ahead_stop();
	letgo();
	lastfile = nullptr;
	if (kept != nullptr)
		release(kept);
	kept = nullptr;
	for (Search *s = newest; s != nullptr; s = s->older)
		s->drive = -1;
}

} // namespace host

namespace dos {

using host::machine;

int findfirst(const char *path, ffblk *ff, int attrib)
{
	host::HostPath hp;
	Search *s = nullptr;

	host::trace.searches++;
	host::letgo();
	sethandle(ff, nullptr);
	bool ok = host::splitpath(path, hp) && *hp.last != '\0';
	host::watchmounts(ok && hp.dir[0] == '.' && hp.dir[1] == '\0');
	/* A kept listing is rewound for its second reading, or closes;
	 * one read ahead whole is read again from its block, unless a
	 * question or a new mount has come since. */
	if (kept != nullptr) {
		bool block = kept->whole && kept->epoch == host::ahead_epoch();
		if (ok && rereads(kept, hp) && (block ||
		    lseek(kept->fd, 0, SEEK_SET) == 0)) {
			s = kept;
			s->again = true;
			s->ahead = block;
		} else {
			release(kept);
		}
		kept = nullptr;
	}
	if (!ok)
		return -1;
	char letter = path[1] == ':' ? path[0] : (char)('A' + machine.current);
	if (s == nullptr && (s = opensearch(hp)) == nullptr) {
		unreadable(letter, hp.dir, errno, false);
		return -1;
	}
	s->letter = letter;
	s->dirs = (attrib & FA_DIREC) != 0;
	s->look = host::holdsmount(hp.drive, hp.dir);
	host::fcbform(hp.last, s->mask);
	s->every = std::memcmp(s->mask, "???????????", 11) == 0;
	s->subs = false;
	s->statfiles = !host::machine.ownino[hp.drive];
	s->filename[0] = '\0';
	s->fileknown = false;
	s->pos = s->end = 0;
	s->served = false;
	s->lastoff = 0;
	sethandle(ff, s);
	return nextentry(ff);
}

int findnext(ffblk *ff)
{
	host::letgo();
	return nextentry(ff);
}

} // namespace dos
