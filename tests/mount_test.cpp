/*
 * A drive is one mount: the root of another mount inside a drive's
 * folder, and all below it, is never listed, entered or removed from,
 * be it another filesystem or a bind of a folder or file from outside
 * or from the same filesystem, whether folders are opened by openat2 or
 * one element at a time, and whether the table of the folders that hold
 * a mount point comes from listmount, from /proc/self/mountinfo or from
 * neither.  The mounts live in the test's own mount namespace, so none
 * outlives it.
 */
#include "host.h"
#include "layer.h"
#include "mountcalls.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

/* A mount for one test, undone at its end so its folders can go. */
struct Mount {
	std::string at;
	bool made;

	/* Mount -- a tmpfs at at, or (type nullptr) a bind of source, with
	 * the mounts below it if flags holds MS_REC */
	Mount(const std::string &source, const std::string &target,
	    const char *type, unsigned long flags = 0)
	    : at(target)
	{
		made = ::mount(source.c_str(), target.c_str(), type,
		    (type != nullptr ? 0 : MS_BIND) | flags, nullptr) == 0;
	}
	~Mount()
	{
		if (made)
			umount2(at.c_str(), MNT_DETACH);
	}
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;
};

enum Kind { TMPFS, OUTSIDE, SAMEFS, FILEBIND };

struct MountCase {
	const char *what;
	const char *drive;	/* C:'s folder, below the test's folder */
	const char *at;		/* the mount point, below C:'s folder */
	Kind kind;
};

/* lines -- each path with what follows it, sorted */
Lines lines(const Lines &paths, const std::string &after)
{
	Lines out;
	for (const std::string &p : paths)
		out.push_back(p + after);
	std::sort(out.begin(), out.end());
	return out;
}

/* without -- a snapshot less the lines of these files */
std::string without(std::string snap, const Lines &gone)
{
	for (const std::string &g : gone) {
		size_t at = snap.find(g + " = x\n");
		if (at != std::string::npos)
			snap.erase(at, g.size() + 5);
	}
	return snap;
}

/* Where the layer's mount table comes from. */
enum Source { KERNEL, MOUNTINFO, NOTABLE };

const char *const FROM[] = {
	"the table from listmount, where the kernel answers it",
	"the table from /proc/self/mountinfo",
	"no table: each entry looked at",
};

/* use -- have the layer in this process take its table from source s */
void use(Source s)
{
	host::knobs = {};
	host::knobs.no_listmount = s != KERNEL;
	host::knobs.no_mounttable = s == NOTABLE;
}

