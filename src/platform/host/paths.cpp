/*
 * paths.cpp -- DOS paths mapped onto the drives' host folders.
 *
 * Every element of a path must be a name that a listing would deliver,
 * and a folder is opened below its drive's folder, or below a folder
 * already open there, without following a link or entering another
 * mount, so no path ever leaves its drive: a drive is one folder tree
 * on one mount, as a DOS drive is one disk.
 */
#include "host.h"
#include "layer.h"
#include "platform.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/* The folders of the last path split, as the path wrote them: a walk's
 * next path begins with most of them, and each of them has passed the
 * checks. */
char lastdos[sizeof(host::HostPath::dir)];
size_t lastlen;

/* checked -- how many bytes of the folders in rel, a path below a
 * drive's root, were checked in the last split: the length of the part
 * they share, to the end of an element.  Going down a walk, a path holds
 * all of the last one's folders, and that is told by one comparison. */
size_t checked(const char *rel)
{
	if (strnlen(rel, lastlen + 1) > lastlen &&
	    std::memcmp(rel, lastdos, lastlen) == 0 && rel[lastlen] == '\\')
		return lastlen;
	size_t i = 0;
	while (i < lastlen && rel[i] == lastdos[i])
		i++;
	while (i > 0 && lastdos[i - 1] != '\\')
		i--;
	return i > 0 ? i - 1 : 0;
}

} // namespace

namespace host {

/* splitpath -- check a DOS path and map it; false if it names nothing */
bool splitpath(const char *path, HostPath &hp)
{
	const char *p = path, *elem;
	size_t n = 0;

	hp.drive = machine.current;
	if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
	    p[1] == ':') {
		hp.drive = dos::tolower(p[0]) - 'a';
		p += 2;
	}
	if (machine.root[hp.drive] < 0)
		return false;
	/* Every walk starts at the root; a relative path does too. */
	if (*p == '\\')
		p++;
	const char *rel = p;
	if ((n = checked(rel)) > 0) {
		/* Their host form has a slash for each backslash and is
		 * otherwise the same, byte for byte. */
		for (size_t i = 0; i < n; i++)
			hp.dir[i] = rel[i] == '\\' ? '/' : rel[i];
		p += n + 1;
	}
	for (;;) {
		elem = p;
		while (*p && *p != '\\')
			p++;
		if (*p == '\0')
			break;
		/* A folder on the way must be one a listing would deliver. */
		size_t len = (size_t)(p - elem);
		char name[16];
		if (len == 0 || len > 12)
			return false;
		std::memcpy(name, elem, len);
		name[len] = '\0';
		if (name[0] == '.' || name83(name) == 0)
			return false;
		if (n + len + 2 > sizeof hp.dir)
			return false;
		if (n > 0)
			hp.dir[n++] = '/';
		std::memcpy(hp.dir + n, name, len);
		n += len;
		p++;
	}
	if (n > 0) {
		std::memcpy(lastdos, rel, n);
		lastlen = n;
	}
	if (n == 0)
		hp.dir[n++] = '.';
	hp.dir[n] = '\0';
	hp.last = elem;
	return true;
}

} // namespace host

namespace {

bool no_openat2;	/* the kernel lacks it, or a filter refuses it */

constexpr int DIRFLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

/* byopenat2 -- open the folder rel below at in one call; false when
 * openat2 is not to be had, so that the caller goes element by element */
bool byopenat2(int at, const char *rel, int &fd)
{
	struct open_how how;

	if (no_openat2 || host::knobs.no_openat2)
		return false;
	std::memset(&how, 0, sizeof how);
	how.flags = DIRFLAGS;
	/* Below at, through no link, and on no other mount. */
	how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS |
	    RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
	fd = (int)syscall(SYS_openat2, at, rel, &how, sizeof how);
	if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
		return true;
	no_openat2 = true;
	return false;
}

/* othermount -- whether the folder fd, opened below the folder at, is
 * the root of another mount */
bool othermount(int fd, int at)
{
	struct statx sx, up;

	if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx) != 0)
		return true;
	if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
		return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
	/* Before Linux 5.8 only another device shows; a bind mount of the
	 * same filesystem does not. */
	if (statx(at, "", AT_EMPTY_PATH, STATX_TYPE, &up) != 0)
		return true;
	return sx.stx_dev_major != up.stx_dev_major ||
	    sx.stx_dev_minor != up.stx_dev_minor;
}

/* stepdown -- open the folder name in the folder at, never through a
 * link and never into another mount */
int stepdown(int at, const char *name)
{
	int fd = openat(at, name, DIRFLAGS | O_NOFOLLOW);

	if (fd >= 0 && othermount(fd, at)) {
		close(fd);
		errno = EXDEV;
		return -1;
	}
	return fd;
}

} // namespace

namespace host {

/* opendirat -- open a folder below a drive's root, never through a link
 * or into another mount */
int opendirat(int root, const char *rel)
{
	int fd;

	if (!byopenat2(root, rel, fd)) {
		/* Without openat2: one element at a time. */
		char elems[sizeof(HostPath::dir)];
		if (std::strlen(rel) >= sizeof elems)
			return -1;
		std::strcpy(elems, rel);
		fd = openat(root, ".", DIRFLAGS);
		for (char *e = std::strtok(elems, "/");
		    e != nullptr && fd >= 0; e = std::strtok(nullptr, "/")) {
			if (std::strcmp(e, ".") == 0)
				continue;
			int next = stepdown(fd, e);
			close(fd);
			fd = next;
		}
	}
	if (fd >= 0) {
		trace.opens++;
		trace.rootopens++;
	}
	return fd;
}

/* openbelow -- open the folder name, one element, in the open folder at */
int openbelow(int at, const char *name)
{
	int fd;

	if (!byopenat2(at, name, fd))
		fd = stepdown(at, name);
	if (fd >= 0)
		trace.opens++;
	return fd;
}

/* lookat -- what name in the open folder at is, links and automount
 * points as themselves; false if it is gone */
bool lookat(int at, const char *name, struct statx &sx)
{
	trace.looks++;
	return statx(at, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
	    STATX_TYPE | STATX_MODE | STATX_INO, &sx) == 0;
}

/* mountroot -- whether what lookat saw is the root of a mount */
bool mountroot(const struct statx &sx)
{
	return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

} // namespace host
