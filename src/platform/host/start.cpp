/*
 * start.cpp -- set the simulated machine and its keyboard up before main
 * runs.
 *
 * glibc hands constructors the process's arguments, so the layer can
 * refuse a bad setting or command line before the program sees either,
 * and a /C run has its terminal's mode before the first key is typed.
 */
#include "host.h"
#include "layer.h"

#include <unistd.h>

/* start -- the host's counterpart of DOS loading the program */
__attribute__((constructor)) static void start(int argc, char **argv,
    char **)
{
	int rc = host::handles();

	if (rc == 0)
		rc = host::setup(argc, argv);
	if (rc != 0)
		_exit(rc);
	host::terminal_start(argc, argv);
}