TEST(Mounts, AnotherMountInsideADriveIsNeitherListedNorRemovedFrom)
{
	NEED_MOUNTS();
	const MountCase cases[] = {
		{ "a tmpfs", "C", "TMP", TMPFS },
		{ "a folder from outside", "C", "BIND", OUTSIDE },
		{ "a folder from outside, deeper down", "C", "A/B/BIND",
		    OUTSIDE },
		/* The same st_dev: only the mount itself tells. */
		{ "a folder of the same filesystem", "C", "SAME", SAMEFS },
		{ "a file from outside", "C", "JUNK.FIL", FILEBIND },
		/* The drive's folder is placed by its path, blank and all. */
		{ "a folder from outside, on a drive with a blank in its path",
		    "DRIVE C", "BIND", OUTSIDE },
	};
	/* A run of its own cannot be given knobs: the launcher takes
	 * listmount away, and a tmpfs over /proc takes mountinfo too. */
	const char *const runs[] = { "as the process runs",
	    "listmount taken away: the table from mountinfo",
	    "listmount and /proc taken away: each entry looked at" };
	for (const MountCase &c : cases)
	for (Source src : { KERNEL, MOUNTINFO, NOTABLE }) {
		SCOPED_TRACE(std::string(c.what) + ", " + runs[src]);
		TempTree t;
		const std::string drive = t.path(c.drive);
		const std::string at = drive + "/" + c.at;
		t.file(std::string(c.drive) + "/JUNK.TXT");
		t.file(std::string(c.drive) + "/REAL/JUNK.TXT");
		t.file(std::string(c.drive) + "/A/B/JUNK.TXT");
		t.file(std::string(c.drive) + "/.KEEP/JUNK.TXT");
		t.file(std::string(c.drive) + "/.KEEP/SUB/JUNK.TXT");
		t.file("OUT/JUNK.TXT");
		t.file("OUT/SUB/JUNK.TXT");
		t.file("OUT/JUNK.OUT");
		if (c.kind == FILEBIND)
			t.file(std::string(c.drive) + "/" + c.at);
		else
			t.file(std::string(c.drive) + "/" + c.at + "/UNDER.TXT");

		const char *type = c.kind == TMPFS ? "tmpfs" : nullptr;
		std::string source = c.kind == SAMEFS ? drive + "/.KEEP" :
		    c.kind == FILEBIND ? t.path("OUT/JUNK.OUT") :
		    c.kind == OUTSIDE ? t.path("OUT") : "none";
		Mount m(source, at, type);
		ASSERT_TRUE(m.made) << at;
		if (c.kind == TMPFS)
			t.file(std::string(c.drive) + "/" + c.at + "/JUNK.TXT");
		if (c.kind == SAMEFS) {
			struct stat up, in;
			ASSERT_EQ(stat(drive.c_str(), &up), 0);
			ASSERT_EQ(stat(at.c_str(), &in), 0);
			ASSERT_EQ(up.st_dev, in.st_dev);
		}

		const Lines own = { "C:\\JUNK.TXT", "C:\\REAL\\JUNK.TXT",
		    "C:\\A\\B\\JUNK.TXT" };
		auto vorn = [&](const Lines &args) {
			Lines argv = { VORN_EXE };
			if (src != KERNEL)
				argv.insert(argv.begin(), VORN_NOLISTMOUNT);
			argv.insert(argv.end(), args.begin(), args.end());
			std::unique_ptr<Mount> noproc;
			if (src == NOTABLE) {
				noproc = std::make_unique<Mount>("none", "/proc",
				    "tmpfs");
				EXPECT_TRUE(noproc->made);
			}
			return run_program(argv, { { "VORN_DRIVE_C", drive } });
		};
		RunResult r = vorn({ "*.*" });
		EXPECT_EQ(sorted_lines(r.out), lines(own, ""));

		std::string before = t.snapshot();
		r = vorn({ "junk.*", "/D" });
		EXPECT_EQ(sorted_lines(r.out), lines(own, " ... deleted"));
		r = vorn({ "*.*", "/D" });
		EXPECT_EQ(sorted_lines(r.out), Lines{}) << r.out;
		std::string d = c.drive;
		EXPECT_EQ(t.snapshot(), without(before, { d + "/JUNK.TXT",
		    d + "/REAL/JUNK.TXT", d + "/A/B/JUNK.TXT" }));
	}
}

struct OpenCase {
	const char *what;
	bool no_openat2;
	Source src;
};

