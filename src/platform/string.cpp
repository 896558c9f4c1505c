/*
 * string.cpp -- the few string helpers the program module uses.
 *
 * Built into both layers: the DOS build has no C library, and on the host
 * the module must not reach the C library's names.  The host's copies
 * are the C library's functions, which the compiler knows: a path is
 * built for every match and every folder entered, and at the link they
 * go inline and each call's length carries to the next.
 */
#include "platform.h"

namespace dos {

/* strlen -- bytes before the terminator */
unsigned strlen(const char *s)
{
#ifdef VORN_DOS
	const char *p = s;

	while (*p)
		p++;
	return (unsigned)(p - s);
#else
	return (unsigned)__builtin_strlen(s);
#endif
}

/* strcpy -- copy src, terminator included */
char *strcpy(char *dst, const char *src)
{
#ifdef VORN_DOS
	char *d = dst;

	while ((*d++ = *src++) != '\0')
		;
	return dst;
#else
	return __builtin_strcpy(dst, src);
#endif
}

/* strcat -- append src to dst */
char *strcat(char *dst, const char *src)
{
#ifdef VORN_DOS
	strcpy(dst + strlen(dst), src);
	return dst;
#else
	return __builtin_strcat(dst, src);
#endif
}

/* tolower -- A-Z only: DOS names carry no locale */
int tolower(int c)
{
	return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace dos
