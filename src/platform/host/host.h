/*
 * host.h -- the host layer's own calls: its setup before the program runs,
 * and what its tests use to look inside the simulated machine.
 */
#ifndef VORN_HOST_H
#define VORN_HOST_H

#include "platform.h"

namespace host {

using dos::NDRIVES;

/*
 * The handles the deepest walk opens and holds at once, beside those
 * open at the start: a listing for each level that a MAXDIR-byte path
 * reaches, the folder of each drive, the file that a question holds, and
 * a few to spare, for a removal's folder and a path opened one element
 * at a time.
 */
constexpr int WALKFILES = dos::MAXDIR / 2 + NDRIVES + 1 + 8;

/* Helper threads that read folders' listings ahead of the walk, at most;
 * each holds one handle at a time, beyond the walk's WALKFILES. */
constexpr int MAXHELPERS = 16;

/*
 * A mount made inside a drive while a walk runs is seen by every search
 * that begins this many ms after it, by the next search of a drive's
 * root and by the first search after a question; before that a listing
 * may deliver its mount point, which no open or removal ever crosses.
 */
constexpr long MOUNTLAG_MS = 20;

/*
 * handles -- give the program its three standard handles before anything
 * else is opened: a closed standard input or error is opened on
 * /dev/null, a closed standard output refused.  Returns 0, or 2 after
 * one line on standard error.
 */
int handles();

/*
 * setup -- build the machine from the VORN_* settings and check the
 * command line and the limit on open files.  Returns 0, or 2 after one
 * line on standard error.
 */
int setup(int argc, char **argv);

/* set_output -- send program output to fd, buffered as for that file */
void set_output(int fd);

/* flush -- write out what standard output holds */
void flush();

/* What the layer has done since the last reset, for the tests to count;
 * host::trace = {} resets it all. */
struct Trace {
	long searches;		/* findfirst calls */
	long opens;		/* host folders opened, for searches and removals */
	long rootopens;		/* those resolved from a drive's root, not from
				 * an open search's folder */
	long aheadopens;	/* folders the read-ahead's helpers opened */
	long aheadused;		/* listings read ahead that searches took */
	int aheadhelpers;	/* helpers started, at the last start */
	int nselected;
	char selected[256];	/* the drive letters passed to setdisk, in order */
	long looks;		/* entries looked at one by one, with statx */
	long listmounts;	/* readings of the mount table from listmount */
	long mountinfos;	/* and from /proc/self/mountinfo */
};

extern Trace trace;

/* How a test makes the layer act as on another kernel; host::knobs = {}
 * leaves it to the kernel again. */
struct Knobs {
	bool no_openat2;	/* open folders one element at a time */
	bool no_listmount;	/* the mount table from /proc/self/mountinfo,
				 * as where listmount and statmount are missing */
	bool no_mounttable;	/* the mount table cannot be had: every
				 * listing looks at each entry */
	bool ahead_now;		/* read ahead from a walk's first folder on,
				 * however small its tree */
	bool ahead_wait;	/* the walk waits for the helpers to read
				 * each folder it enters, so that every
				 * listing that can be read ahead is */
	long ahead_margin_ms;	/* a listing is kept only of a folder whose
				 * times are this much older than the clock
				 * when it was read, beyond the clock's steps */
};

extern Knobs knobs;

/*
 * set_exit_hook -- have exit flush and call hook(status) instead of ending
 * the process, so a test can run the program many times in one process.
 * The hook must not return (it longjmps); nullptr restores the default.
 */
void set_exit_hook(void (*hook)(int status));

/* ahead_stop -- stop the read-ahead's helpers, if any run, and forget
 * what they read; every way out of a run does it */
void ahead_stop();

/* ahead_idle -- wait until the helpers have nothing left to do within
 * reach of the walk's place: a test's changes after it meet listings
 * read already */
void ahead_idle();

} // namespace host

#endif