TEST(Mounts, NoFolderIsOpenedIntoAnotherMountWithOrWithoutOpenat2)
{
	NEED_MOUNTS();
	TempTree t;
	t.file("C/JUNK.TXT");
	t.file("C/REAL/JUNK.TXT");
	t.file("C/.KEEP/JUNK.TXT");
	t.file("OUT/JUNK.TXT");
	t.file("OUT/SUB/JUNK.TXT");
	for (const char *d : { "C/BIND", "C/SAME", "C/TMP", "C/REAL/BIND" })
		t.dir(d);
	Mount bind(t.path("OUT"), t.path("C/BIND"), nullptr);
	Mount deeper(t.path("OUT"), t.path("C/REAL/BIND"), nullptr);
	Mount same(t.path("C/.KEEP"), t.path("C/SAME"), nullptr);
	Mount tmp("none", t.path("C/TMP"), "tmpfs");
	t.file("C/JUNK.FIL");
	Mount file(t.path("OUT/JUNK.TXT"), t.path("C/JUNK.FIL"), nullptr);
	ASSERT_TRUE(bind.made && deeper.made && same.made && tmp.made &&
	    file.made);
	t.file("C/TMP/JUNK.TXT");
	t.file("C/TMP/SUB/JUNK.TXT");
	std::string before = t.snapshot();

	const OpenCase cases[] = {
		{ "openat2, the kernel asked", false, KERNEL },
		{ "one element at a time, the table from mountinfo", true,
		    MOUNTINFO },
		{ "one element at a time, each entry looked at", true, NOTABLE },
	};
	for (const OpenCase &c : cases) {
		SCOPED_TRACE(c.what);
		use(c.src);
		host::knobs.no_openat2 = c.no_openat2;
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		host::trace = {};
		EXPECT_EQ(names("C:\\*.*"), (Lines{ "JUNK.TXT", "REAL" }));
		EXPECT_EQ(names("C:\\REAL\\*.*"), (Lines{ ".", "..", "JUNK.TXT" }));
		for (const char *m : { "BIND", "SAME", "TMP", "REAL\\BIND" }) {
			SCOPED_TRACE(m);
			std::string p = std::string("C:\\") + m;
			EXPECT_EQ(names((p + "\\*.*").c_str()), Lines{});
			EXPECT_EQ(names((p + "\\SUB\\*.*").c_str()), Lines{});
			EXPECT_EQ(dos::remove((p + "\\JUNK.TXT").c_str()), -1);
			EXPECT_EQ(dos::remove((p + "\\SUB\\JUNK.TXT").c_str()), -1);

			/* Below an open search, from its folder. */
			dos::ffblk top, real;
			ASSERT_EQ(dos::findfirst("C:\\*.*", &top, 0), 0);
			ASSERT_EQ(dos::findfirst("C:\\REAL\\*.*", &real, 0), 0);
			long from = host::trace.rootopens;
			EXPECT_EQ(names((p + "\\*.*").c_str()), Lines{});
			EXPECT_EQ(host::trace.rootopens, from) << "not from a parent";
			while (dos::findnext(&real) == 0)
				;
			while (dos::findnext(&top) == 0)
				;
		}
		EXPECT_EQ(dos::remove("C:\\JUNK.FIL"), -1);
		EXPECT_EQ(t.snapshot(), before);
	}
	host::knobs = {};
}

TEST(Mounts, AMountMadeAfterTheStartIsSeenAtTheNextSearch)
{
	NEED_MOUNTS();
	for (Source src : { KERNEL, MOUNTINFO, NOTABLE }) {
		SCOPED_TRACE(FROM[src]);
		use(src);
		TempTree t;
		t.file("C/JUNK.TXT");
		t.dir("C/LATER");
		t.file("OUT/JUNK.TXT");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		ASSERT_EQ(names("C:\\*.*"), (Lines{ "JUNK.TXT", "LATER" }));
		{
			/* The drive held no mount at the start. */
			Mount later(t.path("OUT"), t.path("C/LATER"), nullptr);
			ASSERT_TRUE(later.made);
			EXPECT_EQ(names("C:\\*.*"), Lines{ "JUNK.TXT" });
		}
		EXPECT_EQ(names("C:\\*.*"), (Lines{ "JUNK.TXT", "LATER" }));
	}
	host::knobs = {};
}

struct LagCase {
	const char *what;
	bool wait;	/* the search begins MOUNTLAG_MS after the change */
	bool ask;	/* a question comes between */
	Source src;
};

TEST(Mounts, AMountMadeDuringAWalkIsSeenOnceTheLagHasPassedOrAfterAQuestion)
{
	NEED_MOUNTS();
	const LagCase cases[] = {
		{ "a search that begins the lag after it", true, false, KERNEL },
		{ "the first search after a question", false, true, KERNEL },
		/* Both sources are read again by the same rules. */
		{ "from mountinfo, a search that begins the lag after it", true,
		    false, MOUNTINFO },
		{ "from mountinfo, the first search after a question", false,
		    true, MOUNTINFO },
		/* Without a table nothing lags. */
		{ "each entry looked at: the next search", false, false,
		    NOTABLE },
	};
	for (const LagCase &c : cases) {
		SCOPED_TRACE(c.what);
		use(c.src);
		TempTree t;
		t.file("C/SUB/JUNK.TXT");
		t.dir("C/SUB/LATER");
		t.file("OUT/JUNK.TXT");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		const Lines all = { ".", "..", "JUNK.TXT", "LATER" };
		/* The walk is under way: its root has been searched. */
		ASSERT_EQ(names("C:\\*.*"), Lines{ "SUB" });
		ASSERT_EQ(names("C:\\SUB\\*.*"), all);
		auto between = [&c] {
			if (c.wait)
				usleep((useconds_t)(host::MOUNTLAG_MS + 5) * 1000);
			if (c.ask)
				answer('n');
		};
		{
			Mount later(t.path("OUT"), t.path("C/SUB/LATER"), nullptr);
			ASSERT_TRUE(later.made);
			between();
			EXPECT_EQ(names("C:\\SUB\\*.*"),
			    (Lines{ ".", "..", "JUNK.TXT" }));
		}
		between();
		EXPECT_EQ(names("C:\\SUB\\*.*"), all);
	}
	host::knobs = {};
}

