/*
 * The command line: how a DOS command tail becomes the arguments, the
 * faults the program answers with its usage text, the words a Linux
 * user tries first, and the line's limits, past which the host refuses
 * what no DOS tail could hold.
 */
#include "support.h"
#include "tail.h"
#include "vorn.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

/* ---- the tail, split ---- */

/*
 * split -- the arguments of tail, split in a buffer just big enough: a
 * terminator written past its end shows only in the sanitizer build
 */
std::vector<std::string> split(const std::string &tail)
{
	std::vector<char> buf(tail.begin(), tail.end());
	char *args[dos::MAXARGS];

	buf.push_back('\r');	/* DOS ends the tail with CR; it may go */
	int n = dos::splittail(buf.data(), (unsigned)tail.size(), args,
	    dos::MAXARGS);
	std::vector<std::string> out;
	for (int i = 0; i < n; i++) {
		/* Every argument lies inside the buffer, terminated there. */
		EXPECT_GE(args[i], buf.data());
		EXPECT_LT(args[i] + std::strlen(args[i]),
		    buf.data() + buf.size());
		out.push_back(args[i]);
	}
	return out;
}

struct Case {
	const char *tail;
	std::vector<std::string> want;
};

TEST(SplitTail, Table)
{
	const Case cases[] = {
		{ "", {} },
		{ "   \t ", {} },
		{ " junk.*", { "junk.*" } },
		{ " a: c: junk.* /C", { "a:", "c:", "junk.*", "/C" } },
		{ "\ta\t\tb  ", { "a", "b" } },
		{ " *.? [x]", { "*.?", "[x]" } },	/* wildcards pass */
		{ " \"my file\"", { "my file" } },
		{ " \"a\tb\" c", { "a\tb", "c" } },
		/* A quote ends the argument in progress either way. */
		{ " ab\"cd\"ef", { "ab", "cd", "ef" } },
		{ " \"ab", { "ab" } },			/* never closed */
		{ " ab\"", { "ab" } },
		/* No empty argument arises from quotes. */
		{ " \"\" x", { "x" } },
		{ " \"\"\"\"", {} },
		{ " a\"\"b", { "a", "b" } },
		/* Backslash before a quote: the quote is a byte. */
		{ " \\\"", { "\"" } },
		{ " a\\\"b c", { "a\"b", "c" } },
		{ " \"x \\\" y\"", { "x \" y" } },
		{ " \\\\\"", { "\\\"" } },
		/* Any other backslash stays. */
		{ " c:\\dos\\ \\", { "c:\\dos\\", "\\" } },
		{ " \\x", { "\\x" } },
		{ "x\\", { "x\\" } },
		{ " \xe3\xff", { "\xe3\xff" } },
	};
	for (const Case &c : cases)
		EXPECT_EQ(split(c.tail), c.want) << "tail [" << c.tail << "]";
}

TEST(SplitTail, FullTailOfOneByteArguments)
{
	/* 126 bytes, 63 arguments: the last terminator lands on the CR. */
	std::string tail = "x";
	for (int i = 1; i < 63; i++)
		tail += " x";
	tail += "y";
	ASSERT_EQ(tail.size(), (size_t)dos::MAXTAIL);
	std::vector<std::string> got = split(tail);
	ASSERT_EQ(got.size(), (size_t)dos::MAXARGS);
	EXPECT_EQ(got.front(), "x");
	EXPECT_EQ(got.back(), "xy");
}

TEST(SplitTail, StopsAtRoom)
{
	char buf[] = "a b c d";
	char *args[2] = { nullptr, nullptr };

	EXPECT_EQ(dos::splittail(buf, 7, args, 2), 2);
	EXPECT_STREQ(args[0], "a");
	EXPECT_STREQ(args[1], "b");
}

TEST(SplitTail, ReadsNoFurtherThanLen)
{
	/* The bytes past len are DOS's CR and whatever follows it. */
	char buf[] = "ab cd\rzz";
	char *args[4];

	ASSERT_EQ(dos::splittail(buf, 5, args, 4), 2);
	EXPECT_STREQ(args[1], "cd");
}

/* ---- faults ---- */

/* How a case runs. */
enum How {
	WHOLE,		/* a whole run of build/vorn */
	INPROCESS,	/* CmdProc on the booted machine, its exit caught */
};

/* parse -- CmdProc on these arguments in this process: what it wrote
 * and the status that it ended with, -1 if it returned */
