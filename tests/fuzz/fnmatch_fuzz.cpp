/*
 * fnmatch_fuzz.cpp -- any pattern against any name of up to 12 bytes.
 *
 * The name ends its 13-byte field, as in a search record, and the field
 * and the pattern each have an allocation of their own, so ASan stops any
 * read past either terminator.  Besides memory, each input checks what
 * the rules fix whatever the bytes: the result is 0 or 1, A-Z fold on
 * either side, a pattern without wildcards matches only the same name,
 * "*.*" takes exactly the names with one dot and "*" those with none.
 *
 * Input: one byte that gives the name's length (modulo 13), the name, then
 * the pattern; each is cut at its first zero byte.
 */
#include "vorn.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t NAMEFIELD = 13;	/* ff_name: 12 bytes and a terminator */

/* check -- stop the fuzzer with the input that broke a rule */
void check(bool ok, const char *rule, const char *pat, const char *name)
{
	if (ok)
		return;
	std::fprintf(stderr, "FnMatch broke \"%s\" for pattern '%s' name '%s'\n",
	    rule, pat, name);
	std::abort();
}

/* Field -- a name placed so that its terminator is the field's last byte */
struct Field {
	char *base;
	char *name;

	Field(const char *s, size_t len)
	{
		base = (char *)std::malloc(NAMEFIELD);
		std::memset(base, 'X', NAMEFIELD);
		name = base + NAMEFIELD - 1 - len;
		std::memcpy(name, s, len);
		base[NAMEFIELD - 1] = '\0';
	}
	~Field() { std::free(base); }
	Field(const Field &) = delete;
	Field &operator=(const Field &) = delete;
};

/* exact -- a heap copy of s with no byte to spare */
char *exact(const char *s, size_t len)
{
	char *p = (char *)std::malloc(len + 1);
	std::memcpy(p, s, len);
	p[len] = '\0';
	return p;
}

/* flipcase -- every A-Z to a-z and back; nothing else changes */
void flipcase(char *s)
{
	for (; *s; s++)
		if ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z'))
			*s ^= 0x20;
}

/* sameignoringcase -- byte equality, A-Z folded, nothing else */
bool sameignoringcase(const char *a, const char *b)
{
	for (; *a && *b; a++, b++)
		if (dos::tolower((unsigned char)*a) !=
		    dos::tolower((unsigned char)*b))
			return false;
	return *a == *b;
}

bool haswild(const char *s)
{
	return std::strchr(s, '*') != nullptr || std::strchr(s, '?') != nullptr;
}

int dots(const char *s)
{
	int n = 0;

	for (; *s; s++)
		n += *s == '.';
	return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const char *in = (const char *)data + 1;
	size_t left = size - 1;
	size_t namelen = data[0] % NAMEFIELD;
	if (namelen > left)
		namelen = left;
	namelen = strnlen(in, namelen);
	size_t patlen = strnlen(in + namelen, left - namelen);

	Field f(in, namelen);
	char *pat = exact(in + namelen, patlen);
	char *flipped = exact(in + namelen, patlen);
	flipcase(flipped);

	int r = FnMatch(pat, f.name);
	check(r == 0 || r == 1, "result is 0 or 1", pat, f.name);
	check(FnMatch(flipped, f.name) == r, "A-Z fold in the pattern", pat,
	    f.name);
	if (!haswild(pat))
		check(r == sameignoringcase(pat, f.name),
		    "no wildcard: the same name only", pat, f.name);
	check(FnMatch("*.*", f.name) == (dots(f.name) == 1),
	    "*.* takes one dot", "*.*", f.name);
	check(FnMatch("*", f.name) == (dots(f.name) == 0), "* takes no dot",
	    "*", f.name);

	/* The name against itself and with its case turned. */
	char *self = exact(f.name, namelen);
	if (!haswild(self))
		check(FnMatch(self, f.name) == 1, "a name matches itself", self,
		    f.name);
	flipcase(self);
	Field g(self, namelen);
	check(FnMatch(pat, g.name) == r, "A-Z fold in the name", pat, g.name);

	std::free(self);
	std::free(flipped);
	std::free(pat);
	return 0;
}
