/*
 * What a removal may take: a writable regular file that a listing
 * delivered, while its name still holds that file, on every kind of
 * disk users have; never another that took its name or its folder's
 * meanwhile, and never the files that the run's record goes to.
 */
#include "host.h"
#include "layer.h"
#include "support.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

/* ---- the run's own files ---- */

struct OwnCase {
	const char *redirect;	/* of standard output or error to OUTFILE */
	const char *option;
	std::string keys;
	const char *asked;	/* what follows each path, if it asks */
};

TEST(Removal, TheFilesThatOutputAndErrorsGoToAreNeverRemoved)
{
	const OwnCase cases[] = {
		{ ">", "/D", "", "" },
		{ ">>", "/d", "", "" },
		{ ">", "/C", "yyy", " --- Are you sure? Y/N" },
		/* The host's own faults would go there. */
		{ "2>>", "/D", "", "" },
		{ "2>>", "/C", "yyy", " --- Are you sure? Y/N" },
	};
	for (const OwnCase &c : cases) {
		SCOPED_TRACE(std::string(c.redirect) + " " + c.option);
		bool err = c.redirect[0] == '2';
		TempTree t;
		t.file("JUNK.TXT");
		t.file("OUT.TXT", err ? "kept\n" : "");
		t.file("SUB/B.TXT");
		std::string sh = std::string("exec \"$0\" \"$@\" ") + c.redirect +
		    " \"$OUTFILE\"";
		RunResult r = run_program({ "/bin/sh", "-c", sh, VORN_EXE, "*.txt",
		    c.option }, { { "VORN_DRIVE_C", t.root },
		    { "OUTFILE", t.path("OUT.TXT") } }, c.keys);
		EXPECT_EQ(r.status, 0);
		std::string a = c.asked;
		int fd = open(t.path("OUT.TXT").c_str(), O_RDONLY);
		std::string file = fd >= 0 ? contents(fd) : "";
		close(fd);
		/* The run's whole record is there, and says what stayed. */
		EXPECT_EQ(sorted_lines(err ? r.out : file),
		    (std::vector<std::string>{
		    "C:\\JUNK.TXT" + a + " ... deleted",
		    "C:\\OUT.TXT" + a + " ... cannot be deleted",
		    "C:\\SUB\\B.TXT" + a + " ... deleted" }));
		EXPECT_EQ(t.snapshot(), "OUT.TXT = " + file + "\nSUB/\n");
		if (err) {
			EXPECT_EQ(file, "kept\n");
		}
	}
}

/* ---- what a path names ---- */

struct PathCase {
	const char *path;
	int rc;		/* of its removal */
};

TEST(Removal, TakesOnlyAWritableFileThatItsPathNamesOnItsDrive)
{
	TempTree c;
	c.file("OK.TXT");
	c.file("RO.TXT", "x", 0444);
	c.file("DIR/IN.TXT");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	const std::string before = c.snapshot();
	const PathCase kept[] = {
		{ "C:\\RO.TXT", -1 },		/* read-only, even for root */
		{ "C:\\DIR", -1 },		/* a folder */
		{ "C:\\NONE.TXT", -1 },
		{ "C:\\..\\OK.TXT", -1 },
		{ "C:\\DIR\\..\\OK.TXT", -1 },
		{ "C:\\DIR\\\\IN.TXT", -1 },
		{ "C:\\DIR/IN.TXT", -1 },
		{ "D:\\OK.TXT", -1 },		/* no such drive */
		{ "C:", -1 },
	};
	for (const PathCase &p : kept)
		EXPECT_EQ(dos::remove(p.path), p.rc) << p.path;
	EXPECT_EQ(c.snapshot(), before);
	/* The drive's letter in either case. */
	EXPECT_EQ(dos::remove("c:\\DIR\\IN.TXT"), 0);
	EXPECT_EQ(dos::remove("C:\\OK.TXT"), 0);
	EXPECT_EQ(c.snapshot(), "DIR/\nRO.TXT = x\n");
}

/* ---- a file that changes after its listing ---- */

/* How a case runs. */
enum How {
	ASKED,		/* a whole /C run: changed as its question waits */
	LISTED,		/* in-process: changed between listing and removal */
};

