/*
 * The host layer's listings as searches nest: a folder opened from its
 * parent's open search never passes a link, whatever order searches end
 * in, and no host handle outlives its search, or the rereading that a
 * folder with sub-directories is kept open for.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;

struct Listing : ::testing::Test {
	TempTree c, outside;

	void SetUp() override
	{
		outside.file("SECRET.TXT");
		c.file("TOP.TXT");
		c.file("SUB/F.TXT");
		c.file("SUB/INNER/IN.TXT");
		c.file("SUB/INNER/DEEP/D.TXT");
		symlink(c.path("SUB/INNER").c_str(), c.path("SUB/LNK").c_str());
		symlink(outside.root.c_str(), c.path("OUT").c_str());
		symlink(outside.root.c_str(),
		    c.path("SUB/INNER/LDEEP").c_str());
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	}
};

/* openfds -- the descriptors this process holds */
int openfds()
{
	int n = 0;
	DIR *d = opendir("/proc/self/fd");

	if (d == nullptr)
		return -1;
	while (readdir(d) != nullptr)
		n++;
	closedir(d);
	return n;
}

TEST_F(Listing, AFolderBelowAnOpenSearchNeverOpensThroughALink)
{
	dos::ffblk top, sub, inner;
	ASSERT_EQ(dos::findfirst("C:\\*.*", &top, dos::FA_DIREC), 0);
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	ASSERT_EQ(dos::findfirst("C:\\SUB\\INNER\\*.*", &inner,
	    dos::FA_DIREC), 0);

	/* Each level down has its parent's search open. */
	EXPECT_EQ(names("C:\\OUT\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\LNK\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\INNER\\LDEEP\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\INNER\\DEEP\\*.*"),
	    (Names{ ".", "..", "D.TXT" }));

	rest(0, inner);
	rest(0, sub);
	rest(0, top);
}

TEST_F(Listing, AFolderSwappedForALinkWhileItsParentIsReadIsNotEntered)
{
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);

	/* Between the parent's listing and the walk into INNER. */
	ASSERT_EQ(rename(c.path("SUB/INNER").c_str(),
	    c.path("SUB/MOVED").c_str()), 0);
	ASSERT_EQ(symlink(outside.root.c_str(), c.path("SUB/INNER").c_str()),
	    0);
	EXPECT_EQ(names("C:\\SUB\\INNER\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\MOVED\\*.*"),
	    (Names{ ".", "..", "DEEP", "IN.TXT" }));
	rest(0, sub);
}

TEST_F(Listing, InterleavedSearchesEachListTheirOwnFolderInFull)
{
	/* OTHER\INNER shares a name with SUB\INNER: a wrong parent shows. */
	c.file("OTHER/INNER/WRONG.TXT");
	struct Case {
		const char *spec;
		Names names;
	};
	const std::vector<Case> cases = {
		{ "C:\\*.*", { "OTHER", "SUB", "TOP.TXT" } },
		{ "C:\\SUB\\*.*", { ".", "..", "F.TXT", "INNER" } },
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "DEEP", "IN.TXT" } },
		{ "C:\\SUB\\INNER\\DEEP\\*.*", { ".", "..", "D.TXT" } },
		{ "C:\\OTHER\\*.*", { ".", "..", "INNER" } },
		{ "C:\\OTHER\\INNER\\*.*", { ".", "..", "WRONG.TXT" } },
	};
	struct Open {
		size_t which;
		dos::ffblk ff;
		Names got;
	};
	constexpr size_t MAXOPEN = 6;
	std::vector<Open> open;
	open.reserve(MAXOPEN);	/* records stay where their searches are */
	std::mt19937 rng(5);
	int ended = 0;

	/* Start, step and end searches in a seeded random order. */
	for (int step = 0; step < 3000; step++) {
		if (open.size() < MAXOPEN && (open.empty() || rng() % 3 == 0)) {
			open.push_back({ rng() % cases.size(), {}, {} });
			Open &o = open.back();
			ASSERT_EQ(dos::findfirst(cases[o.which].spec, &o.ff,
			    dos::FA_DIREC), 0) << cases[o.which].spec;
			o.got.push_back(o.ff.ff_name);
			continue;
		}
		size_t i = rng() % open.size();
		Open &o = open[i];
		if (dos::findnext(&o.ff) == 0) {
			o.got.push_back(o.ff.ff_name);
			continue;
		}
		std::sort(o.got.begin(), o.got.end());
		EXPECT_EQ(o.got, cases[o.which].names) << cases[o.which].spec
		    << " at step " << step;
		open.erase(open.begin() + (long)i);
		ended++;
	}
	EXPECT_GT(ended, 100);
	for (Open &o : open)
		rest(0, o.ff);
}

TEST_F(Listing, AWholeWalkLeavesNoHandleOpen)
{
	for (int i = 0; i < 40; i++)
		c.file("SUB/W" + std::to_string(i) + "/X/Y.TXT");
	int before = openfds();
	ASSERT_GT(before, 0);
	DoADir("C:", "*.*", "nomatch");
	EXPECT_EQ(openfds(), before);
	EXPECT_EQ(names("C:\\SUB\\W7\\X\\*.*"), (Names{ ".", "..", "Y.TXT" }));
	EXPECT_EQ(openfds(), before);
}

struct KeepCase {
	const char *what;
	std::vector<const char *> specs;	/* each listed to its end */
	int held;	/* handles still open after the last */
	long opens;	/* folders opened for all of them */
};

TEST_F(Listing, OnlyAFolderWithSubdirectoriesIsKeptAndOnlyForItsRereading)
{
	const char *inner = "C:\\SUB\\INNER\\*.*";	/* holds DEEP */
	const char *deep = "C:\\SUB\\INNER\\DEEP\\*.*";	/* files alone */
	const KeepCase cases[] = {
		{ "files alone", { deep }, 0, 1 },
		{ "a sub-directory: kept", { inner }, 1, 1 },
		{ "then its rereading", { inner, inner }, 0, 1 },
		{ "then a third reading", { inner, inner, inner }, 1, 2 },
		{ "then another folder", { inner, deep }, 0, 2 },
		{ "then a folder that is not there",
		    { inner, "C:\\NOSUCH\\*.*" }, 0, 1 },
		{ "then the same folder without sub-directories asked for",
		    { inner, "C:\\SUB\\INNER\\*.TXT" }, 0, 1 },
	};
	const int before = openfds();
	for (const KeepCase &c : cases) {
		SCOPED_TRACE(c.what);
		host::trace = {};
		Names first = names(c.specs[0]);
		for (size_t i = 1; i < c.specs.size(); i++) {
			Names again = names(c.specs[i]);
			/* A rereading is a whole reading of the folder. */
			if (std::string(c.specs[i]) == c.specs[0]) {
				EXPECT_EQ(again, first);
			}
		}
		EXPECT_EQ(openfds() - before, c.held);
		EXPECT_EQ(host::trace.opens, c.opens);
		names(deep);	/* closes what the case kept */
		EXPECT_EQ(openfds(), before);
	}

	/* A kept listing closes too when another search ends; here that
	 * is SUB, which has sub-directories and is kept in its place. */
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	names(inner);
	EXPECT_EQ(openfds() - before, 2);
	rest(0, sub);
	EXPECT_EQ(openfds() - before, 1);
	names(deep);
	EXPECT_EQ(openfds(), before);
}

} // namespace
