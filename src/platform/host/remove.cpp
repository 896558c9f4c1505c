/*
 * remove.cpp -- DOS's file removal on host folders.
 *
 * Only what a listing would deliver as a file can go: a regular file with
 * an 8.3 name and its write bit, on the drive's own mount, found by its
 * path from the drive's root as DOS finds it.  The file a search has just
 * delivered goes only while its name still holds that same file: the one
 * its question holds, by device and inode, or else the inode the listing
 * gave; with neither known it stays.  So a yes given to one file never
 * removes another that has taken its name or its folder's.  The files
 * that standard output and standard error go to never go, for they hold
 * the run's record.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/* still -- whether what lookat saw under the name is the listed file */
bool still(const host::Listed &was, const struct statx &sx)
{
	return was.known && sx.stx_ino == was.ino && (!was.held ||
	    (sx.stx_dev_major == was.major && sx.stx_dev_minor == was.minor));
}

} // namespace

namespace dos {

int remove(const char *path)
{
	host::HostPath hp;
	host::Listed was;
	struct statx sx;

	/* A break after this removal loses its line alone, as on DOS. */
	host::flush();
	int rc = -1;
	if (host::splitpath(path, hp) && hp.last[0] != '.' &&
	    host::name83(hp.last) != 0) {
		bool listed = host::delivered(hp, was);
		int dfd = host::opendirat(host::machine.root[hp.drive],
		    hp.dir);
		/* A file that is a mount point the kernel refuses to unlink. */
		if (dfd >= 0 && host::lookat(dfd, hp.last, sx) &&
		    S_ISREG(sx.stx_mode) && (sx.stx_mode & S_IWUSR) != 0 &&
		    (!listed || still(was, sx)) && !host::isoutput(sx))
			rc = unlinkat(dfd, hp.last, 0) == 0 ? 0 : -1;
		if (dfd >= 0)
			close(dfd);
	}
	/* The answer is carried out: the question's file goes free. */
	host::letgo();
	return rc;
}

} // namespace dos
