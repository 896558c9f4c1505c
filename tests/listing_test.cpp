/*
 * The host layer's listings: only what DOS could hold, on the drive's
 * own folders, each path checked in full, as searches nest; a folder
 * opened from its parent's open search never passes a link, whatever
 * order searches end in; and over a whole walk each listing opened
 * once, from its parent's open search, and no handle left open.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;

/* ---- what DOS could hold ---- */

/* What an entry of the drive's folder is. */
enum Kind {
	NAMED,		/* a file, and DIRS\ a folder of its name holding IN.TXT */
	LINK,		/* a symbolic link to its target */
	HARD,		/* a second name of its target, a file outside */
	FIFO,
	SOCKET,
	DEVICE,		/* made only where this may make one */
};

struct EntryCase {
	const char *name;
	Kind kind;
	bool found;		/* listed, and so removed */
	const char *target;	/* in the drive's folder, or from "/", in the
				 * folder that holds it and the files outside */
};

const EntryCase ENTRIES[] = {
	{ "PLAIN.TXT", NAMED, true, nullptr },
	{ "NOEXT", NAMED, true, nullptr },
	{ "lower.txt", NAMED, true, nullptr },
	{ "\x80\xe9\xff.\x9a", NAMED, true, nullptr },
	{ "!#$%&'().@^_", NAMED, true, nullptr },
	{ "`{}~-.X", NAMED, true, nullptr },
	/* Hidden, and so all below it too. */
	{ ".JUNK.TXT", NAMED, false, nullptr },
	/* Longer than 8.3, or of two dots. */
	{ "JUNKJUNKJ.TXT", NAMED, false, nullptr },
	{ "JUNK.TEXT", NAMED, false, nullptr },
	{ "TOOLONGNAME", NAMED, false, nullptr },
	{ "JUNK.A.B", NAMED, false, nullptr },
	{ "AB..T", NAMED, false, nullptr },
	/* Bytes DOS's file functions refuse; a blank ends a name. */
	{ "JUNK. X", NAMED, false, nullptr },
	{ "A B.T", NAMED, false, nullptr },
	{ " AB.T", NAMED, false, nullptr },
	{ "AB .T", NAMED, false, nullptr },
	{ "x*y.T", NAMED, false, nullptr },
	{ "q?.T", NAMED, false, nullptr },
	{ "A\"B.T", NAMED, false, nullptr },
	{ "A+B.T", NAMED, false, nullptr },
	{ "A,B.T", NAMED, false, nullptr },
	{ "A;B.T", NAMED, false, nullptr },
	{ "A=B.T", NAMED, false, nullptr },
	{ "A<B.T", NAMED, false, nullptr },
	{ "A>B.T", NAMED, false, nullptr },
	{ "A[B.T", NAMED, false, nullptr },
	{ "A]B.T", NAMED, false, nullptr },
	{ "A|B.T", NAMED, false, nullptr },
	{ "A:B.T", NAMED, false, nullptr },
	{ "A\\B.T", NAMED, false, nullptr },
	{ "A\x7f" "B.T", NAMED, false, nullptr },
	{ "A\tB.T", NAMED, false, nullptr },
	{ "A\x1b" "B.T", NAMED, false, nullptr },
	{ "AB.T\x01", NAMED, false, nullptr },
	/* DOS's devices, with any extension, in any case. */
	{ "CON", NAMED, false, nullptr },
	{ "aux.x", NAMED, false, nullptr },
	{ "Prn.Bak", NAMED, false, nullptr },
	{ "NUL.TXT", NAMED, false, nullptr },
	{ "COM1", NAMED, false, nullptr },
	{ "com4.txt", NAMED, false, nullptr },
	{ "LPT1.A", NAMED, false, nullptr },
	{ "lpt3", NAMED, false, nullptr },
	{ "CLOCK$", NAMED, false, nullptr },
	{ "clock$.DAT", NAMED, false, nullptr },
	/* Names that only look like one. */
	{ "COM5", NAMED, true, nullptr },
	{ "LPT4.TXT", NAMED, true, nullptr },
	{ "COM", NAMED, true, nullptr },
	{ "NULL.TXT", NAMED, true, nullptr },
	{ "CON1", NAMED, true, nullptr },
	{ "CLOCK", NAMED, true, nullptr },
	{ "PRN$", NAMED, true, nullptr },
	{ "X.NUL", NAMED, true, nullptr },
	/* Links, never followed: to a file in the drive or outside, to a
	 * folder outside, and loops. */
	{ "JUNK.LNK", LINK, false, "PLAIN.TXT" },
	{ "JUNK.UP", LINK, false, "../JUNK.TOP" },
	{ "JUNK.ABS", LINK, false, "/JUNK.TOP" },
	{ "OUT", LINK, false, "/OUT" },
	{ "UP", LINK, false, ".." },
	{ "SELF", LINK, false, "." },
	{ "ABS", LINK, false, "/" },
	/* A file of the drive, whose other name outside keeps the data. */
	{ "JUNK.HRD", HARD, true, "/JUNK.HRD" },
	/* Opening a FIFO with no writer would hang. */
	{ "JUNK.FIF", FIFO, false, nullptr },
	{ "FIFODIR", FIFO, false, nullptr },
	{ "JUNK.SOC", SOCKET, false, nullptr },
	{ "JUNK.DEV", DEVICE, false, nullptr },
};

