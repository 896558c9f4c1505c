/*
 * tail.h -- split a DOS command tail into arguments.
 *
 * A plain function over a buffer, so that the host can test it too: the
 * DOS startup hands it the bytes that follow the program's name.
 */
#ifndef VORN_TAIL_H
#define VORN_TAIL_H

namespace dos {

/* A DOS command tail holds at most 126 bytes and a CR: 63 arguments. */
constexpr int MAXTAIL = 126;
constexpr int MAXARGS = (MAXTAIL + 1) / 2;

/*
 * splittail -- split the len bytes of tail in place into at most room
 * arguments, stored in args; return their number.  tail[len] must be
 * writable: the last argument's terminator may land there.
 */
int splittail(char *tail, unsigned len, char **args, int room);

} // namespace dos

#endif