/* listmount_answers -- whether listmount lists mounts for this process,
 * as it answers: Linux 6.8 on, where no filter refuses it */
bool listmount_answers()
{
	struct {
		uint32_t size, spare;
		uint64_t id, last;
	} req = { 24, 0, ~0ULL, 0 };	/* LSMT_ROOT: the mounts below / */
	uint64_t id;

	return syscall(mountcalls::LISTMOUNT, &req, &id, 1, 0) >= 0;
}

/* Where mounts are made, around drive C:'s folder. */
enum Layout { NOTHING, INSIDE, FILEIN, ATROOT, ROOTANDIN, TWOFOLDERS,
    ALIKE, STACKED, NESTED, ESCAPED, BESIDE, BESIDEIN, ABOVE };

struct TableCase {
	const char *what;
	const char *drive;	/* C:'s folder, below the test's folder */
	Layout layout;
	Lines holding;		/* the folders that hold a mount point */
};

/* The folders asked about: those that may hold one, and others. */
const Lines FOLDERS = { ".", "A", "A/B", "A/B/TMP", "A/TMP", "A/TMP/SUB",
    "AB", "B", "X" };

TEST(Mounts, BothSourcesOfTheTableNameTheFoldersThatHoldAMountPoint)
{
	NEED_MOUNTS();
	const TableCase cases[] = {
		{ "nothing mounted", "C", NOTHING, {} },
		{ "a tmpfs deep inside", "C", INSIDE, { "A/B" } },
		{ "a file bound in the drive's folder", "C", FILEIN, { "." } },
		/* A mount with no mounts below it: the kernel's quick answer. */
		{ "the drive a tmpfs of its own", "C", ATROOT, {} },
		{ "the drive a tmpfs, with a tmpfs inside", "C", ROOTANDIN,
		    { "A/B" } },
		{ "two mounts in one folder and one in another", "C",
		    TWOFOLDERS, { "A", "A/B" } },
		/* A holds none, though its name begins AB's. */
		{ "a mount in a folder named like another", "C", ALIKE,
		    { "AB" } },
		{ "two mounts on one mount point", "C", STACKED, { "A" } },
		/* Below a mount point no search goes: no harm in it. */
		{ "a mount inside a mount inside the drive", "C", NESTED,
		    { "A", "A/TMP/SUB" } },
		/* mountinfo writes these bytes as \040, \011, \012, \134. */
		{ "a mount point named with a blank, a tab, a newline and a "
		    "backslash", "C", ESCAPED, { "A" } },
		{ "a blank in the drive's path", "DRIVE C", INSIDE, { "A/B" } },
		{ "a tab in the drive's path", "TAB\tC", INSIDE, { "A/B" } },
		{ "a newline in the drive's path", "NL\nC", INSIDE, { "A/B" } },
		{ "a backslash in the drive's path", "BS\\C", INSIDE,
		    { "A/B" } },
		/* C2 begins with C's path, yet is no part of it. */
		{ "a mount beside, on a folder named alike", "C", BESIDE, {} },
		{ "a mount beside, in a folder named alike", "C", BESIDEIN,
		    {} },
		{ "a mount beside the drive, on its filesystem", "C", ABOVE,
		    {} },
	};
	for (const TableCase &c : cases) {
		TempTree t;
		const std::string d = c.drive;
		t.file(d + "/JUNK.TXT");
		t.file(d + "2/X/JUNK.TXT");
		t.file("OUT/JUNK.TXT");
		t.file("OUT/F.TXT");
		std::vector<std::unique_ptr<Mount>> m;
		auto add = [&m, &t](const std::string &src, const std::string &at,
		    const char *type) {
			if (type != nullptr || src != t.path("OUT/F.TXT"))
				t.dir(at.substr(t.root.size() + 1));
			m.push_back(std::make_unique<Mount>(src, at, type));
			return m.back()->made;
		};
		const std::string in = t.path(d) + "/";
		switch (c.layout) {
		case ATROOT:
		case ROOTANDIN:
			ASSERT_TRUE(add("none", t.path(d), "tmpfs"));
			t.file(d + "/JUNK.TXT");
			if (c.layout == ATROOT)
				break;
			[[fallthrough]];
		case INSIDE:
			ASSERT_TRUE(add("none", in + "A/B/TMP", "tmpfs"));
			break;
		case FILEIN:
			ASSERT_TRUE(add(t.path("OUT/F.TXT"), in + "JUNK.TXT",
			    nullptr));
			break;
		case TWOFOLDERS:
			ASSERT_TRUE(add("none", in + "A/T1", "tmpfs"));
			ASSERT_TRUE(add(t.path("OUT"), in + "A/B/TMP", nullptr));
			ASSERT_TRUE(add("none", in + "A/T2", "tmpfs"));
			break;
		case ALIKE:
			ASSERT_TRUE(add("none", in + "AB/TMP", "tmpfs"));
			break;
		case STACKED:
			ASSERT_TRUE(add("none", in + "A/TMP", "tmpfs"));
			ASSERT_TRUE(add("none", in + "A/TMP", "tmpfs"));
			break;
		case NESTED:
			ASSERT_TRUE(add("none", in + "A/TMP", "tmpfs"));
			ASSERT_TRUE(add("none", in + "A/TMP/SUB/IN", "tmpfs"));
			break;
		case ESCAPED:
			ASSERT_TRUE(add("none", in + "A/x y\tz\nw\\v", "tmpfs"));
			break;
		case BESIDE:
			ASSERT_TRUE(add("none", t.path(d + "2"), "tmpfs"));
			break;
		case BESIDEIN:
			ASSERT_TRUE(add("none", t.path(d + "2/X"), "tmpfs"));
			break;
		case ABOVE:
			ASSERT_TRUE(add(t.path(d), t.path("OUT"), nullptr));
			break;
		case NOTHING:
			break;
		}
		for (Source src : { KERNEL, MOUNTINFO }) {
			SCOPED_TRACE(std::string(c.what) + ", " + FROM[src]);
			use(src);
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path(d) } }), 0);
			for (const std::string &f : FOLDERS)
				EXPECT_EQ(host::holdsmount(2, f.c_str()),
				    std::count(c.holding.begin(), c.holding.end(),
				    f) > 0) << f;
			/* Read once, from the source asked for. */
			bool lm = src == KERNEL && listmount_answers();
			EXPECT_EQ(host::trace.listmounts, lm ? 1 : 0);
			EXPECT_EQ(host::trace.mountinfos, lm ? 0 : 1);
		}
	}
	host::knobs = {};
}