struct ChangeCase {
	const char *what;
	How how;
	std::function<void(const TempTree &)> change;	/* of C/A/JUNK.TXT */
	const char *left;	/* the tree afterwards */
	const char *out;	/* ASKED: what the run writes, if not both asked
				 * and the first alone kept */
};

/*
 * changed -- each case on a drive C: of A\JUNK.TXT and A\SUB\JUNK.2,
 * with a folder OUT beside it, on the filesystem that holds $TMPDIR:
 * the changed file stays, and all else goes as it would
 */
void changed()
{
	const std::string kept = "C:\\A\\JUNK.TXT --- Are you sure? Y/N ... "
	    "cannot be deleted\nC:\\A\\SUB\\JUNK.2 --- Are you sure? Y/N ... ";
	const std::string gone = kept + "cannot be deleted\n" + CLOSING;
	/* A file of the same name and kind, but not the one asked about:
	 * never listed, and never to be removed. */
	auto renamed = [](const TempTree &t) {
		t.file("C/A/OTHER.DAT", "other");
		rename(t.path("C/A/OTHER.DAT").c_str(),
		    t.path("C/A/JUNK.TXT").c_str());
	};
	/* The listings go on in the folder they hold open, now outside the
	 * drive, and name its files by their old paths; a removal resolves
	 * each path from the drive's root and finds nothing there. */
	auto moved = [](const TempTree &t) {
		rename(t.path("C/A").c_str(), t.path("OUT/A").c_str());
	};
	const ChangeCase cases[] = {
		{ "removed", ASKED, [](const TempTree &t) {
			unlink(t.path("C/A/JUNK.TXT").c_str()); },
		    "C/\nC/A/\nC/A/SUB/\nOUT/\nOUT/VICTIM = outside\n", nullptr },
		{ "now a folder", ASKED, [](const TempTree &t) {
			unlink(t.path("C/A/JUNK.TXT").c_str());
			t.file("C/A/JUNK.TXT/KEEP"); },
		    "C/\nC/A/\nC/A/JUNK.TXT/\nC/A/JUNK.TXT/KEEP = x\nC/A/SUB/\n"
		    "OUT/\nOUT/VICTIM = outside\n", nullptr },
		{ "now a link outside", ASKED, [](const TempTree &t) {
			unlink(t.path("C/A/JUNK.TXT").c_str());
			symlink(t.path("OUT/VICTIM").c_str(),
			    t.path("C/A/JUNK.TXT").c_str()); },
		    "C/\nC/A/\nC/A/JUNK.TXT (special)\nC/A/SUB/\nOUT/\n"
		    "OUT/VICTIM = outside\n", nullptr },
		{ "now read-only", ASKED, [](const TempTree &t) {
			chmod(t.path("C/A/JUNK.TXT").c_str(), 0444); },
		    "C/\nC/A/\nC/A/JUNK.TXT = x\nC/A/SUB/\nOUT/\n"
		    "OUT/VICTIM = outside\n", nullptr },
		{ "now a FIFO", ASKED, [](const TempTree &t) {
			unlink(t.path("C/A/JUNK.TXT").c_str());
			mkfifo(t.path("C/A/JUNK.TXT").c_str(), 0644); },
		    "C/\nC/A/\nC/A/JUNK.TXT (special)\nC/A/SUB/\nOUT/\n"
		    "OUT/VICTIM = outside\n", nullptr },
		{ "another file renamed over it", ASKED, renamed,
		    "C/\nC/A/\nC/A/JUNK.TXT = other\nC/A/SUB/\nOUT/\n"
		    "OUT/VICTIM = outside\n", nullptr },
		{ "another file renamed over it", LISTED, renamed,
		    "C/\nC/A/\nC/A/JUNK.TXT = other\nC/A/SUB/\n"
		    "C/A/SUB/JUNK.2 = x\nOUT/\nOUT/VICTIM = outside\n", nullptr },
		/* Where the filesystem hands a freed inode number straight
		 * back, as ext4 does, the new file would get the listed
		 * one's, were the listed one not held. */
		{ "removed and made again", ASKED, [](const TempTree &t) {
			unlink(t.path("C/A/JUNK.TXT").c_str());
			t.file("C/A/JUNK.TXT", "new"); },
		    "C/\nC/A/\nC/A/JUNK.TXT = new\nC/A/SUB/\nOUT/\n"
		    "OUT/VICTIM = outside\n", nullptr },
		{ "its folder moved out of the drive", ASKED, moved,
		    "C/\nOUT/\nOUT/A/\nOUT/A/JUNK.TXT = x\nOUT/A/SUB/\n"
		    "OUT/A/SUB/JUNK.2 = x\nOUT/VICTIM = outside\n", gone.c_str() },
		{ "its folder moved out of the drive", LISTED, moved,
		    "C/\nOUT/\nOUT/A/\nOUT/A/JUNK.TXT = x\nOUT/A/SUB/\n"
		    "OUT/A/SUB/JUNK.2 = x\nOUT/VICTIM = outside\n", nullptr },
		/* The path then names a file never listed. */
		{ "its folder moved out, and a new one made", LISTED,
		    [&](const TempTree &t) {
			moved(t);
			t.file("C/A/JUNK.TXT", "new"); },
		    "C/\nC/A/\nC/A/JUNK.TXT = new\nOUT/\nOUT/A/\n"
		    "OUT/A/JUNK.TXT = x\nOUT/A/SUB/\nOUT/A/SUB/JUNK.2 = x\n"
		    "OUT/VICTIM = outside\n", nullptr },
	};
	for (const ChangeCase &c : cases) {
		SCOPED_TRACE(std::string(c.what) + (c.how == ASKED ?
		    ", at its question" : ", after its listing"));
		TempTree t;
		t.file("C/A/JUNK.TXT");
		t.file("C/A/SUB/JUNK.2");
		t.file("OUT/VICTIM", "outside");
		if (c.how == ASKED) {
			RunResult r = ask({ "junk.*", "/C" }, { { "VORN_DRIVE_C",
			    t.path("C") } }, [&] { c.change(t); }, "yy");
			/* The walk goes on to the next match and answers it. */
			EXPECT_EQ(r.out, c.out != nullptr ? c.out : kept +
			    "deleted\n" + CLOSING);
			EXPECT_EQ(r.status, 0);
		} else {
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.path("C") } }), 0);
			dos::ffblk ff;
			ASSERT_EQ(dos::findfirst("C:\\A\\*.*", &ff, 0), 0);
			ASSERT_STREQ(ff.ff_name, "JUNK.TXT");
			c.change(t);
			EXPECT_EQ(dos::remove("C:\\A\\JUNK.TXT"), -1);
			/* Another file, not the one delivered, goes as it
			 * would. */
			if (t.exists("C/A")) {
				t.file("C/A/Z.TXT");
				EXPECT_EQ(dos::remove("C:\\A\\Z.TXT"), 0);
			}
			rest(0, ff);
		}
		EXPECT_EQ(t.snapshot(), c.left);
	}
}