RunResult parse(const Args &args)
{
	Argv v(args);
	dos::i16 argc = (dos::i16)v.argc();
	char drivers[DRIVELIST];
	RunResult r;

	r.out = output_of([&] {
		r.status = exits([&] { CmdProc(&argc, v.argv(), drivers); });
	});
	COMFIRM = DELETE = 0;
	return r;
}

struct FaultCase {
	Args args;
	const char *line;	/* before the usage text; "" for none */
};

TEST(CommandLine, FaultsWriteTheirLineAndTheUsage)
{
	const FaultCase cases[] = {
		{ {}, "" },
		{ { "/C" }, "" },
		{ { "/d" }, "" },
		{ { "/L" }, "" },
		{ { "/X" }, "Incorrect option\n" },
		{ { "/" }, "Incorrect option\n" },
		{ { "junk.*", "/CD" }, "Incorrect option\n" },
		{ { "junk.*", "/c:" }, "Incorrect option\n" },
		{ { "junk.*", "/x" }, "Incorrect option\n" },
		{ { "/C", "junk.*" }, "Too many options\n" },
		{ { "junk.*", "/C", "/D" }, "Too many options\n" },
		{ { "c:", "/C", "junk.*" }, "Too many options\n" },
		{ { "-C", "junk.*" }, "Drive specified incorrect\n" },
		{ { "cx", "junk.*" }, "Drive specified incorrect\n" },
		{ { ":c", "junk.*" }, "Drive specified incorrect\n" },
		{ { "c:x", "junk.*" }, "Drive specified incorrect\n" },
		{ { "c:\\", "junk.*" }, "Drive specified incorrect\n" },
		{ { "q:", "junk.*" }, "Drive not installed\n" },
		{ { "1", "junk.*" }, "Drive not installed\n" },
		{ { "", "junk.*" }, "Drive not installed\n" },
		{ { "\xe3", "junk.*" }, "Drive not installed\n" },
		{ { "c:", "q", "junk.*", "/D" }, "Drive not installed\n" },
		/* The first fault wins, left to right. */
		{ { "q:", "cx", "junk.*" }, "Drive not installed\n" },
	};
	TempTree t;
	t.file("JUNK.TXT");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	for (const FaultCase &c : cases)
	for (How how : { WHOLE, INPROCESS }) {
		std::string shown;
		for (auto &a : c.args)
			shown += "[" + a + "]";
		SCOPED_TRACE(shown + (how == WHOLE ? ", a whole run" :
		    ", in-process"));
		RunResult r = how == WHOLE ? run(c.args,
		    { { "VORN_DRIVE_C", t.root } }) : parse(c.args);
		EXPECT_EQ(r.out, std::string(c.line) + USAGE);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
	}
	/* Nothing was searched, so nothing was removed either. */
	EXPECT_TRUE(t.exists("JUNK.TXT"));
}

