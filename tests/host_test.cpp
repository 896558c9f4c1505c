/* The drive probe, the walk's searches and the host layer, in-process. */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

/* A simulated machine built from VORN_* settings for one test. */
struct Machine : ::testing::Test {
	TempTree a, b, c, d;
	std::map<std::string, std::string> settings;

	void mount(char letter, const TempTree &t)
	{
		settings[std::string("VORN_DRIVE_") + letter] = t.root;
	}
	void boot()
	{
		ASSERT_EQ(::boot(settings), 0);
	}
};

TEST_F(Machine, ADirectoryWithoutSubdirectoriesIsListedOnce)
{
	c.file("JUNK.TXT");
	c.file("ONE/JUNK.1");
	c.file("TWO/THREE/JUNK.3");
	mount('C', c);
	boot();
	std::string out = output_of([] { DoADir("C:", "*.*", "nomatch"); });
	EXPECT_EQ(out, "");
	/* Root twice, ONE once (only . and ..), TWO twice, THREE once. */
	EXPECT_EQ(host::trace.searches, 6);
	/* Each folder opened once, all but the root from its parent's
	 * open search: a second reading rewinds the first. */
	EXPECT_EQ(host::trace.opens, 4);
	EXPECT_EQ(host::trace.rootopens, 1);

	TempTree empty;
	mount('C', empty);
	boot();
	output_of([] { DoADir("C:", "*.*", "*.*"); });
	EXPECT_EQ(host::trace.searches, 1);
	EXPECT_EQ(host::trace.opens, 1);
}

TEST_F(Machine, ARemovalResolvesItsPathFromTheRootWhateverIsOpen)
{
	c.file("SUB/IN/JUNK.TXT");
	c.file("SUB/IN/JUNK.2");
	mount('C', c);
	boot();
	dos::ffblk sub, in;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	ASSERT_EQ(dos::findfirst("C:\\SUB\\IN\\*.*", &in, dos::FA_DIREC), 0);
	EXPECT_EQ(host::trace.rootopens, 1);	/* IN from SUB's search */
	EXPECT_EQ(dos::remove("C:\\SUB\\IN\\JUNK.TXT"), 0);
	EXPECT_EQ(host::trace.rootopens, 2);

	/* The open searches still hold SUB, now moved: a removal of its
	 * files by their old path finds nothing there. */
	ASSERT_EQ(rename(c.path("SUB").c_str(), c.path("MOVED").c_str()), 0);
	EXPECT_EQ(dos::remove("C:\\SUB\\IN\\JUNK.2"), -1);
	EXPECT_TRUE(c.exists("MOVED/IN/JUNK.2"));
	while (dos::findnext(&in) == 0)
		;
	while (dos::findnext(&sub) == 0)
		;
}

TEST_F(Machine, ListingsShowOnlyWhatDosCouldHold)
{
	c.file("SUB/FILE.TXT");
	c.file("SUB/NOEXT");
	c.file("SUB/.HIDDEN");
	c.file("SUB/TOOLONGNAME");
	c.file("SUB/A=B");
	c.file("SUB/A\x7f");
	c.file("SUB/A[B]/IN.TXT");
	c.dir("SUB/INNER");
	mount('C', c);
	boot();

	auto list = [](const char *spec, int attrib) {
		std::vector<std::string> names;
		dos::ffblk ff;
		for (int rc = dos::findfirst(spec, &ff, attrib); rc == 0;
		    rc = dos::findnext(&ff))
			names.push_back(std::string(ff.ff_name) +
			    (ff.ff_attrib & dos::FA_DIREC ? "/" : ""));
		std::sort(names.begin(), names.end());
		return names;
	};
	using V = std::vector<std::string>;
	EXPECT_EQ(list("C:\\SUB\\*.*", 0x10),
	    (V{ "../", "./", "FILE.TXT", "INNER/", "NOEXT" }));
	EXPECT_EQ(list("c:\\sub\\*.*", 0x10), V{});	/* host case counts */
	EXPECT_EQ(list("C:\\SUB\\*.*", 0), (V{ "FILE.TXT", "NOEXT" }));
	EXPECT_EQ(list("C:\\SUB\\*", 0x10), (V{ "../", "./", "INNER/", "NOEXT" }));
	EXPECT_EQ(list("C:\\SUB\\file.???", 0), V{ "FILE.TXT" });
	EXPECT_EQ(list("C:\\*.*", 0x10), V{ "SUB/" });	/* no dots at root */
	EXPECT_EQ(list("C:\\SUB\\INNER\\*.*", 0x10), (V{ "../", "./" }));
	/* Paths that leave the drive, or name nothing on it. */
	EXPECT_EQ(list("C:\\..\\*.*", 0x10), V{});
	EXPECT_EQ(list("C:\\SUB\\..\\..\\*.*", 0x10), V{});
	EXPECT_EQ(list("C:\\.\\*.*", 0x10), V{});
	EXPECT_EQ(list("D:\\*.*", 0x10), V{});
	EXPECT_EQ(list("C:\\NOSUCH\\*.*", 0x10), V{});
	EXPECT_EQ(list("C:\\SUB\\A[B]\\*.*", 0x10), V{});
}

