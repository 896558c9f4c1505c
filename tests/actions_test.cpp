/*
 * What each mode does with a match: /D removes it and says so, /C asks
 * until an answer comes, and input that ends answers no; and, on seeded
 * random trees of 8.3 names, what /D and /C remove against what list
 * mode lists for the same pattern and drives, and that the read-ahead's
 * walk writes and removes there what the one-thread walk does.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

/* ---- delete mode ---- */

TEST(Delete, RemovesEveryMatchAndNothingElse)
{
	TempTree t;
	t.file("JUNK.TXT");
	t.file("SUB/JUNK.C");
	t.file("SUB/KEEP.TXT");
	t.file("JUNK.DIR/KEEP");
	t.file("RO/JUNK.RO", "x", 0444);
	RunResult r = run({ "junk.*", "/d" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(r.out.find("C:\\JUNK.TXT ... deleted\n"), std::string::npos);
	EXPECT_NE(r.out.find("C:\\SUB\\JUNK.C ... deleted\n"),
	    std::string::npos);
	/* A read-only file stays, even for root, and says so. */
	EXPECT_NE(r.out.find("C:\\RO\\JUNK.RO ... cannot be deleted\n"),
	    std::string::npos);
	EXPECT_EQ(t.snapshot(),
	    "JUNK.DIR/\nJUNK.DIR/KEEP = x\nRO/\nRO/JUNK.RO = x\nSUB/\n"
	    "SUB/KEEP.TXT = x\n");
	EXPECT_EQ(sorted_lines(r.out), (std::vector<std::string>{
	    "C:\\JUNK.TXT ... deleted", "C:\\RO\\JUNK.RO ... cannot be deleted",
	    "C:\\SUB\\JUNK.C ... deleted" }));
}

/* ---- confirm mode ---- */

struct ConfirmCase {
	std::string keys;
	std::string after;	/* what follows the first question */
	bool gone;
};

TEST(Confirm, EachAnswer)
{
	const std::string q = "C:\\JUNK.TXT --- Are you sure? Y/N";
	const ConfirmCase cases[] = {
		{ "y", " ... deleted\n", true },
		{ "Y", " ... deleted\n", true },
		{ "n", " ... not deleted\n", false },
		{ "N", " ... not deleted\n", false },
		/* Any other key asks again, on the same line. */
		{ "xn", q + " ... not deleted\n", false },
		{ "ynn", " ... deleted\n", true },
		/* Ctrl-C is a key like any other. */
		{ "\x03y", q + " ... deleted\n", true },
		/* An extended key: 0 asks again; Shift-F6's 59h is a Y. */
		{ std::string("\0Y", 2), q + " ... deleted\n", true },
		{ "\xff\x80n", q + q + " ... not deleted\n", false },
	};
	for (const ConfirmCase &c : cases) {
		TempTree t;
		t.file("JUNK.TXT");
		RunResult r = run({ "junk.*", "/C" },
		    { { "VORN_DRIVE_C", t.root } }, c.keys);
		EXPECT_EQ(r.out, q + c.after + CLOSING) << "keys " << c.keys;
		EXPECT_EQ(t.exists("JUNK.TXT"), !c.gone) << "keys " << c.keys;
		EXPECT_EQ(r.status, 0);
	}
}

struct EndCase {
	const char *what;
	std::string keys;	/* on a pipe */
	const char *redirect;	/* of standard input instead, or nullptr */
	std::string out;
	const char *left;	/* the tree afterwards */
};

TEST(Confirm, InputThatEndsAnswersEveryQuestionLeftNo)
{
	const std::string q1 = "C:\\JUNK.1 --- Are you sure? Y/N",
	    q2 = "C:\\A\\JUNK.2 --- Are you sure? Y/N",
	    q3 = "C:\\A\\B\\JUNK.3 --- Are you sure? Y/N";
	const std::string no = " ... not deleted\n", yes = " ... deleted\n";
	const std::string none = q1 + no + q2 + no + q3 + no + CLOSING;
	const char *all = "A/\nA/B/\nA/B/JUNK.3 = x\nA/JUNK.2 = x\nJUNK.1 = x\n";
	const EndCase cases[] = {
		{ "no input at all", "", nullptr, none, all },
		{ "standard input closed", "", "<&-", none, all },
		{ "standard input a folder, which cannot be read", "", "</",
		    none, all },
		{ "one yes, then the end", "y", nullptr,
		    q1 + yes + q2 + no + q3 + no + CLOSING,
		    "A/\nA/B/\nA/B/JUNK.3 = x\nA/JUNK.2 = x\n" },
		{ "a key that asks again, then the end", "q", nullptr,
		    q1 + q1 + no + q2 + no + q3 + no + CLOSING, all },
		/* A question asked again is open when the input ends. */
		{ "a no, then keys that ask again", std::string("Nx\0", 3),
		    nullptr, q1 + no + q2 + q2 + q2 + no + q3 + no + CLOSING,
		    all },
	};
	for (const EndCase &c : cases) {
		SCOPED_TRACE(c.what);
		/* One folder in each: the order of the questions is fixed. */
		TempTree t;
		t.file("JUNK.1");
		t.file("A/JUNK.2");
		t.file("A/B/JUNK.3");
		std::string sh = std::string("exec \"$0\" \"$@\" ") +
		    (c.redirect != nullptr ? c.redirect : "");
		RunResult r = run_program({ "/bin/sh", "-c", sh, VORN_EXE,
		    "junk.*", "/c" }, { { "VORN_DRIVE_C", t.root } }, c.keys);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(t.snapshot(), c.left);
	}
}

TEST(Confirm, InputThatDoesNotBlockWaitsForItsKey)
{
	TempTree t;
	t.file("JUNK.TXT");
	t.file("SUB/JUNK.2");
	RunResult r = ask({ "junk.*", "/C" }, { { "VORN_DRIVE_C", t.root } },
	    [] {}, "yn", true);
	EXPECT_EQ(r.out, "C:\\JUNK.TXT --- Are you sure? Y/N ... deleted\n"
	    "C:\\SUB\\JUNK.2 --- Are you sure? Y/N ... not deleted\n" +
	    CLOSING);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(t.snapshot(), "SUB/\nSUB/JUNK.2 = x\n");
}

TEST(Confirm, AReadOnlyFileAnsweredYesStays)
{
	TempTree t;
	t.file("JUNK.RO", "x", 0444);
	RunResult r = run({ "junk.*", "/C" }, { { "VORN_DRIVE_C", t.root } },
	    "y");
	EXPECT_EQ(r.out, "C:\\JUNK.RO --- Are you sure? Y/N ... cannot be "
	    "deleted\n" + CLOSING);
	EXPECT_TRUE(t.exists("JUNK.RO"));
}

/* ---- seeded random trees ---- */

constexpr unsigned NSEEDS = 25;
constexpr int MAXDEPTH = 3;

/* A file of a random tree, as the walk should see it. */
struct File {
	char drive;		/* 'C' or 'D' */
	std::string dos;	/* the path below the root, "\A\B.TXT" */
	std::string rel;	/* the same on the host, "A/B.TXT" */
	bool found;		/* a listing delivers it and all its folders */
	bool readonly;
};

/* A machine of two drives filled from one seed. */
struct RandomMachine {
	TempTree c, d;
	std::vector<File> files;
	std::mt19937 rng;

	explicit RandomMachine(unsigned seed) : rng(seed)
	{
		fill(c, 'C', "", "", 0, true);
		fill(d, 'D', "", "", 0, true);
	}

	Env env() const
	{
		return { { "VORN_DRIVE_C", c.root }, { "VORN_DRIVE_D", d.root } };
	}

	int pick(int n) { return (int)(rng() % (unsigned)n); }

	/* name -- an 8.3 name of few letters, so that patterns hit often */
	std::string name()
	{
		static const char letters[] = "ABJabj1";
		std::string s;
		int base = 1 + pick(pick(4) == 0 ? 8 : 3);
		for (int i = 0; i < base; i++)
			s += letters[pick(sizeof letters - 1)];
		if (pick(3) != 0) {
			s += '.';
			for (int i = 1 + pick(3); i > 0; i--)
				s += letters[pick(sizeof letters - 1)];
		}
		return s;
	}

	/* noise -- a name no listing delivers: hidden, or too long */
	std::string noise()
	{
		return pick(2) ? "." + name() : name() + "ABCDEFGHI";
	}

	void fill(const TempTree &t, char drive, const std::string &dos,
	    const std::string &rel, int depth, bool found)
	{
		std::set<std::string> used;
		auto fresh = [&](std::string s) {
			/* Host names keep their case: JUNK and junk are two. */
			return used.insert(s).second ? s : std::string();
		};
		for (int n = 1 + pick(8); n > 0; n--) {
			bool hidden = pick(6) == 0;
			std::string s = fresh(hidden ? noise() : name());
			if (s.empty())
				continue;
			bool ro = pick(6) == 0;
			std::string r = rel.empty() ? s : rel + "/" + s;
			t.file(r, "data of " + r, ro ? 0444 : 0644);
			files.push_back({ drive, dos + "\\" + s, r,
			    found && !hidden, ro });
		}
		if (depth == MAXDEPTH)
			return;
		for (int n = pick(4); n > 0; n--) {
			bool hidden = pick(8) == 0;
			std::string s = fresh(hidden ? noise() : name());
			if (s.empty())
				continue;
			std::string r = rel.empty() ? s : rel + "/" + s;
			t.dir(r);
			fill(t, drive, dos + "\\" + s, r, depth + 1,
			    found && !hidden);
		}
	}

	/* pattern -- a base part and an extension part of wildcards and
	 * the names' letters, with now and then a stray byte */
	std::string pattern()
	{
		static const char *base[] = { "*", "*", "?*", "j*", "A*", "?",
		    "??", "???", "a", "j?", "*b", "" };
		static const char *ext[] = { "", "", ".*", ".*", ".*", ".?",
		    ".??", ".j*", ".*a", ".", ".?*" };
		std::string s = base[pick(sizeof base / sizeof *base)];
		s += ext[pick(sizeof ext / sizeof *ext)];
		if (pick(5) == 0)
			s.insert((size_t)pick((int)s.size() + 1), 1, "?.*Bj"[pick(5)]);
		return s;
	}

	/* drives -- none (every drive), or some, each once, as typed */
	std::vector<std::string> drives()
	{
		static const char *forms[][2] = { { "c:", "d:" }, { "C", "D" },
		    { "c", "D:" } };
		std::vector<std::string> out;
		int form = pick(3);
		switch (pick(4)) {
		case 0:
			break;
		case 1:
			out.push_back(forms[form][0]);
			break;
		case 2:
			out.push_back(forms[form][1]);
			break;
		default:
			out.push_back(forms[form][1]);
			out.push_back(forms[form][0]);
			break;
		}
		return out;
	}

	std::string snapshot() const
	{
		return "C:\n" + c.snapshot() + "D:\n" + d.snapshot();
	}

	/* file -- the file a written path names, or nullptr */
	const File *file(const std::string &path) const
	{
		for (const File &f : files)
			if (path.size() > 2 && toupper(path[0]) == f.drive &&
			    path.compare(2, std::string::npos, f.dos) == 0)
				return &f;
		return nullptr;
	}

	/* without -- a snapshot less the lines of these removed files */
	std::string without(const std::string &snap,
	    const std::set<const File *> &gone) const
	{
		std::string out, drive;
		for (size_t at = 0, nl; (nl = snap.find('\n', at)) !=
		    std::string::npos; at = nl + 1) {
			std::string line = snap.substr(at, nl - at);
			if (line == "C:" || line == "D:")
				drive = line;
			bool drop = false;
			for (const File *f : gone)
				drop |= drive[0] == f->drive &&
				    line == f->rel + " = data of " + f->rel;
			if (!drop)
				out += line + "\n";
		}
		return out;
	}
};

/* expected -- what list mode must write: every delivered match */
Lines expected(const RandomMachine &m, const std::vector<std::string> &drives,
    const std::string &pat)
{
	std::vector<std::string> letters = drives;
	if (letters.empty())
		letters = { "C", "D" };
	Lines out;
	for (const std::string &l : letters)
		for (const File &f : m.files) {
			std::string leaf = f.dos.substr(f.dos.rfind('\\') + 1);
			if (f.found && toupper(l[0]) == f.drive &&
			    FnMatch(pat.c_str(), leaf.c_str()))
				out.push_back(l.substr(0, 1) + ":" + f.dos);
		}
	std::sort(out.begin(), out.end());
	return out;
}

std::vector<std::string> args(const std::vector<std::string> &drives,
    const std::string &pat, const char *option)
{
	std::vector<std::string> a = drives;
	a.push_back(pat);
	if (option != nullptr)
		a.push_back(option);
	return a;
}

TEST(Property, DeleteRemovesExactlyWhatListModeLists)
{
	size_t listed = 0, kept = 0;
	for (unsigned seed = 1; seed <= NSEEDS; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		RandomMachine m(seed);
		std::vector<std::string> drives = m.drives();
		std::string pat = m.pattern();
		SCOPED_TRACE("pattern " + pat);

		RunResult list = run(args(drives, pat, nullptr), m.env());
		Lines paths = search_lines(list.out);
		ASSERT_EQ(sorted_lines(list.out), expected(m, drives, pat));
		std::string before = m.snapshot();
		EXPECT_EQ(run(args(drives, pat, "/L"), m.env()).out, list.out);

		RunResult del = run(args(drives, pat, "/D"), m.env());
		EXPECT_EQ(del.status, 0);
		Lines want;
		std::set<const File *> gone;
		for (const std::string &p : paths) {
			const File *f = m.file(p);
			ASSERT_NE(f, nullptr) << p;
			if (f->readonly) {
				want.push_back(p + " ... cannot be deleted");
				kept++;
			} else {
				want.push_back(p + " ... deleted");
				gone.insert(f);
			}
		}
		listed += paths.size();
		/* The same files in the same order, each acted on once. */
		EXPECT_EQ(search_lines(del.out), want);
		EXPECT_EQ(m.snapshot(), m.without(before, gone));
	}
	/* The seeds must exercise both outcomes to prove anything. */
	EXPECT_GT(listed, 3 * NSEEDS) << "too few matches to prove anything";
	EXPECT_GT(kept, 0u);
}

TEST(Property, ConfirmRemovesExactlyTheFilesAnsweredYes)
{
	size_t yes = 0, no = 0, ended = 0;
	for (unsigned seed = 101; seed < 101 + NSEEDS; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		RandomMachine m(seed);
		std::vector<std::string> drives = m.drives();
		std::string pat = m.pattern();
		SCOPED_TRACE("pattern " + pat);

		Lines paths = search_lines(run(args(drives, pat, nullptr),
		    m.env()).out);
		static const char keys[] = "yYnNyYnNx\x03q";
		std::string answers;
		for (int n = m.pick(2 * (int)paths.size() + 3); n > 0; n--)
			answers += n % 7 == 0 ? '\0' :
			    keys[m.pick(sizeof keys - 1)];
		std::string before = m.snapshot();

		/* Each path asks until a y, Y, n or N, or the end of input. */
		std::string want;
		std::set<const File *> gone;
		size_t k = 0;
		for (const std::string &p : paths) {
			const File *f = m.file(p);
			ASSERT_NE(f, nullptr) << p;
			for (;;) {
				want += p + " --- Are you sure? Y/N";
				if (k == answers.size()) {
					want += " ... not deleted\n";
					ended++;
					break;
				}
				char a = answers[k++];
				if (a == 'y' || a == 'Y') {
					want += f->readonly ?
					    " ... cannot be deleted\n" :
					    " ... deleted\n";
					if (!f->readonly)
						gone.insert(f);
					yes++;
					break;
				}
				if (a == 'n' || a == 'N') {
					want += " ... not deleted\n";
					no++;
					break;
				}
			}
		}
		RunResult r = run(args(drives, pat, "/C"), m.env(), answers);
		EXPECT_EQ(r.out, want + CLOSING);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(m.snapshot(), m.without(before, gone));
	}
	EXPECT_GT(yes, 0u);
	EXPECT_GT(no, 0u);
	EXPECT_GT(ended, 0u);
}

/* ahead -- a run of these arguments on m in this process, the read-ahead
 * on from the first folder with so many helpers and every listing read
 * ahead before the walk takes it, keys on standard input: what it
 * wrote, the closing message as the program prints it (a process can
 * decode its own only once) */
std::string ahead(const RandomMachine &m, const std::vector<std::string> &a,
    const char *helpers, const std::string &keys)
{
	Env env = m.env();
	env["VORN_THREADS"] = helpers;
	EXPECT_EQ(boot(env), 0);
	host::knobs.ahead_now = true;
	host::knobs.ahead_wait = true;
	Argv v(a);
	dos::i16 argc = (dos::i16)v.argc();
	char drivers[DRIVELIST];
	Keys k(keys);
	int status = 0;
	std::string out = output_of([&] {
		status = exits([&] {
			CmdProc(&argc, v.argv(), drivers);
			FindFile(drivers, v.argv()[argc - 1]);
		});
	});
	host::knobs = {};
	COMFIRM = DELETE = 0;
	/* A run that was not ended by a fault signs off. */
	return status == -1 ? out + CLOSING : out;
}

TEST(Property, TheReadAheadWalkWritesAndRemovesWhatOneThreadDoes)
{
	long used = 0;
	for (unsigned seed = 201; seed < 201 + NSEEDS; seed++)
		for (const char *option : { "/L", "/D", "/C" }) {
			SCOPED_TRACE("seed " + std::to_string(seed) + " " +
			    option);
			/* Two machines of one seed: one for each walk. */
			RandomMachine one(seed), many(seed);
			std::vector<std::string> drives = one.drives();
			std::string pat = one.pattern();
			SCOPED_TRACE("pattern " + pat);
			std::string keys;
			for (int n = one.pick(40); n > 0; n--)
				keys += "yYnNx"[one.pick(5)];
			Env env = one.env();
			env["VORN_THREADS"] = "0";
			RunResult r = run(args(drives, pat, option), env, keys);
			const char *helpers[] = { "1", "2", "4", "8" };
			EXPECT_EQ(ahead(many, args(drives, pat, option),
			    helpers[seed % 4], keys), r.out);
			used += host::trace.aheadused;
			EXPECT_EQ(many.snapshot(), one.snapshot());
		}
	/* Listings read ahead were taken, and not only a few. */
	EXPECT_GT(used, (long)(10 * NSEEDS));
}

} // namespace
