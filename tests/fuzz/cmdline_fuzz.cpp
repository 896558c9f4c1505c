/*
 * cmdline_fuzz.cpp -- whole runs of the program, in-process, from any
 * command tail a DOS prompt could pass, on a small simulated machine.
 *
 * Input: the command tail up to the first CR (at most 126 bytes of it),
 * then the keys that standard input holds for the questions.  VORN.COM's
 * own splitter makes the arguments, in allocations of just the size it is
 * promised.  The layer's exit hook brings each run back here.  After every
 * run: the status is 0; a run that ended early wrote one of the parser's
 * texts and the usage, nothing else; nothing outside the drives, and no
 * directory, read-only, hidden, long-named, ill-named, linked or special
 * entry has changed; only files that match the pattern are gone, none in
 * list mode, and in confirm mode no more than the y and Y keys given.
 * Removed files are put back for the next run.
 */
#include "host.h"
#include "tail.h"
#include "vorn.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int vorn_main(int argc, char **argv);

namespace {

constexpr size_t MAXKEYS = 4096;	/* well within a pipe's buffer */

enum Kind { DIR, FILE_, KEEP, LINK, FIFO };

/* The machine's folders and what each must hold after every run. */
struct Entry {
	const char *rel;
	Kind kind;
	const char *data;	/* a file's bytes, a link's target */
	unsigned mode;
};

const Entry TREE[] = {
	{ "a", DIR, nullptr, 0755 },
	{ "a/FLOPPY.DAT", FILE_, "f", 0644 },
	{ "c", DIR, nullptr, 0755 },
	{ "c/JUNK.TXT", FILE_, "j1", 0644 },
	{ "c/README", FILE_, "r", 0644 },
	{ "c/JUNK", FILE_, "j0", 0644 },
	{ "c/x.y", FILE_, "xy", 0644 },
	{ "c/JUNK.DIR", DIR, nullptr, 0755 },
	{ "c/JUNK.DIR/JUNK.C", FILE_, "jc", 0644 },
	{ "c/JUNK.DIR/DEEP", DIR, nullptr, 0755 },
	{ "c/JUNK.DIR/DEEP/A.B", FILE_, "ab", 0644 },
	{ "c/RO.TXT", KEEP, "ro", 0444 },
	{ "c/.JUNK", KEEP, "hidden", 0644 },
	{ "c/JUNKFILE.TEXT", KEEP, "long", 0644 },
	{ "c/JUNK. X", KEEP, "blank", 0644 },
	{ "c/JUNK;1.TXT", KEEP, "refused byte", 0644 },
	{ "c/J[U]NK", KEEP, "refused bytes", 0644 },
	{ "c/nul.txt", KEEP, "a device", 0644 },
	{ "c/OUT", LINK, "../out", 0 },
	{ "c/JUNK.LNK", LINK, "../out/JUNK.TXT", 0 },
	{ "c/JUNK.FIF", FIFO, nullptr, 0644 },
	{ "d", DIR, nullptr, 0755 },
	{ "d/X.BAT", FILE_, "x", 0644 },
	{ "d/SUB", DIR, nullptr, 0755 },
	{ "d/SUB/JUNK.TXT", FILE_, "j2", 0644 },
	{ "out", DIR, nullptr, 0755 },
	{ "out/JUNK.TXT", KEEP, "outside", 0644 },
	{ "out/README", KEEP, "outside", 0644 },
};

std::string top;
int outfd = -1;
jmp_buf back;
int exitstatus;

/* fail -- stop the fuzzer on a broken rule */
[[noreturn]] void fail(const char *rule, const char *rel)
{
	std::fprintf(stderr, "vorn broke \"%s\" at %s\n", rule, rel);
	std::abort();
}

/* make -- create one entry of the tree */
void make(const Entry &e)
{
	std::string p = top + "/" + e.rel;
	int fd;

	switch (e.kind) {
	case DIR:
		if (mkdir(p.c_str(), e.mode) != 0)
			fail("the tree can be built", e.rel);
		break;
	case FILE_:
	case KEEP:
		fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0 || write(fd, e.data, std::strlen(e.data)) < 0)
			fail("the tree can be built", e.rel);
		close(fd);
		chmod(p.c_str(), e.mode);
		break;
	case LINK:
		if (symlink(e.data, p.c_str()) != 0)
			fail("the tree can be built", e.rel);
		break;
	case FIFO:
		if (mkfifo(p.c_str(), e.mode) != 0)
			fail("the tree can be built", e.rel);
		break;
	}
}

/* intact -- whether the entry is there, of its kind, with its bytes */
bool intact(const Entry &e)
{
	std::string p = top + "/" + e.rel;
	struct stat st;

	if (lstat(p.c_str(), &st) != 0)
		return false;
	switch (e.kind) {
	case DIR:
		return S_ISDIR(st.st_mode);
	case LINK:
		return S_ISLNK(st.st_mode);
	case FIFO:
		return S_ISFIFO(st.st_mode);
	case FILE_:
	case KEEP:
		break;
	}
	if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != e.mode)
		return false;
	char buf[64];
	int fd = open(p.c_str(), O_RDONLY);
	ssize_t n = fd < 0 ? -1 : read(fd, buf, sizeof buf);
	if (fd >= 0)
		close(fd);
	return n == (ssize_t)std::strlen(e.data) &&
	    std::memcmp(buf, e.data, (size_t)n) == 0;
}

