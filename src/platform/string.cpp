/*
 * string.cpp -- the few string helpers the program module uses.
 *
 * Built into both layers: the DOS build has no C library, and on the host
 * the module must not reach the C library's names.
 */
#include "platform.h"

namespace dos {

/* strlen -- bytes before the terminator */
unsigned strlen(const char *s)
{
	const char *p = s;

	while (*p)
		p++;
	return (unsigned)(p - s);
}

/* strcpy -- copy src, terminator included */
char *strcpy(char *dst, const char *src)
{
	char *d = dst;

	while ((*d++ = *src++) != '\0')
		;
	return dst;
}

/* strcat -- append src to dst */
char *strcat(char *dst, const char *src)
{
	strcpy(dst + strlen(dst), src);
	return dst;
}

/* tolower -- A-Z only: DOS names carry no locale */
int tolower(int c)
{
	return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

} // namespace dos
