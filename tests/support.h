/*
 * support.h -- trees of files in temporary folders, whole runs of the
 * built program with a given environment and standard input, the user
 * nobody and the disks users have, and the host layer's machine booted
 * in the test's own process.
 */
#ifndef VORN_TEST_SUPPORT_H
#define VORN_TEST_SUPPORT_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

/* A temporary folder in $TMPDIR, or /tmp where that is unset, that is
 * removed, whatever it holds, at the end. */
struct TempTree {
	std::string root;

	TempTree();
	~TempTree();
	TempTree(const TempTree &) = delete;
	TempTree &operator=(const TempTree &) = delete;

	std::string path(const std::string &rel) const;
	/* file -- a file with its folders; mode 0444 makes it read-only */
	void file(const std::string &rel, const std::string &data = "x",
	    unsigned mode = 0644) const;
	void dir(const std::string &rel) const;
	/* socket -- a bound Unix socket left in the tree; false if not made */
	bool socket(const std::string &rel) const;
	bool exists(const std::string &rel) const;
	/* snapshot -- every entry below root with its type and contents */
	std::string snapshot() const;
};

struct RunResult {
	std::string out, err;
	int status = -1;	/* exit status, or -signal */
};

/* run -- build/vorn with these arguments; VORN_* comes from env only */
RunResult run(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env = {},
    const std::string &input = "");
/*
 * exec_program -- replace this process with args[0]; VORN_* comes from env
 * alone, the rest of this environment too when inherit is set
 */
[[noreturn]] void exec_program(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env, bool inherit);

/* run_program -- the same for any program: argv[0] is its path; its
 * standard output goes to out instead when out is a descriptor */
RunResult run_program(const std::vector<std::string> &argv,
    const std::map<std::string, std::string> &env = {},
    const std::string &input = "", int out = -1);

/* sleeping -- wait until process pid sleeps, as in a call that blocks;
 * false if it ends first */
bool sleeping(pid_t pid);

/*
 * ask -- a /C run of build/vorn with its output on a terminal, so that
 * each question shows at once; once the first question waits for its
 * key call change, then type keys, on a pipe that may not block.
 * VORN_* comes from env alone.
 */
RunResult ask(const std::vector<std::string> &args,
    const std::map<std::string, std::string> &env,
    const std::function<void()> &change, const std::string &keys,
    bool nonblocking = false);

/* Argv -- "vorn" and these arguments as a C argument vector, for the
 * program's own functions called in this process */
struct Argv {
	std::vector<std::string> all;
	std::vector<char *> ptrs;

	explicit Argv(const std::vector<std::string> &args);
	Argv(const Argv &) = delete;
	Argv &operator=(const Argv &) = delete;
	int argc() const { return (int)all.size(); }
	char **argv() { return ptrs.data(); }
};

/* Keys -- standard input from these keys for as long as it lasts, for the
 * program's own functions called in this process */
struct Keys {
	int saved;

	explicit Keys(const std::string &keys);
	~Keys();
	Keys(const Keys &) = delete;
	Keys &operator=(const Keys &) = delete;
};

/* openfds -- the descriptors this process holds; -1 if they cannot be
 * counted */
int openfds();

/* contents -- all that the file open on fd holds, from its start */
std::string contents(int fd);

/* count -- how often what occurs in s */
size_t count(const std::string &s, const std::string &what);

/* search_lines -- the lines before the closing message, which must end out */
std::vector<std::string> search_lines(const std::string &out);
/* sorted_lines -- the same, sorted, for output in host directory order */
std::vector<std::string> sorted_lines(const std::string &out);

/*
 * own_mounts -- give this process a mount namespace of its own, sharing
 * nothing back, so that every mount a test makes ends with the process:
 * in a user namespace of its own, as `unshare -Urm` makes one, which
 * needs no privilege and no mount point at /, or else, for root, as
 * `unshare -m --propagation private` does.  "" when made, else why not.
 */
std::string own_mounts();

/*
 * root_mounts -- for root, a mount namespace of this process's own, as
 * `unshare -m --propagation private` makes one, in which it may mount
 * what no user namespace may: an image on a loop device, or FUSE by
 * mount(2); own_mounts() then gives that one too.  "" when made, else
 * why not.
 */
std::string root_mounts();

/*
 * required -- whether the tests that need an outside tool must fail
 * without it: set the variable to 1 (CI does).  Otherwise they skip.
 */
bool required(const char *var);

