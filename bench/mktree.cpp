/*
 * mktree -- build a seeded tree of empty files with DOS 8.3 names for the
 * benchmark: mktree [-c] [-x] ROOT FILES DIRS [SEED].
 *
 * The same seed gives the same tree on every machine, so figures taken
 * at different times compare.  One file in MATCHEVERY gets the extension
 * MATCHEXT and no other name does, which gives the benchmark a pattern
 * that matches a known share of the files.  Prints the number of files
 * that carry MATCHEXT.
 *
 * With -c the DIRS folders form one chain, each named CHAINDIR inside the
 * last, and each of them holds FILES files: the deepest, sparsest tree a
 * walk meets.  With -x every file has an extension, so that "*.*", which
 * takes only names with a dot, takes every file.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int MAXDEPTH = 4;	/* levels of folders below the root */
constexpr int MATCHEVERY = 100;	/* about 1% of the files match */
constexpr const char *MATCHEXT = "JNK";
constexpr int NOEXT = 10;	/* in a hundred names have no extension */
constexpr int MAXTRIES = 1000;	/* a free name in one folder, at most */
constexpr const char *CHAINDIR = "X";	/* one letter: the longest chain */

const char NAMECHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
const char *const EXTS[] = { "TXT", "DOC", "EXE", "COM", "BAT", "SYS",
    "DAT", "BAK", "C", "H", "OBJ", "LIB", "INI", "CFG", "LOG", "HLP",
    "OVL", "BIN", "PAS", "ASM" };

struct Dir {
	std::string path;
	int depth;
};

/* next -- splitmix64: small, and the same on every libc */
uint64_t next(uint64_t &state)
{
	uint64_t z = (state += 0x9e3779b97f4a7c15ULL);

	z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
	z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
	return z ^ (z >> 31);
}

/* below -- a number from 0 to n - 1 */
unsigned below(uint64_t &state, unsigned n)
{
	return (unsigned)(next(state) % n);
}

/* DOS opens the device for these bases, so a disk holds no such name. */
const char *const DEVICES[] = { "CON", "AUX", "PRN", "NUL", "COM1", "COM2",
    "COM3", "COM4", "LPT1", "LPT2", "LPT3" };

/* name83 -- a random base of 1 to 8 characters and the given extension */
std::string name83(uint64_t &state, const char *ext)
{
	std::string s;
	unsigned len = 1 + below(state, 8);

	for (unsigned i = 0; i < len; i++)
		s += NAMECHARS[below(state, sizeof NAMECHARS - 1)];
	/* A device's base takes one more character, and the seed's draws
	 * stay as they were for every other name. */
	for (const char *dev : DEVICES)
		if (s == dev)
			s += '_';
	if (ext != nullptr)
		s += std::string(".") + ext;
	return s;
}

/* otherext -- an extension that is never MATCHEXT, or now and then none */
const char *otherext(uint64_t &state, bool always)
{
	if (below(state, 100) < NOEXT && !always)
		return nullptr;
	return EXTS[below(state, sizeof EXTS / sizeof EXTS[0])];
}

/* die -- report what could not be made and stop */
[[noreturn]] void die(const std::string &what)
{
	std::fprintf(stderr, "mktree: %s: %s\n", what.c_str(),
	    std::strerror(errno));
	std::exit(1);
}

/* makedirs -- the folders: each below a random one not yet at MAXDEPTH */
void makedirs(std::vector<Dir> &dirs, long ndirs, uint64_t &state)
{
	std::vector<size_t> parents = { 0 };

	while ((long)dirs.size() < ndirs + 1) {
		/* A copy: the vector may move as it grows. */
		Dir up = dirs[parents[below(state, parents.size())]];
		std::string path;
		int rc, tries = 0;

		/* Most folders have no extension, as on a DOS disk. */
		do {
			if (++tries > MAXTRIES)
				die(up.path + ": no free name");
			path = up.path + "/" + name83(state,
			    below(state, 100) < NOEXT ?
			    otherext(state, false) : nullptr);
			rc = mkdir(path.c_str(), 0755);
		} while (rc != 0 && errno == EEXIST);
		if (rc != 0)
			die(path);
		dirs.push_back({ path, up.depth + 1 });
		if (up.depth + 1 < MAXDEPTH)
			parents.push_back(dirs.size() - 1);
	}
}

/* makechain -- the folders, each the only one inside the one before */
void makechain(std::vector<Dir> &dirs, long ndirs)
{
	while ((long)dirs.size() < ndirs + 1) {
		const Dir &up = dirs.back();
		std::string path = up.path + "/" + CHAINDIR;
		int depth = up.depth + 1;

		if (mkdir(path.c_str(), 0755) != 0)
			die(path);
		dirs.push_back({ path, depth });
	}
}

/* makefile -- one file with a free name in folder in; true if it matches */
bool makefile(const Dir &in, bool allext, uint64_t &state)
{
	bool match = below(state, MATCHEVERY) == 0;
	std::string path;
	int fd, tries = 0;

	do {
		if (++tries > MAXTRIES)
			die(in.path + ": no free name");
		path = in.path + "/" + name83(state,
		    match ? MATCHEXT : otherext(state, allext));
		fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
	} while (fd < 0 && errno == EEXIST);
	if (fd < 0)
		die(path);
	close(fd);
	return match;
}

/* makefiles -- the files, each in a random folder; returns the matches */
long makefiles(const std::vector<Dir> &dirs, long nfiles, bool allext,
    uint64_t &state)
{
	long matches = 0;

	for (long i = 0; i < nfiles; i++)
		matches += makefile(dirs[below(state, dirs.size())], allext,
		    state);
	return matches;
}

/* fillchain -- nfiles files in each folder of the chain below its root */
long fillchain(const std::vector<Dir> &dirs, long nfiles, bool allext,
    uint64_t &state)
{
	long matches = 0;

	for (size_t d = 1; d < dirs.size(); d++)
		for (long i = 0; i < nfiles; i++)
			matches += makefile(dirs[d], allext, state);
	return matches;
}

} // namespace

int main(int argc, char **argv)
{
	bool chain = false, allext = false;
	int opt;

	while ((opt = getopt(argc, argv, "cx")) != -1) {
		if (opt == 'c')
			chain = true;
		else if (opt == 'x')
			allext = true;
		else
			argc = 0;	/* only the usage is left to give */
	}
	argc -= optind;
	argv += optind;
	if (argc < 3 || argc > 4) {
		std::fprintf(stderr,
		    "usage: mktree [-c] [-x] ROOT FILES DIRS [SEED]\n");
		return 2;
	}
	long nfiles = std::atol(argv[1]), ndirs = std::atol(argv[2]);
	uint64_t state = argc == 4 ? std::strtoull(argv[3], nullptr, 0) : 1;
	if (nfiles < 0 || ndirs < 0) {
		std::fprintf(stderr, "mktree: counts must not be negative\n");
		return 2;
	}

	if (mkdir(argv[0], 0755) != 0 && errno != EEXIST)
		die(argv[0]);
	std::vector<Dir> dirs = { { argv[0], 0 } };
	if (chain) {
		makechain(dirs, ndirs);
		std::printf("%ld\n", fillchain(dirs, nfiles, allext, state));
	} else {
		makedirs(dirs, ndirs, state);
		std::printf("%ld\n", makefiles(dirs, nfiles, allext, state));
	}
	return 0;
}
