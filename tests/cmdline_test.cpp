/* The command-tail splitter, tail by tail. */
#include "tail.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

/* split -- the arguments of tail, split in a buffer just big enough */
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

} // namespace
