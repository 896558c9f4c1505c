/*
 * mounts.cpp -- which drives hold another mount below their folder.
 *
 * A drive is one mount, as a DOS drive is one disk.  No open ever crosses
 * into another mount (paths.cpp), so a folder below a mount point is
 * never entered; a listing must also never deliver the mount point
 * itself, and looking at every folder it delivers would cost a statx
 * each.  Mount points inside a drive are rare, so the kernel's mount
 * table says which drives hold one: it is read at start and read again
 * whenever the kernel reports a change, and only those drives' listings
 * look at what they deliver.  A drive whose folder the table cannot
 * place counts as holding one.
 */
#include "layer.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using host::NDRIVES;

/* The table is read in blocks of this size; a line too long for one
 * leaves every drive counted as holding a mount. */
constexpr size_t TABLEBUF = 65536;
constexpr int MOUNTFIELD = 4;	/* ID, parent, device, root, mount point */
constexpr const char *DELETED = " (deleted)";

int table = -1;			/* /proc/self/mountinfo, polled for changes */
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
		size_t w = wherelen[d];
		if (host::machine.root[d] < 0 || holds[d] || w == 0)
			continue;
		if (!known) {
			holds[d] = true;
			continue;
		}
		/* Below the folder, not the folder itself: a drive may be a
		 * mount's root. */
		if (w == 1)
			holds[d] = len > 1;
		else
			holds[d] = len > w && std::memcmp(mp, where[d], w) == 0 &&
			    mp[w] == '/';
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

/* rescan -- which drives hold a mount, from the table as it is now */
void rescan()
{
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

} // namespace

namespace host {

/* scanmounts -- open the mount table for the machine just built */
void scanmounts()
{
	if (table >= 0)
		close(table);
	/* Opened before it is read: a change in between is reported too. */
	table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
	rescan();
}

/* watchmounts -- read the table again if the kernel says it changed */
void watchmounts()
{
	struct pollfd p = { table, POLLPRI, 0 };

	if (table >= 0 && poll(&p, 1, 0) > 0 &&
	    (p.revents & (POLLPRI | POLLERR)) != 0)
		rescan();
}

/* holdsmount -- whether a mount point may lie below drive d's folder */
bool holdsmount(int d)
{
	return holds[d];
}

} // namespace host
