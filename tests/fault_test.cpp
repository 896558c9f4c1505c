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

} // namespace
