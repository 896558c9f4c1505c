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

} // namespace
