/*
 * vorn -- find files by a wildcard pattern on DOS drives, walking every
 * directory from the root down; list the matches, or remove them with a
 * question for each (/C) or without one (/D).
 *
 * This one file is the whole program for both builds: it includes only the
 * service interface, keeps every buffer in the frame of the function that
 * fills it and allocates nothing, since a .COM lives in one 64 KB segment.
 */
#include "platform/platform.h"
#include "vorn.h"

using namespace dos;

/* Mode flags: set at most one, once, by CmdProc; read for every match. */
i16 COMFIRM = 0;
i16 DELETE = 0;

/*
 * The walk's buffers, each with its own size.  Every directory walked has
 * a path that fitted a sub-directory's buffer, or is a root: the others
 * have room after it for a backslash and the "*.*" mask, or an 8.3 name.
 */
constexpr i16 NPATH = MAXDIR + 1;	/* npatternp: a sub-directory */
constexpr i16 WPATH = SPECSIZE;		/* patternw: a search specification */
constexpr i16 FPATH = PATHSIZE;		/* buf: a matched file */
static_assert(WPATH >= NPATH + 4, "room for \\*.* after any directory");
static_assert(FPATH >= NPATH + 13, "room for \\ and an 8.3 name");

/* The closing message, stored scrambled. */
constexpr i16 MSGSIZE = 616;
constexpr i16 MSGPERIOD = 13;	/* the position offset repeats after this */

/* ClosingText -- the plain text, for the compiler's eyes only */
constexpr const char *ClosingText()
{
	return "vorn 1.0 -- finds files by a wildcard pattern on every drive, "
	    "from the root down, and lists them or removes them.\n";
}

struct ScrambledText {
	char text[MSGSIZE];
};

static void StopWithUsage(const char *line);
static void ActOnMatch(const char *buf);
static int MakePath(char *dst, unsigned size, const char *dir,
    const char *name);

/* main -- read the command line, search every listed drive, sign off */
int main(int argc, char **argv)
{
	char drivers[DRIVELIST];
	i16 narg = (i16)argc;	/* the layers keep it within 16 bits */

	CmdProc(&narg, argv, drivers);
	FindFile(drivers, argv[narg - 1]);
	printCodeMsg();
	return 0;
}

/*
 * CmdProc -- take the option off the end of the command line, set its
 * mode flag and fill drivers with the drives to search.  Returns only when
 * the command line is good; on any fault it ends the process.
 */
void CmdProc(i16 *argc, char **argv, char *drivers)
{
	char Drivers[DRIVELIST];
	const char *arg;
	unsigned len;
	i16 narg, n, i, j;

	narg = *argc;
	if (narg <= 1)
		StopWithUsage(nullptr);

	/* Entry 0 is the program's own path, never an option. */
	for (i = 1; i < narg; i++)
		if (argv[i][0] == '/')
			break;
	if (narg - i > 1)
		StopWithUsage("Too many options\n");
	if (narg - i == 1) {
		*argc = narg = i;
		arg = argv[i];
		if (strlen(arg) > 2)
			StopWithUsage("Incorrect option\n");
		switch (arg[1]) {
		case 'c':
		case 'C':
			COMFIRM = 1;
			break;
		case 'd':
		case 'D':
			DELETE = 1;
			break;
		case 'l':
		case 'L':
			break;
		default:
			StopWithUsage("Incorrect option\n");
		}
		if (narg == 1)
			StopWithUsage(nullptr);
	}

	n = (i16)FindDrives(drivers);
	if (narg == 2)
		return;

	/* Validate against a copy: drivers is overwritten as we go. */
	strcpy(Drivers, drivers);
	if (narg - 2 > NDRIVES)
		StopWithUsage("Too many drives\n");
	for (i = 1; i < narg - 1; i++) {
		arg = argv[i];
		len = strlen(arg);
		if (len > 2)
			StopWithUsage("Drive specified incorrect\n");
		if (len == 2 && arg[1] != ':')
			StopWithUsage("Drive specified incorrect\n");
		for (j = 0; j < n; j++)
			if (arg[0] == Drivers[j] ||
			    (i16)(signed char)arg[0] ==
			    (i16)(signed char)Drivers[j] + 32)
				break;
		if (j == n)
			StopWithUsage("Drive not installed\n");
		drivers[i - 1] = arg[0];
	}
	drivers[narg - 2] = '\0';
}

