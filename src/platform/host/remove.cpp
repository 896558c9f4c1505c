/*
 * remove.cpp -- DOS's file removal on host folders.
 *
 * Only what a listing would deliver as a file can go: a regular file with
 * an 8.3 name and its write bit, on the drive's own mount, found by its
 * path from the drive's root as DOS finds it.  The file a search has just
 * delivered goes only while its name still holds that same file, by the
 * inode the listing gave, and stays where that is not known; so a yes
 * given to one file never removes another that has taken its name or its
 * folder's.  The file that standard output goes to never goes, for it
 * holds the run's record.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

int remove(const char *path)
{
	host::HostPath hp;
	host::Listed was;
	struct statx sx;

	/* A break after this removal loses its line alone, as on DOS. */
	host::flush();
	if (!host::splitpath(path, hp))
		return -1;
	if (hp.last[0] == '.' || host::name83(hp.last) == 0)
		return -1;
	bool listed = host::delivered(hp, was);
	int dfd = host::opendirat(host::machine.root[hp.drive], hp.dir);
	if (dfd < 0)
		return -1;
	int rc = -1;
	/* A file that is a mount point the kernel refuses to unlink. */
	if (host::lookat(dfd, hp.last, sx) && S_ISREG(sx.stx_mode) &&
	    (sx.stx_mode & S_IWUSR) != 0 && (!listed ||
	    (was.known && sx.stx_ino == was.ino)) &&
	    !host::isoutput(sx))
		rc = unlinkat(dfd, hp.last, 0) == 0 ? 0 : -1;
	close(dfd);
	return rc;
}

} // namespace dos
