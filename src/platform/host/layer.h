/*
 * layer.h -- what the host layer's files share: the simulated machine,
 * DOS's name rules and the mapping of DOS paths onto host folders.
 */
#ifndef VORN_HOST_LAYER_H
#define VORN_HOST_LAYER_H

#include "host.h"
#include "platform.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct statx;

namespace host {

/* The simulated machine, read from the settings once before main. */
struct Machine {
	int root[NDRIVES];	/* folder of each mounted drive, or -1 */
	int floppies;		/* diskette drives in the equipment word */
	int lastdrive;		/* logical drive count */
	int current;		/* 0 = A: */
	bool ownino[NDRIVES];	/* its listings give each file's own inode */
	int threads;		/* VORN_THREADS: helpers, -1 as suits the host */
	int spare;		/* handles free beyond WALKFILES, to MAXHELPERS */
};

extern Machine machine;

/* names.cpp: DOS's name and mask rules */
size_t name83(const char *name);
void fcbform(const char *s, char out[11]);
bool fcbmatch(const char mask[11], const char name[11]);

/* paths.cpp: DOS paths on host folders */

/*
 * A path split into its drive and the folders below the drive's root.
 * No DOS folder's path is longer than MAXDIR, so a fixed buffer of that
 * size does: a longer path is no path at all, as on DOS.
 */
struct HostPath {
	int drive;
	char dir[dos::MAXDIR + 1];	/* below the drive's folder, or "." */
	const char *last;	/* the final element, inside the caller's path */
};

bool splitpath(const char *path, HostPath &hp);
int opendirat(int root, const char *rel);
int openbelow(int at, const char *name);
bool lookat(int at, const char *name, struct statx &sx);
bool mountroot(const struct statx &sx);

/* mounts.cpp: the folders of the drives that hold another mount's
 * mount point; the table of them takes this many bytes, two for each
 * folder and one for each byte of its path */
constexpr size_t MOUNTTABLE = 32768;
void scanmounts();
void watchmounts(bool root);
void questioned();
bool holdsmount(int drive, const char *dir);
unsigned long mountgen();

/* search.cpp: the file a search delivered last, the file a question
 * holds, and the searches a rebuilt machine leaves behind */

/* What a delivered file's name must still hold for its removal. */
struct Listed {
	bool known;		/* false: nothing to know it by, so it stays */
	bool held;		/* a question holds it: its device counts too */
	uint32_t major, minor;
	uint64_t ino;
};

bool delivered(const HostPath &hp, Listed &was);
void hold();
void letgo();
void forget_searches();

/* readahead.cpp: listings read ahead of the walk, for its searches */
long ahead(int drive, const char *dir, int upfd, const char *leaf,
    char *buf, size_t size, unsigned long &more);
long ahead_more(unsigned long ticket, char *buf, size_t size);
unsigned long ahead_epoch();
void ahead_questioned();

/* console.cpp: whether what lookat saw is standard output's or standard
 * error's file; and the host's own faults on standard error, a line each,
 * all written by complain: "vorn: " and what format makes of ap, or for
 * fault, "vorn: what: the host's reason, then" */
bool isoutput(const struct statx &sx);
void complain(const char *format, va_list ap);
void fault(const char *what, int err, const char *then);

/* terminal.cpp: the keyboard of a /C run on a terminal */

/* terminal_start -- for a /C run, take the terminal and its signals */
void terminal_start(int argc, char **argv);
/* terminal_ask -- one raw key at a time, Ctrl-C included */
void terminal_ask();
/* terminal_busy -- between questions: no echo, Ctrl-C a break */
void terminal_busy();
/* terminal_end -- give the terminal its own mode back for good */
void terminal_end();

} // namespace host

#endif