/* Entries -- the entries above in a drive's folder DRIVE, beside the
 * files outside that its links and its second name lead to */
struct Entries {
	TempTree t;
	std::string drive = t.path("DRIVE");
	Lines listed;		/* what a listing of every name writes */
	Lines files;		/* the files it removes, below the drive */

	Entries()
	{
		t.file("JUNK.TOP", "top");
		t.file("JUNK.HRD", "hard");
		t.file("IN.TXT");
		t.file("OUT/IN.TXT");
		t.dir("DRIVE/DIRS");
		for (const EntryCase &e : ENTRIES)
			make(e);
		std::sort(listed.begin(), listed.end());
	}

	void make(const EntryCase &e)
	{
		const std::string at = drive + "/" + e.name;
		std::string target = e.target != nullptr ? e.target : "";
		if (target[0] == '/')
			target = t.root + target;
		bool made = true;
		switch (e.kind) {
		case NAMED:
			t.file(std::string("DRIVE/") + e.name);
			t.file(std::string("DRIVE/DIRS/") + e.name + "/IN.TXT");
			if (e.found) {
				files.push_back(std::string("DRIVE/DIRS/") + e.name +
				    "/IN.TXT");
				listed.push_back(std::string("C:\\DIRS\\") + e.name +
				    "\\IN.TXT");
			}
			break;
		case LINK:
			made = symlink(target.c_str(), at.c_str()) == 0;
			break;
		case HARD:
			made = link(target.c_str(), at.c_str()) == 0;
			break;
		case FIFO:
			made = mkfifo(at.c_str(), 0644) == 0;
			break;
		case SOCKET:
			made = t.socket(std::string("DRIVE/") + e.name);
			break;
		case DEVICE:
			mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
			break;
		}
		EXPECT_TRUE(made) << e.name;
		if (e.found) {
			files.push_back(std::string("DRIVE/") + e.name);
			listed.push_back(std::string("C:\\") + e.name);
		}
	}
};

/* How a case runs. */
enum How {
	WHOLE,		/* whole runs of build/vorn, listing and removing */
	INPROCESS,	/* searches and removals on the booted machine */
};