TEST(Removal, AFileChangedAfterItsListingIsNotTakenForIt)
{
	changed();
}

/* inode -- the inode number of the file at path, 0 if there is none */
ino_t inode(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Removal, OnExt4AFileChangedAfterItsListingIsNotTakenForIt)
{
	Disk disk(Fs::EXT4);
	NEED_DISK(disk);
	Tmpdir on(disk.at);
	TempTree t;
	struct stat st, img;
	ASSERT_EQ(stat(t.root.c_str(), &st), 0);
	ASSERT_EQ(stat(disk.at.c_str(), &img), 0);
	ASSERT_EQ(st.st_dev, img.st_dev) << "the trees are not on the image";
	/* First, that this filesystem gives a freed number straight back. */
	t.file("A.TXT");
	ino_t was = inode(t.path("A.TXT"));
	unlink(t.path("A.TXT").c_str());
	t.file("A.TXT", "new");
	ASSERT_EQ(inode(t.path("A.TXT")), was);
	changed();
}

struct FsCase {
	const char *fs;
	bool ownino;	/* its listings give the files' own inodes */
};

TEST(Removal, OnTmpfsAndRamfsAFileChangedAfterItsListingIsNotTakenForIt)
{
	NEED_MOUNTS();
	/* ramfs stands for those, like FAT, whose listings cannot be
	 * taken at their word: each file is looked at as it is listed. */
	const FsCase cases[] = { { "tmpfs", true }, { "ramfs", false } };
	for (const FsCase &c : cases) {
		SCOPED_TRACE(c.fs);
		TempTree base;
		ASSERT_EQ(mount("none", base.root.c_str(), c.fs, 0, nullptr), 0)
		    << strerror(errno);
		{
			Tmpdir on(base.root);
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", base.root } }), 0);
			EXPECT_EQ(host::machine.ownino[2], c.ownino);
			changed();
		}
		umount2(base.root.c_str(), MNT_DETACH);
	}
}

