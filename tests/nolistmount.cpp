/*
 * nolistmount -- run a program where listmount and statmount fail with
 * ENOSYS, as they do on kernels before Linux 6.8, Debian 12's own 6.1
 * among them.
 *
 *   nolistmount PROGRAM [ARG...]
 *
 * A seccomp filter answers those two calls with ENOSYS and lets every
 * other call through, for PROGRAM and for all that it starts.  Status 2
 * and a line on standard error when the filter cannot be set, 127 when
 * PROGRAM cannot be run; otherwise the status is PROGRAM's own.
 *
 * Built with VORN_REFUSE_NOTHING it is launch, whose filter is the same
 * but refuses no call: the benchmark runs the other side of a ratio
 * under it, so that both sides pay for a launcher's start and a filter
 * on every call.
 */
#include "mountcalls.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

static_assert(mountcalls::KNOWN,
    "listmount's number on this architecture is not known here");
constexpr unsigned NR_STATMOUNT = mountcalls::STATMOUNT;
constexpr unsigned NR_LISTMOUNT = mountcalls::LISTMOUNT;
/* Taken off each call's number: x32's calls are filtered as the others. */
constexpr unsigned X32_BIT = mountcalls::X32_BIT;

#ifdef VORN_REFUSE_NOTHING
constexpr const char *NAME = "launch";
constexpr unsigned NO_CALL = ~X32_BIT;	/* the number of no call */
constexpr unsigned REFUSED[] = { NO_CALL, NO_CALL };
#else
constexpr const char *NAME = "nolistmount";
constexpr unsigned REFUSED[] = { NR_STATMOUNT, NR_LISTMOUNT };
#endif

/* The filter: the call's number without x32's bit; ENOSYS for the two. */
const struct sock_filter FILTER[] = {
	BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~X32_BIT),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, REFUSED[0], 2, 0),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, REFUSED[1], 1, 0),
	BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
};

} // namespace

int main(int argc, char **argv)
{
	struct sock_fprog prog = { sizeof FILTER / sizeof *FILTER,
	    const_cast<struct sock_filter *>(FILTER) };

	if (argc < 2) {
		std::fprintf(stderr, "usage: %s PROGRAM [ARG...]\n", NAME);
		return 2;
	}
	/* Without privileges a filter may be set only with this promise. */
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
		std::fprintf(stderr, "%s: cannot set the filter: %s\n", NAME,
		    std::strerror(errno));
		return 2;
	}
	execvp(argv[1], argv + 1);
	std::fprintf(stderr, "%s: %s: %s\n", NAME, argv[1],
	    std::strerror(errno));
	return 127;
}