TEST(Mounts, OnlyTheListingOfAFolderThatHoldsAMountPointLooksAtEachEntry)
{
	NEED_MOUNTS();
	TempTree t;
	Mount own("none", t.root, "tmpfs");
	ASSERT_TRUE(own.made);
	t.file("C/JUNK.TXT");
	t.file("C/A/JUNK.TXT");
	t.file("C/A/B/JUNK.TXT");
	t.file("C/A/B/SUB/JUNK.TXT");
	t.dir("C/A/B/TMP");
	t.file("OUT/JUNK.TXT");
	Mount m(t.path("OUT"), t.path("C/A/B/TMP"), nullptr);
	ASSERT_TRUE(m.made);

	struct Listing {
		const char *spec;
		Lines names;
		long entries;	/* its entries, dots aside */
		bool holds;	/* a mount point among them */
	};
	const Listing listings[] = {
		{ "C:\\*.*", { "A", "JUNK.TXT" }, 2, false },
		{ "C:\\A\\*.*", { ".", "..", "B", "JUNK.TXT" }, 2, false },
		{ "C:\\A\\B\\*.*", { ".", "..", "JUNK.TXT", "SUB" }, 3, true },
		{ "C:\\A\\B\\SUB\\*.*", { ".", "..", "JUNK.TXT" }, 1, false },
	};
	for (Source src : { KERNEL, MOUNTINFO, NOTABLE }) {
		SCOPED_TRACE(FROM[src]);
		use(src);
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		for (const Listing &l : listings) {
			SCOPED_TRACE(l.spec);
			host::trace.looks = 0;
			EXPECT_EQ(names(l.spec), l.names);
			EXPECT_EQ(host::trace.looks, l.holds || src == NOTABLE ?
			    l.entries : 0);
		}
	}
	host::knobs = {};
}

