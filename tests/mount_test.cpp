/*
 * A drive is one mount: the root of another mount inside a drive's
 * folder, and all below it, is never listed, entered or removed from,
 * be it another filesystem or a bind of a folder or file from outside
 * or from the same filesystem, and whether folders are opened by openat2
 * or one element at a time.  The mounts live in the test's own mount
 * namespace, so none outlives it.
 */
#include "host.h"
#include "layer.h"
#include "support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

	/* Mount -- a tmpfs at at, or (type nullptr) a bind of source */
	Mount(const std::string &source, const std::string &target,
	    const char *type)
	    : at(target)
	{
		made = ::mount(source.c_str(), target.c_str(), type,
		    type != nullptr ? 0 : MS_BIND, nullptr) == 0;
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
	for (const MountCase &c : cases)
	for (bool filtered : { false, true }) {
		SCOPED_TRACE(std::string(c.what) + (filtered ?
		    ", listmount taken away" : ", as the process runs"));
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
			if (filtered)
				argv.insert(argv.begin(), VORN_NOLISTMOUNT);
			argv.insert(argv.end(), args.begin(), args.end());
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

	for (bool fallback : { false, true }) {
		SCOPED_TRACE(fallback ? "one element at a time, each entry "
		    "looked at" : "openat2, the kernel asked");
		host::knobs.no_openat2 = fallback;
		host::knobs.no_listmount = fallback;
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
	for (bool entries : { false, true }) {
		SCOPED_TRACE(entries ? "each entry looked at" : "the kernel asked");
		host::knobs.no_listmount = entries;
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

/* answer -- have a question take key from a pipe, as a /C run's does */
void answer(char key)
{
	int fds[2], saved = dup(0);

	ASSERT_GE(saved, 0);
	ASSERT_EQ(pipe(fds), 0);
	ASSERT_EQ(write(fds[1], &key, 1), 1);
	close(fds[1]);
	dup2(fds[0], 0);
	close(fds[0]);
	EXPECT_EQ(dos::getch(), key);
	dup2(saved, 0);
	close(saved);
}

struct LagCase {
	const char *what;
	bool wait;	/* the search begins MOUNTLAG_MS after the change */
	bool ask;	/* a question comes between */
	bool entries;	/* each entry looked at, the kernel not asked */
};

TEST(Mounts, AMountMadeDuringAWalkIsSeenOnceTheLagHasPassedOrAfterAQuestion)
{
	NEED_MOUNTS();
	const LagCase cases[] = {
		{ "a search that begins the lag after it", true, false, false },
		{ "the first search after a question", false, true, false },
		/* Without the kernel's answer nothing lags. */
		{ "each entry looked at: the next search", false, false, true },
	};
	for (const LagCase &c : cases) {
		SCOPED_TRACE(c.what);
		host::knobs.no_listmount = c.entries;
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

	return syscall(458, &req, &id, 1, 0) >= 0;
}

enum Where { NOWHERE, INSIDE, FILEIN, ATROOT, ROOTANDIN, BESIDE, ABOVE };

struct HoldCase {
	const char *what;
	const char *drive;	/* C:'s folder, below the test's folder */
	Where where;
	bool holds;
};

TEST(Mounts, ADriveHoldsAMountWhereTheKernelSaysOneLiesInsideOrSaysNothing)
{
	NEED_MOUNTS();
	const HoldCase cases[] = {
		{ "nothing mounted", "C", NOWHERE, false },
		{ "a tmpfs deep inside", "C", INSIDE, true },
		{ "a file bound inside", "C", FILEIN, true },
		/* A mount with no mounts below it: the kernel's quick answer. */
		{ "the drive a tmpfs of its own", "C", ATROOT, false },
		{ "the drive a tmpfs, with a tmpfs inside", "C", ROOTANDIN, true },
		/* C2 begins with C's path, yet is no part of it. */
		{ "a mount in a folder beside, named alike", "C", BESIDE, false },
		{ "a mount beside the drive, on its filesystem", "C", ABOVE,
		    false },
		{ "a blank in the drive's path", "DRIVE C", INSIDE, true },
	};
	for (const HoldCase &c : cases) {
		TempTree t;
		const std::string d = c.drive;
		t.file(d + "/JUNK.TXT");
		t.file(d + "2/X/JUNK.TXT");
		t.file("OUT/JUNK.TXT");
		t.file("OUT/F.TXT");
		std::vector<std::unique_ptr<Mount>> m;
		auto add = [&m](const std::string &src, const std::string &at,
		    const char *type) {
			m.push_back(std::make_unique<Mount>(src, at, type));
			return m.back()->made;
		};
		if (c.where == ATROOT || c.where == ROOTANDIN) {
			ASSERT_TRUE(add("none", t.path(d), "tmpfs"));
			t.file(d + "/JUNK.TXT");
		}
		if (c.where == INSIDE || c.where == ROOTANDIN) {
			t.dir(d + "/A/B/TMP");
			ASSERT_TRUE(add("none", t.path(d + "/A/B/TMP"), "tmpfs"));
		}
		if (c.where == FILEIN) {
			ASSERT_TRUE(add(t.path("OUT/F.TXT"), t.path(d + "/JUNK.TXT"),
			    nullptr));
		}
		if (c.where == BESIDE) {
			ASSERT_TRUE(add("none", t.path(d + "2/X"), "tmpfs"));
		}
		if (c.where == ABOVE) {
			ASSERT_TRUE(add(t.path(d), t.path("OUT"), nullptr));
		}
		for (bool entries : { false, true }) {
			SCOPED_TRACE(std::string(c.what) + (entries ?
			    ", listmount taken away" : ", as the process runs"));
			host::knobs.no_listmount = entries;
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path(d) } }), 0);
			/* Where the kernel says nothing, any drive may. */
			bool said = listmount_answers() && !entries;
			EXPECT_EQ(host::holdsmount(2), said ? c.holds : true);
		}
	}
	host::knobs = {};
}

struct InodeCase {
	const char *fs;
	bool ownino;	/* its listings give the files' own inodes */
};

TEST(Mounts, OnAnyFilesystemTheFileASearchDeliveredGoesOnlyWhileItIsThere)
{
	NEED_MOUNTS();
	/* ramfs stands for those, like FAT, whose listings cannot be
	 * taken at their word: each file is looked at as it is listed. */
	const InodeCase cases[] = { { "tmpfs", true }, { "ramfs", false } };
	for (const InodeCase &c : cases) {
		SCOPED_TRACE(c.fs);
		TempTree t;
		Mount m("none", t.root, c.fs);
		ASSERT_TRUE(m.made);
		t.file("SUB/Y.TXT", "old");
		t.file("SUB/Z.TXT", "old");
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
		EXPECT_EQ(host::machine.ownino[2], c.ownino);
		dos::ffblk ff;
		ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &ff, 0), 0);
		std::string first = ff.ff_name;
		t.file("SUB/NEW.TXT", "new");
		ASSERT_EQ(rename(t.path("SUB/NEW.TXT").c_str(),
		    t.path("SUB/" + first).c_str()), 0);
		EXPECT_EQ(dos::remove(("C:\\SUB\\" + first).c_str()), -1);
		ASSERT_EQ(dos::findnext(&ff), 0);
		std::string second = ff.ff_name;
		EXPECT_EQ(dos::remove(("C:\\SUB\\" + second).c_str()), 0);
		EXPECT_EQ(t.snapshot(), "SUB/\nSUB/" + first + " = new\n");
		rest(0, ff);
	}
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
