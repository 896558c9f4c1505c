/*
 * inprocess.cpp -- the host layer's machine booted in the test's own
 * process, what its searches deliver and what it writes.
 */
#include "host.h"
#include "support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

extern char **environ;

int boot(const std::map<std::string, std::string> &settings)
{
	/* Only the machine's own settings: the tests' VORN_* knobs stay. */
	std::vector<std::string> old;
	for (char **e = environ; *e; e++)
		if (std::strncmp(*e, "VORN_DRIVE", 10) == 0 ||
		    std::strncmp(*e, "VORN_FLOPPIES=", 14) == 0 ||
		    std::strncmp(*e, "VORN_LASTDRIVE=", 15) == 0)
			old.push_back(std::string(*e, std::strchr(*e, '=')));
	for (const std::string &name : old)
		unsetenv(name.c_str());
	for (const auto &[name, value] : settings)
		setenv(name.c_str(), value.c_str(), 1);
	char arg0[] = "vorn";
	char *argv[] = { arg0, nullptr };
	int rc = host::setup(1, argv);
	for (const auto &[name, value] : settings)
		unsetenv(name.c_str());
	host::trace = {};
	return rc;
}

std::vector<std::string> rest(int rc, dos::ffblk &ff)
{
	std::vector<std::string> got;

	for (; rc == 0; rc = dos::findnext(&ff))
		got.push_back(ff.ff_name);
	std::sort(got.begin(), got.end());
	return got;
}

std::vector<std::string> names(const char *spec, int attrib)
{
	dos::ffblk ff;

	return rest(dos::findfirst(spec, &ff, attrib), ff);
}

std::vector<std::string> names(const char *spec)
{
	return names(spec, dos::FA_DIREC);
}

std::string output_of(const std::function<void()> &f)
{
	int fd = memfd_create("out", 0);

	host::set_output(fd);
	f();
	host::flush();
	host::set_output(1);
	std::string s = contents(fd);
	close(fd);
	return s;
}

namespace {

jmp_buf back;
int status_seen;

/* caught -- the exit hook: back to exits, with the status */
void caught(int status)
{
	status_seen = status;
	std::longjmp(back, 1);
}

} // namespace

void answer(char key)
{
	Keys keys(std::string(1, key));
	EXPECT_EQ(dos::getch(), key);
}

int exits(const std::function<void()> &f)
{
	status_seen = -1;
	host::set_exit_hook(caught);
	if (setjmp(back) == 0)
		f();
	host::set_exit_hook(nullptr);
	return status_seen;
}