TEST(Listing, EntriesDosCouldNotHoldAreNeverListedEnteredOrRemoved)
{
	for (How how : { WHOLE, INPROCESS }) {
		SCOPED_TRACE(how == WHOLE ? "whole runs" : "in-process");
		Entries e;
		const std::string before = e.t.snapshot();
		if (how == WHOLE) {
			/* "*.*" takes the names with an extension, "*" those
			 * without; a run that opened a FIFO would hang. */
			auto both = [&](const char *option, const std::string &in) {
				Lines got;
				for (const char *pattern : { "*.*", "*" }) {
					RunResult r = run_program({ "/usr/bin/timeout",
					    "10", VORN_EXE, pattern, option },
					    { { "VORN_DRIVE_C", e.drive } }, in);
					EXPECT_EQ(r.status, 0) << pattern << " " << option;
					for (const std::string &l : search_lines(r.out))
						got.push_back(l);
				}
				std::sort(got.begin(), got.end());
				return got;
			};
			EXPECT_EQ(both("/L", ""), e.listed);
			Lines asked;
			for (const std::string &l : e.listed)
				asked.push_back(l + " --- Are you sure? Y/N ... not "
				    "deleted");
			EXPECT_EQ(both("/C", std::string(e.listed.size() * 2, 'n')),
			    asked);
			EXPECT_EQ(e.t.snapshot(), before);
			Lines gone;
			for (const std::string &l : e.listed)
				gone.push_back(l + " ... deleted");
			EXPECT_EQ(both("/D", ""), gone);
		} else {
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", e.drive } }), 0);
			Names root = { "DIRS" }, dirs = { ".", ".." };
			for (const EntryCase &c : ENTRIES)
				if (c.found) {
					root.push_back(c.name);
					if (c.kind == NAMED)
						dirs.push_back(c.name);
				}
			std::sort(root.begin(), root.end());
			std::sort(dirs.begin(), dirs.end());
			EXPECT_EQ(names("C:\\*.*"), root);
			EXPECT_EQ(names("C:\\DIRS\\*.*"), dirs);
			for (const EntryCase &c : ENTRIES) {
				if (c.found)
					continue;
				SCOPED_TRACE(c.name);
				std::string at = std::string("C:\\") + c.name,
				    dir = std::string("C:\\DIRS\\") + c.name;
				EXPECT_EQ(dos::remove(at.c_str()), -1);
				EXPECT_EQ(names((at + "\\*.*").c_str()), Names{});
				EXPECT_EQ(dos::remove((at + "\\IN.TXT").c_str()), -1);
				EXPECT_EQ(names((dir + "\\*.*").c_str()), Names{});
				EXPECT_EQ(dos::remove((dir + "\\IN.TXT").c_str()), -1);
			}
			EXPECT_EQ(e.t.snapshot(), before);
			for (const std::string &l : e.listed)
				EXPECT_EQ(dos::remove(l.c_str()), 0) << l;
		}
		/* What was listed went, and nothing else, in the drive or
		 * outside it; the second name's file outside keeps its data. */
		for (const std::string &f : e.files) {
			EXPECT_FALSE(e.t.exists(f)) << f;
			e.t.file(f, f == "DRIVE/JUNK.HRD" ? "hard" : "x");
		}
		EXPECT_EQ(e.t.snapshot(), before);
	}
}

struct MaskCase {
	const char *spec;
	int attrib;
	Names names;	/* a folder's with a slash after it */
};

TEST(Listing, ASearchDeliversWhatItsMaskAndAttributeAskFor)
{
	TempTree c;
	c.file("SUB/FILE.TXT");
	c.file("SUB/NOEXT");
	c.dir("SUB/INNER");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	const MaskCase cases[] = {
		{ "C:\\SUB\\*.*", dos::FA_DIREC,
		    { "../", "./", "FILE.TXT", "INNER/", "NOEXT" } },
		{ "C:\\SUB\\*.*", 0, { "FILE.TXT", "NOEXT" } },
		{ "C:\\SUB\\*", dos::FA_DIREC, { "../", "./", "INNER/", "NOEXT" } },
		{ "C:\\SUB\\file.???", 0, { "FILE.TXT" } },
		/* The host's names keep their case. */
		{ "c:\\sub\\*.*", dos::FA_DIREC, {} },
		/* No dots at a root. */
		{ "C:\\*.*", dos::FA_DIREC, { "SUB/" } },
		{ "C:\\SUB\\INNER\\*.*", dos::FA_DIREC, { "../", "./" } },
	};
	for (const MaskCase &m : cases) {
		Names got;
		dos::ffblk ff;
		for (int rc = dos::findfirst(m.spec, &ff, m.attrib); rc == 0;
		    rc = dos::findnext(&ff))
			got.push_back(std::string(ff.ff_name) +
			    (ff.ff_attrib & dos::FA_DIREC ? "/" : ""));
		std::sort(got.begin(), got.end());
		EXPECT_EQ(got, m.names) << m.spec << ", attribute " << m.attrib;
	}
}

/* ---- paths ---- */

