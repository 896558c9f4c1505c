/*
 * tail.cpp -- the command tail as an argument vector.
 *
 * Blanks and tabs separate arguments; a double quote ends the argument in
 * progress and opens or closes a stretch in which blanks and tabs belong
 * to the argument.  Quotes are dropped, a backslash before a quote gives a
 * literal quote, and every other byte, wildcards included, passes as it
 * is.  An argument with no bytes is never delivered.
 */
#include "tail.h"

namespace dos {

/* splittail -- see tail.h; the output never outruns the input */
int splittail(char *tail, unsigned len, char **args, int room)
{
	char *in = tail, *end = tail + len, *out = tail, *arg = tail;
	bool quoted = false;
	int n = 0;

	for (;; in++) {
		char c = *in;	/* at the end, the byte the caller left room for */

		/* A separator or quote closes the argument in progress. */
		if (in == end || c == '"' ||
		    (!quoted && (c == ' ' || c == '\t'))) {
			if (out != arg && n < room) {
				*out++ = '\0';
				args[n++] = arg;
			}
			if (in == end)
				return n;
			if (c == '"')
				quoted = !quoted;
			arg = out;
		} else {
			if (c == '\\' && in + 1 < end && in[1] == '"')
				c = *++in;
			*out++ = c;
		}
	}
}

} // namespace dos