TEST_F(Machine, APathIsCheckedInFullWhateverTheLastOneShared)
{
	c.file("SUB/INNER/IN.TXT");
	c.file("SUB/INNERX/X.TXT");
	c.file("SUB/IN/I.TXT");
	c.file("SUB/A+B/IN.TXT");
	mount('C', c);
	boot();
	using V = std::vector<std::string>;
	const V in = { ".", "..", "I.TXT" };
	struct Step {
		const char *path;	/* searched after the one before */
		V names;		/* empty: findfirst fails */
	};
	const Step steps[] = {
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "IN.TXT" } },
		{ "C:\\SUB\\INNERX\\*.*", { ".", "..", "X.TXT" } },
		{ "C:\\SUB\\IN\\*.*", in },
		/* A slash where the last path had a backslash. */
		{ "C:\\SUB/IN\\*.*", {} },
		{ "C:\\SUB\\IN\\*.*", in },
		{ "C:\\SUB\\IN\\\\*.*", {} },
		{ "C:\\SUB\\IN\\..\\*.*", {} },
		{ "C:\\SUB\\A+B\\*.*", {} },
		{ "C:SUB\\IN\\*.*", in },
		{ "C:\\SUB\\IN/\\*.*", {} },
		{ "C:\\SUBX\\*.*", {} },
		{ "C:\\SUB\\INNER\\IN.TXT\\*.*", {} },
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "IN.TXT" } },
		{ "C:\\SUB\\INNE\\*.*", {} },
	};
	for (const Step &st : steps)
		EXPECT_EQ(names(st.path), st.names) << st.path;
	EXPECT_EQ(dos::remove("C:\\SUB/IN\\I.TXT"), -1);
	EXPECT_EQ(dos::remove("C:\\SUB\\A+B\\IN.TXT"), -1);
	EXPECT_EQ(dos::remove("C:\\SUB\\IN\\I.TXT"), 0);
}

TEST_F(Machine, SearchesNestEachInItsOwnRecord)
{
	c.file("A/X1");
	c.file("A/X2");
	c.file("B/Y1");
	mount('C', c);
	boot();
	dos::ffblk outer, inner;
	int outers = 0, inners = 0;
	for (int rc = dos::findfirst("C:\\*.*", &outer, 0x10); rc == 0;
	    rc = dos::findnext(&outer)) {
		outers++;
		std::string spec = std::string("C:\\") + outer.ff_name + "\\*";
		for (int r2 = dos::findfirst(spec.c_str(), &inner, 0); r2 == 0;
		    r2 = dos::findnext(&inner))
			inners++;
	}
	EXPECT_EQ(outers, 2);
	EXPECT_EQ(inners, 3);
	/* After the end, the record stays ended. */
	EXPECT_NE(dos::findnext(&outer), 0);
}

TEST_F(Machine, RemoveTakesOnlyAFileAListingWouldDeliver)
{
	TempTree outside;
	outside.file("VICTIM.TXT");
	c.file("OK.TXT");
	c.file("RO.TXT", "x", 0444);
	c.file("DIR/IN.TXT");
	c.file(".HID");
	c.file("LONGFILENAME.TXT");
	c.file("A B.TXT");
	c.file("A;B.TXT");
	c.file("A+B/IN.TXT");
	symlink(outside.path("VICTIM.TXT").c_str(), c.path("LINK.TXT").c_str());
	symlink(outside.root.c_str(), c.path("OUT").c_str());
	mkfifo(c.path("FIFO").c_str(), 0644);
	mount('C', c);
	boot();
	std::string before = c.snapshot() + outside.snapshot();
	for (const char *p : { "C:\\RO.TXT", "C:\\DIR", "C:\\.HID",
	    "C:\\LONGFILENAME.TXT", "C:\\A B.TXT", "C:\\A;B.TXT",
	    "C:\\A+B\\IN.TXT", "C:\\LINK.TXT", "C:\\OUT\\VICTIM.TXT",
	    "C:\\FIFO", "C:\\..\\VICTIM.TXT", "C:\\NONE.TXT", "D:\\OK.TXT",
	    "C:\\DIR\\..\\OK.TXT", "C:" })
		EXPECT_EQ(dos::remove(p), -1) << p;
	EXPECT_EQ(c.snapshot() + outside.snapshot(), before);
	EXPECT_EQ(dos::remove("c:\\DIR\\IN.TXT"), 0);
	EXPECT_EQ(dos::remove("C:\\OK.TXT"), 0);
	EXPECT_FALSE(c.exists("OK.TXT"));
	EXPECT_FALSE(c.exists("DIR/IN.TXT"));
	EXPECT_TRUE(c.exists("DIR"));
}

} // namespace