TEST(Listing, APathIsCheckedInFullWhateverTheLastOneShared)
{
	TempTree c;
	c.file("SUB/INNER/IN.TXT");
	c.file("SUB/INNERX/X.TXT");
	c.file("SUB/IN/I.TXT");
	c.file("SUB/A+B/IN.TXT");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	const Names in = { ".", "..", "I.TXT" };
	struct Step {
		const char *path;	/* searched after the one before */
		Names names;		/* empty: findfirst fails */
	};
	const Step steps[] = {
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "IN.TXT" } },
		{ "C:\\SUB\\INNERX\\*.*", { ".", "..", "X.TXT" } },
		{ "C:\\SUB\\IN\\*.*", in },
		/* A slash where the last path had a backslash. */
		{ "C:\\SUB/IN\\*.*", {} },
		{ "C:\\SUB\\IN\\*.*", in },
		{ "C:\\SUB\\IN\\\\*.*", {} },
		{ "C:\\SUB\\IN\\..\\*.*", {} },
		{ "C:\\SUB\\A+B\\*.*", {} },
		{ "C:SUB\\IN\\*.*", in },
		{ "C:\\SUB\\IN/\\*.*", {} },
		{ "C:\\SUBX\\*.*", {} },
		{ "C:\\SUB\\INNER\\IN.TXT\\*.*", {} },
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "IN.TXT" } },
		{ "C:\\SUB\\INNE\\*.*", {} },
		/* Paths that leave the drive, or name nothing on it. */
		{ "C:\\..\\*.*", {} },
		{ "C:\\SUB\\..\\..\\*.*", {} },
		{ "C:\\.\\*.*", {} },
		{ "D:\\*.*", {} },
		{ "C:\\NOSUCH\\*.*", {} },
	};
	for (const Step &st : steps)
		EXPECT_EQ(names(st.path), st.names) << st.path;
	EXPECT_EQ(dos::remove("C:\\SUB/IN\\I.TXT"), -1);
	EXPECT_EQ(dos::remove("C:\\SUB\\A+B\\IN.TXT"), -1);
	EXPECT_EQ(dos::remove("C:\\SUB\\IN\\I.TXT"), 0);
}

/* ---- searches as they nest ---- */

TEST(Listing, SearchesNestEachInItsOwnRecord)
{
	TempTree c;
	c.file("A/X1");
	c.file("A/X2");
	c.file("B/Y1");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	dos::ffblk outer, inner;
	int outers = 0, inners = 0;
	for (int rc = dos::findfirst("C:\\*.*", &outer, dos::FA_DIREC); rc == 0;
	    rc = dos::findnext(&outer)) {
		outers++;
		std::string spec = std::string("C:\\") + outer.ff_name + "\\*";
		for (int r2 = dos::findfirst(spec.c_str(), &inner, 0); r2 == 0;
		    r2 = dos::findnext(&inner))
			inners++;
	}
	EXPECT_EQ(outers, 2);
	EXPECT_EQ(inners, 3);
	/* After the end, the record stays ended. */
	EXPECT_NE(dos::findnext(&outer), 0);
}

TEST(Listing, ASearchRecordMayLieAtAnyAddress)
{
	/* DOS writes its find data wherever the program's record lies.  A
	 * load of the layer's pointer from a record out of line works on
	 * x86 all the same: this fails only in the sanitizer build. */
	TempTree t;
	t.file("SUB/ONE");
	t.file("SUB/TWO");
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	for (size_t offset = 0; offset < 8; offset++) {
		alignas(8) unsigned char raw[sizeof(dos::ffblk) + 8];
		dos::ffblk *ff = new (raw + offset) dos::ffblk;
		EXPECT_EQ(rest(dos::findfirst("C:\\SUB\\*.*", ff, 0), *ff),
		    (Lines{ "ONE", "TWO" })) << "offset " << offset;
	}
}

/* Linked -- a drive with links to a folder in it and to one outside,
 * booted as C: */
struct Linked {
	TempTree c, outside;

	Linked()
	{
		outside.file("SECRET.TXT");
		c.file("TOP.TXT");
		c.file("SUB/F.TXT");
		c.file("SUB/INNER/IN.TXT");
		c.file("SUB/INNER/DEEP/D.TXT");
		symlink(c.path("SUB/INNER").c_str(), c.path("SUB/LNK").c_str());
		symlink(outside.root.c_str(), c.path("OUT").c_str());
		symlink(outside.root.c_str(),
		    c.path("SUB/INNER/LDEEP").c_str());
		EXPECT_EQ(boot({ { "VORN_DRIVE_C", c.root } }), 0);
	}
};

TEST(Listing, AFolderBelowAnOpenSearchNeverOpensThroughALink)
{
	Linked l;
	dos::ffblk top, sub, inner;
	ASSERT_EQ(dos::findfirst("C:\\*.*", &top, dos::FA_DIREC), 0);
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	ASSERT_EQ(dos::findfirst("C:\\SUB\\INNER\\*.*", &inner,
	    dos::FA_DIREC), 0);

	/* Each level down has its parent's search open. */
	EXPECT_EQ(names("C:\\OUT\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\LNK\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\INNER\\LDEEP\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\INNER\\DEEP\\*.*"),
	    (Names{ ".", "..", "D.TXT" }));

	rest(0, inner);
	rest(0, sub);
	rest(0, top);
}