TEST(Mounts, AFolderRenamedAboveAMountPointIsInTheTableAtItsNextReading)
{
	NEED_MOUNTS();
	for (Source src : { KERNEL, MOUNTINFO }) {
		SCOPED_TRACE(FROM[src]);
		use(src);
		TempTree t;
		t.file("C/A/B/JUNK.TXT");
		t.dir("C/A/B/TMP");
		t.file("C/A/B/JUNK.FIL");
		t.file("OUT/JUNK.FIL");
		Mount tmp("none", t.path("C/A/B/TMP"), "tmpfs");
		Mount file(t.path("OUT/JUNK.FIL"), t.path("C/A/B/JUNK.FIL"),
		    nullptr);
		ASSERT_TRUE(tmp.made && file.made);
		t.file("C/A/B/TMP/JUNK.TXT");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		ASSERT_EQ(names("C:\\*.*"), Lines{ "A" });
		EXPECT_TRUE(host::holdsmount(2, "A/B"));
		ASSERT_EQ(rename(t.path("C/A").c_str(), t.path("C/Z").c_str()),
		    0);
		tmp.at = t.path("C/Z/B/TMP");
		file.at = t.path("C/Z/B/JUNK.FIL");
		/* Until the table is read again a listing may show the mount
		 * points; nothing goes into them or goes all the same. */
		dos::ffblk ff;
		for (int rc = dos::findfirst("C:\\Z\\B\\*.*", &ff, 0); rc == 0;
		    rc = dos::findnext(&ff)) {
			if (std::string(ff.ff_name) == "JUNK.FIL") {
				EXPECT_EQ(dos::remove("C:\\Z\\B\\JUNK.FIL"), -1);
			}
		}
		EXPECT_EQ(dos::remove("C:\\Z\\B\\JUNK.FIL"), -1);
		EXPECT_EQ(names("C:\\Z\\B\\TMP\\*.*"), Lines{});
		EXPECT_EQ(dos::remove("C:\\Z\\B\\TMP\\JUNK.TXT"), -1);
		EXPECT_TRUE(t.exists("C/Z/B/TMP/JUNK.TXT"));
		EXPECT_TRUE(t.exists("OUT/JUNK.FIL"));
		/* A root's search reads it again. */
		ASSERT_EQ(names("C:\\*.*"), Lines{ "Z" });
		EXPECT_TRUE(host::holdsmount(2, "Z/B"));
		EXPECT_FALSE(host::holdsmount(2, "A/B"));
		EXPECT_EQ(names("C:\\Z\\B\\*.*"), (Lines{ ".", "..", "JUNK.TXT" }));
	}
	host::knobs = {};
}

enum Fallback { NOPROC, NOINFO, OVERFLOW, DELETED, UNROOTED, COVERED,
    KNOB };

/* A root of this process's own until the end of its scope. */
struct Chroot {
	int root, cwd;
	bool made = false;

	explicit Chroot(const std::string &at)
	    : root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)),
	      cwd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC))
	{
		made = root >= 0 && cwd >= 0 && chroot(at.c_str()) == 0 &&
		    chdir("/") == 0;
	}
	~Chroot()
	{
		if (made && (fchdir(root) != 0 || chroot(".") != 0 ||
		    fchdir(cwd) != 0))
			std::abort();	/* no test could run after it */
		close(root);
		close(cwd);
	}
	Chroot(const Chroot &) = delete;
	Chroot &operator=(const Chroot &) = delete;
};

