/*
 * names.cpp -- DOS's rules for names and search masks, on the host.
 *
 * A listing shows only names that DOS could hold, made of the bytes its
 * file functions accept and naming no device, and a search mask selects
 * them the way DOS's own find functions do, in the 11-byte form of a
 * directory entry.
 */
#include "layer.h"
#include "platform.h"

#include <cstddef>
#include <cstring>

namespace {

/*
 * Bytes that DOS's own file functions refuse in a name: a blank or a
 * control byte ends it, and the rest are wildcards, separators or the
 * command line's own punctuation.  Letters of either case and 80h-FFh
 * are names' bytes like any other.
 */
constexpr const char *REFUSED = "\"*+,/:;<=>?[\\]|";

/* The first letters of DOS's device names, in either case. */
constexpr const char *DEVICESTART = "ACLNPacnlp";

struct NameBytes {
	bool ok[256];
	bool device[256];	/* may begin a device's name */
};

/* namebytes -- the table behind name83, made at compile time */
constexpr NameBytes namebytes()
{
	NameBytes t{};

	for (int c = 0x21; c < 0x100; c++)
		t.ok[c] = c != 0x7f && c != '.';
	for (const char *p = REFUSED; *p; p++)
		t.ok[(unsigned char)*p] = false;
	for (const char *p = DEVICESTART; *p; p++)
		t.device[(unsigned char)*p] = true;
	return t;
}

constexpr NameBytes NAMEBYTES = namebytes();

/*
 * device -- whether the base of a name, len bytes, names one of DOS's
 * devices: CON, AUX, PRN, NUL, COM1 to COM4, LPT1 to LPT3 or CLOCK$.
 * DOS opens the device for such a name, with any extension, so a file
 * that a disk holds under one can be neither opened nor removed.
 */
__attribute__((noinline)) bool device(const char *name, size_t len)
{
	char up[6];

	for (size_t i = 0; i < len; i++)
		up[i] = (char)(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 :
		    name[i]);
	if (len == 3)
		return std::memcmp(up, "CON", 3) == 0 ||
		    std::memcmp(up, "AUX", 3) == 0 ||
		    std::memcmp(up, "PRN", 3) == 0 ||
		    std::memcmp(up, "NUL", 3) == 0;
	if (len == 4)
		return (std::memcmp(up, "COM", 3) == 0 && up[3] >= '1' &&
		    up[3] <= '4') || (std::memcmp(up, "LPT", 3) == 0 &&
		    up[3] >= '1' && up[3] <= '3');
	return std::memcmp(up, "CLOCK$", 6) == 0;
}

} // namespace

namespace host {

/* name83 -- the length of name if DOS could hold it, else 0: 8.3 bytes
 * of its own, one dot at most, and no device's name */
size_t name83(const char *name)
{
	size_t len = 0, dot = 0;	/* dot: one past its place; 0, none */

	/* A byte of a name's own costs one look at the table: the rest is
	 * the end, a dot, or a byte that DOS refuses. */
	for (;; len++) {
		unsigned char c = (unsigned char)name[len];
		if (NAMEBYTES.ok[c])
			continue;
		if (c == '\0')
			break;
		if (c != '.' || dot != 0)
			return 0;
		dot = len + 1;
	}
	size_t base = dot != 0 ? dot - 1 : len;
	size_t ext = dot != 0 ? len - dot : 0;
	if (base < 1 || base > 8 || ext > 3 || (dot != 0 && ext < 1))
		return 0;
	/* A look at the first letter here, the rest out of line, so that
	 * name83 stays small. */
	if (NAMEBYTES.device[(unsigned char)name[0]] &&
	    (base == 3 || base == 4 || base == 6) && device(name, base))
		return 0;
	return len;
}

/* fcbform -- a name or mask in DOS's 11-byte blank-padded form */
void fcbform(const char *s, char out[11])
{
	int i = 0;

	std::memset(out, ' ', 11);
	/* "." and ".." are names of their own, not an extension. */
	if (std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) {
		std::memcpy(out, s, std::strlen(s));
		return;
	}
	for (; *s && *s != '.'; s++) {
		if (*s == '*') {
			for (; i < 8; i++)
				out[i] = '?';
			while (*s && *s != '.')
				s++;
			break;
		}
		if (i < 8)
			out[i++] = *s;
	}
	if (*s != '.')
		return;
	for (s++, i = 8; *s; s++) {
		if (*s == '*') {
			for (; i < 11; i++)
				out[i] = '?';
			break;
		}
		if (i < 11)
			out[i++] = *s;
	}
}

/* fcbmatch -- DOS's own mask rule: '?' takes any byte, blanks included */
bool fcbmatch(const char mask[11], const char name[11])
{
	for (int i = 0; i < 11; i++)
		if (mask[i] != '?' &&
		    dos::tolower((unsigned char)mask[i]) !=
		    dos::tolower((unsigned char)name[i]))
			return false;
	return true;
}

} // namespace host