TEST(CommandLine, ASingleArgumentIsAlwaysThePattern)
{
	TempTree t;
	t.file("-C");
	t.file("C");
	RunResult r = run({ "-C" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(r.out, "C:\\-C\n" + CLOSING);
	/* c: alone is a pattern too, and no 8.3 name holds a colon. */
	r = run({ "c:" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(r.out, CLOSING);
}

struct GnuCase {
	Args args;
	std::map<std::string, std::string> env;
	std::string out;
};

TEST(CommandLine, HelpAndVersionAloneAnswerAsOnLinux)
{
	TempTree t;
	t.file("JUNK.TXT");
	const std::map<std::string, std::string> c = { { "VORN_DRIVE_C",
	    t.root } };
	const std::string help = USAGE +
	    "  /L  list the matching files (the default)\n"
	    "  /C  ask Y/N before removing each one\n"
	    "  /D  remove them without asking\n"
	    "See vorn(1)\n";
	const GnuCase cases[] = {
		{ { "--help" }, c, help },
		{ { "--version" }, c, std::string("vorn ") + VORN_VERSION + "\n" },
		/* Before the settings: help is had even where they are bad. */
		{ { "--help" }, { { "VORN_DRIVE_C", "" } }, help },
		/* Not alone, or not these words: a pattern, as on DOS. */
		{ { "c:", "--help" }, c, CLOSING },
		{ { "--version", "/L" }, c, CLOSING },
		{ { "--HELP" }, c, CLOSING },
		{ { "-h" }, c, CLOSING },
	};
	for (const GnuCase &g : cases) {
		SCOPED_TRACE(g.args[0] + (g.args.size() > 1 ? " " + g.args[1] : ""));
		RunResult r = run(g.args, g.env);
		EXPECT_EQ(r.out, g.out);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.status, 0);
	}
	EXPECT_TRUE(t.exists("JUNK.TXT"));
}

/* ---- limits ---- */

struct LimitCase {
	const char *what;
	Args args;
	std::string out;	/* the whole of standard output */
	int status;
};

TEST(CommandLine, LinesAtAndPastTheirLimits)
{
	const std::string usage = USAGE;
	const std::string toolong = "vorn: the command line is longer than "
	    "the 126 bytes of a DOS command line\n";
	auto times = [](int n, const std::string &a) { return Args(n, a); };
	auto plus = [](Args a, const Args &b) {
		a.insert(a.end(), b.begin(), b.end());
		return a;
	};
	std::string each;
	for (int i = 0; i < 26; i++)
		each += "c:\\JUNK.TXT\n";
	const LimitCase cases[] = {
		/* More drives than letters: refused before any is checked,
		 * and before any search. */
		{ "27 drives", plus(times(27, "c"), { "junk.*", "/D" }),
		    "Too many drives\n" + usage, 0 },
		{ "27 drives not installed", plus(times(27, "q:"), { "*.*", "/D" }),
		    "Too many drives\n" + usage, 0 },
		{ "27 drives malformed", plus(times(27, "cx"), { "*.*" }),
		    "Too many drives\n" + usage, 0 },
		{ "62 drives", plus(times(62, "c"), { "*" }),
		    "Too many drives\n" + usage, 0 },
		{ "26 drives, each searched", plus(times(26, "c"),
		    { "junk.*", "/L" }), each + CLOSING, 0 },
		{ "26 drives, the last not installed",
		    plus(times(25, "c"), { "q", "*.*", "/D" }),
		    "Drive not installed\n" + usage, 0 },
		/* 126 bytes on one argument: the longest tail there is. */
		{ "126-byte drive", { "c:" + std::string(122, 'x'), "*" },
		    "Drive specified incorrect\n" + usage, 0 },
		{ "126-byte pattern", { "*" + std::string(125, 'Z') },
		    "C:\\README\n" + CLOSING, 0 },
		{ "126-byte pattern of '?'", { "JUNK.TXT" + std::string(118, '?') },
		    CLOSING, 0 },
		{ "126-byte option alone", { "/" + std::string(125, 'D') },
		    "Incorrect option\n" + usage, 0 },
		{ "126-byte option", { "*", "/" + std::string(123, 'D') },
		    "Incorrect option\n" + usage, 0 },
		/* The blanks between arguments count. */
		{ "126 bytes of pattern, blank and option",
		    { std::string(123, '?'), "/L" }, CLOSING, 0 },
		/* One byte more is no DOS command line. */
		{ "127-byte drive", { "c:" + std::string(123, 'x'), "*" }, "", 2 },
		{ "127-byte pattern", { "*" + std::string(126, 'Z') }, "", 2 },
		{ "127-byte option", { "*", "/" + std::string(124, 'D') }, "", 2 },
		{ "127 bytes of pattern, blank and option",
		    { std::string(124, '?'), "/L" }, "", 2 },
		/* Counts and lengths past 16 bits never reach the program. */
		{ "40,000 arguments", plus(times(39998, "c"), { "*.*", "/D" }),
		    "", 2 },
		{ "32,768 arguments", plus(times(32767, "c"), { "*.*" }), "", 2 },
		{ "65,537 arguments", plus(times(65536, "c"), { "*.*" }), "", 2 },
		{ "100,000-byte pattern", { std::string(99999, '?') + "*", "/D" },
		    "", 2 },
		{ "100,000-byte drive", { "c:" + std::string(99998, ':'), "*.*",
		    "/D" }, "", 2 },
		{ "100,000-byte option", { "*.*", "/D" + std::string(99998, 'D') },
		    "", 2 },
	};
	TempTree t;
	t.file("JUNK.TXT");
	t.file("README");
	for (const LimitCase &c : cases) {
		SCOPED_TRACE(c.what);
		RunResult r = run(c.args, { { "VORN_DRIVE_C", t.root } });
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.err, c.status == 2 ? toolong : "");
	}
	EXPECT_EQ(t.snapshot(), "JUNK.TXT = x\nREADME = x\n");
}

} // namespace