struct FallbackCase {
	const char *what;
	Fallback how;
	const char *info;	/* NOINFO: what stands for mountinfo, or a
				 * socket (nullptr), which cannot be opened */
};

TEST(Mounts, WhereTheTableCannotSayEveryListingOfTheDriveLooksAtEachEntry)
{
	NEED_MOUNTS();
	const FallbackCase cases[] = {
		{ "no /proc: neither mountinfo nor the drive's folder's name",
		    NOPROC, "" },
		{ "mountinfo that cannot be opened", NOINFO, nullptr },
		{ "mountinfo with a line of another form", NOINFO,
		    "garbage\n" },
		{ "mountinfo with a broken escape", NOINFO,
		    "1 2 0:1 / /\\04x rw - tmpfs none rw\n" },
		{ "more folders that hold a mount point than the table holds",
		    OVERFLOW, "" },
		{ "the drive's folder deleted", DELETED, "" },
		{ "the drive's folder outside the process's root", UNROOTED, "" },
		/* Its name leads to the same folder on another mount. */
		{ "the drive's folder covered by a bind of itself", COVERED, "" },
		{ "the table taken away", KNOB, "" },
	};
	for (const FallbackCase &c : cases)
	for (Source src : { KERNEL, MOUNTINFO }) {
		/* Where listmount answers, mountinfo goes unread. */
		if (c.how == NOINFO && src == KERNEL)
			continue;
		SCOPED_TRACE(std::string(c.what) + ", " + FROM[src]);
		use(src);
		host::knobs.no_mounttable = c.how == KNOB;
		TempTree t;
		/* The drive's mount holds no mount but the test's. */
		Mount own("none", t.root, "tmpfs");
		ASSERT_TRUE(own.made);
		t.file("OUT/JUNK.TXT");
		std::vector<std::unique_ptr<Mount>> m;
		if (c.how == DELETED) {
			/* Empty, to be removed; its mount holds another. */
			t.dir("C");
			t.dir("OTHER");
			m.push_back(std::make_unique<Mount>("none",
			    t.path("OTHER"), "tmpfs"));
		} else {
			t.file("C/JUNK.TXT");
			t.file("C/A/JUNK.TXT");
			t.dir("C/A/TMP");
			m.push_back(std::make_unique<Mount>(t.path("OUT"),
			    t.path("C/A/TMP"), nullptr));
		}
		if (c.how == OVERFLOW) {
			/* Folders as long as a search's go, a mount point in
			 * each, more than the table's bytes hold. */
			std::string base = "C";
			for (int i = 0; i < 18; i++)
				base += "/LONGNAME.EXT";
			const size_t len = base.size() - 2 + 4;
			ASSERT_LE(len, (size_t)dos::MAXDIR);
			size_t n = host::MOUNTTABLE / (2 + len) + 1;
			for (size_t i = 0; i < n; i++) {
				std::string at = base + "/" + std::to_string(1000 +
				    i) + "/M";
				t.dir(at);
				m.push_back(std::make_unique<Mount>(t.path("OUT"),
				    t.path(at), nullptr));
			}
		}
		if (c.how == UNROOTED) {
			/* A root with a /proc of its own, the drive beside it,
			 * and inside it another folder at the drive's path. */
			t.dir("ROOT/proc");
			t.dir("ROOT" + t.path("C"));
			m.push_back(std::make_unique<Mount>("/proc",
			    t.path("ROOT/proc"), nullptr, MS_REC));
		}
		for (const auto &p : m)
			ASSERT_TRUE(p->made) << p->at;
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
		if (c.how == COVERED) {
			m.push_back(std::make_unique<Mount>(t.path("C"),
			    t.path("C"), nullptr));
			ASSERT_TRUE(m.back()->made);
		}
		std::unique_ptr<Chroot> outside;
		if (c.how == UNROOTED) {
			outside = std::make_unique<Chroot>(t.path("ROOT"));
			ASSERT_TRUE(outside->made);
		}
		if (c.how == DELETED) {
			/* The name the kernel then gives it leads elsewhere. */
			ASSERT_EQ(rmdir(t.path("C").c_str()), 0);
			t.dir("C (deleted)");
		}
		std::unique_ptr<Mount> noproc;
		if (c.how == NOPROC)
			noproc = std::make_unique<Mount>("none", "/proc", "tmpfs");
		if (c.how == NOINFO) {
			if (c.info == nullptr)
				ASSERT_TRUE(t.socket("INFO"));
			else
				t.file("INFO", c.info);
			noproc = std::make_unique<Mount>(t.path("INFO"), "/proc/" +
			    std::to_string(getpid()) + "/mountinfo", nullptr);
		}
		if (noproc != nullptr) {
			ASSERT_TRUE(noproc->made);
		}
		host::trace.looks = 0;
		if (c.how == DELETED) {
			EXPECT_EQ(names("C:\\*.*"), Lines{});
		} else {
			Lines root = { "A", "JUNK.TXT" };
			if (c.how == OVERFLOW)
				root.push_back("LONGNAME.EXT");
			EXPECT_EQ(names("C:\\*.*"), root);
			EXPECT_EQ(host::trace.looks, (long)root.size());
			EXPECT_EQ(names("C:\\A\\*.*"), (Lines{ ".", "..",
			    "JUNK.TXT" }));
		}
		for (const char *f : { ".", "A", "A/TMP", "X/Y" })
			EXPECT_TRUE(host::holdsmount(2, f)) << f;
	}
	host::knobs = {};
}