/* leafname -- the last element of a tree path */
const char *leafname(const char *rel)
{
	const char *slash = std::strrchr(rel, '/');

	return slash != nullptr ? slash + 1 : rel;
}

/* onexit -- the layer's exit: back to the run in progress */
void onexit(int status)
{
	exitstatus = status;
	std::longjmp(back, 1);
}

/* feed -- standard input holds these keys and then ends */
void feed(const char *keys, size_t n)
{
	int p[2];

	if (pipe(p) != 0)
		fail("a pipe for the keys", "stdin");
	if (n > MAXKEYS)
		n = MAXKEYS;
	if (n > 0 && write(p[1], keys, n) != (ssize_t)n)
		fail("the keys fit the pipe", "stdin");
	close(p[1]);
	dup2(p[0], 0);
	close(p[0]);
}

/* pattern -- the argument the program takes for its pattern */
const char *pattern(int argc, char **argv)
{
	int last = argc - 1;

	if (last >= 1 && argv[last][0] == '/')
		last--;
	return last >= 1 ? argv[last] : nullptr;
}

/* refusal -- whether the output is one of the parser's texts and usage */
bool refusal()
{
	static const char *const lines[] = { "", "Too many options\n",
	    "Incorrect option\n", "Too many drives\n",
	    "Drive specified incorrect\n", "Drive not installed\n" };
	static const std::string usage = "\nUsage: vorn [drives:] FilePattern "
	    "[/option]\nexample: vorn a: c: junk.* /C\n";
	char buf[128];
	ssize_t n = pread(outfd, buf, sizeof buf, 0);

	for (const char *l : lines)
		if (n >= 0 && std::string(buf, (size_t)n) == l + usage)
			return true;
	return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	const char *tmp = std::getenv("TMPDIR");
	std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") +
	    "/vorn-fuzz-XXXXXX";
	if (mkdtemp(tmpl.data()) == nullptr)
		fail("a temporary folder", tmpl.c_str());
	top = tmpl;
	for (const Entry &e : TREE)
		make(e);
	for (char l = 'A'; l <= 'Z'; l++)
		unsetenv((std::string("VORN_DRIVE_") + l).c_str());
	unsetenv("VORN_FLOPPIES");
	unsetenv("VORN_LASTDRIVE");
	setenv("VORN_DRIVE_A", (top + "/a").c_str(), 1);
	setenv("VORN_DRIVE_C", (top + "/c").c_str(), 1);
	setenv("VORN_DRIVE_D", (top + "/d").c_str(), 1);
	char arg0[] = "vorn";
	char *argv0[] = { arg0, nullptr };
	if (host::setup(1, argv0) != 0)
		fail("the machine can be set up", top.c_str());
	outfd = memfd_create("vorn-out", 0);
	host::set_output(outfd);
	host::set_exit_hook(onexit);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *in = (const char *)data;
	const char *cr = (const char *)std::memchr(in, '\r', size);
	size_t taillen = cr != nullptr ? (size_t)(cr - in) : size;
	const char *keys = cr != nullptr ? cr + 1 : in + size;
	size_t nkeys = (size_t)(in + size - keys);
	char *argv[dos::MAXARGS + 2];

	if (taillen > (size_t)dos::MAXTAIL)
		taillen = dos::MAXTAIL;
	/* The splitter may write its last terminator at tail[len]. */
	char *tail = (char *)std::malloc(taillen + 1);
	char **args = (char **)std::malloc(dos::MAXARGS * sizeof *args);
	std::memcpy(tail, in, taillen);
	int n = dos::splittail(tail, (unsigned)taillen, args, dos::MAXARGS);
	int argc = 1 + n;
	argv[0] = const_cast<char *>("C:\\VORN.COM");
	std::memcpy(argv + 1, args, (size_t)n * sizeof *args);
	argv[argc] = nullptr;
	size_t yes = 0;
	for (size_t i = 0; i < nkeys && i < MAXKEYS; i++)
		yes += keys[i] == 'y' || keys[i] == 'Y';

	feed(keys, nkeys);
	ftruncate(outfd, 0);
	lseek(outfd, 0, SEEK_SET);
	COMFIRM = DELETE = 0;
	host::trace = {};

	/* The run's locals are gone once it longjmps back; ours are not. */
	static volatile int status;
	static volatile bool ended;
	ended = false;
	if (setjmp(back) == 0) {
		status = vorn_main(argc, argv);
	} else {
		status = exitstatus;
		ended = true;
	}
	host::flush();
	if (status != 0)
		fail("the exit status is 0", "exit");
	if (ended && !refusal())
		fail("a command line is refused with a message and the usage",
		    "output");
	if (dos::getdisk() != 2)
		fail("the current drive is C: after the run", "getdisk");

	const char *pat = pattern(argc, argv);
	size_t removed = 0;
	for (const Entry &e : TREE) {
		if (intact(e))
			continue;
		if (e.kind != FILE_)
			fail("only plain files that DOS can hold go", e.rel);
		if (!DELETE && !COMFIRM)
			fail("list mode removes nothing", e.rel);
		if (pat == nullptr || !FnMatch(pat, leafname(e.rel)))
			fail("only a match is removed", e.rel);
		removed++;
		std::string p = top + "/" + e.rel;
		unlink(p.c_str());
		make(e);
	}
	if (COMFIRM && !DELETE && removed > yes)
		fail("confirm mode removes only what y or Y answered", "keys");
	std::free(args);
	std::free(tail);
	return 0;
}
