/*
 * mountcalls -- say how the kernel answers this process's listmount and
 * statmount: "ENOSYS" where they are missing or filtered out, "answered"
 * where they ran, whatever their result.  For the test of nolistmount.
 */
#include "mountcalls.h"

#include <cerrno>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

int main()
{
	const struct {
		const char *name;
		long nr;
	} calls[] = { { "listmount", mountcalls::LISTMOUNT },
	    { "statmount", mountcalls::STATMOUNT } };

	/* Null arguments: a kernel that has the call faults on them. */
	for (const auto &c : calls) {
		long rc = syscall(c.nr, nullptr, nullptr, 0, 0);
		std::printf("%s: %s\n", c.name,
		    rc < 0 && errno == ENOSYS ? "ENOSYS" : "answered");
	}
	return 0;
}
