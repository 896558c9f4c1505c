/*
 * The drives: which of them the probe finds, as DOS would let it select
 * them, and the order in which a run searches them.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Env = std::map<std::string, std::string>;

struct ProbeCase {
	const char *what;
	const char *mounted;	/* the letters of the drives given folders */
	Env more;		/* other settings */
	int select;		/* the drive selected before the probe, or -1 */
	int booted;		/* the current drive after the start */
	const char *found;	/* what the probe writes */
	const char *selected;	/* every drive it selects, in order */
};

TEST(Drives, TheProbeFindsWhatDosLetsItSelectAndRestoresTheDrive)
{
	const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
	const std::string c = "C" + all + "C", a = "A" + all + "A";
	const ProbeCase cases[] = {
		/* B: is mounted, but the BIOS reports one diskette. */
		{ "one diskette", "ABCD", { { "VORN_FLOPPIES", "1" },
		    { "VORN_LASTDRIVE", "E" } }, 3, 2, "ACD", "DACDED" },
		/* Two by default where B: is mounted; no C:, so the lowest
		 * drive is current. */
		{ "two diskettes, no C:", "BAD", { { "VORN_LASTDRIVE", "z" } },
		    -1, 0, "ABD", a.c_str() },
		/* The lists fill to their last byte, which only the sanitizer
		 * build would see overrun. */
		{ "every drive", all.c_str(), {}, -1, 2, all.c_str(), c.c_str() },
	};
	for (const ProbeCase &pc : cases) {
		SCOPED_TRACE(pc.what);
		std::vector<TempTree> trees(std::strlen(pc.mounted));
		Env settings = pc.more;
		for (size_t i = 0; pc.mounted[i] != '\0'; i++)
			settings[std::string("VORN_DRIVE_") + pc.mounted[i]] =
			    trees[i].root;
		ASSERT_EQ(boot(settings), 0);
		EXPECT_EQ(dos::getdisk(), pc.booted);
		if (pc.select >= 0)
			dos::setdisk(pc.select);
		int current = dos::getdisk();
		host::trace = {};

		char drivers[DRIVELIST];
		EXPECT_EQ(FindDrives(drivers), (int)std::strlen(pc.found));
		EXPECT_STREQ(drivers, pc.found);
		EXPECT_STREQ(host::trace.selected, pc.selected);
		EXPECT_EQ(dos::getdisk(), current);
	}
}

struct OrderCase {
	std::vector<std::string> drives;
	std::string out;
};

TEST(Drives, SearchedInTheOrderNamedTwiceWhenNamedTwiceCaseKept)
{
	TempTree c, d;
	c.file("JUNK.C");
	d.file("JUNK.D");
	const OrderCase cases[] = {
		{ { "d:", "c", "D" }, "d:\\JUNK.D\nc:\\JUNK.C\nD:\\JUNK.D\n" },
		/* Without drive arguments: every installed drive, in order. */
		{ {}, "C:\\JUNK.C\nD:\\JUNK.D\n" },
	};
	for (const OrderCase &oc : cases) {
		std::vector<std::string> args = oc.drives;
		args.push_back("junk.*");
		RunResult r = run(args, { { "VORN_DRIVE_C", c.root },
		    { "VORN_DRIVE_D", d.root } });
		EXPECT_EQ(r.out, oc.out + CLOSING) << oc.drives.size() <<
		    " drives named";
	}
}

} // namespace
