/*
 * names.cpp -- DOS's rules for names and search masks, on the host.
 *
 * A listing shows only names that DOS could hold, and a search mask
 * selects them the way DOS's own find functions do, in the 11-byte form
 * of a directory entry.
 */
#include "layer.h"
#include "platform.h"

#include <cstring>

namespace host {

/* is83 -- whether name fits DOS's 8.3 form, counted in bytes */
bool is83(const char *name)
{
	int base = 0, ext = -1;

	for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
		if (*p < 0x20 || *p == '\\' || *p == '/' || *p == ':')
			return false;
		if (*p == '.') {
			if (ext >= 0)
				return false;
			ext = 0;
		} else if (ext >= 0) {
			ext++;
		} else {
			base++;
		}
	}
	return base >= 1 && base <= 8 && (ext == -1 || (ext >= 1 && ext <= 3));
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