TEST(Mounts, AMountOverTheQuestionsFolderIsNotRemovedFrom)
{
	NEED_MOUNTS();
	TempTree t;
	t.file("C/SUB/JUNK.TXT");
	t.file("OUT/JUNK.TXT", "outside");
	std::string sub = t.path("C/SUB");
	bool mounted = false;
	RunResult r = ask({ "junk.*", "/C" }, { { "VORN_DRIVE_C", t.path("C") } },
	    [&] { mounted = mount(t.path("OUT").c_str(), sub.c_str(), nullptr,
		MS_BIND, nullptr) == 0; }, "y");
	ASSERT_TRUE(mounted);
	/* The removal resolves C:\SUB from the root, and meets the mount. */
	EXPECT_EQ(r.out, "C:\\SUB\\JUNK.TXT --- Are you sure? Y/N ... cannot be "
	    "deleted\n" + CLOSING);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(t.snapshot(), "C/\nC/SUB/\nC/SUB/JUNK.TXT = outside\n"
	    "OUT/\nOUT/JUNK.TXT = outside\n");
	umount2(sub.c_str(), MNT_DETACH);
	EXPECT_EQ(t.snapshot(), "C/\nC/SUB/\nC/SUB/JUNK.TXT = x\n"
	    "OUT/\nOUT/JUNK.TXT = outside\n");
}

/* ---- the launcher that takes listmount away ---- */

struct LaunchCase {
	const char *what;
	Lines argv;
	std::string out;
	int status;
	bool said;	/* a line on standard error */
};

TEST(Launcher, UnderItListmountAndStatmountFailWithEnosysAndAllElseRuns)
{
	const std::string answered = "listmount: answered\nstatmount: answered\n";
	const std::string enosys = "listmount: ENOSYS\nstatmount: ENOSYS\n";
	const LaunchCase cases[] = {
		{ "the calls as the process runs", { VORN_MOUNTCALLS },
		    listmount_answers() ? answered : enosys, 0, false },
		{ "the calls under it", { VORN_NOLISTMOUNT, VORN_MOUNTCALLS },
		    enosys, 0, false },
		{ "a shell, its status passed on", { VORN_NOLISTMOUNT, "/bin/sh",
		    "-c", "echo ran; exit 3" }, "ran\n", 3, false },
		{ "no program", { VORN_NOLISTMOUNT }, "", 2, true },
		{ "no such program", { VORN_NOLISTMOUNT, "/nonexistent/x" }, "",
		    127, true },
	};
	for (const LaunchCase &c : cases) {
		SCOPED_TRACE(c.what);
		RunResult r = run_program(c.argv);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(!r.err.empty(), c.said) << r.err;
	}
}

} // namespace
