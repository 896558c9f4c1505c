/*
 * The walk: from each drive's root down, a folder's own files before its
 * sub-directories, each folder read again only where it has somewhere to
 * go, and every folder it cannot enter passed over out loud: one past
 * the path limit on standard output, as DOS's walk does, one that the
 * host would not let it read on standard error.
 */
#include "host.h"
#include "support.h"
#include "vorn.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int vorn_main(int argc, char **argv);

namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

/* ---- the order ---- */

/*
 * depthfirst -- whether the paths in lines come as a walk from the root
 * down writes them, in whatever order the host lists each folder: all
 * that lies below a folder stands together, its own files first
 */
::testing::AssertionResult depthfirst(const Lines &lines)
{
	std::map<std::string, std::vector<size_t>> below, own;

	for (size_t i = 0; i < lines.size(); i++) {
		const std::string &l = lines[i];
		own[l.substr(0, l.rfind('\\'))].push_back(i);
		for (size_t at = 0; (at = l.find('\\', at)) != l.npos; at++)
			below[l.substr(0, at)].push_back(i);
	}
	for (const auto &[folder, at] : below) {
		if (at.back() - at.front() + 1 != at.size())
			return ::testing::AssertionFailure() << "what lies below "
			    << folder << " is not together";
		auto mine = own.find(folder);
		if (mine == own.end())
			continue;
		for (size_t n = 0; n < mine->second.size(); n++)
			if (mine->second[n] != at.front() + n)
				return ::testing::AssertionFailure() <<
				    folder << "'s own files do not come first";
	}
	return ::testing::AssertionSuccess();
}

TEST(Walk, PathsComeDepthFirstFilesBeforeSubdirectories)
{
	TempTree t;
	t.file("JUNK.TXT");
	t.file("OTHER.TXT");
	t.file("JUNK");			/* no dot: junk.* needs one */
	t.file("A/JUNK.1");
	t.file("A/JUNK.2");
	t.file("A/B/JUNK.3");
	t.file("A/B/C/JUNK.4");
	t.file("A/D/JUNK.5");
	t.file("JUNK.DIR/JUNK.6");	/* a folder named like the pattern */
	t.file("Z/JUNK.7");
	RunResult r = run({ "junk.*" }, { { "VORN_DRIVE_C", t.root } });
	EXPECT_EQ(r.status, 0);
	Lines lines = search_lines(r.out);
	EXPECT_TRUE(depthfirst(lines)) << r.out;
	std::sort(lines.begin(), lines.end());
	EXPECT_EQ(lines, (Lines{ "C:\\A\\B\\C\\JUNK.4", "C:\\A\\B\\JUNK.3",
	    "C:\\A\\D\\JUNK.5", "C:\\A\\JUNK.1", "C:\\A\\JUNK.2",
	    "C:\\JUNK.DIR\\JUNK.6", "C:\\JUNK.TXT", "C:\\Z\\JUNK.7" }));
}

struct AgainCase {
	const char *what;
	Lines files;
	long searches;	/* of the whole walk */
};

TEST(Walk, AFolderIsReadAgainOnlyWhenItHasSubdirectories)
{
	const AgainCase cases[] = {
		/* Root twice, ONE once, TWO twice, THREE once. */
		{ "folders with and without sub-directories", { "JUNK.TXT",
		    "ONE/JUNK.1", "TWO/THREE/JUNK.3" }, 6 },
		{ "files alone", { "A.TXT", "B.TXT" }, 1 },
		{ "an empty drive", {}, 1 },
	};
	for (const AgainCase &c : cases) {
		SCOPED_TRACE(c.what);
		TempTree t;
		for (const std::string &f : c.files)
			t.file(f);
		ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
		EXPECT_EQ(output_of([] { DoADir("C:", "*.*", "nomatch"); }), "");
		EXPECT_EQ(host::trace.searches, c.searches);
	}
}

/* ---- the path limit ---- */

/* How a case runs. */
enum How {
	WHOLE,		/* a whole run of build/vorn */
	INPROCESS,	/* searches and removals on the booted machine */
};

struct LimitCase {
	const char *what;
	How how;
	const char *option;	/* of a whole run */
	Args chain;		/* folders, each inside the one before */
	size_t fits;		/* how many of them a walk enters */
	Args beside;		/* more, beside the first that it does not */
};

