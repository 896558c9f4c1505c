/*
 * start.cpp -- set the simulated machine up before main runs.
 *
 * glibc hands constructors the process's arguments, so the layer can
 * refuse a bad setting or command line before the program sees either.
 */
#include "host.h"

#include <unistd.h>

/* start -- the host's counterpart of DOS loading the program */
__attribute__((constructor)) static void start(int argc, char **argv,
    char **)
{
	int rc = host::setup(argc, argv);

	if (rc != 0)
		_exit(rc);
}
