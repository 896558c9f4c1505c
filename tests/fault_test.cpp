/*
 * Faults of the machine, the trees and the command line: each run ends
 * in a normal run or one of the program's own texts, status 0, with a
 * line on standard error for a folder the host would not let it read;
 * or, with status 2, in the host layer's refusal of a command line no
 * DOS tail could hold, or of output it cannot write.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int vorn_main(int argc, char **argv);

namespace {

using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using Args = std::vector<std::string>;

TEST(Fault, AMountOverTheQuestionsFolderIsNotRemovedFrom)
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

/* ---- links, and entries that are neither file nor folder ---- */

TEST(Fault, LinksNeverLeadOutOfTheDrive)
{
	TempTree outer;
	outer.file("JUNK.TOP", "top");
	outer.file("JUNK.HRD", "hard");
	outer.file("DRIVE/JUNK.RL", "real");
	std::string d = outer.path("DRIVE");
	symlink("..", (d + "/UP").c_str());		/* a loop, followed */
	symlink(".", (d + "/SELF").c_str());
	symlink(outer.root.c_str(), (d + "/ABS").c_str());
	symlink("../JUNK.TOP", (d + "/JUNK.LNK").c_str());
	symlink(outer.path("JUNK.TOP").c_str(), (d + "/JUNK.ABS").c_str());
	ASSERT_EQ(link(outer.path("JUNK.HRD").c_str(),
	    (d + "/JUNK.HRD").c_str()), 0);
	Env env = { { "VORN_DRIVE_C", d } };
	std::string before = outer.snapshot();

	RunResult r = run({ "junk.*" }, env);
	EXPECT_EQ(sorted_lines(r.out),
	    (Lines{ "C:\\JUNK.HRD", "C:\\JUNK.RL" }));
	r = run({ "*.*", "/C" }, env, std::string(20, 'y'));
	EXPECT_EQ(count(r.out, "Are you sure?"), 2u) << r.out;
	EXPECT_EQ(count(r.out, " ... deleted\n"), 2u) << r.out;
	/* The hard link's other name outside keeps the data. */
	std::string after = before;
	for (const char *gone : { "DRIVE/JUNK.HRD = hard\n",
	    "DRIVE/JUNK.RL = real\n" })
		after.erase(after.find(gone), strlen(gone));
	EXPECT_EQ(outer.snapshot(), after);
	r = run({ "*", "/D" }, env);
	EXPECT_EQ(r.out, CLOSING);
	EXPECT_EQ(outer.snapshot(), after);
}

TEST(Fault, SpecialEntriesAreNeverOpenedAskedAboutOrRemoved)
{
	TempTree t;
	t.file("JUNK.OK");
	t.dir("SUB");
	mkfifo(t.path("JUNK.FIF").c_str(), 0644);
	mkfifo(t.path("SUB/JUNK").c_str(), 0644);
	mkfifo(t.path("FIFODIR").c_str(), 0644);	/* no folder to enter */
	ASSERT_TRUE(t.socket("SUB/JUNK.SOC"));
	/* A device too, where we may make one. */
	mknod(t.path("JUNK.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3));
	std::string before = t.snapshot();

	/* Opening a FIFO with no writer would hang: timeout ends that. */
	for (const Args &args : { Args{ "junk*" }, Args{ "junk.*" },
	    Args{ "*.*", "/C" }, Args{ "*", "/C" }, Args{ "junk.*", "/D" },
	    Args{ "*", "/D" } }) {
		Args argv = { "/usr/bin/timeout", "10", VORN_EXE };
		argv.insert(argv.end(), args.begin(), args.end());
		RunResult r = run_program(argv, { { "VORN_DRIVE_C", t.root } },
		    std::string(10, 'n'));
		EXPECT_EQ(r.status, 0) << args[0];
		Lines lines = search_lines(r.out);
		for (const std::string &l : lines)
			EXPECT_EQ(l.find("C:\\JUNK.OK"), 0u) << l;
		EXPECT_LE(lines.size(), 1u) << r.out;
	}
	t.file("JUNK.OK");	/* the one file /D took */
	EXPECT_EQ(t.snapshot(), before);
}

/* ---- in-process ---- */

TEST(Fault, ASearchRecordMayLieAtAnyAddress)
{
	/* DOS writes its find data wherever the program's record lies. */
	TempTree t;
	t.file("SUB/ONE");
	t.file("SUB/TWO");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	for (size_t offset = 0; offset < 8; offset++) {
		alignas(8) unsigned char raw[sizeof(dos::ffblk) + 8];
		dos::ffblk *ff = new (raw + offset) dos::ffblk;
		Lines names;
		for (int rc = dos::findfirst("C:\\SUB\\*.*", ff, 0); rc == 0;
		    rc = dos::findnext(ff))
			names.push_back(ff->ff_name);
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (Lines{ "ONE", "TWO" })) << "offset " << offset;
	}
}

} // namespace