TEST(Walk, AFolderPastThePathLimitIsReportedAndNotSearched)
{
	auto times = [](int n, const char *name) { return Args(n, name); };
	auto plus = [](Args a, const Args &b) {
		a.insert(a.end(), b.begin(), b.end());
		return a;
	};
	/* C: and 28 levels of "\\DIRNAME9" are 254 bytes. */
	const Args at254 = times(28, "DIRNAME9");
	const Args at253 = plus(times(27, "DIRNAME9"), { "DIRNAME" });
	const LimitCase cases[] = {
		{ "258 and 256 bytes: too long", WHOLE, nullptr,
		    plus(at254, { "ABC" }), 28, { "A" } },
		{ "255 bytes: the longest that fits", WHOLE, nullptr,
		    plus(at253, { "X" }), 29, {} },
		{ "255 bytes: the longest that fits", INPROCESS, nullptr,
		    plus(at253, { "X" }), 29, {} },
		/* Past the layer's own limit a path names nothing, to a
		 * search or a removal, whoever built it. */
		{ "263 bytes: too long", INPROCESS, nullptr,
		    times(29, "DIRNAME9"), 28, {} },
		/* "\\A" a level: 126 levels are 254 bytes, and what lies
		 * past them is all still there. */
		{ "200 levels, far past the limit", WHOLE, "/D",
		    times(200, "A"), 126, {} },
	};
	for (const LimitCase &c : cases) {
		SCOPED_TRACE(std::string(c.what) + (c.how == WHOLE ?
		    ", a whole run" : ", in-process"));
		TempTree t;
		std::string rel, dos = "C:";
		Lines want, paths, files, kept;
		const std::string act = c.option != nullptr ? " ... deleted" : "";
		t.file("JUNK.TXT");
		t.file("Z/JUNK.TXT");	/* walked all the same */
		want = { "C:\\JUNK.TXT" + act, "C:\\Z\\JUNK.TXT" + act };
		for (size_t level = 1; level <= c.chain.size(); level++) {
			std::string up = dos;
			rel += (rel.empty() ? "" : "/") + c.chain[level - 1];
			dos += "\\" + c.chain[level - 1];
			t.file(rel + "/JUNK.TXT");
			files.push_back(rel + "/JUNK.TXT");
			paths.push_back(dos);
			if (level <= c.fits)
				want.push_back(dos + "\\JUNK.TXT" + act);
			if (level == c.fits + 1) {
				for (const std::string &b : c.beside) {
					kept.push_back(rel.substr(0,
					    rel.rfind('/') + 1) + b + "/JUNK.TXT");
					t.file(kept.back());
					want.push_back(up + "\\" + b + " ... path "
					    "too long, not searched");
					paths.push_back(up + "\\" + b);
				}
				want.push_back(dos + " ... path too long, not "
				    "searched");
			}
		}
		std::sort(want.begin(), want.end());
		if (c.how == WHOLE) {
			Args args = { "junk.*" };
			if (c.option != nullptr)
				args.push_back(c.option);
			RunResult r = run(args, { { "VORN_DRIVE_C", t.root } });
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(sorted_lines(r.out), want);
		} else {
			/* A folder past the limit names nothing, to a search or
			 * to a removal. */
			ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
			for (size_t i = 0; i < paths.size(); i++) {
				bool fits = i < c.fits;
				SCOPED_TRACE(paths[i].size());
				EXPECT_EQ(names((paths[i] + "\\*.*").c_str(), 0),
				    fits ? Lines{ "JUNK.TXT" } : Lines{});
				EXPECT_EQ(dos::remove((paths[i] +
				    "\\JUNK.TXT").c_str()), fits ? 0 : -1);
			}
		}
		/* What was searched was removed; nothing past the limit. */
		bool removed = c.option != nullptr || c.how == INPROCESS;
		for (size_t level = 1; level <= files.size(); level++)
			EXPECT_EQ(t.exists(files[level - 1]),
			    !removed || level > c.fits) << "level " << level;
		for (const std::string &k : kept)
			EXPECT_TRUE(t.exists(k)) << k;
	}
}

/* ---- folders the walk may not read ---- */