/* Run only with mounts of the test's own.  Root can always make them,
 * and must where tools are required; a user whom the kernel refuses a
 * namespace skips, and says why. */
#define NEED_MOUNTS()							\
	do {								\
		bool root_ = geteuid() == 0;				\
		std::string why_ = own_mounts();			\
		if (!why_.empty()) {					\
			if (root_ && required("VORN_REQUIRE_TOOLS"))	\
				FAIL() << "root cannot make mounts of "	\
				    "its own (" << why_ << "), and "	\
				    "VORN_REQUIRE_TOOLS=1";		\
			GTEST_SKIP() << "no mounts of the test's own: "	\
			    << why_;					\
		}							\
	} while (0)

/*
 * Nobody -- build/vorn where nobody may run it, and its runs as nobody
 * when this is root, who is not stopped by permissions
 */
struct Nobody {
	static constexpr unsigned ID = 65534;
	TempTree bin;
	std::string exe = bin.path("vorn");

	Nobody();

	/* give -- make the tree at root nobody's own, as the user's */
	static void give(const std::string &root);
	/* become -- for root, be nobody from now on; false if that fails */
	static bool become();
	/* run -- a whole run with these arguments, with drive C: alone */
	RunResult run(const std::vector<std::string> &args,
	    const std::string &drive) const;
};

/* Tmpdir -- $TMPDIR set to a folder for as long as it lasts, so that
 * the TempTrees made meanwhile lie there */
struct Tmpdir {
	std::optional<std::string> old;

	explicit Tmpdir(const std::string &dir);
	~Tmpdir();
	Tmpdir(const Tmpdir &) = delete;
	Tmpdir &operator=(const Tmpdir &) = delete;
};

/* The filesystems a Disk may hold. */
enum class Fs { EXT4, UNTYPED_EXT4, FUSE_FAT };

/*
 * Disk -- a filesystem made in an image file and mounted on a folder for
 * as long as the Disk lasts, in root's mount namespace of the test's
 * own: ext4 on a loop device, ext4 whose listings give no entry's type,
 * or FAT through fusefat.  why says why it could not be had; fault says
 * whether that is a fault where the tests' tools are required.
 */
struct Disk {
	TempTree place;		/* the image, and the folder it is mounted on */
	std::string at;		/* that folder */
	std::string why;	/* "" once mounted */
	bool fault = false;
	std::vector<std::string> mount;	/* how it was mounted */

	explicit Disk(Fs fs);
	/* cold -- unmount it and mount it again, on a loop device made
	 * anew, so that no block of it is in memory: each folder read then
	 * waits for the disk, as on a disk just turned on */
	bool cold();
	~Disk();
	Disk(const Disk &) = delete;
	Disk &operator=(const Disk &) = delete;
};

/* Run only on a disk of the kind the test needs; a machine that cannot
 * give one skips, and says why. */
#define NEED_DISK(d)							\
	do {								\
		if (!(d).why.empty()) {					\
			if ((d).fault && required("VORN_REQUIRE_TOOLS"))	\
				FAIL() << (d).why << ", and "		\
				    "VORN_REQUIRE_TOOLS=1";		\
			GTEST_SKIP() << (d).why;			\
		}							\
	} while (0)

/*
 * In-process, for the tests built with the host layer (inprocess.cpp);
 * the others have no platform.h to see.
 */
#if __has_include("platform.h")
#include "platform.h"

/*
 * boot -- build the layer's machine from exactly these VORN_* settings,
 * as a run's start does, and forget the trace so far; host::setup's
 * result.  The settings are taken out of the environment again after.
 */
int boot(const std::map<std::string, std::string> &settings);

/* names -- the names a search of spec delivers, sorted, with attribute
 * 10h (files and folders) unless another is given; none if it fails */
std::vector<std::string> names(const char *spec);
std::vector<std::string> names(const char *spec, int attrib);
/* rest -- the names a search under way delivers from its result rc on,
 * sorted; the search is then at its end */
std::vector<std::string> rest(int rc, dos::ffblk &ff);

/* output_of -- what f writes as program output */
std::string output_of(const std::function<void()> &f);

/* exits -- run f with the layer's exit caught: the status it ended the
 * run with, or -1 if it returned */
int exits(const std::function<void()> &f);

/* answer -- have a question take key from a pipe, as a /C run's does */
void answer(char key);
#endif

/* The usage text, and the closing message as the program prints it. */
extern const std::string USAGE;
extern const std::string CLOSING;

#endif
