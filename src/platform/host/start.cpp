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
#include "platform.h"
#include "vorn.h"

#include <cstring>
#include <unistd.h>

namespace {

/*
 * gnu -- answer a Linux user's first words to a program, alone on the
 * command line, as GNU's programs do: --help with the usage that a bare
 * vorn gives, a line for each option and where the rest is told,
 * --version with the name and version.  On DOS they are patterns like
 * any other, and VORN.COM takes them so.
 */
void gnu(const char *arg)
{
	if (std::strcmp(arg, "--help") == 0) {
		printmsg();
		dos::printf("  /L  list the matching files (the default)\n"
		    "  /C  ask Y/N before removing each one\n"
		    "  /D  remove them without asking\n"
		    "See vorn(1)\n");
		dos::exit(0);
	}
	if (std::strcmp(arg, "--version") == 0) {
		dos::printf("vorn %s\n", VORN_VERSION);
		dos::exit(0);
	}
}

} // namespace

/* start -- the host's counterpart of DOS loading the program */
__attribute__((constructor)) static void start(int argc, char **argv,
    char **)
{
	int rc = host::handles();

	if (rc == 0 && argc == 2)
		gnu(argv[1]);
	if (rc == 0)
		rc = host::setup(argc, argv);
	if (rc != 0)
		_exit(rc);
	host::terminal_start(argc, argv);
}