/*
 * looked -- a whole run with these arguments, in a forked copy of this
 * process, as nobody when this is root, on the drive C: alone, where the
 * mount table cannot be had and every listing looks at each entry
 */
RunResult looked(const Args &args, const std::string &drive)
{
	RunResult r;
	int out = memfd_create("out", 0), err = memfd_create("err", 0);

	if (out < 0 || err < 0)
		return r;
	pid_t pid = fork();
	if (pid == 0) {
		if (!Nobody::become())
			_exit(125);
		dup2(err, 2);
		host::knobs.no_mounttable = true;
		if (boot({ { "VORN_DRIVE_C", drive } }) != 0)
			_exit(126);
		host::set_output(out);
		Argv v(args);
		int rc = vorn_main(v.argc(), v.argv());
		host::flush();
		_exit(rc);
	}
	int st;
	waitpid(pid, &st, 0);
	r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
	r.out = contents(out);
	r.err = contents(err);
	close(out);
	close(err);
	return r;
}

struct LockCase {
	unsigned mode;		/* of LOCKED */
	Lines list;		/* what list mode writes, sorted */
	Lines del;		/* what /D writes, sorted */
	const char *said;	/* what each run says on standard error */
};

TEST(Walk, AFolderThatCannotBeReadIsPassedOverOutLoud)
{
	const std::string locked = "vorn: C:\\LOCKED: Permission denied, "
	    "not searched\n";
	const LockCase cases[] = {
		{ 0000, { "C:\\A\\JUNK.1", "C:\\Z\\JUNK.4" },
		    { "C:\\A\\JUNK.1 ... deleted", "C:\\Z\\JUNK.4 ... deleted" },
		    locked.c_str() },
		/* Enterable but not listable: nothing in it is found. */
		{ 0300, { "C:\\A\\JUNK.1", "C:\\Z\\JUNK.4" },
		    { "C:\\A\\JUNK.1 ... deleted", "C:\\Z\\JUNK.4 ... deleted" },
		    locked.c_str() },
		/* Listable but not writable: found, and kept; its own
		 * folder SUB is the user's to write. */
		{ 0555, { "C:\\A\\JUNK.1", "C:\\LOCKED\\JUNK.2",
		    "C:\\LOCKED\\SUB\\JUNK.3", "C:\\Z\\JUNK.4" },
		    { "C:\\A\\JUNK.1 ... deleted",
		    "C:\\LOCKED\\JUNK.2 ... cannot be deleted",
		    "C:\\LOCKED\\SUB\\JUNK.3 ... deleted",
		    "C:\\Z\\JUNK.4 ... deleted" }, "" },
		/* Listable but not searchable, as 0766 is to a user who does
		 * not own it: its files are listed as the listing shows them
		 * and kept, and SUB cannot be opened. */
		{ 0666, { "C:\\A\\JUNK.1", "C:\\LOCKED\\JUNK.2",
		    "C:\\Z\\JUNK.4" },
		    { "C:\\A\\JUNK.1 ... deleted",
		    "C:\\LOCKED\\JUNK.2 ... cannot be deleted",
		    "C:\\Z\\JUNK.4 ... deleted" },
		    "vorn: C:\\LOCKED\\SUB: Permission denied, not searched\n" },
	};
	Nobody nobody;
	/* The same whether the mount table tells which listings need to
	 * look at their entries, or every listing looks at each. */
	using Runner = std::function<RunResult(const Args &, const std::string &)>;
	const std::pair<const char *, Runner> runners[] = {
		{ "a whole run", [&](const Args &a, const std::string &d) {
			return nobody.run(a, d); } },
		{ "every entry looked at", looked },
	};
	for (const LockCase &c : cases) {
		for (const auto &[how, runas] : runners) {
			char mode[8];
			std::snprintf(mode, sizeof mode, "%04o", c.mode);
			SCOPED_TRACE(std::string("mode ") + mode + ", " + how);
			TempTree t;
			t.file("A/JUNK.1");
			t.file("LOCKED/JUNK.2");
			t.file("LOCKED/SUB/JUNK.3");
			t.file("Z/JUNK.4");
			Nobody::give(t.root);
			chmod(t.path("LOCKED").c_str(), c.mode);
			/* The status and the output are the program's own. */
			RunResult r = runas({ "junk.*" }, t.root);
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, c.said);
			EXPECT_EQ(sorted_lines(r.out), c.list);
			r = runas({ "junk.*", "/D" }, t.root);
			EXPECT_EQ(r.status, 0);
			EXPECT_EQ(r.err, c.said);
			EXPECT_EQ(sorted_lines(r.out), c.del);
			EXPECT_FALSE(t.exists("A/JUNK.1"));
			chmod(t.path("LOCKED").c_str(), 0755);
			EXPECT_TRUE(t.exists("LOCKED/JUNK.2"));
			EXPECT_EQ(t.exists("LOCKED/SUB/JUNK.3"), c.mode != 0555);
		}
	}
}