/* StopWithUsage -- write a fault's line, if any, and the usage; end */
static void StopWithUsage(const char *line)
{
	if (line != nullptr)
		printf(line);
	printmsg();
	exit(0);
}

/* printmsg -- write the usage text */
void printmsg()
{
	printf("\nUsage: vorn [drives:] FilePattern [/option]\n");
	printf("example: vorn a: c: junk.* /C\n");
}

/*
 * FindDrives -- write the letters of the drives that DOS lets us select
 * into drivers, floppies first; return their number.  The current drive is
 * the same on return as on entry.
 */
int FindDrives(char *drivers)
{
	char fdrives[10];		/* A: and B: at most */
	char hdrives[NDRIVES - 2 + 1];	/* C: to Z: */
	u16 savedriveno, equip, maxflop, maxdriveno, ui, driveno;
	i16 nfdrives = 0, nhdrives = 0;

	savedriveno = (u16)(getdisk() + 1);
	equip = (u16)biosequip();
	maxflop = (u16)(((equip >> 6) & 3) + 1);
	maxdriveno = (u16)setdisk(savedriveno - 1);
	/* LASTDRIVE stops at Z:; a count past it names no drive letter. */
	if (maxdriveno > (u16)NDRIVES)
		maxdriveno = (u16)NDRIVES;

	for (ui = 1; ui <= maxdriveno; ui++) {
		/* B: exists only when the BIOS reports a second diskette. */
		if (!(ui <= maxflop || ui >= 3))
			continue;
		setdisk(ui - 1);
		driveno = (u16)(getdisk() + 1);
		if (driveno != ui)
			continue;
		if (ui >= 3)
			hdrives[nhdrives++] = (char)(64 + ui);
		else
			fdrives[nfdrives++] = (char)(64 + ui);
	}
	fdrives[nfdrives] = '\0';
	hdrives[nhdrives] = '\0';
	strcpy(drivers, fdrives);
	strcat(drivers, hdrives);
	setdisk(savedriveno - 1);
	return nfdrives + nhdrives;
}

/*
 * FnMatch -- 1 when name matches pat: '*' covers the name up to its next
 * dot, '?' takes any one byte, and only A-Z compare without case.
 */
int FnMatch(const char *pat, const char *name)
{
	const char *cpp = pat, *cpn = name;
	i16 match = 1, ndone = 1;

	while (ndone) {
		switch (*cpp) {
		case '\0':
			if (*cpn != '\0')
				match = 0;
			ndone = 0;
			break;
		case '*':
			do
				cpp++;
			while (*cpp != '\0' && *cpp != '.');
			while (*cpn != '\0' && *cpn != '.')
				cpn++;
			break;
		case '?':
			/* The name has ended: nothing is left for the '?'. */
			if (*cpn == '\0') {
				match = 0;
				ndone = 0;
				break;
			}
			cpp++;
			cpn++;
			break;
		default:
			if (tolower((unsigned char)*cpp) ==
			    tolower((unsigned char)*cpn)) {
				cpp++;
				cpn++;
			} else {
				match = 0;
				ndone = 0;
			}
			break;
		}
	}
	return match;
}

/*
 * DoADir -- walk the directory patternp and everything below it: first its
 * files, acting on each match, then each sub-directory in turn.
 */