TEST(Listing, AFolderSwappedForALinkWhileItsParentIsReadIsNotEntered)
{
	Linked l;
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);

	/* Between the parent's listing and the walk into INNER. */
	ASSERT_EQ(rename(l.c.path("SUB/INNER").c_str(),
	    l.c.path("SUB/MOVED").c_str()), 0);
	ASSERT_EQ(symlink(l.outside.root.c_str(), l.c.path("SUB/INNER").c_str()),
	    0);
	EXPECT_EQ(names("C:\\SUB\\INNER\\*.*"), Names{});
	EXPECT_EQ(names("C:\\SUB\\MOVED\\*.*"),
	    (Names{ ".", "..", "DEEP", "IN.TXT" }));
	rest(0, sub);
}

TEST(Listing, InterleavedSearchesEachListTheirOwnFolderInFull)
{
	Linked l;
	/* OTHER\INNER shares a name with SUB\INNER: a wrong parent shows. */
	l.c.file("OTHER/INNER/WRONG.TXT");
	struct Case {
		const char *spec;
		Names names;
	};
	const std::vector<Case> cases = {
		{ "C:\\*.*", { "OTHER", "SUB", "TOP.TXT" } },
		{ "C:\\SUB\\*.*", { ".", "..", "F.TXT", "INNER" } },
		{ "C:\\SUB\\INNER\\*.*", { ".", "..", "DEEP", "IN.TXT" } },
		{ "C:\\SUB\\INNER\\DEEP\\*.*", { ".", "..", "D.TXT" } },
		{ "C:\\OTHER\\*.*", { ".", "..", "INNER" } },
		{ "C:\\OTHER\\INNER\\*.*", { ".", "..", "WRONG.TXT" } },
	};
	struct Open {
		size_t which;
		dos::ffblk ff;
		Names got;
	};
	constexpr size_t MAXOPEN = 6;
	std::vector<Open> open;
	open.reserve(MAXOPEN);	/* records stay where their searches are */
	std::mt19937 rng(5);
	int ended = 0;

	/* Start, step and end searches in a seeded random order. */
	for (int step = 0; step < 3000; step++) {
		if (open.size() < MAXOPEN && (open.empty() || rng() % 3 == 0)) {
			open.push_back({ rng() % cases.size(), {}, {} });
			Open &o = open.back();
			ASSERT_EQ(dos::findfirst(cases[o.which].spec, &o.ff,
			    dos::FA_DIREC), 0) << cases[o.which].spec;
			o.got.push_back(o.ff.ff_name);
			continue;
		}
		size_t i = rng() % open.size();
		Open &o = open[i];
		if (dos::findnext(&o.ff) == 0) {
			o.got.push_back(o.ff.ff_name);
			continue;
		}
		std::sort(o.got.begin(), o.got.end());
		EXPECT_EQ(o.got, cases[o.which].names) << cases[o.which].spec
		    << " at step " << step;
		open.erase(open.begin() + (long)i);
		ended++;
	}
	EXPECT_GT(ended, 100);
	for (Open &o : open)
		rest(0, o.ff);
}

/* ---- handles and opens, over whole walks ---- */

/* What a walk does with its matches. */
enum Mode { LIST, DELETE_, CONFIRM };

struct WalkCase {
	const char *what;
	std::function<void(const TempTree &)> make;	/* the drive's tree */
	Mode mode;
	const char *keys;	/* CONFIRM: its answers, on standard input */
	long folders;		/* that the walk enters, its root among them */
};

/* The walks, on trees of folders with and without sub-directories, of
 * links and of folders past the path limit, in each mode. */
const std::function<void(const TempTree &)> THREE = [](const TempTree &t) {
	t.file("JUNK.TXT");
	t.file("ONE/JUNK.1");
	t.file("TWO/THREE/JUNK.3");
};

