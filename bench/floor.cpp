/*
 * floor -- the fastest walk of vorn's own design that this host allows,
 * for the benchmark to measure vorn against: floor ROOT PATTERN.
 *
 * It prints what `VORN_DRIVE_C=ROOT vorn PATTERN` prints, less the closing
 * message, on a tree of regular files and folders: two readings of every
 * folder (files in the first, sub-folders entered in the second, after
 * rewinding the listing), the same match of
 * a DOS pattern without regard to case, and full paths from "C:".  It
 * does only what that needs: each folder is opened from its parent's open
 * descriptor, read with getdents64 and typed by d_type alone, with no
 * stat, no check of 8.3 names and no resolving from the root; output goes
 * out in 64 KB blocks.
 */
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/* A listing's block, per level: large, so that a folder takes as few
 * getdents64 calls as it can. */
constexpr size_t DIRBUF = 32768;
constexpr size_t OUTBUF = 65536;	/* the host build's largest block */
constexpr size_t PATHBUF = 4096;	/* past any path vorn can reach */
constexpr int MAXLEVELS = 256;		/* vorn stops near 127 */
constexpr size_t PATBUF = 256;		/* a pattern, lowered */

/* Each level keeps its listing while its sub-folders are walked. */
char *levelbuf[MAXLEVELS];

char out[OUTBUF];
size_t outlen;

char path[PATHBUF];
char pattern[PATBUF];
unsigned char lower[256];

/* flush -- write the output block; a failed write ends the walk */
void flush()
{
	size_t done = 0;

	while (done < outlen) {
		ssize_t w = write(1, out + done, outlen - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			std::exit(1);
		done += (size_t)w;
	}
	outlen = 0;
}

/* emit -- the folder's path, a backslash, the name and a newline */
void emit(size_t pathlen, const char *name)
{
	size_t n = std::strlen(name);

	if (outlen + pathlen + n + 2 > OUTBUF)
		flush();
	std::memcpy(out + outlen, path, pathlen);
	outlen += pathlen;
	out[outlen++] = '\\';
	std::memcpy(out + outlen, name, n);
	outlen += n;
	out[outlen++] = '\n';
}

/* match -- vorn's rule: '*' to the next dot, '?' one byte, no case */
bool match(const char *name)
{
	const char *p = pattern;
	const unsigned char *n = (const unsigned char *)name;

	for (;;) {
		switch (*p) {
		case '\0':
			return *n == '\0';
		case '*':
			while (*p != '\0' && *p != '.')
				p++;
			while (*n != '\0' && *n != '.')
				n++;
			break;
		case '?':
			if (*n == '\0')
				return false;
			p++;
			n++;
			break;
		default:
			if ((unsigned char)*p != lower[*n])
				return false;
			p++;
			n++;
			break;
		}
	}
}

/* walk -- the folder open on fd, at path[0..pathlen), and all below it */
void walk(int fd, size_t pathlen, int level)
{
	if (level >= MAXLEVELS)
		return;
	if (levelbuf[level] == nullptr &&
	    (levelbuf[level] = (char *)std::malloc(DIRBUF)) == nullptr)
		return;
	char *buf = levelbuf[level];
	long n;

	while ((n = syscall(SYS_getdents64, fd, buf, DIRBUF)) > 0)
		for (long pos = 0; pos < n;) {
			struct dirent64 *d = (struct dirent64 *)(buf + pos);
			pos += d->d_reclen;
			if (d->d_name[0] == '.')
				continue;
			if (d->d_type == DT_REG && match(d->d_name))
				emit(pathlen, d->d_name);
		}
	/* Every folder is read twice, sub-folders or not: the two readings
	 * are the design's, and this walk keeps no note of what the first
	 * one found. */
	if (lseek(fd, 0, SEEK_SET) != 0)
		return;

	while ((n = syscall(SYS_getdents64, fd, buf, DIRBUF)) > 0)
		for (long pos = 0; pos < n;) {
			struct dirent64 *d = (struct dirent64 *)(buf + pos);
			pos += d->d_reclen;
			if (d->d_type != DT_DIR || d->d_name[0] == '.')
				continue;
			size_t len = std::strlen(d->d_name);
			if (pathlen + 1 + len >= PATHBUF)
				continue;
			int sub = openat(fd, d->d_name,
			    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (sub < 0)
				continue;
			path[pathlen] = '\\';
			std::memcpy(path + pathlen + 1, d->d_name, len);
			walk(sub, pathlen + 1 + len, level + 1);
			close(sub);
		}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: floor ROOT PATTERN\n");
		return 2;
	}
	size_t n = std::strlen(argv[2]);
	if (n >= PATBUF) {
		std::fprintf(stderr, "floor: pattern too long\n");
		return 2;
	}
	for (int c = 0; c < 256; c++)
		lower[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
	for (size_t i = 0; i <= n; i++)
		pattern[i] = (char)lower[(unsigned char)argv[2][i]];

	int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0) {
		std::perror(argv[1]);
		return 1;
	}
	std::memcpy(path, "C:", 2);
	walk(fd, 2, 0);
	flush();
	return 0;
}