TEST(Removal, AFileWhoseOwnInodeIsNotKnownIsNeverRemoved)
{
	/* ramfs stands for FAT and FUSE, whose listings cannot be taken at
	 * their word: each file is looked at as it is listed.  In a folder
	 * that nobody may read but not search, that look fails; the folder
	 * is opened to nobody before the removal, which then finds the
	 * file, but cannot know it for the one listed. */
	if (geteuid() != 0)
		GTEST_SKIP() << "as root only: root mounts the ramfs that nobody walks";
	if (std::string w = root_mounts(); !w.empty())
		GTEST_SKIP() << "no mounts of root's own: " << w;
	TempTree t;
	ASSERT_EQ(mount("none", t.root.c_str(), "ramfs", 0, nullptr), 0)
	    << strerror(errno);
	t.file("LOCKED/JUNK.TXT");
	Nobody::give(t.root);
	chmod(t.path("LOCKED").c_str(), 0666);
	pid_t pid = fork();
	if (pid == 0) {
		if (!Nobody::become() || boot({ { "VORN_DRIVE_C", t.root } }) != 0)
			_exit(125);
		dos::ffblk ff;
		if (dos::findfirst("C:\\LOCKED\\*.*", &ff, 0) != 0 ||
		    std::strcmp(ff.ff_name, "JUNK.TXT") != 0)
			_exit(126);
		chmod(t.path("LOCKED").c_str(), 0755);
		_exit(dos::remove("C:\\LOCKED\\JUNK.TXT") == -1 ? 0 : 1);
	}
	int st;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
	EXPECT_TRUE(t.exists("LOCKED/JUNK.TXT"));
	umount2(t.root.c_str(), MNT_DETACH);
}

/*
 * forget -- have the kernel drop the dentries and inodes that nothing
 * holds, as it may at any time, and the FUSE drive at folder at take in
 * that they are gone.  FUSE answers up to eight other requests before it
 * hands its daemon a pending forget: ten looks at names that are not
 * there see it handed over, and the daemon, on one thread, done with it.
 */
bool forget(const std::string &at)
{
	int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, "2", 1) == 1;
	if (fd >= 0)
		close(fd);
	for (int i = 0; i < 10; i++)
		ok = ok && inode(at + "/NOPE" + std::to_string(i)) == 0;
	return ok;
}

TEST(Removal, OnAFuseFatDriveAYesRemovesTheFileTheKernelForgotMeanwhile)
{
	Disk disk(Fs::FUSE_FAT);
	NEED_DISK(disk);
	/* Made with no file left open, whose closing FUSE would finish
	 * later and hold the inode until then. */
	const std::string junk = disk.at + "/JUNK.TXT";
	ASSERT_EQ(mknod(junk.c_str(), S_IFREG | 0644, 0), 0) << strerror(errno);

	/* With no question to hold it, as in /D, the listing's number is
	 * all there is to know the file by, and FUSE gives it a new one
	 * once the kernel has forgotten it: the unchanged file stays. */
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", disk.at } }), 0);
	ino_t listed = inode(junk);
	dos::ffblk ff;
	ASSERT_EQ(dos::findfirst("C:\\*.*", &ff, 0), 0);
	ASSERT_STREQ(ff.ff_name, "JUNK.TXT");
	ASSERT_TRUE(forget(disk.at));
	ASSERT_NE(inode(junk), listed);
	EXPECT_EQ(dos::remove("C:\\JUNK.TXT"), -1);
	rest(0, ff);
	ASSERT_NE(inode(junk), 0u);

	/* Held from its question on, its inode stays, number and all. */
	RunResult r = ask({ "junk.*", "/C" }, { { "VORN_DRIVE_C", disk.at } },
	    [&] { forget(disk.at); }, "y");
	EXPECT_EQ(r.out, "C:\\JUNK.TXT --- Are you sure? Y/N ... deleted\n" +
	    CLOSING);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(inode(junk), 0u);
}

} // namespace
