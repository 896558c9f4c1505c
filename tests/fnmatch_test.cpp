/* The name matcher, case by case. */
#include "vorn.h"

#include <gtest/gtest.h>

namespace {

struct Case {
	const char *pat, *name;
	int want;
};

const Case CASES[] = {
	{ "*.*", "JUNK.TXT", 1 },	/* one dot */
	{ "*.*", "README", 0 },		/* no dot to meet the pattern's */
	{ "*.*", "A.B.C", 0 },		/* '*' stops at the second dot */
	{ "*", "README", 1 },
	{ "*", "JUNK.TXT", 0 },
	{ "junk.*", "JUNK.TXT", 1 },
	{ "junk.*", "JUNK.C", 1 },
	{ "junk.*", "JUNK", 0 },
	{ "junk.*", "JUNKS.TXT", 0 },
	{ "JUNK.*", "junk.txt", 1 },
	{ "junk*", "JUNKYARD", 1 },
	{ "junk*", "JUNK", 1 },		/* '*' may cover nothing */
	{ "junk*", "JUNK.TXT", 0 },
	{ "a*b", "AXYZ", 1 },		/* what follows '*' is skipped */
	{ "a*b", "AB.C", 0 },
	{ "a*b.c", "AXY.C", 1 },
	{ "*abc.txt", "ZZZ.TXT", 1 },
	{ "?", "A", 1 },
	{ "?", "AB", 0 },
	{ "???", "ABC", 1 },
	{ "junk?txt", "JUNK.TXT", 1 },	/* '?' takes the dot */
	{ "j?nk.*", "JUNK.DOC", 1 },
	{ "*.?", "JUNK.C", 1 },
	{ "*.?", "JUNK.CC", 0 },
	{ "*.t", "JUNK.TXT", 0 },
	{ "*.t*", "JUNK.TXT", 1 },
	{ "*.", "JUNK", 0 },
	{ "*.", "JUNK.TXT", 0 },
	{ "junk", "JUNK.TXT", 0 },
	{ "", "", 1 },
	{ "", "A", 0 },
	/* A '?' past the end of the name has nothing to take. */
	{ "???", "AB", 0 },
	{ "A?", "A", 0 },
	{ "*.??", "JUNK.C", 0 },
	/* Only A-Z fold; every other byte stands for itself. */
	{ "\xff", "\xff", 1 },
	{ "\x8e", "\x84", 0 },
	{ "[", "{", 0 },
	{ "@", "`", 0 },
	{ "a%s", "A%S", 1 },
	{ "c:junk.*", "JUNK.TXT", 0 },	/* a drive in the pattern never matches */
	{ "dos\\junk.*", "JUNK.TXT", 0 },
};

TEST(FnMatch, Table)
{
	for (const Case &c : CASES)
		EXPECT_EQ(FnMatch(c.pat, c.name), c.want)
		    << "pattern '" << c.pat << "' name '" << c.name << "'";
}

TEST(FnMatch, NeverReadsPastTheName)
{
	/* The name sits at the very end of its field: a read past its
	 * terminator would meet 'X' and could turn a failure into a match. */
	char field[13];
	memset(field, 'X', sizeof field);
	memcpy(field, "AB", 3);
	EXPECT_EQ(FnMatch("AB?X", field), 0);
	EXPECT_EQ(FnMatch("AB.X", field), 0);
	EXPECT_EQ(FnMatch("AB*", field), 1);
}

} // namespace