void DoADir(const char *patternp, const char *patternn, const char *include)
{
	char patternw[WPATH], buf[FPATH], npatternp[NPATH];
	ffblk fileinfo;
	i16 have_subs = 0;

	if (!MakePath(patternw, sizeof patternw, patternp, patternn))
		return;

	if (findfirst(patternw, &fileinfo, FA_DIREC) == 0) {
		do {
			if (fileinfo.ff_attrib & FA_DIREC) {
				if (fileinfo.ff_name[0] != '.')
					have_subs = 1;
			} else if (FnMatch(include, fileinfo.ff_name) &&
			    MakePath(buf, sizeof buf, patternp,
			    fileinfo.ff_name)) {
				ActOnMatch(buf);
			}
		} while (findnext(&fileinfo) == 0);
	}

	/* A directory is read again only when it has somewhere to go. */
	if (!have_subs)
		return;
	if (findfirst(patternw, &fileinfo, FA_DIREC) != 0)
		return;
	do {
		if (!(fileinfo.ff_attrib & FA_DIREC) ||
		    fileinfo.ff_name[0] == '.')
			continue;
		if (MakePath(npatternp, sizeof npatternp, patternp,
		    fileinfo.ff_name))
			DoADir(npatternp, patternn, include);
		else
			printf("%s\\%s ... path too long, not searched\n",
			    patternp, fileinfo.ff_name);
	} while (findnext(&fileinfo) == 0);
}

/*
 * MakePath -- dir, a backslash and name into dst, in one pass; 0 if they
 * would not fit in size bytes with the terminator, and then what dst
 * holds is no path
 */
static int MakePath(char *dst, unsigned size, const char *dir,
    const char *name)
{
	char *last = dst + size - 1;	/* the terminator's place at most */

	for (; *dir != '\0'; dir++) {
		if (dst == last)
			return 0;
		*dst++ = *dir;
	}
	if (dst == last)
		return 0;
	*dst++ = '\\';
	for (; *name != '\0'; name++) {
		if (dst == last)
			return 0;
		*dst++ = *name;
	}
	*dst = '\0';
	return 1;
}

/* ActOnMatch -- list, ask about or remove one matched file */
static void ActOnMatch(const char *buf)
{
	int c;

	if (DELETE) {
		int gone = remove(buf) == 0;

		printf("%s", buf);
		printf(gone ? " ... deleted\n" : " ... cannot be deleted\n");
		return;
	}
	if (COMFIRM) {
		for (;;) {
			printf("%s --- ", buf);
			printf("Are you sure? Y/N");
			c = getch();
			if (c == 'y' || c == 'Y') {
				printf(remove(buf) == 0 ? " ... deleted\n" :
				    " ... cannot be deleted\n");
				return;
			}
			/* No answer can come once the input has ended. */
			if (c == 'n' || c == 'N' || c == NOKEY) {
				printf(" ... not deleted\n");
				return;
			}
		}
	}
	printf("%s\n", buf);
}

/* FindFile -- walk each drive of the list from its root, in list order */
void FindFile(const char *drives, const char *pattern)
{
	char tree[3];
	const char *d;

	tree[1] = ':';
	tree[2] = '\0';
	for (d = drives; *d != '\0'; d++) {
		tree[0] = *d;
		DoADir(tree, "*.*", pattern);
	}
}

/* TextLength -- bytes before the terminator, at compile time */
constexpr i16 TextLength(const char *s)
{
	i16 n = 0;

	while (s[n] != '\0')
		n++;
	return n;
}

static_assert(TextLength(ClosingText()) <= MSGSIZE - 1,
    "the closing text must end before the block's last byte");

/* Scramble -- the block that printCodeMsg unscrambles into text */
constexpr ScrambledText Scramble(const char *text)
{
	ScrambledText s{};
	i16 len = TextLength(text), i;

	for (i = 0; i < MSGSIZE; i++) {
		unsigned char b = i < len ? text[i] : 0;
		s.text[i] = (char)(unsigned char)(b + i % MSGPERIOD);
	}
	return s;
}

/* The plain text never reaches the program image. */
constinit ScrambledText msg = Scramble(ClosingText());
static_assert(sizeof msg == MSGSIZE, "the stored block is 616 bytes");

/* printCodeMsg -- unscramble the closing message in place and write it */
void printCodeMsg()
{
	i16 i;

	for (i = 0; i < MSGSIZE; i++)
		msg.text[i] = (char)(unsigned char)
		    ((unsigned char)msg.text[i] - i % MSGPERIOD);
	msg.text[MSGSIZE - 1] = '\0';
	printf("\n%s", msg.text);
}