TEST(Walk, AnEntryOfNoKnownKindThatCannotBeLookedAtIsNamed)
{
	/* An ext4 made without the filetype feature gives no entry's kind
	 * in its listings, so each entry is looked at. */
	Disk disk(Fs::UNTYPED_EXT4);
	NEED_DISK(disk);
	Nobody nobody;
	Tmpdir on(disk.at);
	TempTree t;
	t.file("A/JUNK.1");
	t.file("LOCKED/JUNK.2");
	t.file("LOCKED/SUB/JUNK.3");
	Nobody::give(t.root);
	chmod(t.path("LOCKED").c_str(), 0666);	/* read, not searched */
	/* One line each, in the folder's order. */
	const Lines said = {
		"vorn: C:\\LOCKED\\JUNK.2: Permission denied, passed over",
		"vorn: C:\\LOCKED\\SUB: Permission denied, passed over" };
	RunResult r = nobody.run({ "junk.*" }, t.root);
	EXPECT_EQ(r.out, "C:\\A\\JUNK.1\n" + CLOSING);
	EXPECT_EQ(sorted_lines(r.err + CLOSING), said);
	r = nobody.run({ "junk.*", "/D" }, t.root);
	EXPECT_EQ(r.out, "C:\\A\\JUNK.1 ... deleted\n" + CLOSING);
	EXPECT_EQ(sorted_lines(r.err + CLOSING), said);
	EXPECT_EQ(r.status, 0);
	chmod(t.path("LOCKED").c_str(), 0755);
	EXPECT_EQ(t.snapshot(), "A/\nLOCKED/\nLOCKED/JUNK.2 = x\nLOCKED/SUB/\n"
	    "LOCKED/SUB/JUNK.3 = x\n");
}

/* ---- descriptors that run out ---- */

TEST(Walk, AFolderLeftUnopenedForWantOfDescriptorsIsReported)
{
	/* Past the start's check, as where another thread took them. */
	TempTree t;
	std::string rel;
	for (int level = 0; level < 20; level++) {
		rel += "A/";
		t.file(rel + "JUNK.TXT");
	}
	ASSERT_EQ(boot({ { "VORN_DRIVE_C", t.root } }), 0);
	struct rlimit old, low;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
	int fd = memfd_create("err", 0), saved = dup(2);
	ASSERT_GE(fd, 0);
	ASSERT_GE(saved, 0);
	dup2(fd, 2);
	/* Room for the 8 levels from the root down to C:\A\...\A. */
	low = old;
	low.rlim_cur = (rlim_t)(saved + 1 + 8);
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
	DoADir("C:", "*.*", "nomatch");
	setrlimit(RLIMIT_NOFILE, &old);
	dup2(saved, 2);
	close(saved);
	std::string err = contents(fd);
	close(fd);
	/* One line, for the first folder that could not be opened: the
	 * walk goes no deeper. */
	const std::string tail = ": Too many open files, not searched\n";
	ASSERT_GT(err.size(), tail.size()) << err;
	std::string path = err.substr(0, err.size() - tail.size());
	EXPECT_EQ(err.substr(path.size()), tail);
	EXPECT_EQ(path.find('\n'), std::string::npos) << err;
	EXPECT_EQ(path.substr(0, 10), "vorn: C:\\A");
	std::string deeper = "vorn: C:";
	while (deeper.size() < path.size())
		deeper += "\\A";
	EXPECT_EQ(path, deeper);
	EXPECT_LT(path.size(), 8 + 20 * 2u);
}

} // namespace