const WalkCase WALKS[] = {
	{ "folders with and without sub-directories", THREE, LIST, nullptr, 4 },
	{ "an empty drive", [](const TempTree &) {}, LIST, nullptr, 1 },
	{ "forty folders of one folder each", [](const TempTree &t) {
		for (int i = 0; i < 40; i++)
			t.file("SUB/W" + std::to_string(i) + "/X/JUNK.TXT");
	    }, LIST, nullptr, 82 },
	{ "links, and a folder past the path limit", [](const TempTree &t) {
		t.file("SUB/JUNK.TXT");
		symlink(t.path("SUB").c_str(), t.path("LNK").c_str());
		symlink("..", t.path("SUB/UP").c_str());
		/* C: and 28 levels of "\\DIRNAME9" are 254 bytes. */
		std::string rel = "DIRNAME9";
		for (int i = 1; i < 28; i++)
			rel += "/DIRNAME9";
		t.file(rel + "/ABC/JUNK.TXT");
	    }, LIST, nullptr, 30 },
	{ "removing every match", THREE, DELETE_, nullptr, 4 },
	{ "asking, each question holding its file", THREE, CONFIRM, "yny", 4 },
};

/* What a walk wrote, and the descriptors open before and after it. */
struct Walked {
	std::string out;
	int before, after;
};

/* walked -- a case's walk: its tree made, booted as C: in this process
 * and walked as a run of junk.* in the case's mode walks it */
Walked walked(const WalkCase &c)
{
	TempTree t;
	Walked w;

	c.make(t);
	EXPECT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	w.before = openfds();
	{
		Keys keys(c.keys != nullptr ? c.keys : "");
		DELETE = c.mode == DELETE_;
		COMFIRM = c.mode == CONFIRM;
		w.out = output_of([] { DoADir("C:", "*.*", "junk.*"); });
		DELETE = COMFIRM = 0;
	}
	w.after = openfds();
	return w;
}

TEST(Listing, NoHandleIsLeftOpenOnceAWalkHasEnded)
{
	for (const WalkCase &c : WALKS) {
		SCOPED_TRACE(c.what);
		Walked w = walked(c);
		ASSERT_GT(w.before, 0);
		EXPECT_EQ(w.after, w.before);
	}

	/* Whatever searches came before it, in whatever order. */
	Linked l;
	const char *inner = "C:\\SUB\\INNER\\*.*";	/* holds DEEP */
	const char *deep = "C:\\SUB\\INNER\\DEEP\\*.*";	/* files alone */
	const std::vector<const char *> sequences[] = {
		{ deep }, { inner }, { inner, inner }, { inner, inner, inner },
		{ inner, deep }, { inner, "C:\\NOSUCH\\*.*" },
		{ inner, "C:\\SUB\\INNER\\*.TXT" },
	};
	const int before = openfds();
	for (const std::vector<const char *> &specs : sequences) {
		std::string shown;
		for (const char *spec : specs)
			shown += std::string(" ") + spec;
		SCOPED_TRACE(shown);
		Names first = names(specs[0]);
		for (size_t i = 1; i < specs.size(); i++) {
			Names again = names(specs[i]);
			/* A second reading is a whole reading of the folder. */
			if (std::string(specs[i]) == specs[0]) {
				EXPECT_EQ(again, first);
			}
		}
		DoADir("C:", "*.*", "nomatch");
		EXPECT_EQ(openfds(), before);
	}
	/* And with another search ending between them. */
	dos::ffblk sub;
	ASSERT_EQ(dos::findfirst("C:\\SUB\\*.*", &sub, dos::FA_DIREC), 0);
	names(inner);
	rest(0, sub);
	DoADir("C:", "*.*", "nomatch");
	EXPECT_EQ(openfds(), before);
	EXPECT_EQ(names("C:\\SUB\\INNER\\DEEP\\*.*"),
	    (Names{ ".", "..", "D.TXT" }));
}

TEST(Listing, EachListingIsOpenedOnceFromItsParentsOpenSearch)
{
	/* A removal opens its folder from the drive's root: no listing. */
	for (const WalkCase &c : WALKS) {
		SCOPED_TRACE(c.what);
		std::string out = walked(c).out;
		long removals = (long)(count(out, " ... deleted\n") +
		    count(out, " ... cannot be deleted\n"));
		EXPECT_EQ(removals, c.mode == LIST ? 0 : c.mode == DELETE_ ? 3 : 2)
		    << out;
		EXPECT_EQ(host::trace.opens - removals, c.folders);
		EXPECT_EQ(host::trace.rootopens - removals, 1);
	}
}

} // namespace
