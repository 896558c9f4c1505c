/* Whole runs of build/vorn on small trees. */
#include "host.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

/* ---- list mode ---- */

TEST(List, WhatDosCouldNotHoldIsNeverFound)
{
	TempTree t, outside;
	outside.file("JUNK.OUT");
	t.file("JUNK.OK");
	t.file(".JUNK.TXT");		/* hidden */
	t.file(".HID/JUNK.IN");		/* below a hidden folder */
	t.file("JUNKJUNKJ.TXT");	/* 9 bytes before the dot */
	t.file("JUNK.TEXT");		/* 4 after */
	t.file("JUNK.A.B");		/* two dots */
	t.file("LONGFOLDERNAME/JUNK.LF");
	t.file("JUNK. X");		/* fits 8.3, but DOS ends a name at a blank */
	symlink(t.path("JUNK.OK").c_str(), t.path("JUNK.LNK").c_str());
	symlink(outside.root.c_str(), t.path("OUT").c_str());
	mkfifo(t.path("JUNK.FIF").c_str(), 0644);
	ASSERT_TRUE(t.socket("JUNK.SOC"));
	std::string before = t.snapshot() + outside.snapshot();

	RunResult r = run({ "junk.*" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(sorted_lines(r.out),
	    (std::vector<std::string>{ "C:\\JUNK.OK" }));

	r = run({ "junk.*", "/D" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_FALSE(t.exists("JUNK.OK"));
	/* Everything else, and everything outside, is as it was. */
	t.file("JUNK.OK");
	EXPECT_EQ(t.snapshot() + outside.snapshot(), before);
}

struct NameCase {
	const char *name;
	bool found;
};

TEST(List, ANameHoldsOnlyBytesDosAccepts)
{
	/* Each name as a file, and as a folder holding IN.TXT. */
	const NameCase cases[] = {
		{ "PLAIN.TXT", true },
		{ "lower.txt", true },
		{ "\x80\xe9\xff.\x9a", true },
		{ "!#$%&'().@^_", true },
		{ "`{}~-.X", true },
		{ "A B.T", false },
		{ " AB.T", false },
		{ "AB .T", false },
		{ "x*y.T", false },
		{ "q?.T", false },
		{ "A\"B.T", false },
		{ "A+B.T", false },
		{ "A,B.T", false },
		{ "A;B.T", false },
		{ "A=B.T", false },
		{ "A<B.T", false },
		{ "A>B.T", false },
		{ "A[B.T", false },
		{ "A]B.T", false },
		{ "A|B.T", false },
		{ "A:B.T", false },
		{ "A\\B.T", false },
		{ "A\x7f" "B.T", false },
		{ "A\tB.T", false },
		{ "A\x1b" "B.T", false },
		{ "AB.T\x01", false },
		{ "AB..T", false },
		/* DOS's devices, with any extension, in any case. */
		{ "CON", false },
		{ "aux.x", false },
		{ "Prn.Bak", false },
		{ "NUL.TXT", false },
		{ "COM1", false },
		{ "com4.txt", false },
		{ "LPT1.A", false },
		{ "lpt3", false },
		{ "CLOCK$", false },
		{ "clock$.DAT", false },
		/* Names that only look like one. */
		{ "COM5", true },
		{ "LPT4.TXT", true },
		{ "COM", true },
		{ "NULL.TXT", true },
		{ "CON1", true },
		{ "CLOCK", true },
		{ "PRN$", true },
		{ "X.NUL", true },
	};
	TempTree t;
	std::vector<std::string> want;
	for (const NameCase &c : cases) {
		t.file(c.name);
		t.file(std::string("DIRS/") + c.name + "/IN.TXT");
		if (c.found) {
			want.push_back(std::string("C:\\") + c.name);
			want.push_back(std::string("C:\\DIRS\\") + c.name +
			    "\\IN.TXT");
		}
	}
	std::sort(want.begin(), want.end());
	/* "*.*" takes the names with an extension, "*" those without. */
	auto both = [&](const char *option) {
		std::vector<std::string> got;
		for (const char *pattern : { "*.*", "*" }) {
			std::vector<std::string> args = { pattern };
			if (option != nullptr)
				args.push_back(option);
			RunResult r = run(args, { { "VORN_DRIVE_C", t.root } });
			for (const std::string &l : search_lines(r.out))
				got.push_back(l);
		}
		std::sort(got.begin(), got.end());
		return got;
	};
	EXPECT_EQ(both(nullptr), want);

	EXPECT_EQ(both("/D").size(), want.size());
	for (const NameCase &c : cases) {
		std::string dir = std::string("DIRS/") + c.name;
		EXPECT_EQ(t.exists(c.name), !c.found) << c.name;
		EXPECT_EQ(t.exists(dir + "/IN.TXT"), !c.found) << c.name;
		EXPECT_TRUE(t.exists(dir)) << c.name;
	}
}

} // namespace
