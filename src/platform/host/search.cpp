/*
 * search.cpp -- DOS's find-first/find-next and file removal on host
 * folders.
 *
 * A listing shows only what DOS could hold there: regular files and
 * directories with 8.3 names; everything else counts as hidden or system
 * and is never delivered, and only what a listing delivers as a file can
 * be removed.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long nsearches;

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
	} else if (host::name83(name) == 0) {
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
	host::fcbform(name, fcb);
	return host::fcbmatch(s->mask, fcb);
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

} // namespace

namespace host {

long searches()
{
	return nsearches;
}

void reset_searches()
{
	nsearches = 0;
}

} // namespace host

namespace dos {

using host::machine;

int findfirst(const char *path, ffblk *ff, int attrib)
{
	host::HostPath hp;

	nsearches++;
	sethandle(ff, nullptr);
	if (!host::splitpath(path, hp) || *hp.last == '\0')
		return -1;
	Search *s = (Search *)std::malloc(sizeof(Search));
	if (s == nullptr)
		return -1;
	s->fd = host::opendirat(machine.root[hp.drive], hp.dir);
	if (s->fd < 0) {
		std::free(s);
		return -1;
	}
	s->atroot = std::strcmp(hp.dir, ".") == 0;
	s->dirs = (attrib & FA_DIREC) != 0;
	host::fcbform(hp.last, s->mask);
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
	host::HostPath hp;
	struct stat st;

	/* A break after this removal loses its line alone, as on DOS. */
	host::flush();
	if (!host::splitpath(path, hp))
		return -1;
	/* Only what a listing would deliver as a file can go. */
	if (hp.last[0] == '.' || host::name83(hp.last) == 0)
		return -1;
	int dfd = host::opendirat(machine.root[hp.drive], hp.dir);
	if (dfd < 0)
		return -1;
	int rc = -1;
	if (fstatat(dfd, hp.last, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
	    S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0)
		rc = unlinkat(dfd, hp.last, 0) == 0 ? 0 : -1;
	close(dfd);
	return rc;
}

} // namespace dos
