/*
 * shell.h -- the outside tools that the release is checked with (zip,
 * mtools, man, readelf, DOSBox), run through /bin/sh.
 */
#ifndef VORN_TEST_SHELL_H
#define VORN_TEST_SHELL_H

#include <string>
#include <vector>

#include "../support.h"	/* TempTree, and required() for NEED_TOOL */

struct ShellResult {
	std::string out;	/* standard output only */
	int status = -1;	/* exit status, or -1 when it did not exit */
};

/* sh -- run a command line; redirect its standard error in the line */
ShellResult sh(const std::string &cmd);

/* quote -- s as one word of a shell command line */
std::string quote(const std::string &s);

/* slurp -- a file's bytes, or "" when it cannot be read */
std::string slurp(const std::string &path);

/* have -- whether a program of that name is on the PATH */
bool have(const std::string &tool);

/*
 * symbols -- the sections of a built program that strip takes out (its
 * symbol table and debugging data), as readelf lists them, one a line;
 * "" for a stripped program
 */
std::string symbols(const std::string &exe);

/* dos -- text with each line feed as DOS writes it, CR LF */
std::string dos(const std::string &text);

/*
 * dosbox -- run a batch file in DOSBox, headless, with dir as E: and the
 * current drive; each of mounts is a DOSBox command run before it, such as
 * an imgmount.  The batch file ends DOSBox itself.
 */
ShellResult dosbox(const TempTree &dir, const std::string &batch,
    const std::vector<std::string> &mounts = {});

/* Skip, or fail when the variable says so, unless the tool is here. */
#define NEED_TOOL(tool, var)						\
	do {								\
		if (!have(tool)) {					\
			if (required(var))				\
				FAIL() << tool << " is needed: " << var << "=1"; \
			GTEST_SKIP() << tool << " is not installed";	\
		}							\
	} while (0)

#endif
